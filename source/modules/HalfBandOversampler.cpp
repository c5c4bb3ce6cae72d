#include "modules/HalfBandOversampler.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvarin
{
namespace
{
// The plain form of both filters: output i of `count`, with h pointing at the oldest sample the
// first output reaches (h[span + i] is the newest sample of output i), is
//   0 + (h[i] + h[span + i]) taps[0] + (h[i + 1] + h[span + i - 1]) taps[1] + ... + taps[n] term,
// plus `extra(i)` for the downsampler's centre tap. Summed in this order, from zero.
template <typename Extra>
void halfBandPlain(const float* h, int span, const float* taps, int n, float* out, int count, Extra&& extra)
{
    for (int i = 0; i < count; ++i)
    {
        float sum = 0.0f;
        for (int t = 0; t <= n; ++t)
            sum += (h[i + t] + h[span + i - t]) * taps[t];
        out[i] = extra(i, sum);
    }
}

// After a block of `count` samples, the last `length` samples of the history move to its front.
inline void keepLast(float* history, int count, int length)
{
    std::memmove(history, history + count, static_cast<size_t>(length) * sizeof(float));
}

#if defined(__SSE2__)
// Four consecutive outputs of halfBandPlain side by side, one per lane: every lane does the
// plain form's adds and multiplies in the plain form's order.
inline __m128 halfBandFour(const float* h, int span, const float* broadcastTaps, int n)
{
    __m128 sum = _mm_setzero_ps();
    const float* newest = h + span;
    for (int t = 0; t <= n; ++t)
    {
        const __m128 pair = _mm_add_ps(_mm_loadu_ps(h + t), _mm_loadu_ps(newest - t));
        sum = _mm_add_ps(sum, _mm_mul_ps(pair, _mm_loadu_ps(broadcastTaps + 4 * t)));
    }
    return sum;
}

// Eight outputs (two groups of four), sharing the coefficient loads.
inline void halfBandEight(const float* h, int span, const float* broadcastTaps, int n, __m128& first,
                          __m128& second)
{
    __m128 sumA = _mm_setzero_ps();
    __m128 sumB = _mm_setzero_ps();
    const float* newest = h + span;
    for (int t = 0; t <= n; ++t)
    {
        const __m128 tap = _mm_loadu_ps(broadcastTaps + 4 * t);
        const __m128 pairA = _mm_add_ps(_mm_loadu_ps(h + t), _mm_loadu_ps(newest - t));
        const __m128 pairB = _mm_add_ps(_mm_loadu_ps(h + 4 + t), _mm_loadu_ps(newest + 4 - t));
        sumA = _mm_add_ps(sumA, _mm_mul_ps(pairA, tap));
        sumB = _mm_add_ps(sumB, _mm_mul_ps(pairB, tap));
    }
    first = sumA;
    second = sumB;
}
#endif
} // namespace

void HalfBandOversampler::HalfBand::take(const std::vector<float>& c)
{
    // 4n + 3 taps; anything shorter than 3 is not a half-band design and passes nothing.
    n = c.size() >= 3 ? static_cast<int>((c.size() - 3) / 4) : 0;
    taps.assign(static_cast<size_t>(n + 1), 0.0f);
    for (int t = 0; t <= n && static_cast<size_t>(2 * t) < c.size(); ++t)
        taps[static_cast<size_t>(t)] = c[static_cast<size_t>(2 * t)];
    centre = c.size() > static_cast<size_t>(2 * n + 1) ? c[static_cast<size_t>(2 * n + 1)] : 0.0f;
    broadcast.resize(taps.size() * 4);
    for (size_t t = 0; t < taps.size(); ++t)
        std::fill_n(broadcast.begin() + static_cast<std::ptrdiff_t>(4 * t), 4, taps[t]);
}

void HalfBandOversampler::prepare(const std::vector<StageDesign>& designs, int channelCount, int maxBlock)
{
    numChannels = std::clamp(channelCount, 1, 2);
    maximumBlock = std::max(1, maxBlock);
    stages.assign(designs.size(), Stage{});
    latency = 0.0f;
    int order = 1;
    for (size_t s = 0; s < designs.size(); ++s)
    {
        Stage& stage = stages[s];
        stage.up.take(designs[s].up);
        stage.down.take(designs[s].down);
        const auto inputLength = static_cast<size_t>(maximumBlock) << s;
        for (ChannelState& state : stage.channels)
        {
            state.upHistory.assign(static_cast<size_t>(stage.up.span()) + inputLength, 0.0f);
            state.evenHistory.assign(static_cast<size_t>(stage.down.span()) + inputLength, 0.0f);
            state.oddHistory.assign(static_cast<size_t>(stage.down.n + 1) + inputLength, 0.0f);
            state.oversampled.assign(2 * inputLength, 0.0f);
        }
        // Each filter's order is 4n + 2, so its delay is 2n + 1 samples at this stage's rate.
        order *= 2;
        const float stageLatency = static_cast<float>(4 * stage.up.n + 2 + 4 * stage.down.n + 2) * 0.5f;
        latency += stageLatency / static_cast<float>(order);
    }
}

void HalfBandOversampler::reset()
{
    for (Stage& stage : stages)
        for (ChannelState& state : stage.channels)
        {
            std::fill(state.upHistory.begin(), state.upHistory.end(), 0.0f);
            std::fill(state.evenHistory.begin(), state.evenHistory.end(), 0.0f);
            std::fill(state.oddHistory.begin(), state.oddHistory.end(), 0.0f);
            std::fill(state.oversampled.begin(), state.oversampled.end(), 0.0f);
        }
}

float* HalfBandOversampler::upsample(int channel, const float* input, int numSamples)
{
    const int count = std::clamp(numSamples, 0, maximumBlock);
    const auto c = static_cast<size_t>(std::clamp(channel, 0, numChannels - 1));
    const float* source = input;
    for (size_t s = 0; s < stages.size(); ++s)
    {
        ChannelState& state = stages[s].channels[c];
        upsampleStage(stages[s], state, source, count << s);
        source = state.oversampled.data();
    }
    return stages.empty() ? nullptr : stages.back().channels[c].oversampled.data();
}

void HalfBandOversampler::downsample(int channel, float* output, int numSamples)
{
    const int count = std::clamp(numSamples, 0, maximumBlock);
    const auto c = static_cast<size_t>(std::clamp(channel, 0, numChannels - 1));
    for (size_t s = stages.size(); s-- > 0;)
    {
        float* target = s == 0 ? output : stages[s - 1].channels[c].oversampled.data();
        downsampleStage(stages[s], stages[s].channels[c], target, count << s);
    }
}

void HalfBandOversampler::upsampleStage(Stage& stage, ChannelState& state, const float* input, int count)
{
    const HalfBand& f = stage.up;
    const int span = f.span();
    float* h = state.upHistory.data();
    for (int i = 0; i < count; ++i)
        h[span + i] = 2.0f * input[i];

    float* out = state.oversampled.data();
    const float* middle = h + span - f.n; // u[i - n]
    int i = 0;
#if defined(__SSE2__)
    const __m128 centre = _mm_set1_ps(f.centre);
    const float* taps = f.broadcast.data();
    for (; i + 8 <= count; i += 8)
    {
        __m128 first, second;
        halfBandEight(h + i, span, taps, f.n, first, second);
        const __m128 oddFirst = _mm_mul_ps(_mm_loadu_ps(middle + i), centre);
        const __m128 oddSecond = _mm_mul_ps(_mm_loadu_ps(middle + i + 4), centre);
        _mm_storeu_ps(out + 2 * i, _mm_unpacklo_ps(first, oddFirst));
        _mm_storeu_ps(out + 2 * i + 4, _mm_unpackhi_ps(first, oddFirst));
        _mm_storeu_ps(out + 2 * i + 8, _mm_unpacklo_ps(second, oddSecond));
        _mm_storeu_ps(out + 2 * i + 12, _mm_unpackhi_ps(second, oddSecond));
    }
    for (; i + 4 <= count; i += 4)
    {
        const __m128 even = halfBandFour(h + i, span, taps, f.n);
        const __m128 odd = _mm_mul_ps(_mm_loadu_ps(middle + i), centre);
        _mm_storeu_ps(out + 2 * i, _mm_unpacklo_ps(even, odd));
        _mm_storeu_ps(out + 2 * i + 4, _mm_unpackhi_ps(even, odd));
    }
#endif
    // The rest (everything without SSE2) in the plain form, one output pair at a time.
    for (; i < count; ++i)
    {
        halfBandPlain(h + i, span, f.taps.data(), f.n, out + 2 * i, 1, [](int, float sum) { return sum; });
        out[2 * i + 1] = middle[i] * f.centre;
    }

    keepLast(h, count, span);
}

void HalfBandOversampler::downsampleStage(Stage& stage, ChannelState& state, float* output, int count)
{
    const HalfBand& f = stage.down;
    const int span = f.span();
    const int delay = f.n + 1; // the centre tap reads the odd sample n + 1 outputs back
    float* e = state.evenHistory.data();
    float* o = state.oddHistory.data();
    const float* in = state.oversampled.data();
    for (int i = 0; i < count; ++i)
    {
        e[span + i] = in[2 * i];
        o[delay + i] = in[2 * i + 1];
    }

    int i = 0;
#if defined(__SSE2__)
    const __m128 centre = _mm_set1_ps(f.centre);
    const float* taps = f.broadcast.data();
    for (; i + 8 <= count; i += 8)
    {
        __m128 first, second;
        halfBandEight(e + i, span, taps, f.n, first, second);
        _mm_storeu_ps(output + i, _mm_add_ps(first, _mm_mul_ps(_mm_loadu_ps(o + i), centre)));
        _mm_storeu_ps(output + i + 4, _mm_add_ps(second, _mm_mul_ps(_mm_loadu_ps(o + i + 4), centre)));
    }
    for (; i + 4 <= count; i += 4)
    {
        const __m128 sum = halfBandFour(e + i, span, taps, f.n);
        _mm_storeu_ps(output + i, _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(o + i), centre)));
    }
#endif
    halfBandPlain(e + i, span, f.taps.data(), f.n, output + i, count - i,
                  [&](int k, float sum) { return sum + o[i + k] * f.centre; });

    keepLast(e, count, span);
    keepLast(o, count, delay);
}
} // namespace kelvarin
