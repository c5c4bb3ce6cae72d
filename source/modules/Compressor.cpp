#include "modules/Compressor.h"

#include "dsp/SafeValues.h"
#include "dsp/TimeConstant.h"
#include "modules/SoftKnee.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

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

// The steps of a busy frame, shared by tick and process so both give the same bits.

double levelOf(double envelope)
{
    return dbPerNeper * std::log(std::max(envelope, 1e-5));
}

double slopeOf(float ratio)
{
    return 1.0 / std::max(static_cast<double>(ratio), 1.0) - 1.0;
}

// What share of the moderation source may be given back (0 while bypassed).
double sourceShareOf(bool bypassed, float moderationSourceDb)
{
    if (bypassed)
        return 0.0;
    const double source =
        moderationSourceDb > 0.0f ? std::min(static_cast<double>(moderationSourceDb), 12.0) : 0.0;
    return 0.65 * source;
}

// Moderation gives back part of the reduction while other processes already remove energy: at
// most half of the reduction and never more than 3 dB.
double wantedGiveBack(bool bypassed, double sourceShare, double gr)
{
    return bypassed ? 0.0 : std::min({sourceShare, 0.5 * -gr, maxGiveBackDb});
}

float moderationStep(float moderation, double wanted, double attack, double release)
{
    const double cm = wanted > moderation ? attack : release;
    return flushTinyFloat(cm * moderation + (1.0 - cm) * wanted);
}

// The gain change's smoother takes in the reduction less what the moderation gives back.
double gainChangeInput(float moderation, double gr, double smoothing)
{
    const double giveBack = std::min(static_cast<double>(moderation), 0.5 * -gr);
    return (1.0 - smoothing) * (gr + giveBack);
}

float gainChangeStep(float gainChange, double input, double smoothing)
{
    return flushTinyFloat(smoothing * gainChange + input);
}

float fadeStep(float fade, float fadeTarget, double coefficient)
{
    fade += (fadeTarget - fade) * static_cast<float>(coefficient);
    return std::abs(fadeTarget - fade) < 1e-7f ? fadeTarget : fade;
}

// Makeup and gain change as a gain; no gain change and no makeup: exp(0), exactly 1.
double gainExponent(float makeup, float gainChange)
{
    return (makeup + static_cast<double>(gainChange)) * nepersPerDb;
}

double gainOfExponent(double exponent)
{
    return exponent == 0.0 ? 1.0 : std::exp(exponent);
}

double gainOf(float makeup, float gainChange)
{
    return gainOfExponent(gainExponent(makeup, gainChange));
}

double faded(double gain, float fade)
{
    return (gain - 1.0) * fade + 1.0;
}

// The passes of a stretch over whole runs of frames. The SSE2 forms (the x86-64 baseline) do
// per lane the very operations of the plain loops after them, which finish the run's tail;
// SSE2 arithmetic is IEEE like the scalar one, and the selects keep the scalar branches' choices.

// Own detector input, stereo: the louder of the two usable samples. Plain form: the loop after
// the SSE2 one. max and abs of floats, then the exact widening, equal the scalar form's widening
// first; a sample that is not usable (NaN, +-inf, beyond maxSampleMagnitude) counts as 0.
void louderOfTwo(const float* left, const float* right, int n, double* x)
{
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 limit = _mm_set1_ps(maxSampleMagnitude);
    int k = 0;
    for (; k + 4 <= n; k += 4)
    {
        __m128 l = _mm_and_ps(_mm_loadu_ps(left + k), magnitude);
        __m128 r = _mm_and_ps(_mm_loadu_ps(right + k), magnitude);
        l = _mm_and_ps(l, _mm_cmple_ps(l, limit));
        r = _mm_and_ps(r, _mm_cmple_ps(r, limit));
        // std::max(a, b) is b when a < b, else a: maxps(b, a).
        const __m128 m = _mm_max_ps(r, l);
        _mm_storeu_pd(x + k, _mm_cvtps_pd(m));
        _mm_storeu_pd(x + k + 2, _mm_cvtps_pd(_mm_movehl_ps(m, m)));
    }
    for (; k < n; ++k)
        x[k] = std::max(std::abs(static_cast<double>(usableSample(left[k]))),
                        std::abs(static_cast<double>(usableSample(right[k]))));
}

