#include "modules/HalfBandOversampler.h"
#include "modules/AnalogConsole.h"

#include "support/AllocationCounter.h"
#include "support/BitExact.h"
#include "support/Signals.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace kelvarin;
using namespace kelvarin::test;

namespace
{
// The console's oversampler against JUCE's own half-band equiripple cascade with the same
// settings (maximum quality, no integer-latency delay), which the console ran before.
struct Case
{
    const char* name;
    int stages; // 1: 2x, 2: 4x
    int preparedChannels;
    int channels; // channels processed per call (a mono signal through a stereo console)
    int maximumBlock;
    std::vector<int> blocks; // host block lengths, repeated until the signal ends
};

// Pink noise with the corners a filter can get wrong: full-scale steps, single-sample
// impulses, a stretch of exact zeros of both signs and values near the denormal range.
std::vector<float> awkwardSignal(int length, std::uint32_t seed)
{
    std::vector<float> x = pinkNoise(length, 0.3, seed);
    for (int i = 200; i < 260; ++i)
        x[static_cast<size_t>(i)] = (i / 7) % 2 ? 1.0f : -1.0f;
    x[400] = 1.0f;
    x[401] = -1.0f;
    for (int i = 700; i < 900; ++i)
        x[static_cast<size_t>(i)] = i % 3 == 0 ? -0.0f : 0.0f;
    for (int i = 900; i < 950; ++i)
        x[static_cast<size_t>(i)] = 1.0e-38f * static_cast<float>(i - 925);
    return x;
}

// What the sound model does between up- and downsampling, in place (a bent curve, so the
// downsampler sees other samples than the upsampler made).
void bend(float* samples, size_t count)
{
    for (size_t j = 0; j < count; ++j)
        samples[j] = samples[j] - 0.2f * samples[j] * samples[j] * samples[j];
}

class HalfBandOversamplerMatchesJuce : public ::testing::TestWithParam<Case>
{
};
} // namespace

// Both oversampled streams and the downsampled output, bit for bit, over blocks of every
// length (odd ones too, shorter than the vector width and longer than the history) and across
// a reset; the reported latency is the same number.
TEST_P(HalfBandOversamplerMatchesJuce, SameBitsAndLatency)
{
    const Case& c = GetParam();
    const std::vector<HalfBandOversampler::StageDesign> all = consoleOversamplingStages();
    HalfBandOversampler ours;
    ours.prepare({all.begin(), all.begin() + c.stages}, c.preparedChannels, c.maximumBlock);
    juce::dsp::Oversampling<float> reference(
        static_cast<size_t>(c.preparedChannels), static_cast<size_t>(c.stages),
        juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, false);
    reference.initProcessing(static_cast<size_t>(c.maximumBlock));

    ASSERT_EQ(ours.factor(), 1 << c.stages);
    EXPECT_EQ(bitsOf(ours.latencyInSamples()), bitsOf(reference.getLatencyInSamples()));

    const int length = 6000;
    const int resetAt = 3500;
    std::vector<std::vector<float>> signal, expected;
    for (int ch = 0; ch < c.channels; ++ch)
    {
        signal.push_back(awkwardSignal(length, static_cast<std::uint32_t>(7 + ch)));
        expected.push_back(signal.back());
    }

    size_t mismatches = 0, oversampledMismatches = 0;
    bool wasReset = false;
    size_t b = 0;
    for (int start = 0; start < length; ++b)
    {
        if (!wasReset && start >= resetAt)
        {
            ours.reset();
            reference.reset();
            wasReset = true;
        }
        const int n = std::min({c.blocks[b % c.blocks.size()], c.maximumBlock, length - start});

        float* pointers[2] = {expected[0].data() + start,
                              expected[static_cast<size_t>(c.channels - 1)].data() + start};
        juce::dsp::AudioBlock<float> block(pointers, static_cast<size_t>(c.channels), static_cast<size_t>(n));
        auto up = reference.processSamplesUp(block);
        for (int ch = 0; ch < c.channels; ++ch)
        {
            float* ourUp = ours.upsample(ch, signal[static_cast<size_t>(ch)].data() + start, n);
            const float* theirUp = up.getChannelPointer(static_cast<size_t>(ch));
            for (size_t j = 0; j < up.getNumSamples(); ++j)
                oversampledMismatches += bitsOf(ourUp[j]) != bitsOf(theirUp[j]);
            bend(ourUp, up.getNumSamples());
            bend(up.getChannelPointer(static_cast<size_t>(ch)), up.getNumSamples());
        }
        reference.processSamplesDown(block);
        for (int ch = 0; ch < c.channels; ++ch)
        {
            float* out = signal[static_cast<size_t>(ch)].data() + start;
            ours.downsample(ch, out, n);
            for (int i = 0; i < n; ++i)
                mismatches += bitsOf(out[i]) !=
                              bitsOf(expected[static_cast<size_t>(ch)][static_cast<size_t>(start + i)]);
        }
        start += n;
    }
    EXPECT_EQ(oversampledMismatches, 0u);
    EXPECT_EQ(mismatches, 0u);
    // The signal made it through: not a pair of silent paths agreeing.
    EXPECT_GT(rms(signal[0], 200, 3000), 0.05);
}

