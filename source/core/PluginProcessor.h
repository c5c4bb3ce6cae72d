#pragma once

#include "bass/Analyzer.h"
#include "bass/BassLearningControl.h"
#include "bass/BassLearningExchange.h"
#include "bass/Engine.h"
#include "bass/LaneTargets.h"
#include "core/AnalysisBranchRun.h"
#include "core/BlockControls.h"
#include "core/ComparisonChain.h"
#include "core/ControlRecord.h"
#include "core/DisplayPeakRegisters.h"
#include "core/DynamicEqDisplay.h"
#include "core/IoMeters.h"
#include "core/LevelTracker.h"
#include "core/LiveParameters.h"
#include "core/ModuleGraphs.h"
#include "core/ModuleOrder.h"
#include "core/MonoSumFade.h"
#include "core/OutputStage.h"
#include "core/RoutedStorage.h"
#include "core/SampleControl.h"
#include "core/TimelineTracker.h"
#include "dsp/Fade.h"
#include "dsp/LearningHandOver.h"
#include "eq/DynamicEqControl.h"
#include "eq/ParametricEQ.h"
#include "eq/SpectrumRing.h"
#include "eq/StereoFocus.h"
#include "group/GroupControl.h"
#include "group/InstanceNames.h"
#include "group/ReferenceDispatch.h"
#include "group/Registry.h"
#include "modules/AnalogConsole.h"
#include "modules/Compressor.h"
#include "modules/DeEsser.h"
#include "modules/MonoBass.h"
#include "state/ParameterCatalogue.h"
#include "state/WorkflowMemory.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

namespace kelvarin
{
// The host-facing plug-in object: owns the parameters and every piece of audio state,
// prepares it, and runs the block pipeline. DSP lives in the module classes; this class
// decides what runs when and mixes the results.
class KelvarinProcessor : public juce::AudioProcessor, private juce::Timer, private ReferenceSink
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
    // The host's own bypass switch is our `bypass` parameter, so hosts add no parameter of
    // their own and both switches are one.
    juce::AudioProcessorParameter* getBypassParameter() const override { return bypassParameter; }
    void getStateInformation(juce::MemoryBlock& destination) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    juce::AudioProcessorValueTreeState parameters;

    // Workflows and A/B comparison (message thread). Every parameter change they make reaches
    // the host as a gesture.
    int getWorkflow() const { return workflow.load(std::memory_order_relaxed); }
    // Saves the active workflow's settings and A/B memory and brings back those of `index`
    // (clamped to 0..4), or its initial setup the first time. `group`, `bypass`, `inputMono`,
    // `monoBassEnabled` and `monoBassFrequency` never change with a switch; with `keepIdentity`
    // (a paste) neither do the parameters kept on paste nor the EQ reference.
    void selectWorkflow(int index, bool keepIdentity = false);
    // The current settings as a parameter tree with the selected EQ reference's name and the
    // auditions off, without workflow memories.
    juce::ValueTree workflowSnapshot();
    // The setup workflow `index` starts from when it is entered for the first time.
    juce::ValueTree initialWorkflow(int index);
    // Toggles between versions A and B of the settings; the first switch makes B a copy of A.
    // The identity, wiring and audition parameters never change through A/B.
    void switchComparison();
    // "Copiar A > B": the version not shown becomes a copy of the current settings.
    void copyToComparison();
    // True while version B is shown.
    bool isComparisonB() const;

    // Settings text exchange (message thread).
    juce::String settingsText();
    // Applies a settings text after checking all of it; false, with nothing changed, when the
    // text is refused (`whyRefused`, when given, then says why).
    bool pasteSettingsText(const juce::String& text, juce::String* whyRefused = nullptr);
    static bool preserveOnPaste(const juce::String& id);

