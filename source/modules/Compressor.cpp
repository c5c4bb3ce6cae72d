#include "modules/Compressor.h"

#include "dsp/SafeValues.h"
#include "dsp/TimeConstant.h"
#include "modules/SoftKnee.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kelvarin
{
namespace
{
constexpr double maxGiveBackDb = 3.0;

// Float controls glide geometrically and would otherwise hover one step short of the target
// (or sink into denormals on the way to 0).
void glide(float& value, float target, double g)
{
    const double next = value * g + target * (1.0 - g);
    value = std::abs(next - target) < 1e-6 ? target : static_cast<float>(next);
}

float flushTinyFloat(double value)
{
    return std::abs(value) < 1e-15 ? 0.0f : static_cast<float>(value);
}
} // namespace

void Compressor::prepare(double rate, const Settings& settings, bool bypassed)
{
    sampleRate = rate > 0.0 ? rate : 48000.0;
    controlGlide = decayCoefficient(0.02, sampleRate, 16.0); // 20 ms, moved every 16 samples
    gainSmoothing = decayCoefficient(0.0005, sampleRate);
    fadeCoefficient = glideCoefficient(0.01, sampleRate);
    moderationAttack = decayCoefficient(0.02, sampleRate);
    moderationRelease = decayCoefficient(0.12, sampleRate);
    opticalStep = 1.0 / (0.02 * sampleRate);

    envelope = 0.0;
    gainChange = 0.0f;
    moderation = 0.0f;
    counter = 0;

    setSettings(settings);
    current = target;
    updateControls();

    fade = enabled && !bypassed ? 1.0f : 0.0f;
    optical = opticalWanted ? 1.0 : 0.0;
    cell.prepare(sampleRate);

    detectorLevel = -100.0f;
    detectorFromEnvelope = false;
    resting = false;
    appliedGain = 1.0f;
    gainReduction = 0.0f;
}

void Compressor::setSettings(const Settings& s)
{
    enabled = s.enabled;
    opticalWanted = s.optical;
    target.threshold = clampControl(s.threshold, -60.0f, 0.0f);
    target.ratio = clampControl(s.ratio, 1.0f, 20.0f);
    target.knee = clampControl(s.knee, 0.0f, 24.0f);
    target.attack = clampControl(s.attack, 0.1f, 100.0f);
    target.release = clampControl(s.release, 10.0f, 1000.0f);
    target.makeup = clampControl(s.makeup, -12.0f, 12.0f);
    target.opticalAttack = clampControl(s.opticalAttack, 2.0f, 200.0f);
    target.opticalRelease = clampControl(s.opticalRelease, 100.0f, 5000.0f);
}

void Compressor::updateControls()
{
    attackCoefficient = decayCoefficient(current.attack * 0.001, sampleRate);
    releaseCoefficient = decayCoefficient(current.release * 0.001, sampleRate);
    // The envelope below which the static curve gives exactly 0: the foot of the knee (the
    // threshold for a hard knee), less a millionth of a dB, far more than the rounding of the
    // logarithm, so that an envelope under it never lands on the curve.
    const double knee = current.knee;
    const double foot = current.threshold - (knee <= 0.001 ? 0.0 : 0.5 * knee);
    quietEnvelope = std::exp((foot - 1e-6) * nepersPerDb);
}

bool Compressor::controlsSettled() const
{
    return std::memcmp(&current, &target, sizeof(Controls)) == 0;
}

void Compressor::glideControls()
{
    glide(current.threshold, target.threshold, controlGlide);
    glide(current.ratio, target.ratio, controlGlide);
    glide(current.knee, target.knee, controlGlide);
    glide(current.attack, target.attack, controlGlide);
    glide(current.release, target.release, controlGlide);
    glide(current.makeup, target.makeup, controlGlide);
    glide(current.opticalAttack, target.opticalAttack, controlGlide);
    glide(current.opticalRelease, target.opticalRelease, controlGlide);
    updateControls();
}

void Compressor::tickActive(float& left, float& right, int numChannels, bool bypassed,
                            float moderationSourceDb, float externalDetector)
{
    advanceControls();

    // A damaged sample (not finite, or beyond maxSampleMagnitude) is silence to the detector
    // and, while the compressor acts, to the output; switched off, the compressor leaves its
    // samples alone whatever they are.
    float inLeft = left, inRight = right;
    makeUsable(inLeft, inRight);

    const double x = detectorInput(inLeft, inRight, numChannels, externalDetector);
    followDetector(x);

    // Switched off and faded out, the output is exactly the input. Where nothing else depends
    // on the gain computer -- the classic model, and no moderation to follow -- it is skipped:
    // the detector keeps following the signal (so a wake starts from the present level and
    // the display's detector level stays live), the moderation releases toward 0 exactly as
    // it would, and the gain change releases toward 0; after a wake it catches up with the
    // reduction within a few milliseconds (0.5 ms smoothing) while the 10 ms fade-in is still
    // low. The optical cell has a memory that lasts seconds, so with the optical model
    // selected (or fading) everything keeps running, and a wake takes up the cell's present
    // state.
    const bool wantedOn = enabled && !bypassed;
    const bool opticalRuns = opticalWanted || optical != 0.0;
    const bool moderationFollows = !bypassed && moderationSourceDb > 0.0f;
    if (!wantedOn && fade == 0.0f && !opticalRuns && !moderationFollows)
    {
        moderation = flushTinyFloat(moderationRelease * moderation);
        gainChange = flushTinyFloat(gainSmoothing * gainChange);
        gainReduction = 0.0f;
        appliedGain = 1.0f;
        detectorFromEnvelope = true;
        // Released to exactly 0, they stay there: flushTinyFloat(coefficient * 0) is 0.
        resting = moderation == 0.0f && gainChange == 0.0f;
        return;
    }
    resting = false;
    // Under the foot of the knee the classic curve reduces nothing, and the level is only
    // for the display: it is then read from the envelope when asked for, as on the idle path.
    const bool quiet = envelope < quietEnvelope && !opticalWanted && optical == 0.0;
    detectorFromEnvelope = quiet;

    double level = 0.0, gr = 0.0;
    if (!quiet)
    {
        level = dbPerNeper * std::log(std::max(envelope, 1e-5));
        const double slope = 1.0 / std::max(static_cast<double>(current.ratio), 1.0) - 1.0;
        gr = softKnee(level - current.threshold, slope, current.knee);
    }

    // Optical model: a 20 ms linear crossfade in the dB domain, so switching models never
    // steps the gain.
    const double opticalTarget = opticalWanted ? 1.0 : 0.0;
    if (optical != opticalTarget)
    {
        optical = opticalTarget > optical ? std::min(optical + opticalStep, opticalTarget)
                                          : std::max(optical - opticalStep, opticalTarget);
        if (std::abs(optical - opticalTarget) < 1e-12)
            optical = opticalTarget;
    }
    if (optical == 0.0)
        cell.reset();
    else
    {
        const double cellGr = cell.tick(x, current.threshold, current.ratio, current.knee,
                                        current.opticalAttack, current.opticalRelease);
        level += optical * (cell.levelDb() - level);
        gr += optical * (cellGr - gr);
    }

    // Moderation: give back part of the reduction while other processes already remove
    // energy; at most half of the reduction and never more than 3 dB.
    double wanted = 0.0;
    if (!bypassed)
    {
        const double source =
            moderationSourceDb > 0.0f ? std::min(static_cast<double>(moderationSourceDb), 12.0) : 0.0;
        wanted = std::min({0.65 * source, 0.5 * -gr, maxGiveBackDb});
    }
    const double cm = wanted > moderation ? moderationAttack : moderationRelease;
    moderation = flushTinyFloat(cm * moderation + (1.0 - cm) * wanted);
    const double giveBack = std::min(static_cast<double>(moderation), 0.5 * -gr);

    gainChange = flushTinyFloat(gainSmoothing * gainChange + (1.0 - gainSmoothing) * (gr + giveBack));

    const float fadeTarget = wantedOn ? 1.0f : 0.0f;
    fade += (fadeTarget - fade) * static_cast<float>(fadeCoefficient);
    if (std::abs(fadeTarget - fade) < 1e-7f)
        fade = fadeTarget;

    if (!quiet)
        detectorLevel = static_cast<float>(level);
    if (fade == 0.0f)
    {
        // Faded out: the gain would be exactly 1, so the input stays as it is.
        gainReduction = 0.0f;
        appliedGain = 1.0f;
        return;
    }

    // No gain change and no makeup: exp(0), exactly 1.
    const double exponent = (current.makeup + static_cast<double>(gainChange)) * nepersPerDb;
    const double g = exponent == 0.0 ? 1.0 : std::exp(exponent);
    const double applied = (g - 1.0) * fade + 1.0;
    left = static_cast<float>(inLeft * applied);
    if (numChannels > 1)
        right = static_cast<float>(inRight * applied);

    gainReduction = -gainChange * fade;
    appliedGain = static_cast<float>(applied);
}

void Compressor::process(float* left, float* right, int numFrames, int numChannels, bool bypassed,
                         float moderationSourceDb, const float* externalDetector)
{
    for (int i = 0; i < numFrames; ++i)
    {
        float unused = 0.0f;
        tick(left[i], numChannels > 1 ? right[i] : unused, numChannels, bypassed, moderationSourceDb,
             externalDetector != nullptr ? externalDetector[i] : -1.0f);
    }
}

float Compressor::detectorLevelDb() const
{
    // On the idle path the detector level is derived here, when the display asks for it.
    if (detectorFromEnvelope)
        return static_cast<float>(dbPerNeper * std::log(std::max(envelope, 1e-5)));
    return detectorLevel;
}

float Compressor::outputLevelDb() const
{
    // Computed on demand: the display reads it a hundred times a second, not every sample.
    return 20.0f * std::log10(std::max(appliedGain, 1e-5f)) + detectorLevelDb();
}
} // namespace kelvarin