// The logarithm and exponential of a run each in a loop of their own, out of line, so that
// nothing of the caller's stays live across the calls; returns the last loud frame (-1: none).
__attribute__((noinline)) int levelsOf(const double* env, int n, double quietBelow, double* levels)
{
    int lastLoud = -1;
    for (int k = 0; k < n; ++k)
    {
        levels[k] = 0.0;
        if (!(env[k] < quietBelow))
        {
            levels[k] = levelOf(env[k]);
            lastLoud = k;
        }
    }
    return lastLoud;
}

__attribute__((noinline)) void gainsOfExponents(double* values, int n)
{
    for (int k = 0; k < n; ++k)
        values[k] = gainOfExponent(values[k]);
}

// The static curve over a run: levels in, gain changes out; 0 where the envelope lies under
// `quietBelow` (there the level was not computed). Plain form: softKnee in the loop after the
// SSE2 one, whose selects take softKnee's branches lane by lane.
void staticCurve(double* levels, const double* env, int n, double quietBelow, double threshold, double slope,
                 double knee)
{
    int k = 0;
    const __m128d quiet = _mm_set1_pd(quietBelow), thr = _mm_set1_pd(threshold), sl = _mm_set1_pd(slope);
    if (knee <= 0.001)
    {
        const __m128d zero = _mm_setzero_pd();
        for (; k + 2 <= n; k += 2)
        {
            const __m128d over = _mm_sub_pd(_mm_loadu_pd(levels + k), thr);
            const __m128d above =
                _mm_and_pd(_mm_cmpgt_pd(over, zero), _mm_cmpge_pd(_mm_loadu_pd(env + k), quiet));
            _mm_storeu_pd(levels + k, _mm_and_pd(above, _mm_mul_pd(sl, over)));
        }
    }
    else
    {
        const double half = 0.5 * knee;
        const __m128d h = _mm_set1_pd(half), minusH = _mm_set1_pd(-half), twoKnee = _mm_set1_pd(2.0 * knee);
        for (; k + 2 <= n; k += 2)
        {
            const __m128d over = _mm_sub_pd(_mm_loadu_pd(levels + k), thr);
            const __m128d into = _mm_add_pd(over, h);
            const __m128d line = _mm_mul_pd(sl, over);
            const __m128d bend = _mm_div_pd(_mm_mul_pd(_mm_mul_pd(sl, into), into), twoKnee);
            const __m128d onLine = _mm_cmpge_pd(over, h);
            const __m128d curve = _mm_or_pd(_mm_and_pd(onLine, line), _mm_andnot_pd(onLine, bend));
            // 0 at or under the knee's foot, and where the envelope is quiet.
            const __m128d acts =
                _mm_and_pd(_mm_cmpnle_pd(over, minusH), _mm_cmpge_pd(_mm_loadu_pd(env + k), quiet));
            _mm_storeu_pd(levels + k, _mm_and_pd(acts, curve));
        }
    }
    for (; k < n; ++k)
        levels[k] = env[k] < quietBelow ? 0.0 : softKnee(levels[k] - threshold, slope, knee);
}

// In the SSE2 forms below, std::min(a, b) -- b when b < a, else a -- is minpd(b, a), and
// std::min({a, b, c}) is minpd(c, minpd(b, a)): the same choice for equal values and zeros of
// either sign.

// The moderation's wanted give-back over a run (see wantedGiveBack; 0 while bypassed). Plain
// form: the loop after the SSE2 one.
void wantedGiveBacks(const double* gr, int n, bool bypassed, double sourceShare, double* wanted)
{
    int k = 0;
    if (!bypassed)
    {
        const __m128d share = _mm_set1_pd(sourceShare), half = _mm_set1_pd(0.5), sign = _mm_set1_pd(-0.0);
        const __m128d most = _mm_set1_pd(maxGiveBackDb);
        for (; k + 2 <= n; k += 2)
        {
            const __m128d cut = _mm_mul_pd(half, _mm_xor_pd(_mm_loadu_pd(gr + k), sign));
            _mm_storeu_pd(wanted + k, _mm_min_pd(most, _mm_min_pd(cut, share)));
        }
    }
    for (; k < n; ++k)
        wanted[k] = wantedGiveBack(bypassed, sourceShare, gr[k]);
}

