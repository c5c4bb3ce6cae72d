// The default-order loop works the analysis branch (static EQ, analysis compressor and de-esser)
// a run of frames at a time while the sample controls are settled. Rendered with that allowed
// and with every block forced through the frame-by-frame loop, a session must give the same
// bits: with the corrector starting to cut inside a block (the main compressor and de-esser
// then leave their analysis twins mid-run), with runs shorter than the host's blocks, mono,
// with the sidechain as the compressor's detector, and with modules switched between blocks.
#include "ProcessorFixture.h"

#include "support/BitExact.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kelvarin;
using namespace kelvarin::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int frames = 4800;

struct Setting
{
    const char* id;
    float value;
};

struct RunsCase
{
    std::string name;
    std::vector<Setting> settings;
    int channels = 2;
    int sidechainChannels = 1;
    int preparedBlock = 512; // the longest block announced to the instance: its runs' length
    int blockSize = 512;
    std::vector<Setting> laterSettings = {}; // changed before the block at frame 2048
};

const std::vector<Setting> strip = {
    {"eq2Gain", -3.0f},  {"eq4Gain", 4.0f},      {"compEnabled", 1.0f},      {"compThreshold", -30.0f},
    {"compRatio", 4.0f}, {"deEssEnabled", 1.0f}, {"deEssThreshold", -45.0f}, {"monoBassEnabled", 1.0f}};
// A bass whose corrector yields to the kick on the sidechain, without lookahead.
const std::vector<Setting> yielding = {{"role", 1.0f}, {"sidechain", 1.0f}};

std::vector<Setting> operator+(std::vector<Setting> a, const std::vector<Setting>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Signal render(const RunsCase& c, bool runs, bool sidechainSilent = false)
{
    auto processor = makeProcessor(c.channels, c.sidechainChannels);
    processor->stopHousekeepingTimer();
    processor->setAnalysisRuns(runs);
    setParameter(*processor, "group", 4243.0f);
    for (const auto& s : c.settings)
        setParameter(*processor, s.id, s.value);
    processor->prepareToPlay(rate, c.preparedBlock);
    TestPlayHead head;
    processor->setPlayHead(&head);

    Signal input;
    input.left = pinkNoise(frames, 0.25, 31);
    const auto kick = kickPattern(rate, frames, 4.0, 0.5);
    for (int i = 0; i < frames; ++i)
        input.left[static_cast<size_t>(i)] += kick[static_cast<size_t>(i)];
    if (c.channels > 1)
        input.right = pinkNoise(frames, 0.25, 32);
    Signal sidechain;
    sidechain.left = kickPattern(rate, frames, 6.0, sidechainSilent ? 0.0 : 0.8);
    if (c.sidechainChannels > 1)
        sidechain.right = pinkNoise(frames, 0.1, 33);

    return play(*processor, head, input, c.blockSize, c.sidechainChannels > 0 ? &sidechain : nullptr,
                [&](int start)
                {
                    if (start == 2048)
                        for (const auto& s : c.laterSettings)
                            setParameter(*processor, s.id, s.value);
                });
}

int mismatches(const Signal& a, const Signal& b)
{
    int count = 0;
    for (size_t i = 0; i < a.left.size(); ++i)
        count += sameSample(a.left[i], b.left[i]) ? 0 : 1;
    for (size_t i = 0; i < a.right.size(); ++i)
        count += sameSample(a.right[i], b.right[i]) ? 0 : 1;
    return count;
}
} // namespace

TEST(AnalysisRuns, GiveTheBitsOfTheFrameByFrameLoop)
{
    juce::ScopedJuceInitialiser_GUI juce;
    FlushDenormals ftz;
    const std::vector<RunsCase> cases = {
        {"yielding strip", yielding + strip},
        {"yielding strip, mono", yielding + strip, 1},
        {"runs of 100 in blocks of 300, sidechain detector",
         strip + std::vector<Setting>{{"compDetector", 1.0f}}, 2, 2, 100, 300},
        {"yielding strip, odd blocks", yielding + strip, 2, 1, 512, 333},
        {"modules switched",
         strip,
         2,
         1,
         512,
         512,
         {{"compEnabled", 0.0f}, {"deEssThreshold", -30.0f}, {"eq2Gain", 5.0f}, {"bypass", 1.0f}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Signal inRuns = render(c, true);
        const Signal frameByFrame = render(c, false);
        EXPECT_EQ(mismatches(inRuns, frameByFrame), 0);
    }

    // The yielding cases do yield: without the kick on the sidechain the output is another.
    const RunsCase& yieldingStrip = cases.front();
    EXPECT_GT(mismatches(render(yieldingStrip, true), render(yieldingStrip, true, true)), frames / 2);
}
