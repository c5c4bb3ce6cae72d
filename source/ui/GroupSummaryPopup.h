#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kelvarin_ui
{
// The content of the "Ver grupo" call-out: a read-only text polled five times a second from its
// source. The text is replaced only when it changes, so a reader's selection and scroll stay.
class GroupSummaryPopup : public juce::Component, private juce::Timer
{
public:
    explicit GroupSummaryPopup(std::function<juce::String()> textSource);
    ~GroupSummaryPopup() override;

    // Reads the source once (the timer does this five times a second).
    void poll();

    void resized() override;

    juce::TextEditor text;

private:
    void timerCallback() override { poll(); }

    std::function<juce::String()> source;
};
} // namespace kelvarin_ui
