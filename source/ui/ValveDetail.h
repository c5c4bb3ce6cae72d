#pragma once

#include "ui/Knob.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

namespace kelvarin_ui
{
class EditorLink;

// The Dual Valve profile's stages in a floating panel: the four recipes (or "Personalizado"
// when the settings match none), the three stage amounts, the other valve and the filter of the
// parallel saturation with its two limits, and the air shelf. Every control is an ordinary
// parameter, so closing the panel keeps what was set.
class ValveDetail : public juce::Component, private juce::Timer
{
public:
    static constexpr int width = 690, height = 465;
    // Recipe values in the order of `recipeParameters`, the switches as 0/1.
    static constexpr int numRecipes = 4;
    static const char* const recipeParameters[8];
    static const float recipeValues[numRecipes][8];

    explicit ValveDetail(EditorLink& link);
    ~ValveDetail() override;

    // The recipe id (1..4) the current settings match, the last one when several do, else 5.
    int matchingRecipe() const;

    void paint(juce::Graphics& g) override;

    juce::ComboBox recipeSelector;
    juce::ToggleButton otherValveToggle{"OTRA VALVULA"}, filterToggle{"FILTRAR SATURACION"};
    enum KnobIndex
    {
        pentodeKnob,
        triodeKnob,
        parallelKnob,
        highPassKnob,
        lowPassKnob,
        airKnob,
    };
    std::array<std::unique_ptr<Knob>, 6> knobs;

private:
    void timerCallback() override;
    void chooseRecipe(int id);

    EditorLink& link;
    juce::Label title, help;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> otherValveAttachment,
        filterAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ValveDetail)
};
} // namespace kelvarin_ui
