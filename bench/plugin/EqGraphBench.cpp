#include "core/PluginProcessor.h"
#include "ui/EqEditor.h"
#include "ui/KelvarinEditor.h"

#include "../support/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <stdexcept>

// The EQ graph's 30 Hz frames on the message thread, at the editor's initial size: the EQ
// editor's refresh (draining one frame's samples from the EQ ring into the analyzer, which
// transforms every other frame) and drawing the whole section face with both spectra, the
// reference's bands and every curve. The processor plays the voice workflow's adaptive dynamic EQ
// with a sidechain reference, so the action curve and the bands move; the edited fixed curve is
// drawn in a second case. One iteration is two frames (one with the analysis, one without): the
// time of one frame is at most the time per iteration.
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int frameSamples = 1600; // 48 kHz / 30 Hz

struct PlayingGraph
{
    explicit PlayingGraph(bool adaptive)
    {
        auto layout = processor.getBusesLayout();
        layout.inputBuses.getReference(1) = juce::AudioChannelSet::stereo();
        if (!processor.setBusesLayout(layout))
            throw std::runtime_error("no sidechain layout");
        processor.selectWorkflow(1);
        set("eqDynamic", 1.0f);
        set("eqAdaptive", adaptive ? 1.0f : 0.0f);
        set("eqReferenceMode", 2.0f);
        if (!adaptive)
        {
            set("eqDynamic", 0.0f);
            set("eq2Gain", 4.0f);
            set("eq4Gain", -6.0f);
            set("eq5Gain", 3.0f);
        }
        processor.prepareToPlay(sampleRate, frameSamples);
        editor.reset(dynamic_cast<kelvarin_ui::KelvarinEditor*>(processor.createEditor()));
        eq = dynamic_cast<kelvarin_ui::EqEditor*>(editor->getPanel().findChildWithID("pointEq"));
        if (eq == nullptr)
            throw std::runtime_error("no EQ editor");
        for (int frame = 0; frame < 60; ++frame)
            playFrame();
    }

    void set(const char* id, float value)
    {
        auto* p = processor.parameters.getParameter(id);
        p->setValueNotifyingHost(p->convertTo0to1(value));
    }

    // One frame of a noisy accompaniment with a sung reference on the sidechain.
    void playFrame()
    {
        const auto noise = kelvarin::bench::noiseBlock(seed++, frameSamples);
        for (int i = 0; i < frameSamples; ++i, ++t)
        {
            const double s = t / sampleRate;
            const auto voice = static_cast<float>(0.3 * std::sin(2.0 * M_PI * 220.0 * s) +
                                                  0.2 * std::sin(2.0 * M_PI * 880.0 * s) +
                                                  0.1 * std::sin(2.0 * M_PI * 2640.0 * s));
            buffer.setSample(0, i, 0.3f * noise[static_cast<size_t>(i)]);
            buffer.setSample(1, i, 0.3f * noise[static_cast<size_t>(i)]);
            buffer.setSample(2, i, voice);
            buffer.setSample(3, i, voice);
        }
        processor.processBlock(buffer, midi);
    }

    juce::ScopedJuceInitialiser_GUI gui;
    kelvarin::KelvarinProcessor processor;
    std::unique_ptr<kelvarin_ui::KelvarinEditor> editor;
    kelvarin_ui::EqEditor* eq = nullptr;
    juce::AudioBuffer<float> buffer{4, frameSamples};
    juce::MidiBuffer midi;
    unsigned seed = 3;
    std::int64_t t = 0;
};

enum class Part
{
    refreshAndPaint,
    refresh,
    paint,
};

void frames(benchmark::State& state, bool adaptive, Part part = Part::refreshAndPaint)
{
    PlayingGraph playing(adaptive);
    auto& graph = playing.eq->graph();
    juce::Image image(juce::Image::ARGB, graph.getWidth(), graph.getHeight(), true);
    for (auto _ : state)
    {
        for (int frame = 0; frame < 2; ++frame)
        {
            state.PauseTiming();
            playing.playFrame();
            if (part == Part::paint)
                playing.eq->refresh();
            state.ResumeTiming();
            if (part != Part::paint)
                playing.eq->refresh();
            if (part != Part::refresh)
            {
                juce::Graphics g(image);
                graph.paintEntireComponent(g, true);
            }
        }
        benchmark::DoNotOptimize(image.getPixelAt(400, 120));
    }
}

void EqGraphTwoFramesAdaptive(benchmark::State& state)
{
    frames(state, true);
}
BENCHMARK(EqGraphTwoFramesAdaptive)->Unit(benchmark::kMicrosecond);

void EqGraphTwoFramesFixedCurve(benchmark::State& state)
{
    frames(state, false);
}
BENCHMARK(EqGraphTwoFramesFixedCurve)->Unit(benchmark::kMicrosecond);

// The two halves of the adaptive case: the refresh alone (ring, analysis) and the drawing alone.
void EqGraphTwoFramesRefreshOnly(benchmark::State& state)
{
    frames(state, true, Part::refresh);
}
BENCHMARK(EqGraphTwoFramesRefreshOnly)->Unit(benchmark::kMicrosecond);

void EqGraphTwoFramesPaintOnly(benchmark::State& state)
{
    frames(state, true, Part::paint);
}
BENCHMARK(EqGraphTwoFramesPaintOnly)->Unit(benchmark::kMicrosecond);
} // namespace