    // Listening aids held by editor buttons (message thread). A compare button holds its module
    // (comparison identifiers 0 console, 1 point EQ, 2 compressor, 3 bass corrector; anything
    // else holds none) while it is down; releasing clears it only if that module is still held.
    void setComparedModule(int moduleId);
    void releaseComparedModule(int moduleId);
    int getComparedModule() const { return comparedModule.load(std::memory_order_relaxed); }
    void setDeEssListenHeld(bool held) { deEssListenHeld.store(held); }
    bool isDeEssListenHeld() const { return deEssListenHeld.load(std::memory_order_relaxed); }

    // Read by the editor, the render tool and tests.
    const IoMeters& getMeters() const { return meters; }
    bool isTransportPlaying() const { return transportPlaying.load(std::memory_order_relaxed); }
    int getLookaheadSamples() const { return lookaheadSamples.load(std::memory_order_relaxed); }
    int getConsoleLatency() const { return consoleLatency.load(std::memory_order_relaxed); }
    double getCurrentSampleRate() const { return currentSampleRate.load(std::memory_order_relaxed); }
    const LiveValues& getLiveValues() const { return liveValues; }
    int getSlotIndex() const { return slotIndex; }
    juce::String getInstanceName() const { return juce::String::fromUTF8(names.instanceName().c_str()); }
    void setInstanceName(const juce::String& name);
    // Named EQ reference: the instance of the group whose name the dynamic EQ follows.
    void setSelectedReferenceName(const juce::String& name);
    juce::String getSelectedReferenceName() const;
    // Names of the group's instances this one may choose as its named reference.
    juce::StringArray getOfferedReferenceNames() const;
    // The plain-text summary of this instance's group as seen from this process.
    juce::String getGroupDescription() const;
    // Compressor gain reduction as heard after its dry/wet, dB (positive).
    float getCompressorReductionDb() const { return compressorReductionDb.load(std::memory_order_relaxed); }
    GroupControl& getGroupControl() { return groupControl; }
    // Number of timeline resets since construction (a stop or a jump of the host position).
    int getTimelineResetCount() const { return timelineResets.load(std::memory_order_relaxed); }
    // Blocks whose publication or a reference read met a busy registry slot (skipped by design).
    int getBusySlotSkips() const { return busySkips.load(std::memory_order_relaxed); }
    // Current total reduction of the bass corrector, dB (positive).
    float getCorrectorCutDb() const { return correctorCutDb.load(std::memory_order_relaxed); }
    // Higher-priority references seen in the last block (the sidechain counts as one).
    int getHigherReferenceCount() const { return higherReferences.load(std::memory_order_relaxed); }

    // Bass learning ("APRENDER GRAVES"): the editor starts a capture and shows its status.
    // The finished profile reaches the `bassLearn` parameters through the timer.
    void requestBassLearning() { bassLearningExchange.requestStart(); }
    BassLearningStatus getBassLearningStatus() const { return bassLearningExchange.status(); }
    // Which auditions a stop ends: a state load ends both, a workflow switch the de-esser
    // listen only, an A/B switch neither.
    enum class AuditionStop
    {
        all,
        deEsserOnly,
        none,
    };
    // Every path that replaces the instance's settings (a state load, a workflow switch, A/B)
    // calls this first: the held auditions end (their flags; the audio thread owns their
    // fades), running bass- and EQ-learning captures are cancelled and results not
    // yet written dropped.
    void stopAuditionsAndLearning(AuditionStop auditions = AuditionStop::all);

    // Offline hosts without a message loop (the render tool, tests) stop the 10 Hz timer and
    // run the same housekeeping themselves at fixed points of the timeline.
    // With false, every block runs the frame-by-frame loop, so a test can show that working the
    // analysis branch a run at a time changes no bit.
    void setAnalysisRuns(bool enabled) { analysisRunsEnabled = enabled; }
    void stopHousekeepingTimer() { stopTimer(); }
    void runHousekeeping() { timerCallback(); }

