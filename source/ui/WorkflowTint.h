#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace kelvarin_ui
{
// The main panel keeps the current workflow (0..4) as this property on itself; widgets read it
// from their nearest ancestor that carries it.
inline const juce::Identifier workflowModeProperty{"workflowMode"};

// The workflow mode of the first component from `component` up through its parents that carries
// the property; none when no ancestor does (or `component` is null).
std::optional<int> workflowModeOf(const juce::Component* component);

// A colour leaned towards the current workflow's tint: unchanged in the bass workflow (or
// without a panel above), towards a sage green in the voice space workflow, towards `bass` in
// the instrument space workflow and towards a dusty rose in the two channel workflows.
juce::Colour workflowTint(const juce::Component* component, juce::Colour colour);

// The plate of a module section: a rounded chassis plate (tinted and darkened outside the bass
// workflow), a fine outline, and an accent plate below the 42-pixel header strip.
void faceplate(juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour accent,
               const juce::Component* component);
} // namespace kelvarin_ui
