#include "modules/DeEsser.h"

#include "dsp/SafeValues.h"
#include "dsp/TimeConstant.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>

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

// process() works a run in chunks of frames kept in these arrays between its passes.
constexpr int chunkFrames = 64;

struct Chunk
{
    alignas(16) double x[chunkFrames][2];    // usable input, left and right
    alignas(16) double high[chunkFrames][2]; // high band, left and right
    alignas(16) double highPower[chunkFrames];
    alignas(16) double fullPower[chunkFrames];
    alignas(16) double dominance[chunkFrames];
    alignas(16) double wanted[chunkFrames];
    alignas(16) double reduction[chunkFrames];
    alignas(16) double enable[chunkFrames]; // while the fade moves
    alignas(16) double cut[chunkFrames];
    bool fadeSettled; // the enable amount is settledEnable on every frame (enable[] unused)
    double settledEnable;

    double enableAt(int k) const { return fadeSettled ? settledEnable : enable[k]; }
};

// The running state of the split and the detectors, in locals for a run of frames.
struct SplitState
{
    double low[2];
    double highPower, fullPower;
};

struct PowerCoefficients
{
    double pole, rest; // rest = 1 - pole
};

// Crossover and power detectors over frames [from, to) of a mono chunk: the plain form, the
// steps of tickActive for a mono frame.
void splitMono(const float* left, int from, int to, double split, PowerCoefficients pc, SplitState& st,
               Chunk& c)
{
    for (int k = from; k < to; ++k)
    {
        const double xl = usableSample(left[k]);
        const double highL = xl - lowBand(xl, st.low[0], split);
        st.highPower = flushTiny(pc.pole * st.highPower + pc.rest * (highL * highL));
        st.fullPower = flushTiny(pc.pole * st.fullPower + pc.rest * (xl * xl));
        c.x[k][0] = xl;
        c.high[k][0] = highL;
        c.highPower[k] = st.highPower;
        c.fullPower[k] = st.fullPower;
    }
}

// flushTiny on both lanes: a value under the limit in magnitude becomes +0, any other passes.
inline __m128d flushTinyPair(__m128d v, __m128d limit)
{
    const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), v);
    return _mm_andnot_pd(_mm_cmplt_pd(magnitude, limit), v);
}

// The same for a stereo chunk, the left channel in the low lane of SSE2 registers and the
// right one in the high lane, and the high-band and full powers side by side: each lane does
// the operations of tickActive's stereo frame in the same order (lowBand, flushTiny, the
// halved power sums; a sum of two products is the same in either order), so the bits are the
// plain form's. usableSample on each sample is what makeUsable gives for the pair.
void splitStereo(const float* left, const float* right, int from, int to, double split, PowerCoefficients pc,
                 SplitState& st, Chunk& c)
{
    const __m128d g = _mm_set1_pd(split);
    const __m128d pole = _mm_set1_pd(pc.pole), rest = _mm_set1_pd(pc.rest), half = _mm_set1_pd(0.5);
    const __m128d lowLimit = _mm_set1_pd(1e-25), powerLimit = _mm_set1_pd(1e-30);
    const __m128d largest = _mm_set1_pd(static_cast<double>(maxSampleMagnitude));
    __m128d low = _mm_loadu_pd(st.low);
    __m128d powers = _mm_set_pd(st.fullPower, st.highPower);
    for (int k = from; k < to; ++k)
    {
        __m128d x = _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(left + k), _mm_load_ss(right + k)));
        x = _mm_and_pd(x, _mm_cmple_pd(_mm_andnot_pd(_mm_set1_pd(-0.0), x), largest));
        const __m128d v = _mm_mul_pd(_mm_sub_pd(x, low), g);
        const __m128d lowOut = _mm_add_pd(low, v);
        low = flushTinyPair(_mm_add_pd(lowOut, v), lowLimit);
        const __m128d high = _mm_sub_pd(x, lowOut);
        const __m128d highSquares = _mm_mul_pd(high, high), fullSquares = _mm_mul_pd(x, x);
        const __m128d sums =
            _mm_add_pd(_mm_unpacklo_pd(highSquares, fullSquares), _mm_unpackhi_pd(highSquares, fullSquares));
        powers = _mm_add_pd(_mm_mul_pd(pole, powers), _mm_mul_pd(rest, _mm_mul_pd(half, sums)));
        powers = flushTinyPair(powers, powerLimit);
        _mm_store_pd(c.x[k], x);
        _mm_store_pd(c.high[k], high);
        _mm_storel_pd(c.highPower + k, powers);
        _mm_storeh_pd(c.fullPower + k, powers);
    }
    _mm_storeu_pd(st.low, low);
    st.highPower = _mm_cvtsd_f64(powers);
    st.fullPower = _mm_cvtsd_f64(_mm_unpackhi_pd(powers, powers));
}

