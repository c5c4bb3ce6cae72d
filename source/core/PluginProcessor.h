#pragma once

#include "core/DisableCrossfade.h"
#include "core/Fade.h"
#include "core/IoMeters.h"
#include "core/LiveParameters.h"
#include "core/MonoSumFade.h"
#include "core/TimelineTracker.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

namespace kelvarin
{
// The host-facing plug-in object: owns the parameters and every piece of audio state,
// prepares it, and runs the block pipeline. DSP lives in the module classes; this class
// decides what runs when.
class KelvarinProcessor : public juce::AudioProcessor, private juce::Timer
{
public:
    KelvarinProcessor();
    ~KelvarinProcessor() override;

    // AudioProcessor
    void prepareToPlay(double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    bool isBusesLayoutSupported(const BusesLayout& layout) const override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    const juce::String getName() const override { return "KELVARIN"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.6; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& destination) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    juce::AudioProcessorValueTreeState parameters;

    // Read by the editor, the render tool and tests.
    const IoMeters& getMeters() const { return meters; }
    bool isTransportPlaying() const { return transportPlaying.load(std::memory_order_relaxed); }
    int getLookaheadSamples() const { return lookaheadSamples.load(std::memory_order_relaxed); }
    int getConsoleLatency() const { return consoleLatency.load(std::memory_order_relaxed); }
    double getCurrentSampleRate() const { return currentSampleRate.load(std::memory_order_relaxed); }
    // Number of timeline resets since construction (a stop or a jump of the host position).
    int getTimelineResetCount() const { return timelineResets.load(std::memory_order_relaxed); }
    const LiveValues& getLiveValues() const { return liveValues; }

private:
    // A point of one six-point family: frequency, gain, Q.
    struct PointValues
    {
        LiveValue frequency, gain, q;
    };
    using PointSet = std::array<PointValues, 6>;

    // Everything the sample loop needs for one block, decided once at the block start.
    struct BlockContext
    {
        float* channels[2] = {nullptr, nullptr};
        const float* dry[2] = {nullptr, nullptr};
        int numChannels = 0;
        int numSamples = 0;
        int lookahead = 0;
        int reportedLatency = 0;
        bool playing = false;
        bool disabled = false;
    };

    static BusesProperties busLayout();
    void timerCallback() override;

    void resolveParameterTables();
    void updateLatency();
    int lookaheadFor(const ControlSnapshot& controls) const;
    bool readPlayHead(std::int64_t& position);
    void resetTimeline();
    void setBlockTargets(const BlockContext& block);
    void runDefaultOrder(BlockContext& block);

    // Parameter access
    LiveValues liveValues;
    std::array<LiveValue, numLiveParameters> live{};
    std::array<PointSet, 3> pointValues{}; // static, dynamic, unmask
    std::array<LiveValue, 27> learnValues{};
    LiveValue chainOrderValue;
    ControlSnapshot controls;

    // Pipeline state
    juce::AudioBuffer<float> dryBuffer;
    MonoSumFade inputMonoA, inputMonoB;
    Fade eqMixFade, compMixFade, groupMixFade, bassWetFade;
    AlignmentDelay<2> mainLookahead;
    DisableCrossfade disableAll;
    Fade compareFade, deEssListenFade;
    MeterSums meterSums;
    IoMeters meters;
    TimelineTracker timeline;

    // Values shared with the message thread
    std::atomic<int> comparedModule{-1};
    std::atomic<bool> deEssListenHeld{false};
    std::atomic<int> requestedOrder{0};
    int appliedOrder = -1;
    std::atomic<int> oversamplingChoice{0};
    std::array<std::atomic<int>, 3> consoleLatencies{};
    std::atomic<int> consoleLatency{0};
    std::atomic<int> lookaheadSamples{0};
    std::atomic<double> currentSampleRate{48000.0};
    std::atomic<bool> transportPlaying{false};
    std::atomic<int> timelineResets{0};
    int workflow = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KelvarinProcessor)
};
} // namespace kelvarin
