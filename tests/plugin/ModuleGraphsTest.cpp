// The module editors' graph rings as the audio thread fills them through real blocks: nothing
// while no editor wants graphs, one level entry every 10 ms and one de-esser frame per sample
// while one does, the same entries from both sample loops, and entries that mean what the
// compressor graph draws.
#include "ProcessorFixture.h"

#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace kelvarin;
using namespace kelvarin::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 480;

// One second of a loud sine with hiss on both channels: the compressor at -30 dB acts on it
// and the de-esser's high band is busy.
Signal loudInput()
{
    const int length = static_cast<int>(rate);
    const auto tone = sine(220.0, rate, length, 0.5);
    const auto hissLeft = whiteNoise(length, 0.1, 3), hissRight = whiteNoise(length, 0.1, 4);
    Signal s;
    s.left.resize(static_cast<size_t>(length));
    s.right.resize(static_cast<size_t>(length));
    for (size_t i = 0; i < s.left.size(); ++i)
    {
        s.left[i] = tone[i] + hissLeft[i];
        s.right[i] = tone[i] + hissRight[i];
    }
    return s;
}

struct Feed
{
    std::uint32_t compressor = 0, deEsserSamples = 0, deEsserLevels = 0;
    std::vector<CompressorGraphEntry> compressorEntries;
};

Feed run(bool graphsWanted, bool userOrder, std::vector<std::pair<const char*, float>> settings)
{
    auto processor = makeProcessor(2);
    setParameter(*processor, "compEnabled", 1.0f);
    setParameter(*processor, "compThreshold", -30.0f);
    setParameter(*processor, "compRatio", 4.0f);
    setParameter(*processor, "deEssEnabled", 1.0f);
    for (const auto& [id, value] : settings)
        setParameter(*processor, id, value);
    processor->prepareToPlay(rate, blockSize);
    processor->setUserOrderedChainForced(userOrder);
    processor->setGraphsWanted(graphsWanted);
    TestPlayHead head;
    processor->setPlayHead(&head);
    play(*processor, head, loudInput(), blockSize);

    auto& graphs = processor->getModuleGraphs();
    Feed feed;
    feed.compressor = graphs.compressorGraph.written();
    feed.deEsserSamples = graphs.deEsserSamples.written();
    feed.deEsserLevels = graphs.deEsserLevels.written();
    graphs.compressorGraph.drain([&](const CompressorGraphEntry& e) { feed.compressorEntries.push_back(e); });
    processor->setPlayHead(nullptr);
    return feed;
}
} // namespace

TEST(ModuleGraphs, NothingIsWrittenWhileNoEditorWantsGraphs)
{
    for (const bool userOrder : {false, true})
    {
        SCOPED_TRACE(userOrder ? "user-ordered chain" : "default-order loop");
        const auto feed = run(false, userOrder, {});
        EXPECT_EQ(feed.compressor, 0u);
        EXPECT_EQ(feed.deEsserSamples, 0u);
        EXPECT_EQ(feed.deEsserLevels, 0u);
    }
}

TEST(ModuleGraphs, AnOpenEditorGetsALevelEntryEvery10MsAndEveryDeEsserFrameInBothLoops)
{
    const auto reference = run(true, false, {});
    // 48000 samples at one entry per 480; the de-esser's frames stop at the ring's size as
    // nobody reads them.
    EXPECT_EQ(reference.compressor, 100u);
    EXPECT_EQ(reference.deEsserLevels, 100u);
    EXPECT_EQ(reference.deEsserSamples, ModuleGraphs::DeEsserSampleFifo::capacity);

    const auto userOrdered = run(true, true, {});
    EXPECT_EQ(userOrdered.compressor, reference.compressor);
    EXPECT_EQ(userOrdered.deEsserLevels, reference.deEsserLevels);
    ASSERT_EQ(userOrdered.compressorEntries.size(), reference.compressorEntries.size());
    for (size_t i = 0; i < reference.compressorEntries.size(); ++i)
    {
        EXPECT_EQ(userOrdered.compressorEntries[i].detectorDb, reference.compressorEntries[i].detectorDb)
            << i;
        EXPECT_EQ(userOrdered.compressorEntries[i].outputDb, reference.compressorEntries[i].outputDb) << i;
    }
}

