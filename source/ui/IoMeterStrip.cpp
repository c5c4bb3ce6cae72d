/*
 * Draws the input and output meters from the shared meter readings and keeps a peak marker for
 * each channel that rises at once and falls a little on each refresh. refresh updates those
 * markers and the texts of the two reset buttons. paint only reads the markers and the live RMS
 * values, so the markers fall only as fast as refresh is called. Channels 0 and 1 are input L and
 * R, and channels 2 and 3 are output L and R.
 */
#include "ui/IoMeterStrip.h"

#include "core/IoMeters.h"
#include "ui/EditorLink.h"
#include "ui/Fonts.h"
#include "ui/Format.h"
#include "ui/Palette.h"

#include <algorithm>
#include <cmath>

namespace kelvarin_ui
{
namespace
{
float decibels(float level)
{
    // The 1e-6 floor turns silence into -120 dB instead of minus infinity.
    return 20.0f * std::log10(std::max(level, 1.0e-6f));
}

// A meter value that is not a number reads as silence rather than spreading into the drawing.
float finiteOrZero(float value)
{
    return std::isfinite(value) ? value : 0.0f;
}
} // namespace

IoMeterStrip::IoMeterStrip(EditorLink& editorLink) : link(editorLink)
{
    setComponentID("ioMeterStrip");
    inputReset.setComponentID("inputPeakReset");
    outputReset.setComponentID("outputPeakReset");
    for (auto* button : {&inputReset, &outputReset})
    {
        button->setTooltip("Pico de muestras retenido, no true peak. Pulsa para reiniciar MAX y el aviso >= "
                           "0 dBFS. No es un limitador y no cambia el volumen.");
        addAndMakeVisible(*button);
    }
    // Each button resets its own side's pair of channels: the input side starts at channel 0 and
    // the output side at channel 2.
    inputReset.onClick = [this] { resetSide(0); };
    outputReset.onClick = [this] { resetSide(2); };
    refresh();
}

void IoMeterStrip::resetSide(int firstChannel)
{
    // Both channels of the side are cleared, then refresh rewrites the button text straight away.
    link.clearMeterHold(firstChannel);
    link.clearMeterHold(firstChannel + 1);
    refresh();
}

float IoMeterStrip::barFraction(float level)
{
    // Maps -60..0 dBFS linearly onto 0..1. For example, a level of 0.1 is -20 dB, and (-20 + 60) /
    // 60 gives about 0.67 of the bar.
    return std::clamp((decibels(finiteOrZero(level)) + 60.0f) / 60.0f, 0.0f, 1.0f);
}

void IoMeterStrip::refresh()
{
    const auto& meters = link.meters();
    // The marker keeps the larger of the new peak and 88% of its last value, so it jumps to a peak
    // and then decays. After 10 calls, a held 1.0 has fallen to about 0.28, which is about -11 dB.
    for (int c = 0; c < 4; ++c)
        shownPeaks[static_cast<size_t>(c)] =
            std::max(finiteOrZero(meters.peak(c)), shownPeaks[static_cast<size_t>(c)] * 0.88f);

    for (int side = 0; side < 2; ++side)
    {
        auto& button = side == 0 ? inputReset : outputReset;
        const int first = side * 2;
        // Either channel over 0 dBFS puts its side into the warning state. The held value shown is
        // the higher of the two channels.
        const bool over = meters.over(first) || meters.over(first + 1);
        const float held =
            std::max(finiteOrZero(meters.peakHold(first)), finiteOrZero(meters.peakHold(first + 1)));
        // The text reads, for example, "MAX -3.2 dBFS" normally, or ">=0 dBFS | 0.4 dBFS" after an
        // over.
        button.setButtonText((over ? ">=0 dBFS | " : "MAX ") + oneDecimal(decibels(held)) + " dBFS");
        button.setColour(juce::TextButton::textColourOffId, over ? overWarning : ink);
    }
    repaint();
}

void IoMeterStrip::resized()
{
    inputReset.setBounds(330, 4, 185, 34);
    outputReset.setBounds(858, 4, 185, 34);
}

void IoMeterStrip::paint(juce::Graphics& g)
{
    g.setColour(panel);
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 4.0f);

    const auto& meters = link.meters();
    for (int side = 0; side < 2; ++side)
    {
        // The output side is offset 528 px; its reset button at x 858 sits at the same offset from
        // it as the input's button at x 330.
        const int x0 = side == 0 ? 0 : 528;
        const int first = side * 2;
        // Each side's RMS reading is taken from its louder channel.
        const float rms = std::max(finiteOrZero(meters.rms(first)), finiteOrZero(meters.rms(first + 1)));

        g.setColour(ink);
        g.setFont(plainFont(11.0f));
        g.drawText(side == 0 ? "ENTRADA" : "SALIDA", x0 + 8, 4, 75, 17, juce::Justification::centredLeft);
        g.drawText("RMS " + oneDecimal(decibels(rms)), x0 + 8, 23, 85, 14, juce::Justification::centredLeft);

        for (int channel = 0; channel < 2; ++channel)
        {
            const int y = channel == 0 ? 7 : 22;
            const int c = first + channel;
            g.setColour(ink);
            g.drawText(channel == 0 ? "L" : "R", x0 + 88, y - 2, 10, 13, juce::Justification::centred);

            const float barX = static_cast<float>(x0 + 100);
            g.setColour(background);
            g.fillRect(barX, static_cast<float>(y), 220.0f, 9.0f);
            g.setColour(bass);
            // The bar length follows the live RMS, not the decaying peak.
            g.fillRect(barX, static_cast<float>(y), 220.0f * barFraction(meters.rms(c)), 9.0f);

            const float shown = shownPeaks[static_cast<size_t>(c)];
            const float markerX = barX + 220.0f * barFraction(shown);
            // The marker takes the warning colour while the shown peak is at or above full scale
            // (1.0, which is 0 dBFS).
            g.setColour(shown >= 1.0f ? overWarning : ink);
            g.drawLine(markerX, static_cast<float>(y), markerX, static_cast<float>(y + 9), 2.0f);
        }
    }
}
} // namespace kelvarin_ui
