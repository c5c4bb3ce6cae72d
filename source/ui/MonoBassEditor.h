#pragma once

#include "ui/Knob.h"
#include "ui/PowerButton.h"

#include <memory>

namespace kelvarin_ui
{
class EditorLink;

// The "Mono Bass" section: the switch, the transition frequency and a bar marking the zone that
// is made mono, with a status line saying what the module does with the current input.
class MonoBassEditor : public juce::Component
{
public:
    explicit MonoBassEditor(EditorLink& link);

    void refresh();
    void paint(juce::Graphics& g) override;
    void resized() override;
    // Stereo output, module on, neither the input mono sum nor the global bypass in force.
    bool isWorking() const;

    PowerButton powerButton{"OFF"};
    juce::Label status;

private:
    EditorLink& link;
    std::unique_ptr<Knob> frequencyKnob;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MonoBassEditor)
};
} // namespace kelvarin_ui