TEST(ModuleGraphs, TheDeEsserIsGraphedOnlyWhileItIsOnAndNotBypassed)
{
    for (const auto& setting : {std::pair<const char*, float>{"deEssEnabled", 0.0f}, {"bypass", 1.0f}})
    {
        SCOPED_TRACE(setting.first);
        const auto feed = run(true, false, {setting});
        EXPECT_EQ(feed.deEsserSamples, 0u);
        EXPECT_EQ(feed.deEsserLevels, 0u);
        EXPECT_EQ(feed.compressor, 100u);
    }
}

// The output level after the mix is the detector level moved by the gain the mix lets through:
// with the dry/wet at 0 it is the detector level itself and nothing is shown as reduced; fully
// wet, the loud input is compressed and output = detector - reduction.
TEST(ModuleGraphs, CompressorEntriesFollowTheDryWet)
{
    const auto dry = run(true, false, {{"compMix", 0.0f}});
    ASSERT_EQ(dry.compressorEntries.size(), 100u);
    for (const auto& e : dry.compressorEntries)
    {
        EXPECT_NEAR(e.outputDb, e.detectorDb, 1.0e-3f);
        EXPECT_NEAR(e.reductionDb, 0.0f, 1.0e-4f);
    }

    const auto wet = run(true, false, {{"compMix", 1.0f}});
    ASSERT_EQ(wet.compressorEntries.size(), 100u);
    const auto& last = wet.compressorEntries.back();
    EXPECT_GT(last.reductionDb, 3.0f);
    EXPECT_GT(last.detectorDb, -30.0f);
    EXPECT_NEAR(last.outputDb, last.detectorDb - last.reductionDb, 0.05f);
}

// The de-esser frames are what goes into and comes out of the de-esser: during a burst of bright
// hiss its output's upper octaves (taken as the difference of neighbouring samples) are lower than
// its input's by about the reduction the level entries report.
TEST(ModuleGraphs, DeEsserFramesAreItsInputAndOutput)
{
    const int length = static_cast<int>(rate);
    const auto tone = sine(220.0, rate, length, 0.3);
    const auto hiss = whiteNoise(length, 0.5, 7);
    Signal input;
    input.left.resize(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
    {
        const bool burst = i >= length / 2;
        input.left[static_cast<size_t>(i)] =
            tone[static_cast<size_t>(i)] +
            (burst ? 0.5f * (hiss[static_cast<size_t>(i)] - hiss[static_cast<size_t>(i - 1)]) : 0.0f);
    }
    input.right = input.left;

    auto processor = makeProcessor(2);
    setParameter(*processor, "deEssEnabled", 1.0f);
    setParameter(*processor, "deEssThreshold", -40.0f);
    setParameter(*processor, "deEssRange", 12.0f);
    processor->prepareToPlay(rate, blockSize);
    processor->setGraphsWanted(true);
    TestPlayHead head;
    processor->setPlayHead(&head);
    auto& graphs = processor->getModuleGraphs();
    std::vector<SpectrumEntry> frames;
    float lastReduction = 0.0f;
    auto drain = [&]
    {
        graphs.deEsserSamples.drain([&](const SpectrumEntry& e) { frames.push_back(e); });
        graphs.deEsserLevels.drain([&](const DeEsserLevelEntry& e) { lastReduction = e.reductionDb; });
    };
    play(*processor, head, input, blockSize, nullptr, [&](int) { drain(); });
    drain();
    processor->setPlayHead(nullptr);
    ASSERT_EQ(frames.size(), static_cast<size_t>(length));

    double inPower = 0.0, outPower = 0.0;
    for (size_t i = frames.size() - 4800; i < frames.size(); ++i)
    {
        const double in = frames[i].beforeLeft - frames[i - 1].beforeLeft;
        const double out = frames[i].afterLeft - frames[i - 1].afterLeft;
        inPower += in * in;
        outPower += out * out;
    }
    const double dropDb = 10.0 * std::log10(outPower / inPower);
    EXPECT_GT(lastReduction, 9.0f);
    EXPECT_NEAR(dropDb, -lastReduction, 3.0);
}
