#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kelvarin_ui
{
// A module's on/off switch drawn as a lamp beside its text; the toggle state is the lamp.
class PowerButton : public juce::TextButton
{
public:
    explicit PowerButton(const juce::String& text);

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
};
} // namespace kelvarin_ui