// The gain change's input over a run while the moderation is +0 throughout. Plain form:
// gainChangeInput in the loop after the SSE2 one.
void gainChangeInputs(const double* gr, int n, double smoothing, double* inputs)
{
    const __m128d zero = _mm_setzero_pd(), half = _mm_set1_pd(0.5), sign = _mm_set1_pd(-0.0);
    const __m128d share = _mm_set1_pd(1.0 - smoothing);
    int k = 0;
    for (; k + 2 <= n; k += 2)
    {
        const __m128d g = _mm_loadu_pd(gr + k);
        const __m128d giveBack = _mm_min_pd(_mm_mul_pd(half, _mm_xor_pd(g, sign)), zero);
        _mm_storeu_pd(inputs + k, _mm_mul_pd(share, _mm_add_pd(g, giveBack)));
    }
    for (; k < n; ++k)
        inputs[k] = gainChangeInput(0.0f, gr[k], smoothing);
}

// The run's output: each usable sample times its faded gain, in both channels when `stereo`.
// Plain form: the loop after the SSE2 one.
void applyFadedGains(float* left, float* right, bool stereo, const double* gains, const float* fades, int n)
{
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 limit = _mm_set1_ps(maxSampleMagnitude);
    const __m128d one = _mm_set1_pd(1.0);
    const auto apply = [&](float* samples, __m128d lowGains, __m128d highGains)
    {
        const __m128 in = _mm_loadu_ps(samples);
        const __m128 usable = _mm_and_ps(in, _mm_cmple_ps(_mm_and_ps(in, magnitude), limit));
        const __m128 lo = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(usable), lowGains));
        const __m128 hi = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(usable, usable)), highGains));
        _mm_storeu_ps(samples, _mm_movelh_ps(lo, hi));
    };
    int k = 0;
    for (; k + 4 <= n; k += 4)
    {
        const __m128 f = _mm_loadu_ps(fades + k);
        const __m128d lowGains =
            _mm_add_pd(_mm_mul_pd(_mm_sub_pd(_mm_loadu_pd(gains + k), one), _mm_cvtps_pd(f)), one);
        const __m128d highGains = _mm_add_pd(
            _mm_mul_pd(_mm_sub_pd(_mm_loadu_pd(gains + k + 2), one), _mm_cvtps_pd(_mm_movehl_ps(f, f))), one);
        apply(left + k, lowGains, highGains);
        if (stereo)
            apply(right + k, lowGains, highGains);
    }
    for (; k < n; ++k)
    {
        const double applied = faded(gains[k], fades[k]);
        left[k] = static_cast<float>(usableSample(left[k]) * applied);
        if (stereo)
            right[k] = static_cast<float>(usableSample(right[k]) * applied);
    }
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
        level = levelOf(envelope);
        gr = softKnee(level - current.threshold, slopeOf(current.ratio), current.knee);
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

    const double wanted = wantedGiveBack(bypassed, sourceShareOf(bypassed, moderationSourceDb), gr);
    moderation = moderationStep(moderation, wanted, moderationAttack, moderationRelease);
    gainChange = gainChangeStep(gainChange, gainChangeInput(moderation, gr, gainSmoothing), gainSmoothing);
    fade = fadeStep(fade, wantedOn ? 1.0f : 0.0f, fadeCoefficient);

    if (!quiet)
        detectorLevel = static_cast<float>(level);
    if (fade == 0.0f)
    {
        // Faded out: the gain would be exactly 1, so the input stays as it is.
        gainReduction = 0.0f;
        appliedGain = 1.0f;
        return;
    }

    const double applied = faded(gainOf(current.makeup, gainChange), fade);
    left = static_cast<float>(inLeft * applied);
    if (numChannels > 1)
        right = static_cast<float>(inRight * applied);

    gainReduction = -gainChange * fade;
    appliedGain = static_cast<float>(applied);
}

