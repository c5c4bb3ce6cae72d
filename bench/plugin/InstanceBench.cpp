#include "bass/Analyzer.h"
#include "core/PluginProcessor.h"

#include "../support/BenchSupport.h"
#include "../support/PlayingHead.h"
#include "../support/PluginSettings.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Whole instances as a host runs them: 48 kHz stereo, block 512, pink noise, the play head
// always playing. Reported as ns of processBlock per stereo frame per instance and as the
// realtime factor of the whole set (how many times faster than realtime it runs on one core),
// both from the CPU time of the benchmark's thread, so that other processes on the machine
// count as little as possible.
//
// One benchmark per configuration, "instance/<configuration>/<instances>", and the same again
// as "portable/..." with the analyzer's kernel forced to the portable x86-64 path (what a
// machine without AVX runs); "avx2/<configuration>/1" forces its AVX2 build, to tell on a
// machine that dispatches to AVX-512 whether the wider build slows the rest of the instance.
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int loopLength = 1 << 16; // the noise loops after about 1.4 s

constexpr int warmUpBlocks = 100;

using kelvarin::bench::Settings;
using kelvarin::bench::operator+;

struct Configuration
{
    std::string name;
    Settings settings;
};

const Settings sixPoints = {{"eq1Gain", 4.0f},  {"eq2Gain", -3.0f}, {"eq3Gain", 2.5f},
                            {"eq4Gain", -4.0f}, {"eq5Gain", 3.0f},  {"eq6Gain", -2.0f}};
const Settings compressorOn = {{"compEnabled", 1.0f}};
const Settings deEsserOn = {{"deEssEnabled", 1.0f}};
const Settings consoleOn = {{"consoleEnabled", 1.0f}};

// The eight sound characters of the console, as its editor names them.
const std::vector<std::pair<std::string, Settings>>& consoleModels()
{
    static const std::vector<std::pair<std::string, Settings>> models = {
        {"Vintage", {}},
        {"Clean", {{"consoleProfile", 1.0f}}},
        {"BritishIron", {{"consoleModel", 1.0f}}},
        {"StudioConsole", {{"consoleModel", 2.0f}}},
        {"Valve72", {{"consoleModel", 3.0f}}},
        {"AmericanPunch", {{"consoleModel", 4.0f}}},
        {"Tube737", {{"consoleTube737", 1.0f}}},
        {"DualValve", {{"consoleDualValve", 1.0f}}},
    };
    return models;
}

std::vector<Configuration> configurations()
{
    std::vector<Configuration> c = {
        {"default", {}},
        {"sixEqPoints", sixPoints},
        {"compressor", compressorOn},
        {"deEsser", deEsserOn},
        {"console1x", consoleOn},
        {"fullStrip", sixPoints + compressorOn + deEsserOn + consoleOn + Settings{{"monoBassEnabled", 1.0f}}},
    };
    for (const int oversampling : {1, 2})
        for (const auto& [model, settings] : consoleModels())
            c.push_back(
                {"console" + std::to_string(1 << oversampling) + "x" + model,
                 consoleOn + settings + Settings{{"consoleOversampling", static_cast<float>(oversampling)}}});
    return c;
}

// Every timed block goes through here, so that a profiler can count the timed blocks alone:
//   valgrind --tool=callgrind --toggle-collect='*timedBlock*' kelvarin_plugin_bench ...
[[gnu::noinline]] void timedBlock(kelvarin::KelvarinProcessor& processor, juce::AudioBuffer<float>& buffer,
                                  juce::MidiBuffer& midi)
{
    processor.processBlock(buffer, midi);
}

using KernelPath = kelvarin::Analyzer::KernelPath;

// `forced`: the analyzer kernel to run, or none for the one this machine dispatches to.
void wholeInstances(benchmark::State& state, const Settings& settings, int count,
                    std::optional<KernelPath> forced)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    const auto path = kelvarin::Analyzer::kernelPath();
    if (forced && !kelvarin::Analyzer::forceKernelPath(*forced))
    {
        state.SkipWithError("this machine cannot run that build of the analyzer");
        return;
    }

    kelvarin::bench::PlayingHead head;
    std::vector<std::unique_ptr<kelvarin::KelvarinProcessor>> instances;
    for (int n = 0; n < count; ++n)
    {
        auto processor = std::make_unique<kelvarin::KelvarinProcessor>();
        processor->stopHousekeepingTimer();
        kelvarin::bench::apply(*processor, settings);
        processor->setPlayHead(&head);
        processor->prepareToPlay(sampleRate, blockSize);
        instances.push_back(std::move(processor));
    }

    const auto left = kelvarin::bench::pinkNoiseBlock(1, loopLength, 0.2);
    const auto right = kelvarin::bench::pinkNoiseBlock(2, loopLength, 0.2);
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    int offset = 0;
    auto playBlock = [&](auto&& process)
    {
        for (auto& processor : instances)
        {
            buffer.copyFrom(0, 0, left.data() + offset, blockSize);
            buffer.copyFrom(1, 0, right.data() + offset, blockSize);
            process(*processor, buffer, midi);
        }
        offset = (offset + blockSize) % loopLength;
        head.position += blockSize;
    };
    // The first second starts the timeline, the dynamics and the control glides; the measure is of
    // the steady state.
    for (int b = 0; b < warmUpBlocks; ++b)
        playBlock([](auto& p, auto& b, auto& m) { p.processBlock(b, m); });
    for (auto _ : state)
        playBlock(timedBlock);

    kelvarin::Analyzer::forceKernelPath(path);
    const double frames = static_cast<double>(state.iterations()) * blockSize;
    state.counters["ns_per_frame"] =
        benchmark::Counter(frames * count, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_factor"] = benchmark::Counter(frames / sampleRate, benchmark::Counter::kIsRate);
}

const bool registered = []
{
    for (const bool portable : {false, true})
    {
        const std::string prefix = portable ? "portable/" : "instance/";
        const auto forced = portable ? std::optional(KernelPath::portable) : std::nullopt;
        for (const auto& c : configurations())
            benchmark::RegisterBenchmark((prefix + c.name + "/1").c_str(), wholeInstances, c.settings, 1,
                                         forced)
                ->Unit(benchmark::kMicrosecond);
        for (const int count : {8, 64})
            benchmark::RegisterBenchmark((prefix + "default/" + std::to_string(count)).c_str(),
                                         wholeInstances, Settings{}, count, forced)
                ->Unit(benchmark::kMillisecond);
    }
    for (const auto& c : configurations())
        benchmark::RegisterBenchmark(("avx2/" + c.name + "/1").c_str(), wholeInstances, c.settings, 1,
                                     std::optional(KernelPath::avx2))
            ->Unit(benchmark::kMicrosecond);
    return true;
}();
} // namespace
