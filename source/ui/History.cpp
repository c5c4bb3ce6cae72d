/*
 * Keeps four ring buffers of reduction samples: one each for the kick, bass and subkick lanes, and
 * one for the dynamic EQ total. It draws them over a fixed 0 to -9 dB scale. push writes every row
 * at one shared write index, and sample and paint read back relative to that index. setActive
 * clears all rows when the state actually changes, so a graph that is switched on again starts
 * flat. The legend along the bottom comes from the texts given to setLegends and is drawn in kick,
 * subkick, bass order.
 */
#include "ui/History.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <algorithm>
#include <cmath>

namespace kelvarin_ui
{
History::History()
{
    summary.setComponentID("bassActionSummary");
    summary.setFont(plainFont(14.0f));
    summary.setColour(juce::Label::textColourId, ink);
    summary.setInterceptsMouseClicks(false, false);
    summary.setTooltip(
        "Leyenda fija de las referencias configuradas para esta pista. Cada color continuo corresponde a un "
        "rol de referencia; su movimiento muestra la reduccion. La discontinua es el total de EQ dinamica, "
        "cuya referencia se escoge en la propia EQ. La leyenda no confirma que haya audio recibido.");
    addAndMakeVisible(summary);
    // The component property mirrors the active flag, which starts true; setActive keeps the two
    // in step.
    getProperties().set("activityVisible", true);
}

void History::setActive(bool shouldBeActive)
{
    // Clearing only on a real change keeps repeated calls with the same state from wiping the
    // history.
    if (shouldBeActive != active)
    {
        for (auto& row : rows)
            row.fill(0.0f);
        // Resetting the index together with the rows makes slot 0 the oldest slot that paint reads
        // again.
        writeIndex = 0;
    }
    active = shouldBeActive;
    getProperties().set("activityVisible", active);
    repaint();
}

void History::push(float kickDb, float bassDb, float subkickDb, float dynamicEqDb)
{
    const float values[numRows] = {kickDb, bassDb, subkickDb, dynamicEqDb};
    // A non-finite reading is stored as 0 dB, so one bad value cannot reach the drawn path.
    for (int r = 0; r < numRows; ++r)
        rows[static_cast<size_t>(r)][static_cast<size_t>(writeIndex)] =
            std::isfinite(values[r]) ? values[r] : 0.0f;
    // The index wraps after 180 pushes, so each new sample overwrites the oldest one.
    writeIndex = (writeIndex + 1) % length;
}

float History::sample(int row, int age) const
{
    // Age 0 is the slot written last. The double modulo keeps the index in 0..179 when the sum is
    // negative: with writeIndex 0 and age 0, (-1 % 180 + 180) % 180 = 179, the last slot.
    const int index = ((writeIndex - 1 - age) % length + length) % length;
    return rows[static_cast<size_t>(row)][static_cast<size_t>(index)];
}

void History::setLegends(const juce::String& kickText, const juce::String& bassText,
                         const juce::String& subkickText)
{
    legends = {kickText, bassText, subkickText};
}

void History::resized()
{
    summary.setBounds(16, 10, getWidth() - 32, 28);
}

void History::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour(background);
    g.fillRoundedRectangle(bounds, 4.0f);

    const float w = bounds.getWidth();
    const float h = bounds.getHeight();
    const float left = bounds.getX() + 44.0f;
    const float top = bounds.getY() + 48.0f;
    // The plot starts 44 px from the left and 48 px from the top, and leaves 35 px on the right
    // and 24 px below. The max calls stop a very small component from giving a negative size.
    const float plotWidth = std::max(std::max(w - 44.0f, 0.0f) - 35.0f, 0.0f);
    const float plotHeight = std::max(std::max(h - 48.0f, 0.0f) - 24.0f, 0.0f);

