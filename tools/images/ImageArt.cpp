/*
 * Paints two fixed-size RGB pictures with JUCE Graphics, using only palette colours and constant
 * geometry. Each function creates a cleared image and fills the background. It then draws rules,
 * marks or rings and strokes three overlapping waves from the local wave helper, in a fixed order
 * so that later strokes sit on top. The header clips its waves to the disc inside a saved graphics
 * state, so the hub drawn afterwards is not limited by that clip.
 */
#include "ImageArt.h"

#include "ui/Palette.h"

#include <cmath>

namespace kelvarin_images
{
namespace
{
using namespace kelvarin_ui;

constexpr float twoPi = juce::MathConstants<float>::twoPi;

// A wave as a path across [x0, x1]: a carrier under a slow beat, so the line swells and thins.
juce::Path wave(float x0, float x1, float centreY, float amplitude, float cycles, float beats, float phase)
{
    juce::Path path;
    // Two samples per horizontal pixel, so the 1056-wide footer gets 2112 segments and its
    // 55-cycle carrier (about 19 px per cycle) stays smooth.
    const int steps = static_cast<int>(x1 - x0) * 2;
    for (int i = 0; i <= steps; ++i)
    {
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        // |sin(pi*beats*t)| has `beats` humps over t in [0, 1], so the envelope swings between
        // 0.35 and 1.0 that many times; with beats = 3 the peaks fall at t = 1/6, 1/2 and 5/6.
        const float envelope = 0.35f + 0.65f * std::abs(std::sin(juce::MathConstants<float>::pi * beats * t));
        const float y = centreY + amplitude * envelope * std::sin(twoPi * cycles * t + phase);
        const float x = x0 + t * (x1 - x0);
        if (i == 0)
            path.startNewSubPath(x, y);
        else
            path.lineTo(x, y);
    }
    return path;
}
} // namespace

juce::Image footerStrip()
{
    constexpr int width = 1056, height = 55;
    juce::Image image(juce::Image::RGB, width, height, true);
    juce::Graphics g(image);

    g.fillAll(background);
    g.setGradientFill(
        juce::ColourGradient(chassis, 0.0f, 0.0f, background, 0.0f, static_cast<float>(height), false));
    // The gradient covers rows 4 to 50 of 55, and the rules on rows 3 and 51 sit just outside it.
    g.fillRect(0, 4, width, height - 8);

    g.setColour(bass);
    g.fillRect(0, 3, width, 1);
    g.fillRect(0, height - 4, width, 1);

    // Scale marks along the lower rule, longer every fifth.
    g.setColour(muted);
    // Marks start at x = 8 and repeat every 16 px, 66 in all, each ending on the row above the
    // lower rule: 9 px tall on marks 0, 5, 10 and so on, 5 px otherwise.
    for (int i = 0, x = 8; x < width; ++i, x += 16)
        g.fillRect(x, height - 4 - (i % 5 == 0 ? 9 : 5), 1, i % 5 == 0 ? 9 : 5);

    const float mid = static_cast<float>(height) * 0.5f - 2.0f;
    g.setColour(labelInk);
    g.strokePath(wave(0.0f, static_cast<float>(width), mid, 14.0f, 21.0f, 3.0f, 0.7f),
                 juce::PathStrokeType(1.0f));
    g.setColour(bass);
    g.strokePath(wave(0.0f, static_cast<float>(width), mid, 12.0f, 34.0f, 5.0f, 0.0f),
                 juce::PathStrokeType(1.6f));
    g.setColour(ink);
    g.strokePath(wave(0.0f, static_cast<float>(width), mid, 7.0f, 55.0f, 8.0f, 1.9f),
                 juce::PathStrokeType(0.9f));
    return image;
}

juce::Image headerArtwork()
{
    constexpr int size = 1254;
    const float centre = static_cast<float>(size) * 0.5f;
    juce::Image image(juce::Image::RGB, size, size, true);
    juce::Graphics g(image);

    g.fillAll(background);

    const float discRadius = 560.0f;
    g.setGradientFill(juce::ColourGradient(chassis, centre - 200.0f, centre - 260.0f, background,
                                           centre + 300.0f, centre + 420.0f, true));
    g.fillEllipse(centre - discRadius, centre - discRadius, 2.0f * discRadius, 2.0f * discRadius);

    // Rings like the grooves of a record, brass on the outside fading to ink-dark inside.
    for (int ring = 0; ring < 12; ++ring)
    {
        // Radii step inward by 38 px, from 542 for ring 0 to 124 for ring 11, so the innermost
        // groove still clears the 46 px hub.
        const float r = discRadius - 18.0f - static_cast<float>(ring) * 38.0f;
        const float thickness = ring == 0 ? 10.0f : (ring % 3 == 0 ? 4.0f : 1.6f);
        g.setColour(ring == 0 ? bass : (ring % 3 == 0 ? muted : labelInk));
        g.drawEllipse(centre - r, centre - r, 2.0f * r, 2.0f * r, thickness);
    }

    // The wave crossing the disc, clipped to it, in three strokes of the brass family.
    {
        juce::Graphics::ScopedSaveState saved(g);
        juce::Path disc;
        disc.addEllipse(centre - discRadius, centre - discRadius, 2.0f * discRadius, 2.0f * discRadius);
        g.reduceClipRegion(disc);
        g.setColour(labelInk);
        g.strokePath(wave(0.0f, static_cast<float>(size), centre, 250.0f, 3.5f, 1.0f, 0.9f),
                     juce::PathStrokeType(9.0f));
        g.setColour(bass);
        g.strokePath(wave(0.0f, static_cast<float>(size), centre, 210.0f, 4.5f, 1.0f, 0.0f),
                     juce::PathStrokeType(22.0f));
        g.setColour(ink);
        g.strokePath(wave(0.0f, static_cast<float>(size), centre, 120.0f, 7.0f, 2.0f, 2.2f),
                     juce::PathStrokeType(7.0f));
    }

    // Hub.
    g.setColour(cream);
    g.fillEllipse(centre - 46.0f, centre - 46.0f, 92.0f, 92.0f);
    g.setColour(background);
    g.fillEllipse(centre - 12.0f, centre - 12.0f, 24.0f, 24.0f);
    return image;
}
} // namespace kelvarin_images
