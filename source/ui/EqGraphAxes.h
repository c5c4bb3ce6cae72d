#pragma once

#include <algorithm>
#include <array>
#include <cmath>

namespace kelvarin_ui
{
// The EQ graph's coordinates, in the EQ editor's pixels: frequency across on a log scale from
// 20 Hz to fMax = min(0.45 x sample rate, 20 kHz) over x 48..688, gain up (+12 dB at y 52, 0 dB
// at 122, -12 dB at 192), and spectrum levels from -96 dB (bottom) to 0 dB (top).
class EqGraphAxes
{
public:
    static constexpr float left = 48.0f, right = 688.0f, top = 52.0f, bottom = 192.0f;
    static constexpr float zeroY = 122.0f;
    static constexpr float gainRangeDb = 12.0f;
    static constexpr float spectrumFloorDb = -96.0f;
    static constexpr double lowestFrequency = 20.0;
    // Curves and spectra are drawn through this many frequencies, evenly spaced in x.
    static constexpr int numDisplayPoints = 180;

    explicit EqGraphAxes(double sampleRate)
        : rate(sampleRate > 0.0 && std::isfinite(sampleRate) ? sampleRate : 48000.0),
          fMax(std::min(0.45 * rate, 20000.0)), logSpan(std::log(fMax / lowestFrequency))
    {
    }

    double sampleRate() const { return rate; }
    double maxFrequency() const { return fMax; }

    float x(double frequency) const
    {
        if (!(frequency >= lowestFrequency))
            return left;
        return left + (right - left) *
                          static_cast<float>(std::log(std::min(frequency, fMax) / lowestFrequency) / logSpan);
    }

    double frequencyAt(float xPosition) const
    {
        const double t = std::clamp(static_cast<double>(xPosition - left) / (right - left), 0.0, 1.0);
        return lowestFrequency * std::exp(t * logSpan);
    }

    static float gainY(double gainDb) { return zeroY - static_cast<float>(gainDb) * (bottom - top) / 24.0f; }

    static float gainAt(float y)
    {
        return std::clamp((zeroY - y) * 24.0f / (bottom - top), -gainRangeDb, gainRangeDb);
    }

    static float levelY(double levelDb)
    {
        const double v = std::clamp(std::isfinite(levelDb) ? levelDb : spectrumFloorDb, -96.0, 0.0);
        return bottom - static_cast<float>(v + 96.0) * (bottom - top) / 96.0f;
    }

    // Display point i (0..179): its frequency and its x.
    double displayFrequency(int i) const
    {
        return lowestFrequency * std::pow(fMax / lowestFrequency, i / double(numDisplayPoints - 1));
    }
    static float displayX(int i) { return left + (right - left) * i / float(numDisplayPoints - 1); }

    // A spectrum (bins 0..2048 of a 4096-point transform, dB) read at `frequency`: linear
    // interpolation between the two bins around it.
    template <typename Bins> float spectrumLevel(const Bins& bins, double frequency) const
    {
        const double b = std::clamp(frequency * 4096.0 / rate, 0.0, 2047.0);
        const auto lower = static_cast<std::size_t>(b);
        const auto t = static_cast<float>(b - static_cast<double>(lower));
        return bins[lower] + (bins[lower + 1] - bins[lower]) * t;
    }

private:
    double rate;
    double fMax;
    double logSpan;
};
} // namespace kelvarin_ui
