// Meters and held maxima as the editor reads them, fed by known signals.
#include "ProcessorFixture.h"

#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kelvarin;
using namespace kelvarin::test;

namespace
{
constexpr double rate = 48000.0;
using R = DisplayPeakRegisters;

class Meters : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};
} // namespace

// A mono bus shows its one channel on both meters; a sine of amplitude 0.5 reads 0.5 peak and,
// settled, 0.5 / sqrt(2) RMS, in and out (nothing processes it here).
TEST_F(Meters, AMonoBusRepeatsItsChannelAndASineReadsItsPeakAndRms)
{
    auto processor = makeProcessor(1);
    setParameter(*processor, "eqEnabled", 0.0f);
    processor->prepareToPlay(rate, 480);
    TestPlayHead head;
    processor->setPlayHead(&head);
    Signal tone;
    tone.left = sine(1000.0, rate, 96000, 0.5);
    play(*processor, head, tone, 480);
    const auto& meters = processor->getMeters();
    for (int c = 0; c < 4; ++c)
    {
        EXPECT_NEAR(meters.peak(c), 0.5f, 1e-4f) << c;
        EXPECT_NEAR(meters.rms(c), 0.5 / std::sqrt(2.0), 1e-3) << c;
        EXPECT_FALSE(meters.over(c)) << c;
    }
    processor->clearMeterHold(2);
    EXPECT_EQ(meters.peakHold(2), 0.0f);
    EXPECT_NEAR(meters.peakHold(3), 0.5f, 1e-4f);
}

// A bass ducking under a kick on its sidechain, compressed after the corrector, de-essed, with
// the console on: every register the block can feed is fed, with the values published for
// the editor. With the group switched off, only the compressor's and the de-esser's registers
// keep rising.
TEST_F(Meters, DisplayRegistersHoldWhatTheBlocksOfferAndOnlyWhatTheyMay)
{
    constexpr int group = 9971; // a group no real session is likely to use; released below
    auto processor = makeProcessor(2, 1);
    for (const auto& [id, value] : std::vector<std::pair<const char*, float>>{{"group", float(group)},
                                                                              {"sidechain", 1.0f},
                                                                              {"cut", 9.0f},
                                                                              {"compEnabled", 1.0f},
                                                                              {"compThreshold", -30.0f},
                                                                              {"compRatio", 8.0f},
                                                                              {"deEssEnabled", 1.0f},
                                                                              {"deEssThreshold", -50.0f},
                                                                              {"consoleEnabled", 1.0f},
                                                                              {"consoleDrive", 0.8f}})
        setParameter(*processor, id, value);
    processor->prepareToPlay(rate, 480);
    TestPlayHead head;
    processor->setPlayHead(&head);

    const int length = 96000;
    Signal input;
    input.left = bassTone(55.0, rate, length, 0.5);
    const auto hiss = whiteNoise(length, 0.1, 5);
    for (size_t i = 0; i < input.left.size(); ++i)
        input.left[i] += hiss[i];
    input.right = input.left;
    Signal sidechain;
    sidechain.left = kickPattern(rate, length, 4.0, 0.9);

    float largestCorrectorCut = 0.0f, largestCompressorCut = 0.0f;
    const auto follow = [&](int)
    {
        largestCorrectorCut = std::max(largestCorrectorCut, processor->getCorrectorCutDb());
        largestCompressorCut = std::max(largestCompressorCut, processor->getCompressorReductionDb());
    };
    play(*processor, head, input, 480, &sidechain, follow);
    follow(0);

    const auto& held = processor->getDisplayPeaks();
    EXPECT_GT(held.read(R::totalReduction), 1.0f);
    EXPECT_FLOAT_EQ(held.read(R::totalReduction), largestCorrectorCut);
    EXPECT_NEAR(held.read(R::kickLane), held.read(R::totalReduction), 1e-3f)
        << "the kick lane is the only one";
    EXPECT_EQ(held.read(R::subkickLane), 0.0f);
    EXPECT_EQ(held.read(R::bassLane), 0.0f);
    EXPECT_EQ(held.read(R::dynamicEq), 0.0f);
    EXPECT_FLOAT_EQ(held.read(R::compressor), largestCompressorCut);
    EXPECT_GT(held.read(R::deEsser), 0.5f);
    // The analysis compressor hears the bass before the corrector ducks it and reduces more.
    EXPECT_GT(held.read(R::moderation), 0.1f);
    // The console's auto gain answers the level its saturation changes, within +-6 dB.
    EXPECT_GT(std::abs(held.read(R::consoleMeter)), 0.1f);
    EXPECT_LE(std::abs(held.read(R::consoleMeter)), 6.01f);

    for (int r = 0; r < R::count; ++r)
        processor->clearDisplayPeak(r);
    processor->getGroupControl().setDisabled(group, true);
    play(*processor, head, input, 480, &sidechain);
    processor->getGroupControl().setDisabled(group, false);
    EXPECT_GT(held.read(R::compressor), 1.0f);
    EXPECT_GT(held.read(R::deEsser), 0.5f);
    for (const int r : {R::totalReduction, R::kickLane, R::moderation, R::consoleMeter})
        EXPECT_EQ(held.read(r), 0.0f) << "register " << r << " while the group is off";
}
