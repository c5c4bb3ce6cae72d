#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kelvarin_ui
{
// Keeps a combo box in step with the processor from the panel's refresh without undoing a choice
// the user has just made. A choice reaches the box at once but its change notification only on a
// later message; a refresh that re-selected the processor's value in between would make the
// handler read that value instead of the user's, and the choice would be lost. So the refresh
// leaves a box alone while it shows something the refresh did not put there, and the handler
// marks the choice as taken once it has acted on it.
class ChoiceSync
{
public:
    explicit ChoiceSync(const juce::ComboBox& box) { taken(box); }

    // A choice of the user's is waiting for its notification.
    bool choicePending(const juce::ComboBox& box) const
    {
        return box.getSelectedId() != shownId || box.getText() != shownText;
    }

    // The refresh shows an item, optionally under a text of its own.
    void show(juce::ComboBox& box, int itemId)
    {
        box.setSelectedId(itemId, juce::dontSendNotification);
        taken(box);
    }
    void showText(juce::ComboBox& box, const juce::String& text)
    {
        if (box.getText() != text)
            box.setText(text, juce::dontSendNotification);
        taken(box);
    }

    // What the box shows now is known: shown by the refresh or handled after a choice.
    void taken(const juce::ComboBox& box)
    {
        shownId = box.getSelectedId();
        shownText = box.getText();
    }

private:
    int shownId = 0;
    juce::String shownText;
};
} // namespace kelvarin_ui
