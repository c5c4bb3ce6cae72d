/*
 * Builds a module's vertical dry/wet fader: a "MIX" caption over a slider bound to the parameter.
 * Its percent texts are set after the attachment so that they replace the parameter's own. paint
 * fills a rounded plate behind both, shaded towards the workflow tint when a non-zero workflow
 * mode is found.
 */
#include "ui/MixFader.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/WorkflowTint.h"

namespace kelvarin_ui
{
MixFader::MixFader(juce::AudioProcessorValueTreeState& parameters, const juce::String& parameterId)
{
    setComponentID(parameterId);

    caption.setText("MIX", juce::dontSendNotification);
    caption.setColour(juce::Label::textColourId, ink);
    caption.setFont(plainFont(12.0f));
    caption.setJustificationType(juce::Justification::centred);
    addAndMakeVisible(caption);

    slider.setSliderStyle(juce::Slider::LinearVertical);
    slider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 54, 24);
    slider.setColour(juce::Slider::textBoxBackgroundColourId, background);
    slider.setColour(juce::Slider::textBoxTextColourId, ink);
    slider.setColour(juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    slider.setColour(juce::Slider::trackColourId, bass);
    slider.setColour(juce::Slider::thumbColourId, ink);
    slider.setColour(juce::Slider::backgroundColourId, muted.withAlpha(0.2f));
    slider.setTooltip("0%: sin efecto de este modulo. 100%: efecto completo. Doble clic: 100%.");
    addAndMakeVisible(slider);

    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(parameters,
                                                                                        parameterId, slider);
    // After the attachment, which sets the parameter's default as the return value.
    slider.setDoubleClickReturnValue(true, 1.0);
    // Whole percent with no space before the sign, so 0.73 shows as "73%".
    slider.textFromValueFunction = [](double v) { return juce::String(juce::roundToInt(v * 100.0)) + "%"; };
    // Typed 40 becomes 0.4.
    slider.valueFromTextFunction = [](const juce::String& text) { return text.getDoubleValue() / 100.0; };
    slider.updateText();
}

void MixFader::resized()
{
    caption.setBounds(0, 10, getWidth(), 24);
    // Starts at y 38, below the caption that ends at 34. It is inset 1 px on each side and leaves
    // 10 px free at the bottom.
    slider.setBounds(1, 38, getWidth() - 2, getHeight() - 48);
}

void MixFader::paint(juce::Graphics& g)
{
    // When no workflow mode is found, it counts as mode 0 and the plain chassis colour is drawn.
    const bool tinted = workflowModeOf(this).value_or(0) != 0;
    g.setColour(tinted ? workflowTint(this, chassis).darker(0.15f) : chassis);
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 6.0f);
}
} // namespace kelvarin_ui
