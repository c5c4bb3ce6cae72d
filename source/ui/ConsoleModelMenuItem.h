#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kelvarin_ui
{
// The console's eight sound profiles as the editor shows them, by display profile index.
struct ConsoleModelInfo
{
    const char* name;
    const char* character;
    const char* uses;
};
inline constexpr int numConsoleProfiles = 8;
extern const ConsoleModelInfo consoleModelInfo[numConsoleProfiles];

// A profile's help text: its character, a line feed, its uses (index clamped to 0..7).
juce::String consoleProfileHelp(int index);

// One entry of the console's profile list: the profile's name, character and suggested uses.
// Hovering it previews its help text in the editor through `onHover` (called with the index on
// entry and with -1 on exit).
class ConsoleModelMenuItem : public juce::PopupMenu::CustomComponent, public juce::TooltipClient
{
public:
    ConsoleModelMenuItem(int index, std::function<void(int)> onHover);

    void getIdealSize(int& idealWidth, int& idealHeight) override;
    juce::String getTooltip() override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;

private:
    int index;
    std::function<void(int)> hover;
};
} // namespace kelvarin_ui
