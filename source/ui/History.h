#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace kelvarin_ui
{
// The bass corrector's six-second activity graph: the reduction of each reference lane and the
// dynamic EQ's total over the last 180 refreshes (six seconds at 30 Hz), 0 dB at the top and
// 9 dB of reduction at the bottom.
class History : public juce::Component
{
public:
    static constexpr int numRows = 4; // kick, bass, subkick lanes, then the dynamic EQ total
    static constexpr int length = 180;
    static constexpr float rangeDb = 9.0f;

    History();

    // Switching changes the flag only when it differs; the graph then starts empty.
    void setActive(bool active);
    bool isActive() const { return active; }

    // One sample per row (reductions in dB, positive), written at the write index.
    void push(float kickDb, float bassDb, float subkickDb, float dynamicEqDb);
    float sample(int row, int age) const; // age 0 = newest

    // Legend texts per lane (kick, bass, subkick); empty hides the entry.
    void setLegends(const juce::String& kickText, const juce::String& bassText,
                    const juce::String& subkickText);
    const juce::String& legend(int lane) const { return legends[static_cast<size_t>(lane)]; }

    juce::Label summary;

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    std::array<std::array<float, length>, numRows> rows{};
    int writeIndex = 0;
    std::array<juce::String, 3> legends;
    bool active = true;
};
} // namespace kelvarin_ui
