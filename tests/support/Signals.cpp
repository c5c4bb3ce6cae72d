#include "support/Signals.h"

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
    std::uint32_t state = seed ? seed : 1u;
    for (auto& s : out)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        s = static_cast<float>(amplitude * (static_cast<double>(state) / 4294967295.0 * 2.0 - 1.0));
    }
    return out;
}

std::vector<float> kickPattern(double sampleRate, int numSamples, double hitsPerSecond, double amplitude)
{
    std::vector<float> out(static_cast<size_t>(numSamples), 0.0f);
    const int period = std::max(1, static_cast<int>(sampleRate / hitsPerSecond));
    double phase = 0.0;
    for (int i = 0; i < numSamples; ++i)
    {
        const double t = static_cast<double>(i % period) / sampleRate;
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

double rms(const float* data, int numSamples)
{
    double sum = 0.0;
    for (int i = 0; i < numSamples; ++i)
        sum += static_cast<double>(data[i]) * data[i];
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

double toDb(double gain) { return 20.0 * std::log10(std::max(gain, 1e-12)); }

double toneAmplitude(const std::vector<float>& data, double frequency, double sampleRate, int from, int to)
{
    if (to < 0)
        to = static_cast<int>(data.size());
    // Trim to whole periods so the single-bin estimate has no leakage from the tone itself.
    const double period = sampleRate / frequency;
    const int periods = static_cast<int>((to - from) / period);
    const int length = std::max(1, static_cast<int>(std::floor(periods * period)));
    double re = 0.0, im = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double w = 2.0 * pi * frequency * i / sampleRate;
        re += data[static_cast<size_t>(from + i)] * std::cos(w);
        im += data[static_cast<size_t>(from + i)] * std::sin(w);
    }
    return 2.0 * std::sqrt(re * re + im * im) / length;
}

bool allFinite(const std::vector<float>& data)
{
    return std::all_of(data.begin(), data.end(), [](float s) { return std::isfinite(s); });
}
} // namespace kelvarin::test
