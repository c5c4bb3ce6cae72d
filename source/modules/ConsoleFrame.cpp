/*
 * Turns a console model number and its controls into the numbers of a `ConsoleFrameShape`, and a
 * sample rate into the frame's four filter coefficients. Models 1 to 4 have fixed colour amounts,
 * with stage gains, biases and blends scaled by drive D and character C. Any other model takes the
 * legacy shape, which also blends by flavour V.
 */
#include "modules/ConsoleFrame.h"

#include "modules/ConsoleShapers.h"

#include <cmath>

namespace kelvarin
{
namespace
{
// V runs from Clean (0) to Vintage (1): at V = 1 the colour is 0.028, giving colourLow 0.0224 and
// colourHigh -0.0182; at V = 0 the colour is 0.003.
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

} // namespace

ConsoleFrameShape consoleFrameShape(int model, double D, double C, double V, double r)
{
    // The channel variation scales only the first stage's k. For example, British Iron at D = 0.5
    // and r = 0.01 gives k = (12 * 0.25 + 1) * 1.01 = 4.04.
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
    // Model 0 and every number outside 1 to 4 fall to the legacy shape.
    default:
        return legacyShape(D, C, V, r);
    }
    return s;
}

ConsoleFrameCoefficients ConsoleFrameCoefficients::forRate(double rate)
{
    // The aggregate order fills a1, a2, a3 and aDc with the 180 Hz, 6500 Hz, 12 Hz and 1.5 Hz
    // poles.
    return {onePoleCoefficient(180.0, rate), onePoleCoefficient(6500.0, rate), onePoleCoefficient(12.0, rate),
            onePoleCoefficient(1.5, rate)};
}

} // namespace kelvarin
