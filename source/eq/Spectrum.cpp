#include "eq/Spectrum.h"

#include "dsp/Constants.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace kelvarin
{
Spectrum::Spectrum() : transform(std::make_unique<juce::dsp::FFT>(order))
{
    for (int i = 0; i < size; ++i)
        window[static_cast<size_t>(i)] = 0.5 - 0.5 * std::cos(twoPi * i / size);
    reset();
}

Spectrum::~Spectrum() = default;

void Spectrum::append(const SpectrumEntry& entry)
{
    ring[static_cast<size_t>(writePosition)] = entry;
    writePosition = (writePosition + 1) % size;
    filled = std::min(filled + 1, size);
}

void Spectrum::reset()
{
    writePosition = 0;
    filled = 0;
    beforePower.fill(0.0);
    afterPower.fill(0.0);
    before.fill(floorDb);
    after.fill(floorDb);
}

void Spectrum::fft()
{
    scratch = work;
    transform->perform(scratch.data(), work.data(), false);
}

void Spectrum::accumulate(int channel, std::array<double, numBins>& power)
{
    // Oldest first: once the ring is full the write position holds the oldest frame.
    for (int i = 0; i < size; ++i)
    {
        const SpectrumEntry& e = ring[static_cast<size_t>((writePosition + i) % size)];
        float sample = channel == 0   ? e.beforeLeft
                       : channel == 1 ? e.beforeRight
                       : channel == 2 ? e.afterLeft
                                      : e.afterRight;
        // One damaged sample must not turn the whole picture into NaN.
        if (!std::isfinite(sample))
            sample = 0.0f;
        work[static_cast<size_t>(i)] = {static_cast<float>(sample * window[static_cast<size_t>(i)]), 0.0f};
    }
    fft();
    // A Hann window halves a bin-centred sine's amplitude, and one side of the spectrum holds
    // half its power: 0.5 * 16 / size^2 turns |X|^2 into the sine's mean square. Bins 0 and
    // size / 2 have no mirror image and are counted at a quarter.
    const double scale = 0.5 * 16.0 / (static_cast<double>(size) * size);
    for (int j = 0; j < numBins; ++j)
    {
        const double re = work[static_cast<size_t>(j)].real();
        const double im = work[static_cast<size_t>(j)].imag();
        const double k = (j == 0 || j == numBins - 1) ? 0.25 : 1.0;
        power[static_cast<size_t>(j)] += (re * re + im * im) * scale * k;
    }
}

bool Spectrum::analyze()
{
    if (filled < size)
        return false;
    beforePower.fill(0.0);
    afterPower.fill(0.0);
    accumulate(0, beforePower);
    accumulate(1, beforePower);
    accumulate(2, afterPower);
    accumulate(3, afterPower);
    for (int j = 0; j < numBins; ++j)
    {
        before[static_cast<size_t>(j)] =
            static_cast<float>(10.0 * std::log10(std::max(beforePower[static_cast<size_t>(j)], 1e-10)));
        after[static_cast<size_t>(j)] =
            static_cast<float>(10.0 * std::log10(std::max(afterPower[static_cast<size_t>(j)], 1e-10)));
    }
    return true;
}

void Spectrum::decay(float decibels)
{
    for (auto* spectrum : {&before, &after})
        for (auto& bin : *spectrum)
            bin = std::max(bin - decibels, floorDb);
}
} // namespace kelvarin
