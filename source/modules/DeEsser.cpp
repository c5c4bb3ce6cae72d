#include "modules/DeEsser.h"

#include "dsp/SafeValues.h"
#include "dsp/TimeConstant.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kelvarin
{
namespace
{

// Trapezoidal one-pole low-pass; returns the low band and advances the state.
inline double lowBand(double x, double& state, double g)
{
    const double v = (x - state) * g;
    const double lowOut = state + v;
    state = flushTiny(lowOut + v, 1e-25);
    return lowOut;
}
} // namespace

void DeEsser::prepare(double rate, const Settings& settings)
{
    sampleRate = std::max(rate, 8000.0);
    powerCoefficient = decayCoefficient(0.001, sampleRate);
    attackCoefficient = decayCoefficient(0.0007, sampleRate);
    releaseCoefficient = decayCoefficient(0.065, sampleRate);
    enableCoefficient = decayCoefficient(0.01, sampleRate);
    crossoverGlide = decayCoefficient(0.03, sampleRate, 16.0); // 30 ms, moved every 16 samples
    setSettings(settings);
    reset();
}

void DeEsser::setSettings(const Settings& s)
{
    enableTarget = s.enabled ? 1.0 : 0.0;
    crossoverTarget = clampControl(s.frequency, 3000.0, 10000.0);
    threshold = clampControl(s.threshold, -60.0, 0.0);
    range = clampControl(s.range, 0.0, 12.0);
    // The high-band power below which the detector is surely under the threshold: a millionth
    // of a dB below it, far more than the rounding of the logarithm.
    quietPower = std::exp((threshold - 1e-6) / powerDbPerNeper);
}

void DeEsser::reset()
{
    crossover = crossoverTarget;
    enable = enableTarget;
    low[0] = low[1] = 0.0;
    highPower = fullPower = 0.0;
    reduction = 0.0;
    counter = 0;
    updateSplit();
}

void DeEsser::updateSplit()
{
    const double g = std::tan(pi * std::min(crossover, 0.43 * sampleRate) / sampleRate);
    split = g / (1.0 + g);
}

double DeEsser::detectorLevelDb() const
{
    return powerDbPerNeper * std::log(std::max(highPower, 1e-20));
}

void DeEsser::process(float* left, float* right, int numFrames, int numChannels)
{
    float unused = 0.0f;
    for (int i = 0; i < numFrames; ++i)
        tick(left[i], numChannels > 1 ? right[i] : unused, numChannels);
}

void DeEsser::tickActive(float& left, float& right, int numChannels)
{
    if (counter == 0)
    {
        // A crossover that stays where it is keeps its split.
        const double next = crossoverGlide * crossover + (1.0 - crossoverGlide) * crossoverTarget;
        if (std::memcmp(&next, &crossover, sizeof next) != 0)
        {
            crossover = next;
            updateSplit();
        }
    }
    counter = (counter + 1) & 15;

    // A damaged sample (not finite, or beyond maxSampleMagnitude) is silence to the split and
    // the detector, and to the output while it is reduced.
    const bool stereo = numChannels > 1;
    float inLeft = left, inRight = right;
    makeUsable(inLeft, inRight);
    const double xl = inLeft;
    const double xr = stereo ? static_cast<double>(inRight) : 0.0;
    const double highL = xl - lowBand(xl, low[0], split);
    const double highR = stereo ? xr - lowBand(xr, low[1], split) : 0.0;

    const double ph = stereo ? 0.5 * (highL * highL + highR * highR) : highL * highL;
    const double pf = stereo ? 0.5 * (xl * xl + xr * xr) : xl * xl;
    highPower = flushTiny(powerCoefficient * highPower + (1.0 - powerCoefficient) * ph);
    fullPower = flushTiny(powerCoefficient * fullPower + (1.0 - powerCoefficient) * pf);

    // Nothing while the high band holds under 8 % of the energy, full action from 35 %.
    const double dominance = std::clamp((highPower / std::max(fullPower, 1e-20) - 0.08) / 0.27, 0.0, 1.0);
    // Under the threshold the band is left alone, and its level need not be known.
    double wanted = 0.0;
    if (dominance > 0.0 && !(highPower < quietPower))
    {
        const double over = std::max(detectorLevelDb() - threshold, 0.0);
        wanted = std::min(0.75 * over, range) * dominance;
    }
    const double c = wanted > reduction ? attackCoefficient : releaseCoefficient;
    reduction = flushTiny(c * reduction + (1.0 - c) * wanted);

    enable = enableCoefficient * enable + (1.0 - enableCoefficient) * enableTarget;
    if (std::abs(enable - enableTarget) < 1e-7)
        enable = enableTarget;

    if (enable != 0.0 && reduction != 0.0)
    {
        const double cut = (1.0 - std::exp(-reduction * nepersPerDb)) * enable;
        left = static_cast<float>(xl - cut * highL);
        if (stereo)
            right = static_cast<float>(xr - cut * highR);
    }
}
} // namespace kelvarin
