#pragma once

#include "modules/ConsoleFrame.h"
#include "modules/ConsoleShapers.h"
#include "modules/DoublePair.h"

#include <cmath>
#include <cstddef>
#include <cstring>

// The arithmetic of one console frame sample, written once for one channel (a double) and for
// both channels side by side (a DoublePair), inline so that a loop over a chunk keeps it whole.
namespace kelvarin
{
namespace consoleFrameKernel
{
// Where a channel's numbers live in the state: one lane (a double) or both (a DoublePair).
struct OneChannel
{
    int channel;
    double load(const double (&pair)[2]) const { return pair[channel]; }
    void store(double (&pair)[2], double value) const { pair[channel] = value; }
    template <typename Curve> double perChannel(double v, Curve&& curve) const { return curve(channel, v); }
};

struct BothChannels
{
    DoublePair load(const double (&pair)[2]) const { return DoublePair::load(pair); }
    void store(double (&pair)[2], DoublePair value) const { value.store(pair); }
    template <typename Curve> DoublePair perChannel(DoublePair v, Curve&& curve) const
    {
        return DoublePair::of(curve(0, v.lane0()), curve(1, v.lane1()));
    }
};

// One stage, written once for one channel and for both. The arctangent and hyperbolic curves
// (arctangentStage, hyperbolicStage of ConsoleShapers.h) are written out with their value at
// the bias taken from `memo`: the same operations in the same order, so the same bits, with one
// transcendental instead of two. The algebraic curve costs less to evaluate than to look up.
template <typename V, typename Channels>
inline V runStage(const Channels& channels, const ConsoleStageShape& stage, V u, V low,
                  ConsoleStageMemo& memo)
{
    const V b = stage.biasFromLow * low + stage.bias;
    if (stage.curve == ConsoleCurve::algebraic)
        return console::algebraicStage(u, stage.k, b);

    const bool arctangent = stage.curve == ConsoleCurve::arctangent;
    const V tb = channels.perChannel(
        b,
        [&](int c, double bias)
        {
            const auto lane = static_cast<size_t>(c);
            if (!memo.valid[lane] || std::memcmp(&bias, &memo.bias[lane], sizeof bias) != 0)
            {
                memo.bias[lane] = bias;
                memo.atBias[lane] = arctangent ? std::atan(bias) : std::tanh(bias);
                memo.valid[lane] = true;
            }
            return memo.atBias[lane];
        });
    const double k = stage.k;
    const V ku = k * u + b;
    if (arctangent)
        return (b * b + 1.0) * (channels.perChannel(ku, [](int, double v) { return std::atan(v); }) - tb) / k;
    return (channels.perChannel(ku, [](int, double v) { return std::tanh(v); }) - tb) / ((1.0 - tb * tb) * k);
}

template <typename V, typename Channels>
inline V tickFrame(const Channels& channels, ConsoleFrameState& s, const ConsoleFrameCoefficients& c,
                   const ConsoleFrameShape& shape, V x, double q, V& distortionSquared)
{
    V l1 = channels.load(s.l1);
    V l2 = channels.load(s.l2);
    V l3 = channels.load(s.l3);
    l1 = l1 + (x - l1) * c.a1;
    l2 = l2 + (x - l2) * c.a2;
    l3 = l3 + (x - l3) * c.a3;
    channels.store(s.l1, l1);
    channels.store(s.l2, l2);
    channels.store(s.l3, l3);
    const V hf = x - l2;

    const V y0 = x + shape.colourLow * l1 + shape.colourHigh * hf;
    const V y1 = y0 + (runStage(channels, shape.first, y0, l3, s.first) - y0) * shape.first.blend;
    V out = y1 + (runStage(channels, shape.second, y1, l3, s.second) - y1) * shape.second.blend;

    const V softening = (l2 - y0) * shape.softening * q;
    if (!shape.softenAfterTracker)
        out = out + softening;

    const V distortion = out - y0;
    distortionSquared = distortion * distortion;
    V dc = channels.load(s.dc);
    dc = dc + (distortion - dc) * c.aDc;
    channels.store(s.dc, dc);

    V y = out - dc;
    if (shape.softenAfterTracker)
        y = y + softening;
    return y;
}
} // namespace consoleFrameKernel

// Runs one sample of audio channel `channel` (0 or 1). `q` = e / (e + 1) of the channel's level
// follower. Adds the squared distortion to `distortionSquared` and returns the output sample.
inline double tickConsoleFrame(ConsoleFrameState& state, int channel, const ConsoleFrameCoefficients& c,
                               const ConsoleFrameShape& shape, double x, double q, double& distortionSquared)
{
    double squared = 0.0;
    const double y = consoleFrameKernel::tickFrame(consoleFrameKernel::OneChannel{channel}, state, c, shape,
                                                   x, q, squared);
    distortionSquared += squared;
    return y;
}

// Both channels of a frame at once: the same as tickConsoleFrame on channel 0 and then on
// channel 1, bit for bit, with the two channels' arithmetic side by side.
inline void tickConsoleFramePair(ConsoleFrameState& state, const ConsoleFrameCoefficients& c,
                                 const ConsoleFrameShape& shape, double& left, double& right, double q,
                                 double& distortionSquared)
{
    DoublePair squared = DoublePair::both(0.0);
    const DoublePair y = consoleFrameKernel::tickFrame(consoleFrameKernel::BothChannels{}, state, c, shape,
                                                       DoublePair::of(left, right), q, squared);
    distortionSquared += squared.lane0();
    distortionSquared += squared.lane1();
    left = y.lane0();
    right = y.lane1();
}
} // namespace kelvarin
