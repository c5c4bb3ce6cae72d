/*
 * Shows the panel inside a viewport that fills the window and scrolls only vertically. The editor
 * owns the panel as a member.
 */
#include "ui/KelvarinEditor.h"

#include "core/PluginProcessor.h"
#include "ui/Palette.h"

namespace kelvarin_ui
{
KelvarinEditor::KelvarinEditor(kelvarin::KelvarinProcessor& processor)
    : juce::AudioProcessorEditor(processor), panel(processor)
{
    setComponentID("kelvarinEditor");
    viewport.setScrollBarsShown(true, false);
    viewport.setScrollBarThickness(16);
    viewport.getVerticalScrollBar().setColour(juce::ScrollBar::thumbColourId, muted.withAlpha(0.5f));
    // Passing false keeps the viewport from deleting the panel, because the editor owns it.
    viewport.setViewedComponent(&panel, false);
    addAndMakeVisible(viewport);
    setSize(initialWidth, initialHeight);
}

KelvarinEditor::~KelvarinEditor()
{
    // Detaches the panel from the viewport while both members still exist.
    viewport.setViewedComponent(nullptr, false);
}

void KelvarinEditor::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black);
}

void KelvarinEditor::resized()
{
    viewport.setBounds(getLocalBounds());
}
} // namespace kelvarin_ui
