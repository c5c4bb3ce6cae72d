#include "core/PluginProcessor.h"

#include "../support/BenchSupport.h"
#include "../support/PlayingHead.h"
#include "../support/PluginSettings.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// Cost of one instance's processBlock per stereo frame at 48 kHz, block 512, playing, on
// noise: the default instance, every module on in several module orders, and each listening
// aid switched on and off.
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

using kelvarin::bench::PlayingHead;

using kelvarin::bench::setParameter;
using kelvarin::bench::Settings;

// Every module of the chain working: console at 2x, optical compressor, de-esser, mono bass
// and a point EQ with gain.
const Settings everyModuleOn = {
    {"consoleEnabled", 1.0f}, {"consoleOversampling", 1.0f}, {"consoleDrive", 0.6f},    {"compEnabled", 1.0f},
    {"compOpto737", 1.0f},    {"deEssEnabled", 1.0f},        {"monoBassEnabled", 1.0f}, {"eq2Gain", 4.0f},
    {"eq5Gain", -3.0f},
};

void runInstance(benchmark::State& state, const Settings& settings,
                 const std::function<void(kelvarin::KelvarinProcessor&)>& afterPrepare = {})
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    PlayingHead head;
    kelvarin::KelvarinProcessor processor;
    for (const auto& [id, value] : settings)
        setParameter(processor, id, value);
    processor.setPlayHead(&head);
    processor.prepareToPlay(sampleRate, blockSize);
    if (afterPrepare)
        afterPrepare(processor);

    const auto left = kelvarin::bench::noiseBlock(1, blockSize);
    const auto right = kelvarin::bench::noiseBlock(2, blockSize);
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        buffer.copyFrom(0, 0, left.data(), blockSize, 0.5f);
        buffer.copyFrom(1, 0, right.data(), blockSize, 0.5f);
        processor.processBlock(buffer, midi);
        head.position += blockSize;
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    kelvarin::bench::countFrames(state, blockSize);
}

// The instance as inserted, nothing touched.
void BM_DefaultInstance(benchmark::State& state)
{
    runInstance(state, {});
}
BENCHMARK(BM_DefaultInstance);

// Every module on, in the module order of `chainOrder` code arg 0 (0 is the default loop).
void BM_EveryModuleInOrder(benchmark::State& state)
{
    auto settings = everyModuleOn;
    settings.emplace_back("chainOrder", static_cast<float>(state.range(0)));
    runInstance(state, settings);
}
BENCHMARK(BM_EveryModuleInOrder)->Arg(0)->Arg(1)->Arg(120)->Arg(600)->Arg(719);

// The same with order code 0 forced through the user-ordered chain.
void BM_EveryModuleDefaultOrderUserChain(benchmark::State& state)
{
    runInstance(state, everyModuleOn,
                [](kelvarin::KelvarinProcessor& p) { p.setUserOrderedChainForced(true); });
}
BENCHMARK(BM_EveryModuleDefaultOrderUserChain);

// Every module but the console (whose oversampled saturation dominates the figures above), in
// the order of code arg 0.
void BM_EveryModuleButTheConsoleInOrder(benchmark::State& state)
{
    auto settings = everyModuleOn;
    settings.emplace_back("consoleEnabled", 0.0f);
    settings.emplace_back("chainOrder", static_cast<float>(state.range(0)));
    runInstance(state, settings);
}
BENCHMARK(BM_EveryModuleButTheConsoleInOrder)->Arg(0)->Arg(1)->Arg(120)->Arg(600)->Arg(719);

// Each listening aid (arg 0: 0 level-matched dry, 1 EQ difference, 2 compressor compared,
// 3 point EQ compared, 4 de-esser listen) off (arg 1 = 0) or on (1), on an instance with the
// EQ, the compressor and the de-esser working.
void BM_ListeningAid(benchmark::State& state)
{
    const int aid = static_cast<int>(state.range(0));
    const bool on = state.range(1) != 0;
    Settings settings = {{"eq4Gain", 3.0f}, {"compEnabled", 1.0f}, {"deEssEnabled", 1.0f}};
    if (on && aid == 0)
        settings.emplace_back("listenDry", 1.0f);
    if (on && aid == 1)
        settings.emplace_back("delta", 1.0f);
    runInstance(state, settings,
                [&](kelvarin::KelvarinProcessor& p)
                {
                    if (on && aid == 2)
                        p.setComparedModule(2);
                    if (on && aid == 3)
                        p.setComparedModule(1);
                    if (on && aid == 4)
                        p.setDeEssListenHeld(true);
                });
}
BENCHMARK(BM_ListeningAid)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}});
} // namespace
