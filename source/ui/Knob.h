#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace kelvarin_ui
{
// A captioned rotary control bound to one parameter. Amounts (IDs containing "amount", and
// `bassWeight`) read and type in percent; everything else shows two decimals. The suffix follows
// the number in both. Callers set the tooltip on `slider`.
class Knob : public juce::Component
{
public:
    Knob(juce::AudioProcessorValueTreeState& parameters, const juce::String& parameterId,
         const juce::String& caption, const juce::String& suffix);

    void resized() override;

    // Binds the knob to another parameter (the old attachment goes first), with the texts the
    // constructor gives.
    void attach(juce::AudioProcessorValueTreeState& parameters, const juce::String& parameterId);
    // Shows and reads the value in percent: value x 100, whole, then " %"; typed text / 100.
    void showInPercent();

    // Percent mode for a parameter ID.
    static bool showsPercent(const juce::String& parameterId);

    juce::Label caption;
    juce::Slider slider;

private:
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
};

// One knob of a section's row of knobs: its left edge, the parameter it edits, its caption, the
// unit after its number and its tooltip.
struct KnobRow
{
    int x;
    const char* parameter;
    const char* caption;
    const char* suffix;
    const char* tooltip;
};
} // namespace kelvarin_ui
