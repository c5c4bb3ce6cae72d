#pragma once

#include "eq/SpectrumRing.h"

#include <array>
#include <complex>
#include <memory>

namespace juce::dsp
{
class FFT;
}

namespace kelvarin
{
// The spectra before and after the EQ for an editor: the last 4096 frames it was given,
// Hann-windowed and transformed, as the power per bin of left plus right, in dB. Lives on
// the message thread; every buffer is a member, so analysing never allocates.
class Spectrum
{
public:
    static constexpr int order = 12;
    static constexpr int size = 1 << order;
    static constexpr int numBins = size / 2 + 1;
    static constexpr float floorDb = -100.0f;

    Spectrum();
    ~Spectrum();

    Spectrum(const Spectrum&) = delete;
    Spectrum& operator=(const Spectrum&) = delete;

    // Adds one frame to the 4096-frame ring (the oldest one falls out once it is full).
    void append(const SpectrumEntry& entry);

    // Empties the ring and sets both spectra to the floor.
    void reset();

    // Analyses the ring into both spectra; false (and nothing changes) until 4096 frames
    // have been appended since construction or the last reset.
    bool analyze();

    // In-place forward transform of the work buffer.
    void fft();

    // Lowers every bin of both spectra by `decibels`, not below the floor (spectra fading
    // out while no samples arrive).
    void decay(float decibels);

    const std::array<float, numBins>& beforeSpectrum() const { return before; }
    const std::array<float, numBins>& afterSpectrum() const { return after; }
    int fillCount() const { return filled; }

    // Centre frequency of `bin` at `sampleRate`.
    static double binFrequency(int bin, double sampleRate) { return bin * sampleRate / size; }

private:
    void accumulate(int channel, std::array<double, numBins>& power);

    std::array<SpectrumEntry, size> ring{};
    int writePosition = 0;
    int filled = 0;
    std::unique_ptr<juce::dsp::FFT> transform;
    // The transform works on single-precision complex values.
    std::array<std::complex<float>, size> work{};
    std::array<std::complex<float>, size> scratch{};
    std::array<double, size> window{};
    std::array<double, numBins> beforePower{};
    std::array<double, numBins> afterPower{};
    std::array<float, numBins> before{};
    std::array<float, numBins> after{};
};
} // namespace kelvarin
