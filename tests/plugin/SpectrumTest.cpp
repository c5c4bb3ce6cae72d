#include "eq/Spectrum.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using kelvarin::Spectrum;
using kelvarin::SpectrumEntry;

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double rate = 48000.0;

// Fills `spectrum` with `frames` frames of sines; an amplitude of 0 leaves a channel silent.
struct Tone
{
    double bin = 0.0; // frequency in bins, may be fractional
    double amplitude = 0.0;
};

void feed(Spectrum& spectrum, int frames, Tone bl, Tone br, Tone al, Tone ar, int start = 0)
{
    const auto value = [](const Tone& t, int n)
    { return static_cast<float>(t.amplitude * std::sin(2.0 * pi * t.bin * n / Spectrum::size + 0.3)); };
    for (int n = start; n < start + frames; ++n)
        spectrum.append({value(bl, n), value(br, n), value(al, n), value(ar, n)});
}

const Tone silent{};
} // namespace

TEST(Spectrum, NothingBeforeTheRingIsFullThenSilenceIsTheFloor)
{
    auto spectrum = std::make_unique<Spectrum>();
    feed(*spectrum, Spectrum::size - 1, {100, 1.0}, silent, silent, silent);
    EXPECT_FALSE(spectrum->analyze());
    EXPECT_EQ(spectrum->beforeSpectrum()[100], Spectrum::floorDb);

    spectrum->reset();
    feed(*spectrum, Spectrum::size, silent, silent, silent, silent);
    EXPECT_TRUE(spectrum->analyze());
    for (int j = 0; j < Spectrum::numBins; ++j)
    {
        ASSERT_EQ(spectrum->beforeSpectrum()[j], -100.0f) << j;
        ASSERT_EQ(spectrum->afterSpectrum()[j], -100.0f) << j;
    }
}

TEST(Spectrum, BinCentredSineReadsItsMeanSquareInItsBin)
{
    auto spectrum = std::make_unique<Spectrum>();
    // Full scale in the left input only; full scale in both outputs at another bin; a quiet
    // tone in the right input.
    feed(*spectrum, Spectrum::size, {100, 1.0}, {700, 0.1}, {300, 1.0}, {300, 1.0});
    ASSERT_TRUE(spectrum->analyze());
    const auto& b = spectrum->beforeSpectrum();
    const auto& a = spectrum->afterSpectrum();

    // One channel at full scale: mean square 0.5, -3.01 dB. Both: 0 dB.
    EXPECT_NEAR(b[100], 10.0 * std::log10(0.5), 0.01);
    EXPECT_NEAR(a[300], 0.0, 0.01);
    EXPECT_NEAR(b[700], 20.0 * std::log10(0.1) - 3.0103, 0.01);
    // The Hann window spreads a bin-centred sine over exactly three bins, the neighbours a
    // quarter of the power each; beyond them nothing but the floor.
    EXPECT_NEAR(b[99], b[100] - 6.0206, 0.01);
    EXPECT_NEAR(b[101], b[100] - 6.0206, 0.01);
    EXPECT_NEAR(a[301], a[300] - 6.0206, 0.01);
    for (int j : {0, 50, 98, 102, 200, 500, 1000, 2048})
        EXPECT_LT(b[j], -90.0f) << j;
    EXPECT_LT(a[100], -90.0f);
    EXPECT_LT(a[700], -90.0f);
    EXPECT_LT(b[300], -90.0f);

    EXPECT_DOUBLE_EQ(Spectrum::binFrequency(100, rate), 100 * rate / 4096);
}

TEST(Spectrum, SineBetweenBinsLosesAtMostTheWindowScallop)
{
    auto spectrum = std::make_unique<Spectrum>();
    feed(*spectrum, Spectrum::size, {200.5, 1.0}, silent, silent, silent);
    ASSERT_TRUE(spectrum->analyze());
    const auto& b = spectrum->beforeSpectrum();
    // Hann scalloping at half a bin: -1.42 dB on the two nearest bins.
    EXPECT_NEAR(b[200], -3.0103 - 1.4236, 0.02);
    EXPECT_NEAR(b[201], -3.0103 - 1.4236, 0.02);
}

