/*
 * Builds a captioned rotary control bound to one parameter. The constructor styles the caption and
 * the slider, then calls attach. attach creates the attachment and only afterwards replaces the
 * parameter's texts with percent or two-decimal ones, because the attachment installs its own.
 * resized stacks the caption over the slider.
 */
#include "ui/Knob.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

namespace kelvarin_ui
{
Knob::Knob(juce::AudioProcessorValueTreeState& parameters, const juce::String& parameterId,
           const juce::String& captionText, const juce::String& suffix)
{
    caption.setText(captionText, juce::dontSendNotification);
    caption.setColour(juce::Label::textColourId, labelInk);
    caption.setFont(plainFont(11.0f));
    caption.setJustificationType(juce::Justification::centred);
    addAndMakeVisible(caption);

    slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    // The arc runs from 1.25π to 2.75π radians, a sweep of 1.5π, and true makes the drag stop at
    // both ends instead of wrapping round.
    slider.setRotaryParameters(juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f,
                               true);
    slider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 90, 24);
    slider.setColour(juce::Slider::textBoxBackgroundColourId, background);
    slider.setColour(juce::Slider::textBoxTextColourId, ink);
    slider.setColour(juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    slider.setTextValueSuffix(suffix);
    slider.setNumDecimalPlacesToDisplay(2);
    addAndMakeVisible(slider);

    attach(parameters, parameterId);
}

void Knob::attach(juce::AudioProcessorValueTreeState& parameters, const juce::String& parameterId)
{
    // Destroying the old attachment first means only one attachment is ever bound to the slider.
    attachment.reset();
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(parameters,
                                                                                        parameterId, slider);

    // The attachment installs the parameter's own texts; ours replace them.
    if (showsPercent(parameterId))
        showInPercent();
    else
    {
        // Two decimals, so 0.5 reads "0.50" before the suffix.
        slider.textFromValueFunction = [](double v) { return juce::String(v, 2); };
        slider.valueFromTextFunction = [](const juce::String& text) { return text.getDoubleValue(); };
        slider.updateText();
    }
}

void Knob::showInPercent()
{
    // Rounded to a whole percent, so 0.256 shows as "26 %".
    slider.textFromValueFunction = [](double v) { return juce::String(juce::roundToInt(v * 100.0)) + " %"; };
    // Typing 50 gives 0.5.
    slider.valueFromTextFunction = [](const juce::String& text) { return text.getDoubleValue() / 100.0; };
    slider.updateText();
}

bool Knob::showsPercent(const juce::String& parameterId)
{
    // The match is a case-insensitive substring, so "kickAmount" qualifies, while "bassWeight"
    // must match exactly.
    return parameterId.containsIgnoreCase("amount") || parameterId == "bassWeight";
}

void Knob::resized()
{
    // The caption takes the top 24 px, and the slider with its 24 px text box takes the rest.
    caption.setBounds(0, 0, getWidth(), 24);
    slider.setBounds(0, 24, getWidth(), getHeight() - 24);
}
} // namespace kelvarin_ui