void Compressor::process(float* left, float* right, int numFrames, int numChannels, bool bypassed,
                         float moderationSourceDb, const float* externalDetector)
{
    if (numChannels < 2)
        right = left; // read as the detector's second input only when stereo; never written then
    int done = 0;
    while (done < numFrames)
    {
        // The optical cell (selected or still crossfading) goes frame by frame, through
        // tickActive: tick rests only with the cell deselected and dark (optical mix 0).
        // (Mono: `right` is `left` here, which tickActive reads but does not write then.)
        if (opticalWanted || optical != 0.0)
        {
            const bool wanted = opticalWanted;
            if (externalDetector == nullptr)
                for (; done < numFrames && (wanted || optical != 0.0); ++done)
                    tickActive(left[done], right[done], numChannels, bypassed, moderationSourceDb, -1.0f);
            else
                for (; done < numFrames && (wanted || optical != 0.0); ++done)
                    tickActive(left[done], right[done], numChannels, bypassed, moderationSourceDb,
                               externalDetector[done]);
            continue;
        }
        // A stretch with constant controls: up to the next control glide while they move.
        int n = std::min(numFrames - done, maxStretch);
        if (!controlsSettled())
        {
            if (counter == 0)
                glideControls();
            n = std::min(n, 16 - counter);
        }
        counter = (counter + n) & 15;
        processClassic(left + done, right + done, n, numChannels, bypassed, moderationSourceDb,
                       externalDetector != nullptr ? externalDetector + done : nullptr);
        done += n;
    }
}

