#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace kelvarin_ui
{
class EditorLink;

// Input and output level meters under the panel's header: an RMS bar and a falling peak marker
// per channel, and per side a button showing the held sample peak (or the 0 dBFS warning) that
// clears both when pressed.
class IoMeterStrip : public juce::Component
{
public:
    explicit IoMeterStrip(EditorLink& link);

    // Called by the panel's 30 Hz refresh and after a reset.
    void refresh();

    // The falling peak marker's level of a channel (input L, input R, output L, output R).
    float shownPeak(int channel) const { return shownPeaks[static_cast<size_t>(channel)]; }

    // Bar length of a level: -60 dBFS and below empty, 0 dBFS and above full.
    static float barFraction(float level);

    void paint(juce::Graphics& g) override;
    void resized() override;

    juce::TextButton inputReset, outputReset;

private:
    void resetSide(int firstChannel);

    EditorLink& link;
    std::array<float, 4> shownPeaks{}; // input L, input R, output L, output R
};
} // namespace kelvarin_ui
