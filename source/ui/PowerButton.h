#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kelvarin_ui
{
// A module's on/off switch drawn as a lamp beside its text; the toggle state is the lamp.
class PowerButton : public juce::TextButton
{
public:
    explicit PowerButton(const juce::String& text);

    // Shows the module's state: the lamp lit and "ON", or dark and "OFF". Sends no click.
    void showOn(bool on);

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
};
} // namespace kelvarin_ui