// A stretch of the classic model with constant controls, in passes: the detector's envelope
// (serial), the fade (serial), the levels and the static curve, the moderation and the gain
// change (serial), the gains, the output. Each pass does per frame what tickActive does, in
// the same order, so the bits are the same; the logarithms and exponentials of a stretch no
// longer wait for one another.
void Compressor::processClassic(float* left, float* right, int n, int numChannels, bool bypassed,
                                float moderationSourceDb, const float* externalDetector)
{
    const bool wantedOn = enabled && !bypassed;
    const bool moderationFollows = !bypassed && moderationSourceDb > 0.0f;

    // The detector moves alike on every path.
    double x[maxStretch];
    double env[maxStretch];
    detectorInputs(left, right, n, numChannels, externalDetector, x);
    {
        double e = envelope;
        const double a = attackCoefficient, r = releaseCoefficient;
        for (int k = 0; k < n; ++k)
            env[k] = e = followed(e, x[k], a, r);
        envelope = e;
    }

    if (resting && !wantedOn && !moderationFollows)
        return; // at rest only the detector moves

    // Frames of the gain computer: all of them, unless the fade reaches 0 with nothing to
    // follow -- from the next frame on the compressor idles. Frames with a fade other than 0
    // (`audible`) come first: a fade toward 0 stays there, one toward 1 leaves 0 at once.
    int busy = 0, audible = 0;
    float fades[maxStretch] = {};
    const float fadeTarget = wantedOn ? 1.0f : 0.0f;
    if (fade == fadeTarget && (wantedOn || moderationFollows))
    {
        // Settled: every step gives the fade back.
        busy = n;
        std::fill(fades, fades + n, fade);
        audible = fade != 0.0f ? n : 0;
    }
    else if (wantedOn || moderationFollows || fade != 0.0f)
    {
        const bool mayIdle = !wantedOn && !moderationFollows;
        float f = fade;
        audible = -1;
        while (busy < n)
        {
            fades[busy] = f = fadeStep(f, fadeTarget, fadeCoefficient);
            if (f == 0.0f && audible < 0)
                audible = busy;
            ++busy;
            if (mayIdle && f == 0.0f)
                break;
        }
        if (audible < 0)
            audible = busy;
    }

    if (busy > 0)
    {
        resting = false;
        cell.reset();

        // Levels and the static curve. Under the foot of the knee the curve reduces nothing and
        // the level is not needed (the display then reads it from the envelope).
        double gr[maxStretch];
        const double quietBelow = quietEnvelope;
        const int lastLoud = levelsOf(env, busy, quietBelow, gr);
        if (lastLoud >= 0)
            detectorLevel = static_cast<float>(gr[lastLoud]);
        detectorFromEnvelope = env[busy - 1] < quietBelow;
        staticCurve(gr, env, busy, quietBelow, current.threshold, slopeOf(current.ratio), current.knee);

        // Moderation (serial), the gain change's input, the gain change (serial).
        double inputs[maxStretch];
        double gains[maxStretch];
        {
            const double share = sourceShareOf(bypassed, moderationSourceDb);
            const double smoothing = gainSmoothing;
            const float makeup = current.makeup;
            float m = moderation, g = gainChange;
            if (share == 0.0 && m == 0.0f && !std::signbit(m))
            {
                // Nothing to give back and nothing given back: the moderation stays +0 (every
                // wanted give-back is +0, as the reduction is never positive). The gain change,
                // and the exponent of each frame's gain with it.
                gainChangeInputs(gr, busy, smoothing, inputs);
                for (int k = 0; k < busy; ++k)
                {
                    g = gainChangeStep(g, inputs[k], smoothing);
                    gains[k] = gainExponent(makeup, g);
                }
            }
            else
            {
                // The moderation and the gain change in one loop, so that their two chains of
                // steps overlap.
                wantedGiveBacks(gr, busy, bypassed, share, inputs);
                const double attack = moderationAttack, release = moderationRelease;
                for (int k = 0; k < busy; ++k)
                {
                    m = moderationStep(m, inputs[k], attack, release);
                    g = gainChangeStep(g, gainChangeInput(m, gr[k], smoothing), smoothing);
                    gains[k] = gainExponent(makeup, g);
                }
                moderation = m;
            }
            gainChange = g;
        }

        // Gains and output; a faded-out frame keeps its input as it is.
        gainsOfExponents(gains, audible);
        applyFadedGains(left, right, numChannels > 1, gains, fades, audible);

        fade = fades[busy - 1];
        if (fade == 0.0f)
        {
            gainReduction = 0.0f;
            appliedGain = 1.0f;
        }
        else
        {
            gainReduction = -gainChange * fade;
            appliedGain = static_cast<float>(faded(gains[busy - 1], fade));
        }
    }

    // Switched off and faded out: the moderation and the gain change release toward 0 (and stay
    // there once they reach it).
    if (busy < n)
    {
        float m = moderation, g = gainChange;
        for (int k = busy; k < n && (m != 0.0f || g != 0.0f); ++k)
        {
            m = flushTinyFloat(moderationRelease * m);
            g = flushTinyFloat(gainSmoothing * g);
        }
        moderation = m;
        gainChange = g;
        gainReduction = 0.0f;
        appliedGain = 1.0f;
        detectorFromEnvelope = true;
        resting = m == 0.0f && g == 0.0f;
    }
}

void Compressor::detectorInputs(const float* left, const float* right, int n, int numChannels,
                                const float* externalDetector, double* x)
{
    if (externalDetector != nullptr)
    {
        for (int k = 0; k < n; ++k)
            x[k] = detectorInput(usableSample(left[k]), usableSample(right[k]), numChannels,
                                 externalDetector[k]);
        return;
    }
    if (numChannels > 1)
        louderOfTwo(left, right, n, x);
    else
        for (int k = 0; k < n; ++k)
            x[k] = std::abs(static_cast<double>(usableSample(left[k])));
}

float Compressor::detectorLevelDb() const
{
    // On the idle path the detector level is derived here, when the display asks for it.
    if (detectorFromEnvelope)
        return static_cast<float>(levelOf(envelope));
    return detectorLevel;
}

float Compressor::outputLevelDb() const
{
    // Computed on demand: the display reads it a hundred times a second, not every sample.
    return 20.0f * std::log10(std::max(appliedGain, 1e-5f)) + detectorLevelDb();
}
} // namespace kelvarin
