/*
 * Paints a not-yet-built section as its faceplate plus a title. The title text comes from the
 * workflow mode of the nearest ancestor that carries one, or 0 when none does, so it repaints
 * differently per workflow.
 */
#include "ui/SectionPlaceholder.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/WorkflowTint.h"

namespace kelvarin_ui
{
SectionPlaceholder::SectionPlaceholder(const juce::String& componentId, juce::Colour accentColour,
                                       Title sectionTitle)
    : accent(accentColour), title(std::move(sectionTitle))
{
    setComponentID(componentId);
}

void SectionPlaceholder::paint(juce::Graphics& g)
{
    faceplate(g, getLocalBounds().toFloat(), accent, this);
    g.setColour(ink);
    g.setFont(plainFont(title.height));
    g.drawText(title.text(workflowModeOf(this).value_or(0)), title.bounds, juce::Justification::centredLeft);
}
} // namespace kelvarin_ui