    // Module order. The editor moves a module onto the place of another (`moveModule`) or
    // restores the default order; both are refused (false) while the transport plays, and a
    // `chainOrder` that changes during playback (automation, a recalled state) waits for the
    // stop. Message thread.
    bool moveModule(int moduleId, int targetId);
    bool resetModuleOrder();
    // The order the audio thread is asked to use, and the one it uses (-1 before the first
    // block after preparation).
    int getRequestedOrder() const { return requestedOrder.load(std::memory_order_relaxed); }
    int getAppliedOrder() const { return appliedOrderShown.load(std::memory_order_relaxed); }

    // The module the comparison chain leaves out while that chain runs (until its fade-out has
    // died away after the release), -1 otherwise.
    int getRunningComparison() const { return runningComparison.load(std::memory_order_relaxed); }

    // Meters and held maxima for the editor; a click on a label clears one.
    const DisplayPeakRegisters& getDisplayPeaks() const { return displayPeaks; }
    void clearDisplayPeak(int index) { displayPeaks.clear(index); }
    void clearMeterHold(int channel) { meters.clearHold(channel); }
    void clearMeterOver(int channel) { meters.clearOver(channel); }
    // Level of the EQ difference heard in the last block, dB (-100 while `delta` is off).
    float getDifferenceLevelDb() const { return differenceLevelDb.load(std::memory_order_relaxed); }

    // Tests and benchmarks: take the user-ordered chain for order code 0 too, so it can be
    // compared with the default-order loop.
    void setUserOrderedChainForced(bool forced) { userOrderForced.store(forced, std::memory_order_relaxed); }

    // An open editor asks for graph data; the audio thread then feeds the EQ ring (input and
    // output of the EQ stage, per sample), which the editor drains into its spectrum.
    void setGraphsWanted(bool wanted) { graphsWanted.store(wanted, std::memory_order_relaxed); }
    SpectrumRing& getEqGraphRing() { return eqGraphRing; }
    // The module editors' graph rings (fed only while graphs are wanted) and status words.
    ModuleGraphs& getModuleGraphs() { return moduleGraphs; }
    // The console oversampling index in use (the parameter's new value waits for a stop).
    int getOversamplingChoice() const { return oversamplingChoice.load(std::memory_order_relaxed); }

    // What the dynamic EQ and the corrector did in the last block (editor, render plots).
    const DynamicEqDisplay& getDynamicEqDisplay() const { return dynamicDisplay; }
    // The compressor's moderation source of the last block: the energy the dynamic EQ and the
    // corrector remove together, dB.
    float getModerationSourceDb() const { return moderationSourceDb.load(std::memory_order_relaxed); }
    // Diagnostics: with the moderation off the compressor is fed a source of 0 dB, so a render
    // can be compared with and without the give-back.
    void setModerationEnabled(bool enabled) { moderationEnabled.store(enabled, std::memory_order_relaxed); }

    // EQ learning (editor's learning button): start a new run at the next block.
    void requestEqLearning() { eqLearningExchange.requestStart(); }

    // For a fresh dynamic curve (dynEq for eqProfile 0, maskEq for 1) not yet initialised:
    // marks it initialised and, when all its gains are 0, proposes three bells as host
    // gestures. Returns whether it proposed them. Message thread.
    bool proposeDynamicCurveIfFlat();
    // The first point of the curve in force (dynamic family in the dynamic mode, else the
    // static EQ) whose gain is not 0, with that gain; point 0 when none.
    struct ActiveBand
    {
        int index = 0;
        float gainDb = 0.0f;
    };
    ActiveBand firstActiveEqBand() const;

    // Sets only the workflow index, without selectWorkflow's snapshots and initial setup (for
    // offline tools and tests that set every parameter themselves); stops learning as a
    // switch does.
    void setWorkflowIndexWithoutSwitch(int index);

private:
    struct PointValues
    {
        LiveValue frequency, gain, q;
    };
    using PointSet = std::array<PointValues, 6>;

    struct BlockIo
    {
        float* channels[2] = {nullptr, nullptr};
        const float* dry[2] = {nullptr, nullptr};
        const float* sidechain[2] = {nullptr, nullptr};
        int numChannels = 0;
        int sidechainChannels = 0;
        int numSamples = 0;