TEST(Spectrum, AnalysesOnlyTheNewest4096Frames)
{
    auto spectrum = std::make_unique<Spectrum>();
    feed(*spectrum, 3000, {50, 1.0}, silent, silent, silent);
    feed(*spectrum, Spectrum::size, {400, 0.5}, silent, silent, silent, 3000);
    ASSERT_TRUE(spectrum->analyze());
    EXPECT_NEAR(spectrum->beforeSpectrum()[400], 20.0 * std::log10(0.5) - 3.0103, 0.01);
    EXPECT_LT(spectrum->beforeSpectrum()[50], -90.0f);
}

TEST(Spectrum, DamagedSamplesAndDecayStayInRange)
{
    auto spectrum = std::make_unique<Spectrum>();
    feed(*spectrum, Spectrum::size, {100, 1.0}, silent, silent, silent);
    spectrum->append({NAN, INFINITY, 0.0f, 0.0f});
    ASSERT_TRUE(spectrum->analyze());
    for (int j = 0; j < Spectrum::numBins; ++j)
        ASSERT_TRUE(std::isfinite(spectrum->beforeSpectrum()[j])) << j;

    const float peak = spectrum->beforeSpectrum()[100];
    spectrum->decay(2.0f);
    EXPECT_FLOAT_EQ(spectrum->beforeSpectrum()[100], peak - 2.0f);
    for (int k = 0; k < 100; ++k)
        spectrum->decay(2.0f);
    EXPECT_EQ(spectrum->beforeSpectrum()[100], Spectrum::floorDb);
}

TEST(Spectrum, AnalysisNeverAllocates)
{
    auto spectrum = std::make_unique<Spectrum>();
    feed(*spectrum, Spectrum::size, {100, 1.0}, {10, 0.5}, {1000, 0.3}, silent);
    kelvarin::test::AllocationScope scope;
    for (int k = 0; k < 3; ++k)
    {
        spectrum->append({0.1f, 0.2f, 0.3f, 0.4f});
        EXPECT_TRUE(spectrum->analyze());
    }
    spectrum->decay(2.0f);
    EXPECT_EQ(scope.allocations(), 0u);
}

#include "ProcessorFixture.h"
#include "support/Signals.h"

// The editor's view of the EQ, end to end: with graphs requested the processor feeds its ring
// with the EQ stage's input and output; drained into a spectrum, a +6 dB bell at 1 kHz shows
// as 6 dB between the two spectra at 1 kHz and nothing far away from it.
TEST(Spectrum, ProcessorRingShowsTheStaticEqCurve)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    auto processor = kelvarin::test::makeProcessor(2);
    kelvarin::test::setParameter(*processor, "eq4Gain", 6.0f);
    kelvarin::test::setParameter(*processor, "eq4Q", 1.0f);
    processor->prepareToPlay(rate, 512);
    processor->setGraphsWanted(true);

    // 1 kHz sits exactly on bin 85.33..; use two bin-centred tones instead: near and far.
    const double nearBin = std::round(1000.0 * Spectrum::size / rate);
    const double farBin = std::round(8000.0 * Spectrum::size / rate);
    const int length = 8192;
    const auto near = kelvarin::test::sine(nearBin * rate / Spectrum::size, rate, length, 0.2);
    const auto far = kelvarin::test::sine(farBin * rate / Spectrum::size, rate, length, 0.2);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    for (int start = 0; start < length; start += 512)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample(c, i, near[static_cast<size_t>(start + i)] + far[static_cast<size_t>(start + i)]);
        processor->processBlock(buffer, midi);
    }

    auto spectrum = std::make_unique<Spectrum>();
    EXPECT_EQ(processor->getEqGraphRing().drain([&](const SpectrumEntry& e) { spectrum->append(e); }), length);
    ASSERT_TRUE(spectrum->analyze());
    const auto gainAt = [&](double bin) {
        return spectrum->afterSpectrum()[static_cast<size_t>(bin)] - spectrum->beforeSpectrum()[static_cast<size_t>(bin)];
    };
    EXPECT_NEAR(gainAt(nearBin), 6.0, 0.3);
    EXPECT_NEAR(gainAt(farBin), 0.0, 0.3);

    processor->setGraphsWanted(false);
    processor->processBlock(buffer, midi);
    EXPECT_EQ(processor->getEqGraphRing().pending(), 0u) << "no editor, no graph data";
}
