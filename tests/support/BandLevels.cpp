/*
 * Measures a slice's power in thirty third-octave bands: thirdOctavePowers windows it, runs the
 * in-place radix-2 fft and sums bin powers per band, and bandChangeDb compares two such vectors in
 * dB.
 */
#include "support/BandLevels.h"

#include <cmath>
#include <complex>

namespace kelvarin::test
{
namespace
{
// In-place iterative radix-2 FFT.
void fft(std::vector<std::complex<double>>& a)
{
    // The bit-reversal permutation comes first. n must be a power of two, which thirdOctavePowers
    // guarantees.
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const double angle = -2.0 * M_PI / static_cast<double>(len);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len)
        {
            std::complex<double> w(1.0);
            for (size_t k = 0; k < len / 2; ++k)
            {
                const auto u = a[i + k];
                const auto v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}
} // namespace

double thirdOctaveCentre(int band)
{
    return 1000.0 * std::pow(2.0, (band + firstThirdOctave) / 3.0);
}

std::vector<double> thirdOctavePowers(const std::vector<float>& data, int from, int length, double sampleRate)
{
    // Takes the largest power of two not above length. For example, 3000 samples give n = 2048,
    // and the rest of the slice is ignored.
    size_t n = 1;
    while (n * 2 <= static_cast<size_t>(length))
        n *= 2;
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < n; ++i)
    {
        const double window =
            0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n));
        a[i] = data[static_cast<size_t>(from) + i] * window;
    }
    fft(a);
    std::vector<double> powers(numThirdOctaves, 0.0);
    for (size_t k = 1; k < n / 2; ++k)
    {
        const double f = static_cast<double>(k) * sampleRate / static_cast<double>(n);
        // Rounding picks the nearest centre, so band edges fall at centre x 2^(+-1/6). For
        // example, 1000 Hz gives 0 + 16 = band 16. Bins outside 0..29 are dropped.
        const double band = std::round(3.0 * std::log2(f / 1000.0)) - firstThirdOctave;
        if (band >= 0 && band < numThirdOctaves)
            powers[static_cast<size_t>(band)] += std::norm(a[k]);
    }
    return powers;
}

std::vector<double> bandChangeDb(const std::vector<double>& before, const std::vector<double>& after)
{
    std::vector<double> change(before.size(), 0.0);
    for (size_t b = 0; b < before.size(); ++b)
        if (before[b] > 1e-20 || after[b] > 1e-20)
            change[b] = 10.0 * std::log10((after[b] + 1e-30) / (before[b] + 1e-30));
    return change;
}
} // namespace kelvarin::test
