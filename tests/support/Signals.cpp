/*
 * Builds deterministic test signals as float vectors: sines, seeded noises, a kick pattern, a bass
 * tone, formant-shaped vowels and a chord pad. It also measures them by RMS, peak, dB and
 * single-frequency amplitude. Noise and pad phases come from small integer generators seeded by
 * the caller, so equal seeds give identical buffers. For the range measurements, to < 0 means the
 * end of the vector.
 */
#include "support/Signals.h"

#include "support/PinkFilter.h"

#include <algorithm>
#include <cmath>

namespace kelvarin::test
{
std::vector<float> sine(double frequency, double sampleRate, int numSamples, double amplitude, double phase)
{
    std::vector<float> out(static_cast<size_t>(numSamples));
    for (int i = 0; i < numSamples; ++i)
        out[static_cast<size_t>(i)] =
            static_cast<float>(amplitude * std::sin(2.0 * pi * frequency * i / sampleRate + phase));
    return out;
}

std::vector<float> whiteNoise(int numSamples, double amplitude, std::uint32_t seed)
{
    std::vector<float> out(static_cast<size_t>(numSamples));
    // xorshift32 never leaves a zero state, so seed 0 is mapped to 1.
    std::uint32_t state = seed ? seed : 1u;
    for (auto& s : out)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Dividing by 2^32 - 1 maps the state to [0, 1], then to [-amplitude, amplitude].
        s = static_cast<float>(amplitude * (static_cast<double>(state) / 4294967295.0 * 2.0 - 1.0));
    }
    return out;
}

std::vector<float> pinkNoise(int numSamples, double amplitude, std::uint32_t seed)
{
    const auto white = whiteNoise(numSamples, 1.0, seed);
    std::vector<float> out(static_cast<size_t>(numSamples));
    PinkFilter pink;
    for (int i = 0; i < numSamples; ++i)
        out[static_cast<size_t>(i)] =
            static_cast<float>(pink.tick(white[static_cast<size_t>(i)]) * 0.11 * amplitude / 0.3);
    return out;
}

std::vector<float> kickPattern(double sampleRate, int numSamples, double hitsPerSecond, double amplitude)
{
    std::vector<float> out(static_cast<size_t>(numSamples), 0.0f);
    // Samples per hit, at least 1. For example, 2 hits per second at 48 kHz give 24000.
    const int period = std::max(1, static_cast<int>(sampleRate / hitsPerSecond));
    double phase = 0.0;
    for (int i = 0; i < numSamples; ++i)
    {
        const double t = static_cast<double>(i % period) / sampleRate;
        // The phase restarts at each hit and is accumulated rather than computed from t. This
        // keeps the sweep continuous as it falls from 150 Hz (50 + 100) toward 50 Hz with a 30 ms
        // time constant.
        if (i % period == 0)
            phase = 0.0;
        const double frequency = 50.0 + 100.0 * std::exp(-t / 0.03);
        phase += 2.0 * pi * frequency / sampleRate;
        out[static_cast<size_t>(i)] = static_cast<float>(amplitude * std::exp(-t / 0.12) * std::sin(phase));
    }
    return out;
}

std::vector<float> bassTone(double frequency, double sampleRate, int numSamples, double amplitude)
{
    std::vector<float> out(static_cast<size_t>(numSamples));
    for (int i = 0; i < numSamples; ++i)
    {
        const double w = 2.0 * pi * frequency * i / sampleRate;
        out[static_cast<size_t>(i)] =
            static_cast<float>(amplitude * (std::sin(w) + 0.3 * std::sin(2 * w) + 0.15 * std::sin(3 * w)) / 1.45);
    }
    return out;
}

