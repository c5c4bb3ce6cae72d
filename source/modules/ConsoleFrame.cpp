#include "modules/ConsoleFrame.h"

#include "modules/ConsoleShapers.h"
#include "modules/DoublePair.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace kelvarin
{
namespace
{
ConsoleFrameShape legacyShape(double D, double C, double V, double r)
{
    ConsoleFrameShape s;
    const double colour = V * 0.025 + 0.003;
    s.colourLow = 0.8 * colour;
    s.colourHigh = -0.65 * colour;
    s.first = {ConsoleCurve::algebraic, (1.0 + r) * (5.0 * D * D + 1.0), V * 0.025 * D, (V * 0.12 + 0.01) * C,
               (V * 0.34 + 0.11) * D + V * 0.065 + 0.015};
    s.second = {ConsoleCurve::algebraic, 0.6 * D + 1.0, 0.0, 0.035 * C * V, (V * 0.045 + 0.025) * D};
    s.softening = (V * 0.055 + 0.005) * D;
    s.softenAfterTracker = true;
    return s;
}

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
V runStage(const Channels& channels, const ConsoleStageShape& stage, V u, V low, ConsoleStageMemo& memo)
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
V tickFrame(const Channels& channels, ConsoleFrameState& s, const ConsoleFrameCoefficients& c,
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
} // namespace

ConsoleFrameShape consoleFrameShape(int model, double D, double C, double V, double r)
{
    const double v = 1.0 + r;
    ConsoleFrameShape s;
    switch (model)
    {
    case 1: // British Iron: heavy transformer weight, lows pushed, strong asymmetric first stage
        s.colourLow = 0.045;
        s.colourHigh = -0.025;
        s.first = {ConsoleCurve::algebraic, (12.0 * D * D + 1.0) * v, D * 0.08, C * 0.22 + 0.01,
                   D * 0.66 + 0.08};
        s.second = {ConsoleCurve::algebraic, 1.5 * D + 1.0, 0.0, -0.04 * C, 0.12 * D};
        s.softening = 0.018 * D;
        break;
    case 2: // Studio Console: restrained colour, more headroom
        s.colourLow = 0.006;
        s.colourHigh = -0.004;
        s.first = {ConsoleCurve::algebraic, (6.0 * D * D + 1.0) * v, 0.0, 0.03 * C, D * 0.32 + 0.02};
        s.second = {ConsoleCurve::algebraic, 0.4 * D + 1.0, 0.0, 0.01 * C, 0.035 * D};
        s.softening = 0.006 * D;
        break;
    case 3: // Valve 72: arctangent first stage, strongly biased
        s.colourLow = 0.025;
        s.colourHigh = -0.035;
        s.first = {ConsoleCurve::arctangent, (16.0 * D * D + 1.0) * v, D * 0.12, C * 0.55 + 0.07,
                   D * 0.65 + 0.08};
        s.second = {ConsoleCurve::algebraic, D + 1.0, 0.0, -0.15 * C, 0.18 * D};
        s.softening = 0.028 * D;
        break;
    case 4: // American Punch: tanh stages, highs lifted rather than cut
        s.colourLow = 0.012;
        s.colourHigh = 0.025;
        s.first = {ConsoleCurve::hyperbolic, (10.0 * D * D + 1.0) * v, 0.0, 0.08 * C + 0.015,
                   D * 0.55 + 0.05};
        s.second = {ConsoleCurve::hyperbolic, 0.8 * D + 1.0, 0.0, 0.0, 0.07 * D};
        s.softening = 0.003 * D;
        break;
    default:
        return legacyShape(D, C, V, r);
    }
    return s;
}

ConsoleFrameCoefficients ConsoleFrameCoefficients::forRate(double rate)
{
    return {onePoleCoefficient(180.0, rate), onePoleCoefficient(6500.0, rate), onePoleCoefficient(12.0, rate),
            onePoleCoefficient(1.5, rate)};
}

double tickConsoleFrame(ConsoleFrameState& state, int channel, const ConsoleFrameCoefficients& c,
                        const ConsoleFrameShape& shape, double x, double q, double& distortionSquared)
{
    double squared = 0.0;
    const double y = tickFrame(OneChannel{channel}, state, c, shape, x, q, squared);
    distortionSquared += squared;
    return y;
}

void tickConsoleFramePair(ConsoleFrameState& state, const ConsoleFrameCoefficients& c,
                          const ConsoleFrameShape& shape, double& left, double& right, double q,
                          double& distortionSquared)
{
    DoublePair squared = DoublePair::both(0.0);
    const DoublePair y = tickFrame(BothChannels{}, state, c, shape, DoublePair::of(left, right), q, squared);
    distortionSquared += squared.lane0();
    distortionSquared += squared.lane1();
    left = y.lane0();
    right = y.lane1();
}

} // namespace kelvarin
