#pragma once

#include <vector>

namespace kelvarin::test
{
// Third-octave bands at 1000 * 2^(k/3) Hz, k = -16 .. 13 (25 Hz .. 20 kHz).
constexpr int firstThirdOctave = -16;
constexpr int numThirdOctaves = 30;
double thirdOctaveCentre(int band); // band 0 .. numThirdOctaves - 1

// Power per third-octave band of `data[from .. from + length)`, from a Hann-windowed FFT
// (length rounded down to a power of two): the sum of the bins whose frequency falls into
// the band's edges (centre x 2^(+-1/6)).
std::vector<double> thirdOctavePowers(const std::vector<float>& data, int from, int length,
                                      double sampleRate);

// The change of each band from `before` to `after`, dB (0 for bands silent in both).
std::vector<double> bandChangeDb(const std::vector<double>& before, const std::vector<double>& after);
} // namespace kelvarin::test
