#include "core/PluginProcessor.h"

#include "../support/PlayingHead.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

// Single instances in the settings of a group member reading references. Whole instances on
// their own, and many in one process, are in InstanceBench.cpp.
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

using kelvarin::bench::PlayingHead;
} // namespace

// One bass-workflow instance reading two references of its group (a kick and a subkick),
// every module of the default chain in its default state. Only the bass's block is timed.
void bassWithTwoReferences(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    PlayingHead head;
    auto makeInstance = [&](float role, float subkick)
    {
        auto processor = std::make_unique<kelvarin::KelvarinProcessor>();
        processor->parameters.getParameter("group")->setValueNotifyingHost(
            processor->parameters.getParameter("group")->convertTo0to1(321.0f));
        processor->parameters.getParameter("role")->setValueNotifyingHost(
            processor->parameters.getParameter("role")->convertTo0to1(role));
        processor->parameters.getParameter("subkick")->setValueNotifyingHost(subkick);
        processor->setPlayHead(&head);
        processor->prepareToPlay(sampleRate, blockSize);
        return processor;
    };
    auto kick = makeInstance(0.0f, 0.0f);
    auto subkick = makeInstance(0.0f, 1.0f);
    auto bass = makeInstance(1.0f, 0.0f);

    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random(2);
    auto fill = [&]
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample(c, i, random.nextFloat() * 0.5f - 0.25f);
    };
    for (auto _ : state)
    {
        state.PauseTiming();
        fill();
        kick->processBlock(buffer, midi);
        fill();
        subkick->processBlock(buffer, midi);
        fill();
        state.ResumeTiming();
        bass->processBlock(buffer, midi);
        head.position += blockSize;
    }
    state.counters["ns_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * blockSize,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(bassWithTwoReferences)->Unit(benchmark::kMicrosecond);

// The same bass instance with bass learning. Arg 0: `bassLearned` off. Arg 1: on, with no
// learned profile, so a capture runs (restarted every 4 s of timeline, before it can finish).
// Arg 2: on, with a learned profile of all three lanes stored, so it is applied every block.
void bassWithTwoReferencesLearning(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    PlayingHead head;
    auto set = [](kelvarin::KelvarinProcessor& p, const juce::String& id, float value)
    {
        auto* parameter = p.parameters.getParameter(id);
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    };
    auto makeInstance = [&](float role, float subkick)
    {
        auto processor = std::make_unique<kelvarin::KelvarinProcessor>();
        processor->stopHousekeepingTimer();
        set(*processor, "group", 322.0f);
        set(*processor, "role", role);
        set(*processor, "subkick", subkick);
        processor->setPlayHead(&head);
        return processor;
    };
    auto kick = makeInstance(0.0f, 0.0f);
    auto subkick = makeInstance(0.0f, 1.0f);
    auto bass = makeInstance(1.0f, 0.0f);
    set(*bass, "bassLearned", state.range(0) > 0 ? 1.0f : 0.0f);
    if (state.range(0) == 2)
        for (int lane = 1; lane <= 3; ++lane)
        {
            const auto stem = "bassLearn" + juce::String(lane);
            set(*bass, stem + "Valid", 1.0f);
            set(*bass, stem + "Rise", 5.0f);
            set(*bass, stem + "Duration", 150.0f);
            const float shares[5] = {0.1f, 0.4f, 0.3f, 0.15f, 0.05f};
            for (int b = 0; b < 5; ++b)
                set(*bass, stem + "Band" + juce::String(b + 1), shares[b]);
        }
    for (auto* p : {kick.get(), subkick.get(), bass.get()})
        p->prepareToPlay(sampleRate, blockSize);

    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random(2);
    auto fill = [&]
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample(c, i, random.nextFloat() * 0.5f - 0.25f);
    };
    int blocks = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        if (state.range(0) == 1 && ++blocks == 375)
        {
            blocks = 0;
            bass->requestBassLearning();
        }
        fill();
        kick->processBlock(buffer, midi);
        fill();
        subkick->processBlock(buffer, midi);
        fill();
        state.ResumeTiming();
        bass->processBlock(buffer, midi);
        head.position += blockSize;
    }
    state.counters["ns_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * blockSize,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // 1: a capture runs, 2: a learned profile is in use.
    state.counters["learning_status"] = static_cast<double>(bass->getBassLearningStatus().capturing ? 1 : 0) +
                                        (bass->getBassLearningStatus().usingProfile ? 2 : 0);
}
BENCHMARK(bassWithTwoReferencesLearning)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// A pad in the voice workflow's setup (adaptive unmask in the full-range profile) making room
// for a sung voice, the unmask's zones active. Arg 0: the voice on the pad's sidechain (the
// sidechain analyzer runs every sample); arg 1: the voice through the registry. Only the
// pad's block is timed.
void voicePadWithUnmask(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    const bool sidechain = state.range(0) == 0;
    PlayingHead head;
    auto setParameter = [](kelvarin::KelvarinProcessor& p, const char* id, float value)
    {
        auto* parameter = p.parameters.getParameter(id);
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    };

    auto voice = std::make_unique<kelvarin::KelvarinProcessor>();
    setParameter(*voice, "group", 323.0f);
    setParameter(*voice, "instrument", 1.0f);
    auto pad = std::make_unique<kelvarin::KelvarinProcessor>();
    if (sidechain)
    {
        auto layout = pad->getBusesLayout();
        layout.inputBuses.getReference(1) = juce::AudioChannelSet::mono();
        pad->setBusesLayout(layout);
    }
    pad->setWorkflowIndexWithoutSwitch(1);
    for (const auto& [id, value] : {std::pair<const char*, float>{"group", 323.0f},
                                    {"instrument", 3.0f},
                                    {"eqDynamic", 1.0f},
                                    {"eqAdaptive", 1.0f},
                                    {"eqProfile", 1.0f},
                                    {"eqReferenceMode", sidechain ? 2.0f : 0.0f},
                                    {"externalInstrument", 1.0f},
                                    {"bassBypass", 1.0f},
                                    {"compBypass", 1.0f}})
        setParameter(*pad, id, value);
    for (auto* p : {voice.get(), pad.get()})
    {
        p->setPlayHead(&head);
        p->prepareToPlay(sampleRate, blockSize);
    }

    // A sung "a" on A3 (harmonics weighted by three formants) and a noise pad, looped.
    constexpr int loop = 48000;
    std::vector<float> sung(loop), noise(loop);
    juce::Random random(3);
    for (int i = 0; i < loop; ++i)
    {
        double v = 0.0;
        for (int k = 1; k * 220.0 < 8000.0; ++k)
        {
            const double f = k * 220.0;
            const double g = 1.0 / (1.0 + std::pow((f - 800.0) / 100.0, 2)) +
                             0.5 / (1.0 + std::pow((f - 1150.0) / 100.0, 2)) +
                             0.2 / (1.0 + std::pow((f - 2900.0) / 150.0, 2));
            v += g * std::sin(2.0 * juce::MathConstants<double>::pi * f * i / sampleRate);
        }
        sung[static_cast<size_t>(i)] = static_cast<float>(0.1 * v);
        noise[static_cast<size_t>(i)] = random.nextFloat() * 0.1f - 0.05f;
    }

    juce::AudioBuffer<float> voiceBuffer(2, blockSize);
    juce::AudioBuffer<float> padBuffer(pad->getTotalNumInputChannels(), blockSize);
    juce::MidiBuffer midi;
    int offset = 0;
    auto renderBlock = [&](bool timed)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const int k = (offset + i) % loop;
            voiceBuffer.setSample(0, i, sung[static_cast<size_t>(k)]);
            voiceBuffer.setSample(1, i, sung[static_cast<size_t>(k)]);
            padBuffer.setSample(0, i, noise[static_cast<size_t>(k)]);
            padBuffer.setSample(1, i, noise[static_cast<size_t>((k + 999) % loop)]);
            if (sidechain)
                padBuffer.setSample(2, i, sung[static_cast<size_t>(k)]);
        }
        voice->processBlock(voiceBuffer, midi);
        if (timed)
            state.ResumeTiming();
        pad->processBlock(padBuffer, midi);
        if (timed)
            state.PauseTiming();
        offset += blockSize;
        head.position += blockSize;
    };
    for (int b = 0; b < 100; ++b) // let the zones settle
        renderBlock(false);
    if (pad->getDynamicEqDisplay().eqCutDb.load() < 0.5f)
        state.SkipWithError("the unmask is not cutting");

    for (auto _ : state)
    {
        state.PauseTiming();
        renderBlock(true);
        state.ResumeTiming();
    }
    state.counters["ns_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * blockSize,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["eq_cut_db"] = pad->getDynamicEqDisplay().eqCutDb.load();
}
BENCHMARK(voicePadWithUnmask)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