std::vector<float> sungVowel(double f0, const std::vector<Formant>& formants, double sampleRate,
                             int numSamples, double start, double length, double amplitude)
{
    // Each formant a two-pole resonance normalised to peak at its level; the harmonics take
    // the sum (a parallel formant synthesiser).
    std::vector<double> gains;
    double strongest = 0.0;
    // Harmonics stop below both 0.45 fs and 10 kHz, and each gets the sum of all formants'
    // responses.
    for (int k = 1; k * f0 < 0.45 * sampleRate && k * f0 < 10000.0; ++k)
    {
        const double f = k * f0;
        double g = 0.0;
        for (const auto& formant : formants)
        {
            const double x = f / formant.frequency;
            const double damping = f * formant.bandwidth / (formant.frequency * formant.frequency);
            const double peak = formant.bandwidth / formant.frequency;
            // At the centre, x = 1 and damping equals peak, so the term equals the formant's
            // linear level: 0 dB gives 1, and -14 dB gives about 0.2.
            g += std::pow(10.0, formant.levelDb / 20.0) * peak /
                 std::sqrt((1.0 - x * x) * (1.0 - x * x) + damping * damping);
        }
        gains.push_back(g);
        strongest = std::max(strongest, g);
    }
    std::vector<float> out(static_cast<size_t>(numSamples), 0.0f);
    // Renders only from start to the end of the 80 ms release, clamped to the buffer. Samples
    // elsewhere stay 0.
    const int from = std::max(0, static_cast<int>(start * sampleRate));
    const int to = std::min(numSamples, static_cast<int>((start + length + 0.08) * sampleRate));
    for (int i = from; i < to; ++i)
    {
        const double t = i / sampleRate - start;
        const double envelope =
            std::min(1.0, t / 0.04) * (t > length ? std::max(0.0, 1.0 - (t - length) / 0.08) : 1.0);
        double sum = 0.0;
        for (size_t k = 0; k < gains.size(); ++k)
            sum +=
                gains[k] / strongest * std::sin(2.0 * pi * f0 * static_cast<double>(k + 1) * t + 0.7 * k * k);
        out[static_cast<size_t>(i)] = static_cast<float>(amplitude * 0.5 * envelope * sum);
    }
    return out;
}

std::vector<float> padChord(double sampleRate, int numSamples, double amplitude, std::uint32_t seed)
{
    const double notes[4] = {110.0, 164.81, 220.0, 277.18};
    std::vector<float> out(static_cast<size_t>(numSamples), 0.0f);
    std::uint32_t state = seed ? seed : 1u;
    for (double note : notes)
        for (int k = 1; k * note < std::min(0.45 * sampleRate, 12000.0); ++k)
        {
            // One linear congruential step per partial. The top 24 bits over 2^24 give a phase in
            // [0, 2 pi).
            state = state * 1664525u + 1013904223u;
            const double phase = 2.0 * pi * static_cast<double>(state >> 8) / 16777216.0;
            const double f = k * note;
            // Uses 1/k weights with a one-pole-like roll-off at 2.5 kHz. For example, k = 20 of
            // 110 Hz (2200 Hz) gets amplitude / 20 / 1.33.
            const double g = amplitude / k / std::sqrt(1.0 + (f / 2500.0) * (f / 2500.0));
            const double w = 2.0 * pi * f / sampleRate;
            for (int i = 0; i < numSamples; ++i)
                out[static_cast<size_t>(i)] += static_cast<float>(g * std::sin(w * i + phase));
        }
    return out;
}

double rms(const float* data, int numSamples)
{
    double sum = 0.0;
    for (int i = 0; i < numSamples; ++i)
        sum += static_cast<double>(data[i]) * data[i];
    // An empty or negative count returns 0 instead of dividing by zero.
    return numSamples > 0 ? std::sqrt(sum / numSamples) : 0.0;
}

double rms(const std::vector<float>& data, int from, int to)
{
    if (to < 0)
        to = static_cast<int>(data.size());
    return rms(data.data() + from, to - from);
}

double peak(const std::vector<float>& data, int from, int to)
{
    if (to < 0)
        to = static_cast<int>(data.size());
    double p = 0.0;
    for (int i = from; i < to; ++i)
        p = std::max(p, static_cast<double>(std::abs(data[static_cast<size_t>(i)])));
    return p;
}

// Gains at or below 1e-12 read as -240 dB, so silence still gives a finite value.
double toDb(double gain) { return 20.0 * std::log10(std::max(gain, 1e-12)); }

double toneAmplitude(const std::vector<float>& data, double frequency, double sampleRate, int from, int to)
{
    if (to < 0)
        to = static_cast<int>(data.size());
    // Trim to whole periods so the single-bin estimate has no leakage from the tone itself.
    const double period = sampleRate / frequency;
    const int periods = static_cast<int>((to - from) / period);
    // Keeps whole periods only. For example, 1000 Hz at 48 kHz over 1000 samples has period 48,
    // giving 20 periods and length 960. Below one period, length falls back to 1.
    const int length = std::max(1, static_cast<int>(std::floor(periods * period)));
    double re = 0.0, im = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double w = 2.0 * pi * frequency * i / sampleRate;
        re += data[static_cast<size_t>(from + i)] * std::cos(w);
        im += data[static_cast<size_t>(from + i)] * std::sin(w);
    }
    // A sine of amplitude A sums to a magnitude of A x length / 2, so multiplying by 2/length
    // recovers A.
    return 2.0 * std::sqrt(re * re + im * im) / length;
}

bool allFinite(const std::vector<float>& data)
{
    // Returns true for an empty vector.
    return std::all_of(data.begin(), data.end(), [](float s) { return std::isfinite(s); });
}
} // namespace kelvarin::test
