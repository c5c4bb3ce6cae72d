#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kelvarin_ui
{
// The editor's look and feel: the palette's colours for the framework's widgets, and its own
// drawing of rotary knobs and vertical faders. Everything not overridden here is the base
// class's.
class Style : public juce::LookAndFeel_V4
{
public:
    Style();

    juce::Font getTextButtonFont(juce::TextButton& button, int buttonHeight) override;
    juce::Font getComboBoxFont(juce::ComboBox& box) override;
    juce::Label* createSliderTextBox(juce::Slider& slider) override;
    void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                          float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                          juce::Slider& slider) override;
    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
};
} // namespace kelvarin_ui