INSTANTIATE_TEST_SUITE_P(
    ConsoleOversampling, HalfBandOversamplerMatchesJuce,
    ::testing::Values(Case{"TwiceStereoHostBlocks", 1, 2, 2, 512, {512}},
                      Case{"TwiceStereoOddBlocks", 1, 2, 2, 512, {1, 3, 7, 64, 5, 512, 100, 9}},
                      Case{"FourTimesStereoOddBlocks", 2, 2, 2, 512, {1, 3, 7, 64, 5, 512, 100, 9}},
                      Case{"FourTimesMonoOnStereo", 2, 2, 1, 256, {256, 13}},
                      Case{"FourTimesMonoSmallChunks", 2, 1, 1, 16, {16, 11, 2}},
                      Case{"TwiceMonoSmallChunks", 1, 1, 1, 8, {8, 1, 6}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The delay the console reports, measured: the whole chain is linear phase (symmetric
// filters), so an impulse comes out as a response symmetric about the input position plus the
// reported latency (2n + 1 samples per filter at its rate); its centre lies there, and its sum
// is the chain's gain at DC, 1.
TEST(ConsoleOversampling, ImpulseResponseCentresOnTheReportedLatency)
{
    const std::vector<HalfBandOversampler::StageDesign> all = consoleOversamplingStages();
    for (int stages = 1; stages <= 2; ++stages)
    {
        HalfBandOversampler oversampler;
        oversampler.prepare({all.begin(), all.begin() + stages}, 1, 256);
        std::vector<float> x(256, 0.0f);
        x[10] = 1.0f;
        oversampler.upsample(0, x.data(), 256);
        oversampler.downsample(0, x.data(), 256);
        const double latency = oversampler.latencyInSamples();
        EXPECT_EQ(latency, stages == 1 ? 49.0 : 59.5);
        double sum = 0.0, moment = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            sum += x[i];
            moment += x[i] * static_cast<double>(i);
        }
        EXPECT_NEAR(sum, 1.0, 1e-3) << stages;
        EXPECT_NEAR(moment / sum - 10.0, latency, 1e-3) << stages;
    }
}

TEST(ConsoleOversampling, UpAndDownDoNotAllocate)
{
    const std::vector<HalfBandOversampler::StageDesign> all = consoleOversamplingStages();
    HalfBandOversampler oversampler;
    oversampler.prepare(all, 2, 512);
    std::vector<float> x = pinkNoise(512, 0.3, 3);
    AllocationScope scope;
    for (int ch = 0; ch < 2; ++ch)
    {
        oversampler.upsample(ch, x.data(), 512);
        oversampler.downsample(ch, x.data(), 512);
    }
    oversampler.reset();
    EXPECT_EQ(scope.allocations(), 0u);
}