        // The sidechain's larger magnitude at sample i; 0 without a sidechain.
        float sidechainPeak(int i) const
        {
            float peak = 0.0f;
            for (int c = 0; c < sidechainChannels; ++c)
                peak = std::max(peak, std::abs(sidechain[c][i]));
            return peak;
        }
    };

    static BusesProperties busLayout();
    void timerCallback() override;

    // ReferenceSink: records chosen from the registry for this block.
    void addBassReference(const Features& own, const Features& reference) override;
    void addEqReference(const Features& own, const Features& reference) override;
    void clearEqReferences() override;

    void resolveParameterTables();
    void prepareModules(double sampleRate, int maximumBlockSize, bool stereo);
    void updateLatency();
    int lookaheadFor(const ControlSnapshot& snapshot) const;
    bool readPlayHead(std::int64_t& position);
    void resetTimeline();
    void decideBlock(const BlockIo& io, bool timelineValid, std::int64_t position);
    void consumeReferences();
    EqCurve staticCurve() const;
    bool bassLearningEngaged() const;
    BassProfile storedBassProfile() const;
    void writeLearnedBassProfile(const ControlSnapshot& snapshot);
    // The dynamic EQ's block decisions (curve, modes, budget, learning requests).
    void beginDynamicBlock();
    // The dynamic EQ's part of a control step (samples start .. start + count - 1, count <= 16,
    // with the control values `c` of its first sample): conflict refresh, points, budget and,
    // every 128 samples, the corrector's relief, written to `record`.
    void dynamicControlStep(int start, int count, const SampleControl& c, ControlRecord& record);
    // The compressor's moderation source for the block, dB.
    float moderationSource() const;
    // The dynamic EQ's current effective wet amount: its fade x EQ dry/wet x group dry/wet x budget.
    float dynamicWet() const;
    void publishDynamicEq();
    void deliverEqLearningResult();
    void setParameterAsHost(const juce::String& id, float plainValue);
    // One 16-sample control step for the samples start .. start + count - 1, with the control
    // values `c` of its first sample: what the corrector and the dynamic EQ are to do, written
    // to `record`.
    void controlStep(int start, int count, const SampleControl& c, ControlRecord& record);
    // The control values of the next sample: every mix fade and focus weight advances once.
    SampleControl advanceSampleControl()
    {
        SampleControl c;
        c.eqMix = static_cast<float>(eqMixFade.tick());
        c.compMix = static_cast<float>(compMixFade.tick());
        c.groupMix = static_cast<float>(groupMixFade.tick());
        c.bassWet = static_cast<float>(bassWetFade.tick());
        focus.tick(c.midWeight, c.sideWeight);
        c.dynamicActive = static_cast<float>(dynamicActiveFade.current);
        dynamicActiveFade.tick();
        c.budget = dynamicBudget;
        return c;
    }
    // The compressors' detector at sample i: the host sidechain when it is selected, else -1
    // (their own input).
    float compressorDetector(const BlockIo& io, int i) const
    {
        return block.externalDetector ? io.sidechainPeak(i) : -1.0f;
    }
    // The analyzers at sample i: the own analysis (the chain before the corrector acts,
    // `heard`), then the host sidechain when its analyzer runs.
    void analyse(const Frame& heard, const BlockIo& io, int i)
    {
        const int channels = io.numChannels;
        const float trim = block.referenceTrimGain;
        const float left = heard.l * trim;
        engine.analyzer.tick(left, channels > 1 ? heard.r * trim : left, channels, block.settings.threshold);
        if (block.sidechainAnalyzerRuns)
        {
            const float sideTrim = block.externalTrimGain;
            const float sideLeft = io.sidechain[0][i] * sideTrim;
            const float sideRight = io.sidechainChannels > 1 ? io.sidechain[1][i] * sideTrim : sideLeft;
            sidechainAnalyzer.tick(sideLeft, sideRight, io.sidechainChannels, block.settings.threshold);
        }
    }
    // The end of sample i in either loop: the output stage mixes in the listening aids'
    // `sources` and the disable-all crossfade, and the result goes back into the host's buffer
    // (where the output meters take it after the loop). Without a dry copy (a block larger than prepared) the
    // processed sample stands in as the disable-all dry.
    void finishSample(const BlockIo& io, int i, Frame main, OutputStage::Sources& sources)
    {
        if (io.numChannels > 1)
            finishSample<true, true>(io, i, main, sources);
        else
            finishSample<false, true>(io, i, main, sources);
    }
    // The same for a bus known to be stereo or mono, and (`aids` false) a block in which the
    // delta, comparison and de-esser listen aids are known not to run.
    template <bool stereo, bool aids>
    void finishSample(const BlockIo& io, int i, Frame main, OutputStage::Sources& sources)
    {
        sources.disableDry = {io.dry[0] != nullptr ? io.dry[0][i] : main.l,
                              stereo && io.dry[1] != nullptr ? io.dry[1][i] : main.r};
        output.tick<aids>(main, sources, stereo ? 2 : 1, block.reportedLatency);
        io.channels[0][i] = main.l;
        if (stereo)
            io.channels[1][i] = main.r;
    }
    // True while no mix fade or focus weight moves: every sample of the block then has the
    // same control values.
    bool sampleControlSettled() const
    {
        return eqMixFade.isSettled() && compMixFade.isSettled() && groupMixFade.isSettled() &&
               bassWetFade.isSettled() && focus.isSettled() && dynamicActiveFade.isSettled();
    }
    void clearAlignmentRings();
    void setOrderParameter(int code);
    void applyOrder();
    void clearUserOrderedChain();
    void decideAuditions(int numChannels);
    bool isComparable(int module) const;
    void startComparison(int module);
    void finishAuditions(const BlockIo& io);
    // After the block's record is published: the reductions it shows are offered to the
    // editor's held maxima.
    void offerDisplayPeaks();
    // End of every block: the module editors' status words.
    void publishModuleStatus();
    void runDefaultOrder(const BlockIo& io);
    // The default-order loop for a stereo or mono bus, with or without the listening aids and
    // side paths (comparison, dynamic EQ stage, lookahead, graphs, output mono sum).
    template <bool stereo, bool extras> void runDefaultOrderWith(const BlockIo& io);
    // The same for a block without aids whose sample controls are settled, with the analysis
    // branch worked a run of frames at a time.
    template <bool stereo> void runDefaultOrderInRuns(const BlockIo& io);
    void runUserOrder(const BlockIo& io);
    void publishRecord(const BlockIo& io);

