/*
 * Turns each track's yield trace into one PNG. writePlot sizes the image from the number of
 * traces, paints a header, and takes the largest last-frame position of any trace as a shared time
 * length, so every panel uses the same time axis. It then stacks one drawPanel call per trace.
 * drawPanel scales its vertical axis to that trace's deepest cut, draws a dB and seconds grid,
 * draws a polyline and legend entry for each series whose peak cut is at least 0.05 dB, and falls
 * back to a "no cut" entry. The PNG is written to a sibling ".part" file and moved onto the target
 * path only after a flushed, error-checked write.
 */
#include "render/Plot.h"

#include "render/RenderError.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>

namespace kelvarin::render
{
namespace
{
const juce::Colour background(0xff14171c);
const juce::Colour panelColour(0xff1d2128);
const juce::Colour gridColour(0xff343a45);
const juce::Colour textColour(0xffc8ccd4);
// Corrector lanes: kick, bass, subkick. EQ points 1..6.
const juce::Colour laneColours[3] = {juce::Colour(0xffff5a4e), juce::Colour(0xffffa23a),
                                     juce::Colour(0xfff2d33c)};
const juce::Colour pointColours[6] = {juce::Colour(0xff4fc3f7), juce::Colour(0xff26a69a),
                                      juce::Colour(0xff7e8cf5), juce::Colour(0xffb57cf2),
                                      juce::Colour(0xff5ce08a), juce::Colour(0xff9ad0ff)};
const char* const laneNames[3] = {"kick lane", "bass lane", "subkick lane"};

// The dB labels live in this margin; their text box is leftMargin - 10 pixels wide, right-aligned
// against the plot.
constexpr int leftMargin = 70;
constexpr int rightMargin = 250; // legend
constexpr int panelGap = 14;

// Above 1000 Hz one decimal in kHz, below it whole Hz: 2450 Hz gives "2.5 kHz", 87.6 Hz gives "88
// Hz".
juce::String frequencyText(float hz)
{
    return hz >= 1000.0f ? juce::String(hz / 1000.0f, 1) + " kHz"
                         : juce::String(juce::roundToInt(hz)) + " Hz";
}

// The deepest cut of each series over the whole render, to scale the panel.
float deepestCut(const YieldTrace& trace)
{
    // Starting at zero keeps negative values (boosts) from ever setting the scale; a trace without
    // frames yields 0.
    float deepest = 0.0f;
    for (const auto& f : trace.frames)
    {
        for (float c : f.laneCutDb)
            deepest = std::max(deepest, c);
        for (float c : f.pointCutDb)
            deepest = std::max(deepest, c);
    }
    return deepest;
}

void drawPanel(juce::Graphics& g, juce::Rectangle<int> area, const YieldTrace& trace, double sampleRate,
               std::int64_t length)
{
    g.setColour(panelColour);
    g.fillRect(area);
    g.setColour(textColour);
    g.setFont(15.0f);
    g.drawText(trace.name, area.getX() + 8, area.getY() + 4, 400, 18, juce::Justification::centredLeft);

    // The trims leave 26 px at the top for the track name and 22 px at the bottom for the seconds
    // labels.
    const auto plot = area.withTrimmedLeft(leftMargin)
                          .withTrimmedRight(rightMargin)
                          .withTrimmedTop(26)
                          .withTrimmedBottom(22);
    const float deepest = deepestCut(trace);
    // The scale is at least 2 dB, so the divisions below never divide by zero and tiny cuts are
    // not stretched over the full height; a deepest cut of 3.2 dB gives a 4 dB scale.
    const float range = std::max(2.0f, std::ceil(deepest));

    // Grid: a line per dB of cut, a line per second.
    g.setFont(12.0f);
    // Past 8 dB a line every 2 dB: a 12 dB scale draws lines at 0, 2, ... 12, seven in all.
    const int step = range > 8.0f ? 2 : 1;
    for (int db = 0; db <= static_cast<int>(range); db += step)
    {
        // Cut grows downwards: 0 dB sits on the top edge and the full scale on the bottom edge.
        const float y = static_cast<float>(plot.getY()) + plot.getHeight() * db / range;
        g.setColour(gridColour);
        g.drawHorizontalLine(juce::roundToInt(y), static_cast<float>(plot.getX()),
                             static_cast<float>(plot.getRight()));
        g.setColour(textColour);
        g.drawText((db == 0 ? juce::String("0") : "-" + juce::String(db)) + " dB", area.getX() + 4,
                   juce::roundToInt(y) - 7, leftMargin - 10, 14, juce::Justification::centredRight);
    }
    const double seconds = static_cast<double>(length) / sampleRate;
    // Keeps the vertical lines to about twenty: 45 s gives ceil(2.25) = 3, so a line every 3 s.
    const int secondStep = std::max(1, static_cast<int>(std::ceil(seconds / 20.0)));
    for (int s = 0; s <= static_cast<int>(seconds); s += secondStep)
    {
        // seconds comes from the shared length, so the same second lands on the same x in every
        // panel.
        const float x = static_cast<float>(plot.getX() + plot.getWidth() * (s / seconds));
        g.setColour(gridColour);
        g.drawVerticalLine(juce::roundToInt(x), static_cast<float>(plot.getY()),
                           static_cast<float>(plot.getBottom()));
        g.setColour(textColour);
        g.drawText(juce::String(s) + " s", juce::roundToInt(x) - 20, plot.getBottom() + 4, 40, 14,
                   juce::Justification::centred);
    }

    // One polyline per series, the deepest cut within each pixel column.
    auto drawSeries = [&](auto cutOf, juce::Colour colour)
    {
        // Frames are collapsed per pixel column, keeping the deepest cut among the blocks that
        // fall into one column, so the path has at most about one point per column however many
        // blocks were rendered.
        juce::Path path;
        int column = -1;
        float columnCut = 0.0f;
        bool started = false;
        auto flush = [&]
        {
            // column is -1 until the first frame is seen, so flushing an empty trace adds no
            // point.
            if (column < 0)
                return;
            const float x = static_cast<float>(plot.getX() + column);
            const float y =
                static_cast<float>(plot.getY()) + plot.getHeight() * std::min(columnCut, range) / range;
            // The first point opens the sub-path; every later one extends it.
            if (!started)
                path.startNewSubPath(x, y);
            else
                path.lineTo(x, y);
            started = true;
        };
        for (const auto& f : trace.frames)
        {
            // A frame at the shared end position gives c equal to the width, which the clamp below
            // pulls into the last column.
            const int c = static_cast<int>(plot.getWidth() * (static_cast<double>(f.position) / length));
            // Boosts (negative cuts) are drawn at 0 dB.
            const float cut = std::max(0.0f, cutOf(f));
            // A new column first emits the previous column's point.
            if (c != column)
            {
                flush();
                column = std::min(c, plot.getWidth() - 1);
                columnCut = cut;
            }
            else
                columnCut = std::max(columnCut, cut);
        }
        // Emits the last column, which no later frame would flush.
        flush();
        g.setColour(colour);
        g.strokePath(path, juce::PathStrokeType(2.0f));
    };

    // Legend: each series with its deepest cut; an EQ point also with its frequency there.
    int legendY = plot.getY();
    // Legend entries stack 17 px apart in the right margin, each a 14 by 4 px colour swatch
    // followed by its text.
    auto legend = [&](juce::Colour colour, const juce::String& text)
    {
        g.setColour(colour);
        g.fillRect(plot.getRight() + 16, legendY + 4, 14, 4);
        g.setColour(textColour);
        g.drawText(text, plot.getRight() + 36, legendY - 2, rightMargin - 40, 16,
                   juce::Justification::centredLeft);
        legendY += 17;
    };

    // A series below 0.05 dB is left out; with one decimal it would read "-0.0 dB".
    for (int l = 0; l < 3; ++l)
    {
        float most = 0.0f;
        for (const auto& f : trace.frames)
            most = std::max(most, f.laneCutDb[static_cast<size_t>(l)]);
        if (most < 0.05f)
            continue;
        drawSeries([l](const YieldFrame& f) { return f.laneCutDb[static_cast<size_t>(l)]; }, laneColours[l]);
        legend(laneColours[l],
               juce::String("corrector ") + laneNames[l] + "  -" + juce::String(most, 1) + " dB");
    }
    for (int p = 0; p < 6; ++p)
    {
        float most = 0.0f;
        // at is the frequency of the first frame that reaches the maximum cut; later equal values
        // do not replace it.
        float at = 0.0f;
        for (const auto& f : trace.frames)
            if (f.pointCutDb[static_cast<size_t>(p)] > most)
            {
                most = f.pointCutDb[static_cast<size_t>(p)];
                at = f.pointFrequency[static_cast<size_t>(p)];
            }
        if (most < 0.05f)
            continue;
        drawSeries([p](const YieldFrame& f) { return f.pointCutDb[static_cast<size_t>(p)]; },
                   pointColours[p]);
        legend(pointColours[p], "EQ point " + juce::String(p + 1) + " at " + frequencyText(at) + "  -" +
                                    juce::String(most, 1) + " dB");
    }
    // legendY unchanged means no lane and no point was drawn.
    if (legendY == plot.getY())
        legend(gridColour, "no cut");
}
} // namespace

// At least one panel, even for no traces: 3 tracks give 1600 by 56 + 3 × 240 = 776 pixels.
PlotSize plotSizeFor(int tracks)
{
    return {plotWidth, plotHeaderHeight + plotPanelHeight * std::max(tracks, 1)};
}

PlotSize writePlot(const std::string& path, const std::vector<YieldTrace>& traces, double sampleRate)
{
    const PlotSize size = plotSizeFor(static_cast<int>(traces.size()));
    juce::Image image(juce::Image::RGB, size.width, size.height, true);
    {
        // The Graphics lives in its own scope so all drawing into the image is finished before the
        // image is encoded.
        juce::Graphics g(image);
        g.fillAll(background);
        g.setColour(textColour);
        g.setFont(18.0f);
        g.drawText("KELVARIN: what each track yielded over time (cut in dB)", 16, 10, size.width - 32, 24,
                   juce::Justification::centredLeft);

        // Starting at 1 keeps drawPanel's position/length divisions away from zero; the last frame
        // of each trace is taken as its latest position.
        std::int64_t length = 1;
        for (const auto& t : traces)
            if (!t.frames.empty())
                length = std::max(length, t.frames.back().position);
        for (std::size_t t = 0; t < traces.size(); ++t)
        {
            // Panels are stacked every plotPanelHeight pixels; panelGap is left empty below each
            // one.
            const juce::Rectangle<int> area(8, plotHeaderHeight + plotPanelHeight * static_cast<int>(t),
                                            size.width - 16, plotPanelHeight - panelGap);
            drawPanel(g, area, traces[t], sampleRate, length);
        }
    }

    const juce::File file(juce::String::fromUTF8(path.c_str()));
    // The leading dot makes the partial file hidden on Unix-like systems while it is written.
    const auto temporary = file.getSiblingFile("." + file.getFileName() + ".part");
    // A leftover from an earlier failed run is removed so the stream starts from an empty file.
    temporary.deleteFile();
    {
        juce::FileOutputStream stream(temporary);
        juce::PNGImageFormat png;
        if (!stream.openedOk() || !png.writeImageToStream(image, stream))
            throw RenderError("cannot write the plot '" + path + "'");
        // Flushing and checking the status catches a failed write, such as a full disk, before the
        // file is moved into place.
        stream.flush();
        if (stream.getStatus().failed())
            throw RenderError("cannot write the plot '" + path + "'");
    }
    if (!temporary.moveFileTo(file))
        throw RenderError("cannot write the plot '" + path + "'");
    return size;
}
} // namespace kelvarin::render