    static const char* const scaleLabels[] = {"0", "-3", "-6", "-9"};
    g.setFont(plainFont(12.0f));
    // k takes the values 0, 3, 6 and 9 dB, one for each labelled grid line, and k / 3 picks that
    // line's label.
    for (int k = 0; k <= 9; k += 3)
    {
        const float lineY = std::round(top + static_cast<float>(k) * plotHeight / 9.0f);
        g.setColour(muted.withAlpha(0.15f));
        g.drawHorizontalLine(static_cast<int>(lineY), left, left + plotWidth);
        g.setColour(muted);
        g.drawText(scaleLabels[k / 3], juce::Rectangle<float>(6.0f, lineY - 9.0f, 34.0f, 18.0f),
                   juce::Justification::centredRight);
    }

    if (active)
    {
        // Reading forward from writeIndex walks from oldest to newest, so i = 0 sits at the left
        // edge (-6 s) and i = 179 at the right edge (now). Values are clamped to 0..9 dB and grow
        // downward: 4.5 dB lands halfway down the plot.
        auto lane = [&](int row)
        {
            juce::Path path;
            for (int i = 0; i < length; ++i)
            {
                const float v =
                    std::clamp(rows[static_cast<size_t>(row)][static_cast<size_t>((writeIndex + i) % length)],
                               0.0f, rangeDb);
                const float px = left + static_cast<float>(i) * plotWidth / static_cast<float>(length - 1);
                const float py = top + v * plotHeight / rangeDb;
                if (i == 0)
                    path.startNewSubPath(px, py);
                else
                    path.lineTo(px, py);
            }
            return path;
        };

        // Only the first three rows are drawn solid; row 3, the dynamic EQ total, is drawn dashed
        // below.
        const juce::Colour laneColours[3] = {kick, bass, subkick};
        for (int row = 0; row < 3; ++row)
        {
            g.setColour(laneColours[row]);
            g.strokePath(lane(row), juce::PathStrokeType(2.5f));
        }

        juce::Path dashed;
        const float dashes[] = {5.0f, 4.0f};
        // The dashes are 5 px long with 4 px gaps, built as a stroke outline and then filled.
        juce::PathStrokeType(1.5f).createDashedStroke(dashed, lane(3), dashes, 2);
        g.setColour(stone.withAlpha(0.85f));
        g.fillPath(dashed);
    }

    g.setColour(muted);
    g.setFont(plainFont(12.0f));
    g.drawText("-6 s", juce::Rectangle<float>(48.0f, h - 35.0f, 50.0f, 18.0f),
               juce::Justification::centredLeft);
    g.drawText("AHORA", juce::Rectangle<float>(w - 112.0f, h - 35.0f, 64.0f, 18.0f),
               juce::Justification::centredRight);

    // Legend: kick, subkick, bass, then the dynamic EQ's dashes.
    const float legendY = h - 25.0f;
    float x = 112.0f;
    // The legend lists kick, subkick, bass while the rows are stored kick, bass, subkick, so
    // laneIndex maps each entry back to its storage index.
    const std::pair<int, juce::Colour> order[3] = {{0, kick}, {2, subkick}, {1, bass}};
    for (const auto& [laneIndex, colour] : order)
    {
        const auto& text = legends[static_cast<size_t>(laneIndex)];
        // An empty legend takes no room, so the next entry moves left into its 185 px slot.
        if (text.isEmpty())
            continue;
        g.setColour(colour);
        g.drawLine(x, legendY, x + 24.0f, legendY, 2.5f);
        g.drawText(text, juce::Rectangle<float>(x + 30.0f, h - 35.0f, 150.0f, 18.0f),
                   juce::Justification::centredLeft);
        x += 185.0f;
    }
    g.setColour(stone);
    // Three 5 px dashes, 9 px apart, repeat the dashed lane's look in the legend.
    for (float start : {0.0f, 9.0f, 18.0f})
        g.drawLine(x + start, legendY, x + start + 5.0f, legendY, 1.5f);
    g.drawText("EQ dinamica (total)", juce::Rectangle<float>(x + 30.0f, h - 35.0f, 160.0f, 18.0f),
               juce::Justification::centredLeft);
}
} // namespace kelvarin_ui