    // Sets every parameter that `tree` holds and `keep` does not name, each as a gesture.
    template <typename Keep> void applyParameterTree(const juce::ValueTree& tree, Keep keep);
    void clearComparison();
    void notifyStateChanged();

    // Parameter access
    LiveValues liveValues;
    std::array<LiveValue, numLiveParameters> live{};
    std::array<PointSet, 3> pointValues{}; // static, dynamic, unmask
    std::array<LiveValue, bassProfileValueCount> learnValues{};
    std::array<juce::RangedAudioParameter*, bassProfileValueCount> learnParameters{};
    LiveValue chainOrderValue;
    juce::AudioProcessorParameter* bypassParameter = nullptr;
    ParameterCatalogue catalogue;
    ControlSnapshot controls;
    BlockControls block;

    // Group coordination
    Registry* registry = &Registry::instance();
    int slotIndex = -1;
    GroupControl groupControl;
    InstanceNames names; // holds the name lock
    ReferenceDispatch dispatch;
    LaneTargets blockTargets;
    BassLearningControl bassLearning;

    // Modules
    AnalogConsole console;
    ParametricEQ staticEq;
    ParametricEQ dynamicEq; // flat until the dynamic EQ drives it
    StereoFocus focus;
    Engine engine;
    DynamicEqControl dynamicControl;
    // The own record that references are compared against. The corrector's analyzer already
    // analyses exactly this signal, with the same threshold, prepared and reset at the same
    // moments, so a second "conflict" analyzer would compute the identical record again at
    // the cost of a whole analyzer per sample: its record is read here instead.
    const Features& ownRecord() const { return engine.analyzer.features(); }
    Analyzer sidechainAnalyzer;
    Compressor compressor, analysisCompressor;
    DeEsser deEsser, analysisDeEsser;
    MonoBass monoBass;
    ComparisonChain comparison;
    RoutedStorage routed;
    AnalysisBranchRun analysisRun;
    bool analysisRunsEnabled = true;

