/*
 * Builds the call-out's read-only text box, fills it once when constructed, and then refreshes it
 * from the text source five times a second until it is destroyed.
 */
#include "ui/GroupSummaryPopup.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

namespace kelvarin_ui
{
GroupSummaryPopup::GroupSummaryPopup(std::function<juce::String()> textSource) : source(std::move(textSource))
{
    setComponentID("groupSummaryPopup");
    text.setComponentID("groupSummaryText");
    text.setMultiLine(true, true);
    text.setReadOnly(true);
    text.setColour(juce::TextEditor::backgroundColourId, background);
    text.setColour(juce::TextEditor::textColourId, ink);
    text.setFont(plainFont(13.0f));
    addAndMakeVisible(text);
    setSize(760, 330);
    poll();
    startTimerHz(5);
}

GroupSummaryPopup::~GroupSummaryPopup()
{
    stopTimer();
}

void GroupSummaryPopup::resized()
{
    text.setBounds(getLocalBounds());
}

void GroupSummaryPopup::poll()
{
    // With no source the text becomes empty. The comparison leaves an unchanged text alone.
    const auto latest = source != nullptr ? source() : juce::String();
    if (latest != text.getText())
        text.setText(latest, false);
}
} // namespace kelvarin_ui
