#include "core/PluginProcessor.h"
#include "ui/KelvarinEditor.h"

#include "../support/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

// The editor's 30 Hz refresh on the message thread: every status text, visibility, meter and
// graph sample of the full panel (bass workflow, all sections laid out) read from a processor that
// is playing. "Refresh" is the refresh alone (it marks what changed for repainting);
// "RefreshAndPaintMoving" adds drawing what moves every refresh while audio plays (the meter strip
// and the activity graph); "RefreshAndPaintWindow" adds drawing the whole visible window
// (1124 x 900), an upper bound: a real repaint draws only the regions that changed.
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

struct PlayingEditor
{
    PlayingEditor()
    {
        processor.prepareToPlay(sampleRate, blockSize);
        juce::AudioBuffer<float> buffer(2, blockSize);
        juce::MidiBuffer midi;
        const auto noise = kelvarin::bench::noiseBlock(7, blockSize);
        for (int block = 0; block < 200; ++block)
        {
            buffer.copyFrom(0, 0, noise.data(), blockSize);
            buffer.copyFrom(1, 0, noise.data(), blockSize);
            processor.processBlock(buffer, midi);
        }
        editor.reset(dynamic_cast<kelvarin_ui::KelvarinEditor*>(processor.createEditor()));
    }

    juce::ScopedJuceInitialiser_GUI gui;
    kelvarin::KelvarinProcessor processor;
    std::unique_ptr<kelvarin_ui::KelvarinEditor> editor;
};

void Refresh(benchmark::State& state)
{
    PlayingEditor playing;
    auto& panel = playing.editor->getPanel();
    for (auto _ : state)
        panel.refresh();
}
BENCHMARK(Refresh)->Unit(benchmark::kMicrosecond);

juce::Component& child(juce::Component& root, const juce::String& id)
{
    for (auto* c : root.getChildren())
        if (c->getComponentID() == id)
            return *c;
    throw std::runtime_error("no " + id.toStdString());
}

void RefreshAndPaintMoving(benchmark::State& state)
{
    PlayingEditor playing;
    auto& panel = playing.editor->getPanel();
    auto& meters = child(panel, "ioMeterStrip");
    auto& graph = child(panel, "activityGraph");
    juce::Image meterImage(juce::Image::ARGB, meters.getWidth(), meters.getHeight(), true);
    juce::Image graphImage(juce::Image::ARGB, graph.getWidth(), graph.getHeight(), true);
    for (auto _ : state)
    {
        panel.refresh();
        {
            juce::Graphics g(meterImage);
            meters.paintEntireComponent(g, true);
        }
        juce::Graphics g(graphImage);
        graph.paintEntireComponent(g, true);
        benchmark::DoNotOptimize(graphImage.getPixelAt(1, 1));
    }
}
BENCHMARK(RefreshAndPaintMoving)->Unit(benchmark::kMicrosecond);

// Opening and closing the window: building the panel (decoding its two pictures included) and its
// first refresh, then taking it down.
void OpenAndClose(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    kelvarin::KelvarinProcessor processor;
    processor.prepareToPlay(sampleRate, blockSize);
    for (auto _ : state)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
        benchmark::DoNotOptimize(editor.get());
    }
}
BENCHMARK(OpenAndClose)->Unit(benchmark::kMillisecond);

void RefreshAndPaintWindow(benchmark::State& state)
{
    PlayingEditor playing;
    auto& editor = *playing.editor;
    juce::Image window(juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    for (auto _ : state)
    {
        editor.getPanel().refresh();
        juce::Graphics g(window);
        editor.paintEntireComponent(g, true);
        benchmark::DoNotOptimize(window.getPixelAt(1, 1));
    }
}
BENCHMARK(RefreshAndPaintWindow)->Unit(benchmark::kMillisecond);
} // namespace
