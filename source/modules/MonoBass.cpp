#include "modules/MonoBass.h"

#include "dsp/SafeValues.h"
#include "dsp/TimeConstant.h"

#include <algorithm>
#include <cmath>

namespace kelvarin
{
namespace
{
constexpr double k = 1.4142135623730951; // 1 / Q of a Butterworth section
} // namespace

void MonoBass::prepare(double rate, const Settings& settings)
{
    sampleRate = std::max(rate, 8000.0);
    frequencyGlide = decayCoefficient(0.03, sampleRate, 16.0); // 30 ms, moved every 16 samples
    enableCoefficient = decayCoefficient(0.015, sampleRate);
    setSettings(settings);
    reset();
}

void MonoBass::setSettings(const Settings& s)
{
    frequencyTarget = clampControl(s.frequency, 40.0, 250.0);
    enableTarget = s.enabled ? 1.0 : 0.0;
}

void MonoBass::reset()
{
    frequency = frequencyTarget;
    enable = enableTarget;
    ic1 = ic2 = 0.0;
    counter = 0;
    updateCoefficients();
}

void MonoBass::updateCoefficients()
{
    const double g = std::tan(pi * frequency / sampleRate);
    a1 = 1.0 / (1.0 + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
}

void MonoBass::tick(float& left, float& right, int numChannels, bool monoInput)
{
    // A settled glide would land on its target again and give the same coefficients, so
    // both are skipped then.
    if (counter == 0 && frequency != frequencyTarget)
    {
        frequency = frequencyGlide * frequency + (1.0 - frequencyGlide) * frequencyTarget;
        if (std::abs(frequency - frequencyTarget) < 1e-8)
            frequency = frequencyTarget;
        updateCoefficients();
    }
    counter = (counter + 1) & 15;

    if (enable != enableTarget)
    {
        enable = enableCoefficient * enable + (1.0 - enableCoefficient) * enableTarget;
        if (std::abs(enable - enableTarget) < 1e-7)
            enable = enableTarget;
    }

    // Switched off and faded out, the removed part is not used, so the filter sleeps. It wakes
    // from a cleared state, as after a mono stretch: the fade-in starts near zero while the
    // filter settles within a few milliseconds, so the wake-up is smooth, and it depends only
    // on the audio since the wake, not on how long the module was off.
    if (numChannels != 2 || monoInput || enable == 0.0)
    {
        ic1 = ic2 = 0.0;
        return;
    }

    // Trapezoidal state-variable filter on the side signal; m1 is its band-pass, m2 its
    // low-pass output, so s - k * m1 - m2 is the high-pass and k * m1 + m2 the part removed.
    // A damaged sample (not finite, or beyond maxSampleMagnitude) is silence to the filter and
    // to the output.
    float inLeft = left, inRight = right;
    makeUsable(inLeft, inRight);
    const double s = (static_cast<double>(inLeft) - inRight) * 0.5;
    const double m3 = s - ic2;
    const double m1 = a1 * ic1 + a2 * m3;
    const double m2 = ic2 + a2 * ic1 + a3 * m3;
    ic1 = flushTiny(2.0 * m1 - ic1, 1e-25);
    ic2 = flushTiny(2.0 * m2 - ic2, 1e-25);
    const double lowSide = k * m1 + m2;

    left = static_cast<float>(inLeft - lowSide * enable);
    right = static_cast<float>(inRight + lowSide * enable);
}
} // namespace kelvarin