// Share of the energy in the high band, mapped to the reduction's weight: nothing under 8 %,
// full from 35 %.
inline double dominanceOf(double highPower, double fullPower)
{
    return std::clamp((highPower / std::max(fullPower, 1e-20) - 0.08) / 0.27, 0.0, 1.0);
}

// Dominances and wanted reductions for frames [0, count) of a chunk, two frames at a time in
// SSE2 lanes, with the operations of dominanceOf and DeEsser::wantedReduction: max(floor, p)
// is std::max(p, floor), max(0, d) then min(1, d) is std::clamp(d, 0, 1) (NaN and signed zeros
// included); a frame under the quiet power or without dominance wants +0; one at or above the
// loud power wants range * dominance, what min(0.75 * over, range) * dominance gives there
// (0.75 * over exceeds the range by far more than the rounding, so min picks the range). Returns the frames
// left to the caller (bit k for frame k): those that need the logarithm, and the last frame of an odd count.
std::uint64_t dominancesAndWanted(Chunk& c, int count, double quietPower, double loudPower, double range)
{
    const __m128d floor = _mm_set1_pd(1e-20), offset = _mm_set1_pd(0.08), span = _mm_set1_pd(0.27);
    const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0);
    const __m128d quiet = _mm_set1_pd(quietPower), loud = _mm_set1_pd(loudPower), most = _mm_set1_pd(range);
    std::uint64_t needLog = 0;
    int k = 0;
    for (; k + 2 <= count; k += 2)
    {
        const __m128d power = _mm_load_pd(c.highPower + k);
        const __m128d share = _mm_div_pd(power, _mm_max_pd(floor, _mm_load_pd(c.fullPower + k)));
        const __m128d d = _mm_min_pd(one, _mm_max_pd(zero, _mm_div_pd(_mm_sub_pd(share, offset), span)));
        const __m128d acts = _mm_and_pd(_mm_cmpgt_pd(d, zero), _mm_cmpnlt_pd(power, quiet));
        const __m128d capped = _mm_and_pd(acts, _mm_cmpnlt_pd(power, loud));
        _mm_store_pd(c.dominance + k, d);
        _mm_store_pd(c.wanted + k, _mm_and_pd(capped, _mm_mul_pd(most, d)));
        needLog |= static_cast<std::uint64_t>(_mm_movemask_pd(_mm_andnot_pd(capped, acts))) << k;
    }
    for (; k < count; ++k)
    {
        c.dominance[k] = dominanceOf(c.highPower[k], c.fullPower[k]);
        needLog |= std::uint64_t{1} << k;
    }
    return needLog;
}

// The output of a frame whose band is cut, both channels' x - cut * high in the lanes of an
// SSE2 register, rounded to float as tickActive does channel by channel; a mono frame (no
// `right`) is tickActive's own expression.
inline void cutFrame(const Chunk& c, int k, float* left, float* right)
{
    if (right != nullptr)
    {
        const __m128d out =
            _mm_sub_pd(_mm_load_pd(c.x[k]), _mm_mul_pd(_mm_load1_pd(c.cut + k), _mm_load_pd(c.high[k])));
        const __m128 rounded = _mm_cvtpd_ps(out);
        _mm_store_ss(left + k, rounded);
        _mm_store_ss(right + k, _mm_shuffle_ps(rounded, rounded, 1));
    }
    else
    {
        left[k] = static_cast<float>(c.x[k][0] - c.cut[k] * c.high[k][0]);
    }
}

