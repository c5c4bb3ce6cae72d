/*
 * Finds the workflow mode by walking up the component tree, then uses it to blend colours towards
 * a per-mode tint. faceplate draws a section plate with those tinted colours, so both workflowTint
 * and faceplate depend on workflowModeOf.
 */
#include "ui/WorkflowTint.h"

#include "ui/Palette.h"

#include <algorithm>

namespace kelvarin_ui
{
std::optional<int> workflowModeOf(const juce::Component* component)
{
    // The nearest carrier wins: a component's own property overrides any ancestor's. The stored
    // var is cast to int.
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
        if (const auto* mode = c->getProperties().getVarPointer(workflowModeProperty))
            return static_cast<int>(*mode);
    return std::nullopt;
}

juce::Colour workflowTint(const juce::Component* component, juce::Colour colour)
{
    // A missing mode, 0 or a negative value leaves the colour unchanged. Modes 1 and 2 have their
    // own blends, and any mode of 3 or more uses channelTint. For example, weight 0.88 puts 88% of
    // spaceTint into the result.
    const int mode = workflowModeOf(component).value_or(0);
    if (mode <= 0)
        return colour;
    if (mode == 1)
        return colour.interpolatedWith(spaceTint, 0.88f);
    if (mode == 2)
        return colour.interpolatedWith(bass, 0.4f);
    return colour.interpolatedWith(channelTint, 0.55f);
}

void faceplate(juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour accent,
               const juce::Component* component)
{
    auto plate = chassis;
    // The plate is tinted and darkened only for a non-zero mode. With a null component both plate
    // and accent stay untinted.
    if (component != nullptr && workflowModeOf(component).value_or(0) != 0)
        plate = workflowTint(component, chassis).darker(0.25f);
    const auto accentColour = component != nullptr ? workflowTint(component, accent) : accent;

    g.setColour(plate);
    g.fillRoundedRectangle(bounds, 7.0f);

    g.setColour(muted.withAlpha(0.45f));
    g.drawRoundedRectangle(bounds.getX() + 0.5f, bounds.getY() + 0.5f,
                           std::max(bounds.getWidth() - 1.0f, 0.0f),
                           std::max(bounds.getHeight() - 1.0f, 0.0f), 7.0f, 0.7f);

    // The accent plate starts 42 px below the top and ends 10 px above the bottom, 10 px in from
    // each side. For example, height 100 gives a 48-px plate, clamped to zero for short bounds.
    const float top = bounds.getY() + 42.0f;
    g.setColour(accentColour);
    g.fillRoundedRectangle(bounds.getX() + 10.0f, top, std::max(bounds.getWidth() - 20.0f, 0.0f),
                           std::max(bounds.getBottom() - 10.0f - top, 0.0f), 4.0f);
}
} // namespace kelvarin_ui
