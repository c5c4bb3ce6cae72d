/*
 * Tube-style saturation of one or two channels, one frame per tick. tick clamps the controls,
 * glides the stored ones toward them (snapping on the first frame after reset), refreshes the
 * filter coefficients every 16 frames and runs each channel through runChannel with its own state.
 * runChannel chains a parallel saturated branch, a pentode-like and a triode-like stage, removes
 * their added offset and optionally applies a high shelf.
 */
#include "modules/DualValve.h"

#include "modules/ConsoleShapers.h"

#include <algorithm>
#include <cmath>

namespace kelvarin
{
void DualValve::prepare(double sampleRate)
{
    rate = sampleRate;
    smoothing = glideCoefficient(0.02, rate);
    followerAttack = glideCoefficient(0.005, rate);
    followerRelease = glideCoefficient(0.1, rate);
    dcCoefficient = onePoleCoefficient(1.5, rate);
    reset();
}

void DualValve::reset()
{
    // Clearing primed makes the next tick snap the controls, and counter 0 makes that tick compute
    // the filter coefficients before any sample uses them.
    channels = {};
    primed = false;
    counter = 0;
    lastMeasure = 0.0;
}

void DualValve::updateFilters()
{
    // Both corners are capped and then ordered, so the band stays valid when the controls cross:
    // highPass 2000 Hz with lowPass 500 Hz gives a 500 to 2000 Hz band.
    const double limit = 0.4 * rate;
    const double a = std::min(controls.highPass, limit);
    const double b = std::min(controls.lowPass, limit);
    highPassCoefficient = onePoleCoefficient(std::min(a, b), rate);
    lowPassCoefficient = onePoleCoefficient(std::max(a, b), rate);

    // Cookbook high shelf, slope 1.
    const double gainDb = 4.0 * controls.air;
    // Air 0 to 1 maps to 0 to 4 dB; at air 1, A = 10^(4/40) ≈ 1.259. The corner is 7000 Hz, or
    // 0.35 of the rate if lower.
    const double A = std::pow(10.0, gainDb / 40.0);
    const double w0 = twoPi * std::min(0.35 * rate, 7000.0) / rate;
    const double cosw = std::cos(w0);
    const double alpha = std::sin(w0) / std::sqrt(2.0);
    const double twoRootAAlpha = 2.0 * std::sqrt(A) * alpha;
    const double b0 = A * ((A + 1.0) + (A - 1.0) * cosw + twoRootAAlpha);
    const double b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * cosw);
    const double b2 = A * ((A + 1.0) + (A - 1.0) * cosw - twoRootAAlpha);
    const double a0 = (A + 1.0) - (A - 1.0) * cosw + twoRootAAlpha;
    const double a1 = 2.0 * ((A - 1.0) - (A + 1.0) * cosw);
    const double a2 = (A + 1.0) - (A - 1.0) * cosw - twoRootAAlpha;
    shelf = {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

double DualValve::runChannel(ChannelState& s, double x, double drive, double character) const
{
    const Controls& k = controls;

    const double level = std::abs(x);
    // Follower on the absolute sample; its compensation eases the stage gains on loud passages,
    // e.g. follower 0.5 with pentode and triode at 1 gives 1 / 1.12 ≈ 0.89.
    s.follower += (level - s.follower) * (level > s.follower ? followerAttack : followerRelease);
    const double compensation = 1.0 / (s.follower * 0.12 * (k.pentode + k.triode) + 1.0);

    // Parallel branch: optionally band-limited copy, saturated and blended back in.
    s.highPass += (x - s.highPass) * highPassCoefficient;
    // s.highPass tracks the input, so x - s.highPass is its high band; low-passing that gives the
    // band the filter control blends toward.
    s.lowPass += ((x - s.highPass) - s.lowPass) * lowPassCoefficient;
    const double p = x + (s.lowPass - x) * k.filter;
    const double driveFactor = 8.0 * k.parallel + 2.0;
    const double z = driveFactor * p;
    const double asymmetry = character * 0.45 + 0.15;
    // Dividing by the drive factor (2 at parallel 0, 10 at 1) keeps unity slope at zero; the
    // alternate curve is driven 1.8 times harder with mirrored asymmetry.
    const double normal = console::valveCurve(z, asymmetry, -asymmetry) / driveFactor;
    const double alternate = console::valveCurve(1.8 * z, -asymmetry, asymmetry) / (1.8 * driveFactor);
    const double shaped = normal + (alternate - normal) * k.alternate;
    // Only the distortion shaped - p is added, so parallel 0 passes the input unchanged.
    const double x1 = x + (shaped - p) * k.parallel * 0.65;

    const double driveCurve = 4.0 * drive * drive + 0.65;

    // driveCurve runs from 0.65 at drive 0 to 4.65 at drive 1; each stage divides its curve by its
    // gain and blends by its amount, so an amount of 0 leaves the input.
    const double kPentode = (3.0 * k.pentode + 1.0) * driveCurve * compensation;
    const double gammaPentode = character * 0.35 + 0.1;
    const double x2 =
        x1 + (console::valveCurve(kPentode * x1, gammaPentode, -gammaPentode) / kPentode - x1) * k.pentode;

    const double kTriode = (2.0 * k.triode + 1.0) * driveCurve * compensation;
    const double gammaTriode = character * 0.3 + 0.08;
    const double x3 =
        x2 + (console::valveCurve(kTriode * x2, -gammaTriode, gammaTriode) / kTriode - x2) * k.triode;

    // Follows the slow part of what the stages added and subtracts it, taking out the offset of
    // the asymmetric curves.
    s.dc += ((x3 - x) - s.dc) * dcCoefficient;
    double out = x3 - s.dc;

    if (k.air > 1e-08)
    {
        const double in = static_cast<float>(out);
        const double y = static_cast<float>(shelf[0] * in + s.shelf1);
        s.shelf1 = shelf[1] * in - shelf[3] * y + s.shelf2;
        s.shelf2 = shelf[2] * in - shelf[4] * y;
        out = y;
    }
    else
    {
        // Cleared state lets the shelf start from rest when air rises again.
        s.shelf1 = 0.0;
        s.shelf2 = 0.0;
    }
    return out;
}

void DualValve::tick(float& left, float& right, int numChannels, double drive, double character,
                     double pentode, double triode, double parallelSaturation, double highPass,
                     double lowPass, bool alternate, bool filter, double air)
{
    const Controls target{std::clamp(pentode, 0.0, 1.0),
                          std::clamp(triode, 0.0, 1.0),
                          std::clamp(parallelSaturation, 0.0, 1.0),
                          std::clamp(air, 0.0, 1.0),
                          filter ? 1.0 : 0.0,
                          alternate ? 1.0 : 0.0,
                          std::clamp(highPass, 20.0, 2000.0),
                          std::clamp(lowPass, 500.0, 20000.0)};
    if (!primed)
    {
        controls = target;
        primed = true;
    }
    else
    {
        const double s = smoothing;
        controls.pentode += (target.pentode - controls.pentode) * s;
        controls.triode += (target.triode - controls.triode) * s;
        controls.parallel += (target.parallel - controls.parallel) * s;
        controls.air += (target.air - controls.air) * s;
        controls.filter += (target.filter - controls.filter) * s;
        controls.alternate += (target.alternate - controls.alternate) * s;
        controls.highPass += (target.highPass - controls.highPass) * s;
        controls.lowPass += (target.lowPass - controls.lowPass) * s;
    }

    if (counter == 0)
        updateFilters();
    counter = (counter + 1) & 15;

    drive = std::clamp(drive, 0.0, 1.0);
    character = std::clamp(character, 0.0, 1.0);

    const int n = numChannels > 1 ? 2 : 1;
    float* samples[2] = {&left, &right};
    double sum = 0.0;
    for (int c = 0; c < n; ++c)
    {
        const double x = *samples[c];
        const double out = runChannel(channels[static_cast<size_t>(c)], x, drive, character);
        sum += (out - x) * (out - x);
        *samples[c] = static_cast<float>(out);
    }
    // Mean over the processed channels of the squared change; in mono right is neither read nor
    // written.
    lastMeasure = sum / n;
}
} // namespace kelvarin
