#pragma once

#include "ui/KelvarinPanel.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace kelvarin
{
class KelvarinProcessor;
}

namespace kelvarin_ui
{
// The plug-in window: a fixed 1124 x 900 frame whose vertical viewport scrolls the tall panel.
class KelvarinEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int initialWidth = 1124;
    static constexpr int initialHeight = 900;

    explicit KelvarinEditor(kelvarin::KelvarinProcessor& processor);
    ~KelvarinEditor() override;

    KelvarinPanel& getPanel() { return panel; }
    juce::Viewport& getViewport() { return viewport; }

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    KelvarinPanel panel;
    juce::Viewport viewport;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KelvarinEditor)
};
} // namespace kelvarin_ui