// Output of a chunk whose band is cut on every frame (enable and reduction nonzero): the
// exponentials' arguments and the cuts two frames at a time in SSE2 lanes, with tickActive's
// operations ((1 - exp(-reduction * nepersPerDb)) * enable), the exponentials in a loop of their
// own (glibc's exp, called with the same arguments).
void cutEveryFrame(Chunk& c, int count, float* left, float* right)
{
    const __m128d sign = _mm_set1_pd(-0.0), perDb = _mm_set1_pd(nepersPerDb), one = _mm_set1_pd(1.0);
    if (count % 2 != 0)
    {
        // The lanes of the last pair past the end hold numbers too (their results are unused).
        c.reduction[count] = 0.0;
        c.enable[count] = 0.0;
    }
    for (int k = 0; k < count; k += 2) // chunkFrames is even
        _mm_store_pd(c.cut + k, _mm_mul_pd(_mm_xor_pd(_mm_load_pd(c.reduction + k), sign), perDb));
    for (int k = 0; k < count; ++k)
        c.cut[k] = std::exp(c.cut[k]);
    const auto scaleCuts = [&](auto enablePair)
    {
        for (int k = 0; k < count; k += 2)
            _mm_store_pd(c.cut + k, _mm_mul_pd(_mm_sub_pd(one, _mm_load_pd(c.cut + k)), enablePair(k)));
    };
    if (c.fadeSettled)
        scaleCuts([e = _mm_set1_pd(c.settledEnable)](int) { return e; });
    else
        scaleCuts([&c](int k) { return _mm_load_pd(c.enable + k); });
    for (int k = 0; k < count; ++k)
        cutFrame(c, k, left, right);
}

