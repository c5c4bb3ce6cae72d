/*
 * Turns each detector sample into a gain change in dB. The sample is squared into a 1 ms power
 * average, the level over the threshold goes through softKnee to a desired reduction, and that
 * reduction becomes a light drive. A fast and a slow one-pole state follow the drive, and their
 * sum sets the returned reduction. The time coefficients are rebuilt every 16 ticks, and the fast
 * release depends on the slow state at that moment.
 */
#include "modules/OpticalCell737.h"

#include "dsp/SafeValues.h"
#include "dsp/TimeConstant.h"
#include "modules/SoftKnee.h"

#include <algorithm>
#include <cmath>

namespace kelvarin
{
namespace
{
// The cell's transfer constant: 14.4 dB of reduction per decade of light, i.e. 14.4 / ln 10
// dB per neper.
constexpr double cellDbPerNeper = 6.253840539406825;
constexpr double cellNepersPerDb = 1.0 / cellDbPerNeper;
constexpr double maxReductionDb = 80.0;
constexpr double maxSeconds = 5.0;
} // namespace

void OpticalCell737::prepare(double rate)
{
    sampleRate = rate > 0.0 ? rate : 48000.0;
    powerCoefficient = decayCoefficient(0.001, sampleRate);
    reset();
}

void OpticalCell737::updateTimes(float attackMs, float releaseMs)
{
    // Attack is held to 2..200 ms and release to 100..5000 ms. The slow state then stretches the
    // fast release: slow = 1 gives 1 + 0.35 / 2 = 1.175 times r.
    const double a = attackMs < 2.0f ? 0.002 : std::min(static_cast<double>(attackMs), 200.0) * 0.001;
    const double r = releaseMs < 100.0f ? 0.1 : std::min(static_cast<double>(releaseMs), 5000.0) * 0.001;
    // The memory lengthens the release by up to 35 %.
    const double fastReleaseSeconds = std::min((slow * 0.35 / (slow + 1.0) + 1.0) * r, maxSeconds);
    fastAttack = decayCoefficient(a, sampleRate);
    fastRelease = decayCoefficient(fastReleaseSeconds, sampleRate);
    slowAttack = decayCoefficient(std::max(a, 0.08), sampleRate);
    slowRelease = decayCoefficient(std::min(4.0 * r, maxSeconds), sampleRate);
}

float OpticalCell737::tick(double x, float thresholdDb, float ratio, float kneeDb, float attackMs,
                           float releaseMs)
{
    x = usableSample(x);
    power = flushTiny(x * x * (1.0 - powerCoefficient) + powerCoefficient * power);
    const double levelDb = powerDbPerNeper * std::log(std::max(power, 1e-10));
    level = static_cast<float>(levelDb);

    // A ratio below 1 counts as 1, which gives slope 0 and no reduction.
    const double slope = 1.0 - 1.0 / std::max(static_cast<double>(ratio), 1.0);
    const double desired = softKnee(levelDb - thresholdDb, slope, kneeDb);

    // The counter is 0 right after reset, so the first tick always rebuilds the coefficients.
    if (counter % 16 == 0)
        updateTimes(attackMs, releaseMs);
    ++counter;
    if (counter >= 16)
        counter = 0;

    // This is the inverse of the return line: at rest fast = slow = drive, so 1 + fast + 0.3 slow
    // = 1 + 1.3 drive = exp(desired / cellDbPerNeper), and the output is exactly -desired, for
    // desired up to 80 dB.
    const double drive = (std::exp(std::min(desired, maxReductionDb) * cellNepersPerDb) - 1.0) / 1.3;
    const double cf = drive > fast ? fastAttack : fastRelease;
    fast = flushTiny(cf * fast + (1.0 - cf) * drive);
    const double cs = drive > slow ? slowAttack : slowRelease;
    slow = flushTiny(cs * slow + (1.0 - cs) * drive);

    return static_cast<float>(-cellDbPerNeper * std::log(1.0 + fast + 0.3 * slow));
}
} // namespace kelvarin
