#include "eq/ParametricEQ.h"

#include "dsp/SafeValues.h"
#include "dsp/TimeConstant.h"
#include "eq/EqCentres.h"
#include "eq/PassThrough.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace kelvarin
{
namespace
{
// Clamps to [lo, hi]; a NaN takes the fallback so a damaged value cannot poison the filters.
float clampOr(float value, double lo, double hi, double fallback)
{
    if (std::isnan(value))
        return static_cast<float>(fallback);
    return static_cast<float>(std::clamp(static_cast<double>(value), lo, hi));
}

bool samePoint(const EqPoint& a, const EqPoint& b)
{
    return a.frequency == b.frequency && a.gain == b.gain && a.q == b.q;
}

float glide(float currentValue, float targetValue, double coefficient)
{
    return static_cast<float>(currentValue * coefficient + targetValue * (1.0 - coefficient));
}

// Four samples made usable as usableSample makes each: beyond maxSampleMagnitude or not a number
// gives +0, every other sample passes bit for bit.
__m128 usableSamples(__m128 x)
{
    const __m128 magnitude = _mm_and_ps(x, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
    return _mm_and_ps(x, _mm_cmple_ps(magnitude, _mm_set1_ps(maxSampleMagnitude)));
}

// The samples as a resting tick leaves them, in place: usableSample(x) + 0.0f (the plain form, which
// takes the last few), four at a time in SSE2.
void passResting(float* x, int count)
{
    int k = 0;
    for (; k + 4 <= count; k += 4)
        _mm_storeu_ps(x + k, _mm_add_ps(usableSamples(_mm_loadu_ps(x + k)), _mm_setzero_ps()));
    for (; k < count; ++k)
        x[k] = usableSample(x[k]) + 0.0f;
}

void resetState(double (&z1)[ParametricEQ::numChannels], double (&z2)[ParametricEQ::numChannels])
{
    for (int ch = 0; ch < ParametricEQ::numChannels; ++ch)
        z1[ch] = z2[ch] = 0.0;
}
} // namespace

Biquad ParametricEQ::section(int channel, int band) const
{
    const BandSections& s = bands[band];
    Biquad b;
    b.b0 = s.b0[channel];
    b.b1 = s.b1[channel];
    b.b2 = s.b2[channel];
    b.a1 = s.a1[channel];
    b.a2 = s.a2[channel];
    b.z1 = s.z1[channel];
    b.z2 = s.z2[channel];
    return b;
}

// One channel of a frame through the active bands' sections, each a Biquad.
float ParametricEQ::tickOneChannel(int ch, unsigned busy, float x)
{
    for (int band = 0; band < numEqPoints; ++band)
        if (busy & (1u << band))
        {
            Biquad b = section(ch, band);
            x = b.tick(x);
            bands[band].z1[ch] = b.z1;
            bands[band].z2[ch] = b.z2;
        }
    return x;
}

// Both channels of a frame through the active bands' sections, a channel per SSE2 lane (part of
// the x86-64 baseline). The plain form is tickOneChannel (Biquad::tick): every lane performs its operations
// in the same order with the same IEEE double rounding, and the float conversions between sections are the
// same, so each channel gets the bits the plain form gives it.
void ParametricEQ::tickBothChannels(unsigned busy, float& left, float& right)
{
    __m128 x = _mm_unpacklo_ps(_mm_set_ss(left), _mm_set_ss(right));
    for (int band = 0; band < numEqPoints; ++band)
        if (busy & (1u << band))
        {
            BandSections& s = bands[band];
            const __m128d in = _mm_cvtps_pd(x);
            const __m128d y = _mm_add_pd(_mm_mul_pd(_mm_load_pd(s.b0), in), _mm_load_pd(s.z1));
            _mm_store_pd(s.z1, _mm_add_pd(_mm_sub_pd(_mm_mul_pd(_mm_load_pd(s.b1), in),
                                                     _mm_mul_pd(_mm_load_pd(s.a1), y)),
                                          _mm_load_pd(s.z2)));
            _mm_store_pd(s.z2,
                         _mm_sub_pd(_mm_mul_pd(_mm_load_pd(s.b2), in), _mm_mul_pd(_mm_load_pd(s.a2), y)));
            x = _mm_cvtpd_ps(y);
        }
    left = _mm_cvtss_f32(x);
    right = _mm_cvtss_f32(_mm_shuffle_ps(x, x, 1));
}

void ParametricEQ::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;
    glidePole = decayCoefficient(0.02, sampleRate, static_cast<double>(glideInterval));
    mixCoefficient = glideCoefficient(0.01, sampleRate);
    sampleCounter = 0;
    mix = 1.0f;
    mixStalled = false;
    for (int band = 0; band < numEqPoints; ++band)
    {
        current[band] = {static_cast<float>(eqCentres[band]), 0.0f, 0.7071f};
        target[band] = current[band];
    }
    for (auto& s : bands)
        resetState(s.z1, s.z2);
    for (int band = 0; band < numEqPoints; ++band)
        design(band);
    updateIdle();
    updateCurveSettled();
}

void ParametricEQ::setPoints(const EqCurve& curve)
{
    const double maxFrequency = std::min(0.45 * sampleRate, 20000.0);
    const EqCurve previous = target;
    for (int band = 0; band < numEqPoints; ++band)
    {
        const EqPoint& p = curve[band];
        EqPoint& t = target[band];
        t.frequency = clampOr(p.frequency, 20.0, maxFrequency, eqCentres[band]);
        t.gain = std::abs(p.gain) < 1e-05f ? 0.0f : clampOr(p.gain, -12.0, 12.0, 0.0);
        t.q = clampOr(p.q, 0.3, 4.0, 0.7071);
    }
    // The same target again (the host's curve every block) leaves a stalled glide stalled.
    if (std::memcmp(&previous, &target, sizeof(EqCurve)) != 0)
        updateCurveSettled();
}

void ParametricEQ::snapToTargets()
{
    current = target;
    for (auto& s : bands)
        resetState(s.z1, s.z2);
    for (int band = 0; band < numEqPoints; ++band)
        design(band);
    updateIdle();
    updateCurveSettled();
}

void ParametricEQ::updateIdle()
{
    activeBands = 0;
    ringingBands = 0;
    for (int band = 0; band < numEqPoints; ++band)
    {
        const BandSections& s = bands[band];
        // As isIdentity and isAtRest (PassThrough.h) say of each channel's section.
        const bool identity = s.b0[0] == 1.0 && s.b1[0] == s.a1[0] && s.b2[0] == s.a2[0];
        const bool atRest = s.z1[0] == 0.0 && s.z2[0] == 0.0 && s.z1[1] == 0.0 && s.z2[1] == 0.0;
        if (!(identity && atRest))
        {
            activeBands |= 1u << band;
            if (identity)
                ringingBands = static_cast<std::uint8_t>(ringingBands | (1u << band));
        }
    }
}

void ParametricEQ::design(int band)
{
    Biquad designedSection;
    configureEq(designedSection, sampleRate, current[band], band);
    BandSections& s = bands[band];
    for (int ch = 0; ch < numChannels; ++ch)
    {
        s.b0[ch] = designedSection.b0;
        s.b1[ch] = designedSection.b1;
        s.b2[ch] = designedSection.b2;
        s.a1[ch] = designedSection.a1;
        s.a2[ch] = designedSection.a2;
    }
    designed[band] = current[band];
}

void ParametricEQ::updateCurveSettled()
{
    static_assert(std::is_trivially_copyable_v<EqCurve> &&
                  sizeof(EqCurve) == numEqPoints * 3 * sizeof(float));
    curveSettled = std::memcmp(&current, &target, sizeof(EqCurve)) == 0;
}

void ParametricEQ::stepCurve()
{
    const bool glideNow = sampleCounter == 0;
    sampleCounter = (sampleCounter + 1) % glideInterval;
    if (glideNow)
        glideCurve();
}

void ParametricEQ::glideCurve()
{
    const EqCurve before = current;
    bool redesigned = false;
    for (int band = 0; band < numEqPoints; ++band)
    {
        EqPoint& c = current[band];
        const EqPoint& t = target[band];
        c.frequency = glide(c.frequency, t.frequency, glidePole);
        c.gain = glide(c.gain, t.gain, glidePole);
        c.q = glide(c.q, t.q, glidePole);
        if (!samePoint(c, designed[band]))
        {
            design(band);
            redesigned = true;
        }
    }
    // Idle sections stay at rest; busy ones are checked in case they have rung out.
    if (redesigned || activeBands != 0)
        updateIdle();
    // A step that left every bit of the curve as it was leaves it there for as long as the
    // target stays: the float glide stalls a few float steps short of most targets.
    updateCurveSettled();
    curveSettled = curveSettled || std::memcmp(&current, &before, sizeof(EqCurve)) == 0;
}

void ParametricEQ::stepMix(bool active)
{
    const double mixTarget = active ? 1.0 : 0.0;
    const float previousMix = mix;
    mix = static_cast<float>(mix + (mixTarget - mix) * mixCoefficient);
    // Fading out, the mix lands on 0 once it is below 1e-7 instead of creeping through
    // denormals. Fading in, the float steps stall short of 1 (about 240 float steps, 1.4e-5,
    // at 48 kHz: the step becomes smaller than half a float step), so an EQ switched on
    // mid-stream stays at a mix a hair below 1; only prepare starts it at exactly 1.
    if (std::abs(mix - mixTarget) < 1e-7)
        mix = static_cast<float>(mixTarget);
    // A step that leaves the mix as it was leaves it there for as long as the target stays.
    mixStalled = std::memcmp(&mix, &previousMix, sizeof mix) == 0;
    mixStalledActive = active;
}

void ParametricEQ::tickMoving(float& left, float& right, int channels, bool active)
{
    stepCurve();
    stepMix(active);

    // A damaged sample is silence to the sections (and the idle cascade passes it on as such).
    float inputs[numChannels] = {left, right};
    makeUsable(inputs[0], inputs[1]);
    // Locals: the samples are written through references the compiler must assume could alias
    // the members.
    const float m = mix;
    const unsigned busy = activeBands;
    float wetLeft = inputs[0], wetRight = inputs[1];
    if (busy != 0)
    {
        if (channels > 1)
            tickBothChannels(busy, wetLeft, wetRight);
        else if (channels > 0)
            wetLeft = tickOneChannel(0, busy, wetLeft);
    }
    if (channels > 0)
        left = inputs[0] + (wetLeft - inputs[0]) * m;
    if (channels > 1)
        right = inputs[1] + (wetRight - inputs[1]) * m;
}

namespace
{
// `count` frames through the sections of N consecutive active bands, taken band by band instead of
// band after band within each frame, which the cascade allows: a band's section at a frame needs
// only that frame's output of the band before it and its own earlier frames. The bands are skewed
// by a frame each: in step k, stage(k, j) works frame k - j of band j, so the N recursions are
// independent within a step and overlap in the pipeline instead of one band's chain of latencies
// following the other's. Later bands go first within a step, so each takes its input (the band
// ahead's output of the step before) before the band ahead replaces it.
template <int N, typename Stage> void runSkewed(int count, const Stage& stage)
{
    const auto partialStep = [&](int k)
    {
        for (int j = N - 1; j >= 0; --j)
            if (k - j >= 0 && k - j < count)
                stage(k, j);
    };
    const int steps = count + N - 1;
    int k = 0;
    for (; k < std::min(N - 1, steps); ++k)
        partialStep(k);
    for (; k < count; ++k)
        for (int j = N - 1; j >= 0; --j)
            stage(k, j);
    for (; k < steps; ++k)
        partialStep(k);
}
} // namespace

// Both channels of `count` interleaved frames through N bands (runSkewed), the state in registers
// for the whole run. Per frame and band these are the operations of tickBothChannels in the same
// order (its plain form is Biquad::tick per channel, runBandsOneChannel).
template <int N> void ParametricEQ::runBandsBothChannels(BandSections* const* group, float* frames, int count)
{
    // Locals: the frames are written through a type that may alias anything, the group included.
    BandSections* sections[N];
    __m128d z1[N], z2[N];
    __m128 carry[N]; // band j's output of its last frame, as a float pair: band j + 1's next input
    for (int j = 0; j < N; ++j)
    {
        sections[j] = group[j];
        z1[j] = _mm_load_pd(group[j]->z1);
        z2[j] = _mm_load_pd(group[j]->z2);
        carry[j] = _mm_setzero_ps();
    }
    runSkewed<N>(count,
                 [&](int k, int j)
                 {
                     const BandSections& s = *sections[j];
                     auto* frame = reinterpret_cast<__m128i*>(frames + 2 * (k - j));
                     const __m128 x = j == 0 ? _mm_castsi128_ps(_mm_loadl_epi64(frame)) : carry[j - 1];
                     const __m128d in = _mm_cvtps_pd(x);
                     const __m128d y = _mm_add_pd(_mm_mul_pd(_mm_load_pd(s.b0), in), z1[j]);
                     z1[j] = _mm_add_pd(
                         _mm_sub_pd(_mm_mul_pd(_mm_load_pd(s.b1), in), _mm_mul_pd(_mm_load_pd(s.a1), y)),
                         z2[j]);
                     z2[j] = _mm_sub_pd(_mm_mul_pd(_mm_load_pd(s.b2), in), _mm_mul_pd(_mm_load_pd(s.a2), y));
                     const __m128 out = _mm_cvtpd_ps(y);
                     if (j == N - 1)
                         _mm_storel_epi64(frame, _mm_castps_si128(out));
                     else
                         carry[j] = out;
                 });
    for (int j = 0; j < N; ++j)
    {
        _mm_store_pd(group[j]->z1, z1[j]);
        _mm_store_pd(group[j]->z2, z2[j]);
    }
}

// The left channel's `count` samples through N bands (runSkewed), each band's section a Biquad.
template <int N> void ParametricEQ::runBandsOneChannel(BandSections* const* group, float* samples, int count)
{
    Biquad sections[N];
    float carry[N]; // band j's output of its last frame: band j + 1's next input
    for (int j = 0; j < N; ++j)
    {
        const BandSections& s = *group[j];
        sections[j] = {s.b0[0], s.b1[0], s.b2[0], s.a1[0], s.a2[0], s.z1[0], s.z2[0]};
        carry[j] = 0.0f;
    }
    runSkewed<N>(count,
                 [&](int k, int j)
                 {
                     const float y = sections[j].tick(j == 0 ? samples[k] : carry[j - 1]);
                     if (j == N - 1)
                         samples[k - j] = y;
                     else
                         carry[j] = y;
                 });
    for (int j = 0; j < N; ++j)
    {
        group[j]->z1[0] = sections[j].z1;
        group[j]->z2[0] = sections[j].z2;
    }
}

template <int N>
void ParametricEQ::runBands(BandSections* const* group, float* frames, int count, int channels)
{
    if (channels > 1)
        runBandsBothChannels<N>(group, frames, count);
    else
        runBandsOneChannel<N>(group, frames, count);
}

// The active bands in order, worked in groups of up to three skewed bands: three recursions fill
// the pipeline; more would not fit the registers. `frames`: interleaved pairs for two channels.
void ParametricEQ::runCascade(unsigned busy, float* frames, int count, int channels)
{
    BandSections* active[numEqPoints];
    int numActive = 0;
    for (int band = 0; band < numEqPoints; ++band)
        if (busy & (1u << band))
            active[numActive++] = &bands[band];
    for (int first = 0; first < numActive;)
    {
        const int left = numActive - first;
        const int size = left == 4 ? 2 : std::min(left, 3);
        if (size == 3)
            runBands<3>(active + first, frames, count, channels);
        else if (size == 2)
            runBands<2>(active + first, frames, count, channels);
        else
            runBands<1>(active + first, frames, count, channels);
        first += size;
    }
}

// Frames whose curve steps and mix steps have been taken, with nothing in the sections changing
// between them, in passes: the input made usable, the cascade band by band, then the mix toward
// the output with each frame's mix. The passes are in SSE2, four frames at a time; the plain form,
// which takes the last few frames, is what tickMoving does per frame.
void ParametricEQ::processChunk(float* left, float* right, int count, int channels, const float* mixes)
{
    alignas(16) float wet[numChannels * chunkFrames];
    const unsigned busy = activeBands;
    const int vectorFrames = count & ~3;
    if (channels > 1)
    {
        for (int k = 0; k < vectorFrames; k += 4)
        {
            const __m128 l = usableSamples(_mm_loadu_ps(left + k)),
                         r = usableSamples(_mm_loadu_ps(right + k));
            _mm_store_ps(wet + 2 * k, _mm_unpacklo_ps(l, r));
            _mm_store_ps(wet + 2 * k + 4, _mm_unpackhi_ps(l, r));
        }
        for (int k = vectorFrames; k < count; ++k)
        {
            wet[2 * k] = usableSample(left[k]);
            wet[2 * k + 1] = usableSample(right[k]);
        }
        runCascade(busy, wet, count, channels);
        for (int k = 0; k < vectorFrames; k += 4)
        {
            const __m128 w0 = _mm_load_ps(wet + 2 * k), w1 = _mm_load_ps(wet + 2 * k + 4);
            const __m128 wetLeft = _mm_shuffle_ps(w0, w1, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 wetRight = _mm_shuffle_ps(w0, w1, _MM_SHUFFLE(3, 1, 3, 1));
            const __m128 m = _mm_loadu_ps(mixes + k);
            const __m128 l = usableSamples(_mm_loadu_ps(left + k)),
                         r = usableSamples(_mm_loadu_ps(right + k));
            _mm_storeu_ps(left + k, _mm_add_ps(l, _mm_mul_ps(_mm_sub_ps(wetLeft, l), m)));
            _mm_storeu_ps(right + k, _mm_add_ps(r, _mm_mul_ps(_mm_sub_ps(wetRight, r), m)));
        }
        for (int k = vectorFrames; k < count; ++k)
        {
            const float dryLeft = usableSample(left[k]), dryRight = usableSample(right[k]);
            left[k] = dryLeft + (wet[2 * k] - dryLeft) * mixes[k];
            right[k] = dryRight + (wet[2 * k + 1] - dryRight) * mixes[k];
        }
        return;
    }
    for (int k = 0; k < vectorFrames; k += 4)
        _mm_store_ps(wet + k, usableSamples(_mm_loadu_ps(left + k)));
    for (int k = vectorFrames; k < count; ++k)
        wet[k] = usableSample(left[k]);
    runCascade(busy, wet, count, channels);
    for (int k = 0; k < vectorFrames; k += 4)
    {
        const __m128 dry = usableSamples(_mm_loadu_ps(left + k));
        const __m128 m = _mm_loadu_ps(mixes + k);
        _mm_storeu_ps(left + k, _mm_add_ps(dry, _mm_mul_ps(_mm_sub_ps(_mm_load_ps(wet + k), dry), m)));
    }
    for (int k = vectorFrames; k < count; ++k)
    {
        const float dry = usableSample(left[k]);
        left[k] = dry + (wet[k] - dry) * mixes[k];
    }
}

// A frame's two samples made usable one by one are what makeUsable makes of them: its branch only
// skips the selects when both already pass.
void ParametricEQ::process(float* left, float* right, int numFrames, int channels, bool active)
{
    alignas(16) float mixes[chunkFrames];
    int done = 0;
    while (done < numFrames)
    {
        const int remaining = numFrames - done;
        if (restsFor(active))
        {
            // Nothing moves but the counter for the rest of the run (see tick).
            sampleCounter = (sampleCounter + remaining % glideInterval) % glideInterval;
            if (channels > 0)
                passResting(left + done, remaining);
            if (channels > 1)
                passResting(right + done, remaining);
            return;
        }
        // This frame takes its curve step (a glide on the sixteenth); the frames up to the next
        // glide step leave the curve and the sections alone, and so do the glide steps of a
        // settled curve without a band that could ring out into rest. The mix steps are taken
        // frame by frame while the mix moves; once it stalls, one step stands for all.
        const int counter = sampleCounter;
        stepCurve();
        int frames = glideInterval - counter;
        if (curveSettled && ringingBands == 0)
            frames = remaining;
        frames = std::min(frames, remaining);
        if (mixStalled && mixStalledActive == active)
        {
            stepMix(active);
            std::fill(mixes, mixes + std::min(frames, chunkFrames), mix);
        }
        else
        {
            frames = std::min(frames, chunkFrames);
            for (int k = 0; k < frames; ++k)
            {
                stepMix(active);
                mixes[k] = mix;
            }
        }
        sampleCounter = (counter + frames % glideInterval) % glideInterval;
        if (channels > 0)
            for (int start = 0; start < frames; start += chunkFrames)
                processChunk(left + done + start, channels > 1 ? right + done + start : nullptr,
                             std::min(chunkFrames, frames - start), channels, mixes);
        done += frames;
    }
}

void ParametricEQ::clearState()
{
    for (auto& s : bands)
        resetState(s.z1, s.z2);
    updateIdle();
}
} // namespace kelvarin
