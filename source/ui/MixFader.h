#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace kelvarin_ui
{
// The vertical dry/wet fader of a module section, shown in percent. Its component ID is the ID
// of the parameter it moves.
class MixFader : public juce::Component
{
public:
    MixFader(juce::AudioProcessorValueTreeState& parameters, const juce::String& parameterId);

    void resized() override;
    void paint(juce::Graphics& g) override;

    juce::Label caption;
    juce::Slider slider;

private:
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
};
} // namespace kelvarin_ui