    // Pipeline state
    juce::AudioBuffer<float> dryBuffer;
    MonoSumFade inputMonoA, inputMonoB;
    Fade eqMixFade, compMixFade, groupMixFade, bassWetFade;
    // 1 while the dynamic mode is in force: the dynamic EQ's depth in the shared budget.
    Fade dynamicActiveFade;
    float dynamicBudget = 1.0f; // depth budget of the corrector and the dynamic EQ
    ControlRecord stepRecord;   // the default loop's current control step
    // Default loop: the lookahead of the main signal, and of the EQ difference and the dry
    // reference that must stay aligned with it.
    AlignmentDelay<2> mainLookahead, differenceLookahead, dryLookahead;
    // The loudness of each comparable module, followed while it can be compared (it is on):
    // a module that comes on starts its tracker afresh.
    std::array<LevelTracker, numComparableModules> trackers;
    std::array<bool, numComparableModules> tracking{};
    OutputStage output;
    MeterSums meterSums;
    IoMeters meters;
    DisplayPeakRegisters displayPeaks;
    SpectrumRing eqGraphRing;
    ModuleGraphs moduleGraphs;
    TimelineTracker timeline;
    bool lastBlockUserOrdered = false;
    int lastLookahead = 0;
    int lastReportedLatency = 0;

    // Values shared with the message thread
    std::atomic<int> comparedModule{-1};
    std::atomic<bool> deEssListenHeld{false};
    std::atomic<int> requestedOrder{0};
    int appliedOrder = -1; // audio thread
    std::atomic<int> appliedOrderShown{-1};
    std::atomic<bool> userOrderForced{false};
    std::atomic<int> oversamplingChoice{0};
    std::array<std::atomic<int>, 3> consoleLatencies{};
    std::atomic<int> consoleLatency{0};
    std::atomic<int> lookaheadSamples{0};
    // The latency last reported to the host. JUCE's own copy is a plain int that the message
    // thread writes: the audio thread reads only this one.
    std::atomic<int> reportedLatency{0};
    std::atomic<double> currentSampleRate{48000.0};
    std::atomic<bool> transportPlaying{false};
    std::atomic<int> timelineResets{0};
    std::atomic<int> busySkips{0};
    std::atomic<float> correctorCutDb{0.0f}; // corrector and dynamic EQ, as published to the group
    std::atomic<float> eqCutDb{0.0f};        // the dynamic EQ's share of it
    std::atomic<int> higherReferences{0};
    std::atomic<bool> graphsWanted{false};
    std::atomic<float> compressorReductionDb{0.0f};
    std::atomic<float> deEsserReductionDb{0.0f};
    std::atomic<float> differenceLevelDb{-100.0f};
    std::atomic<int> runningComparison{-1};
    BassLearningExchange bassLearningExchange;
    std::atomic<float> moderationSourceDb{0.0f};
    std::atomic<bool> moderationEnabled{true};
    DynamicEqDisplay dynamicDisplay;
    bool dynamicDisplayAtRest = false; // the display shows the resting dynamic EQ already
    // EQ learning's requests and results between the editor, the timer and the audio thread;
    // the audio thread hands each finished profile over once.
    using EqLearningExchange = LearningHandOver<eqLearningValueCount>;
    EqLearningExchange eqLearningExchange;
    bool eqLearningHandedOver = false;
    std::atomic<int> workflow{0}; // read once per block into block.workflow

    // Workflow memories and A/B, under their own lock (message thread)
    WorkflowMemory memory;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KelvarinProcessor)
};
} // namespace kelvarin