// The same where some frames are left alone (enable or reduction zero): frame by frame.
void cutSomeFrames(Chunk& c, int count, float* left, float* right)
{
    for (int k = 0; k < count; ++k)
    {
        const double e = c.enableAt(k), r = c.reduction[k];
        if (e != 0.0 && r != 0.0)
        {
            c.cut[k] = (1.0 - std::exp(-r * nepersPerDb)) * e;
            cutFrame(c, k, left, right);
        }
    }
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
    // The power from which 0.75 dB per dB over the threshold surely exceeds the range, by the
    // same margin: the reduction wanted there is the range, and its level need not be known.
    loudPower = std::exp((threshold + range / 0.75 + 1e-6) / powerDbPerNeper);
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

// One step of the crossover's glide, every 16 frames.
void DeEsser::glideCrossover()
{
    // A crossover that stays where it is keeps its split.
    const double next = crossoverGlide * crossover + (1.0 - crossoverGlide) * crossoverTarget;
    if (std::memcmp(&next, &crossover, sizeof next) != 0)
    {
        crossover = next;
        updateSplit();
    }
}

double DeEsser::detectorLevelDb() const
{
    return powerDbPerNeper * std::log(std::max(highPower, 1e-20));
}

// Reduction wanted for a high band of this power and dominance, dB: the plain form (process()
// takes a shortcut from loudPower on).
inline double DeEsser::wantedReduction(double dominance, double power) const
{
    // Under the threshold the band is left alone, and its level need not be known.
    if (!(dominance > 0.0) || power < quietPower)
        return 0.0;
    const double over = std::max(powerDbPerNeper * std::log(std::max(power, 1e-20)) - threshold, 0.0);
    return std::min(0.75 * over, range) * dominance;
}

void DeEsser::process(float* left, float* right, int numFrames, int numChannels)
{
    const bool stereo = numChannels > 1;
    for (int done = 0; done < numFrames;)
    {
        if (enable == 0.0 && enableTarget == 0.0)
        {
            // Idle for the rest of the run: what tick's idle branch leaves on every frame.
            low[0] = low[1] = 0.0;
            highPower = fullPower = 0.0;
            reduction = 0.0;
            return;
        }
        done += processActive(left + done, stereo ? right + done : right,
                              std::min(numFrames - done, chunkFrames), stereo);
    }
}

// tickActive's steps (its plain form) in passes over the chunk, each with tickActive's
// operations on every frame: the enable fade; the crossover and the power detectors (the
// recursive part, in frame order, the crossover gliding every 16 frames); the dominances and
// wanted reductions (no recursion: two frames at a time, the logarithms only for the frames
// between the quiet and the loud power); the reduction's attack and release (in frame order);
// the output (the exponentials only where the band is cut, in a loop of their own).
int DeEsser::processActive(float* left, float* right, int numFrames, bool stereo)
{
    Chunk c;
    int frames = numFrames;
    // A finished fade stays: its step lands within 1e-7 of the target and snaps to it.
    c.fadeSettled = enable == enableTarget;
    c.settledEnable = enable;
    if (!c.fadeSettled)
    {
        for (int k = 0; k < numFrames; ++k)
        {
            enable = enableCoefficient * enable + (1.0 - enableCoefficient) * enableTarget;
            if (std::abs(enable - enableTarget) < 1e-7)
                enable = enableTarget;
            c.enable[k] = enable;
            if (enable == 0.0 && enableTarget == 0.0)
            {
                frames = k + 1; // idle from the next frame on
                break;
            }
        }
    }

    SplitState st{{low[0], low[1]}, highPower, fullPower};
    const PowerCoefficients pc{powerCoefficient, 1.0 - powerCoefficient};
    for (int k = 0; k < frames;)
    {
        if (counter == 0)
            glideCrossover();
        const int end = std::min(frames, k + 16 - static_cast<int>(counter));
        if (stereo)
            splitStereo(left, right, k, end, split, pc, st, c);
        else
            splitMono(left, k, end, split, pc, st, c);
        counter = (counter + (end - k)) & 15;
        k = end;
    }
    low[0] = st.low[0];
    low[1] = st.low[1];
    highPower = st.highPower;
    fullPower = st.fullPower;

    for (std::uint64_t rest = dominancesAndWanted(c, frames, quietPower, loudPower, range); rest != 0;
         rest &= rest - 1)
    {
        const int k = __builtin_ctzll(rest);
        c.wanted[k] = wantedReduction(c.dominance[k], c.highPower[k]);
    }

    // Attack or release: the coefficient and its complement picked by index. flushTiny written
    // out, so that a reduction reaching zero (only flushTiny gives a zero: 0 < 1e-30) is noted
    // where it happens: that frame's band is not cut.
    const double pole[2] = {releaseCoefficient, attackCoefficient};
    const double rest[2] = {1.0 - releaseCoefficient, 1.0 - attackCoefficient};
    // The fade is monotonic: its first and last frames tell whether it is nonzero on all.
    bool cutsEveryFrame = c.enableAt(0) != 0.0 && c.enableAt(frames - 1) != 0.0;
    double r = reduction;
    for (int k = 0; k < frames; ++k)
    {
        const double wanted = c.wanted[k];
        const int attack = wanted > r;
        r = pole[attack] * r + rest[attack] * wanted;
        if (std::abs(r) < 1e-30)
        {
            r = 0.0;
            cutsEveryFrame = false;
        }
        c.reduction[k] = r;
    }
    reduction = r;

    if (cutsEveryFrame)
        cutEveryFrame(c, frames, left, stereo ? right : nullptr);
    else
        cutSomeFrames(c, frames, left, stereo ? right : nullptr);
    return frames;
}

void DeEsser::tickActive(float& left, float& right, int numChannels)
{
    if (counter == 0)
        glideCrossover();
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

    const double wanted = wantedReduction(dominanceOf(highPower, fullPower), highPower);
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
