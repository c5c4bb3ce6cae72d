#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvarin::render
{
// What one instance yielded in one block: the bass corrector's cut per lane and the dynamic
// EQ's cut per point (with the point's frequency), each as heard after its wet amount.
struct YieldFrame
{
    std::int64_t position = 0; // timeline sample at the end of the block
    std::array<float, 3> laneCutDb{};
    std::array<float, 6> pointCutDb{};
    std::array<float, 6> pointFrequency{};
};

struct YieldTrace
{
    std::string name;
    std::vector<YieldFrame> frames;
};

struct PlotSize
{
    int width = 0;
    int height = 0;
};

constexpr int plotWidth = 1600;
constexpr int plotHeaderHeight = 56;
constexpr int plotPanelHeight = 240;

// The size of the picture for `tracks` panels.
PlotSize plotSizeFor(int tracks);

// Draws one panel per track (cut in dB downwards over time: corrector lanes in warm colours,
// EQ points in cool ones, each EQ point labelled with its frequency at its deepest cut) and
// writes it as a PNG file at `path`. Throws RenderError when the file cannot be written.
PlotSize writePlot(const std::string& path, const std::vector<YieldTrace>& traces, double sampleRate);
} // namespace kelvarin::render
