#include "ProcessorFixture.h"

#include "support/BitExact.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

using namespace kelvarin;
using namespace kelvarin::test;

// The plug-in's output for a table of settings, compared bit for bit with the output of the
// code as it was at commit a895030, before its sample loops and modules were optimised. The
// golden file holds those outputs, captured once on that commit (KELVARIN_CAPTURE_OUTPUT_GOLDEN
// set to the file to write); it is never to be rewritten from later code: a rewrite would turn
// a change of sound into the new reference. A case whose exact output cannot be kept lists its
// largest allowed difference and the reason next to it.
//
// The comparison holds in every build of this project: no fast-math and no contraction into
// fused multiply-adds on the x86-64 baseline, so the UndefinedBehaviorSanitizer tree computes
// the same floats. The C library's exp and log are part of the result; a machine whose libm
// picks other variants of them may differ in the last bit.
namespace
{
constexpr double rate = 48000.0;
constexpr int frames = 1536;
constexpr const char* goldenFile = KELVARIN_GOLDEN_DIR "/output-a895030.f32";

struct Setting
{
    const char* id;
    float value;
};

struct GoldenCase
{
    std::string name;
    std::vector<Setting> settings; // before preparation
    int channels = 2;
    int sidechainChannels = 0;
    int blockSize = 512;
    std::vector<Setting> fromSecondBlock = {}; // changed before the second block
    int comparedModule = -1;                   // held from the second block
    float tolerance = 0.0f;                    // largest allowed difference; 0: bit for bit
    bool fadesOut = false; // the input falls to -50 dB over the second block and stays there
};

std::vector<Setting> operator+(std::vector<Setting> a, const std::vector<Setting>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<Setting> sixPoints = {
    {"eq1Gain", 4.0f},  {"eq2Gain", -3.0f}, {"eq3Gain", 2.5f},
    {"eq4Gain", -4.0f}, {"eq5Gain", 3.0f},  {"eq6Gain", -2.0f},
};
const std::vector<Setting> compressorOn = {
    {"compEnabled", 1.0f}, {"compThreshold", -30.0f}, {"compRatio", 4.0f}};
const std::vector<Setting> deEsserOn = {{"deEssEnabled", 1.0f}, {"deEssThreshold", -45.0f}};
const std::vector<Setting> monoBassOn = {{"monoBassEnabled", 1.0f}, {"monoBassFrequency", 150.0f}};
const std::vector<Setting> consoleOn = {{"consoleEnabled", 1.0f}, {"consoleDrive", 0.6f}};
const std::vector<Setting> fullStrip = sixPoints + compressorOn + deEsserOn + monoBassOn + consoleOn;
// The bass corrector ducking under a kick on the sidechain, two milliseconds ahead.
const std::vector<Setting> correctorOnSidechain = {{"role", 1.0f}, {"sidechain", 1.0f}, {"lookahead", 1.0f}};

// The eight sound characters of the console.
struct Character
{
    const char* name;
    std::vector<Setting> settings;
};
const std::vector<Character>& characters()
{
    static const std::vector<Character> c = {
        {"vintage", {}},
        {"clean", {{"consoleProfile", 1.0f}}},
        {"britishIron", {{"consoleModel", 1.0f}}},
        {"studioConsole", {{"consoleModel", 2.0f}}},
        {"valve72", {{"consoleModel", 3.0f}}},
        {"americanPunch", {{"consoleModel", 4.0f}}},
        {"tube737", {{"consoleTube737", 1.0f}}},
        {"dualValve", {{"consoleDualValve", 1.0f}, {"consoleValveAir", 0.5f}}},
    };
    return c;
}

std::vector<GoldenCase> goldenCases()
{
    std::vector<GoldenCase> cases = {
        {"default", {}},
        {"sixEqPoints", sixPoints},
        {"compressor", compressorOn},
        {"compressorOptical", compressorOn + std::vector<Setting>{{"compOpto737", 1.0f}}},
        {"compressorHalfMixMakeup",
         compressorOn + std::vector<Setting>{{"compMix", 0.5f}, {"compMakeup", 3.0f}}},
        {"deEsser", deEsserOn},
        {"monoBass", monoBassOn},
        {"inputMono", {{"inputMono", 1.0f}}},
        {"fullStrip", fullStrip},
        {"fullStripMono", fullStrip, 1},
        {"fullStripOddBlocks2x", fullStrip + std::vector<Setting>{{"consoleOversampling", 1.0f}}, 2, 0, 300},
        {"compressorExternalDetectorStereo", compressorOn + std::vector<Setting>{{"compDetector", 1.0f}}, 2,
         2},
        {"compressorExternalDetectorMono", compressorOn + std::vector<Setting>{{"compDetector", 1.0f}}, 1, 1},
        {"correctorLookahead", correctorOnSidechain, 2, 1},
        {"correctorLookaheadStrip", correctorOnSidechain + fullStrip, 2, 1},
        {"correctorLookaheadStripMono", correctorOnSidechain + fullStrip, 1, 1},
        {"dynamicEqUnmaskStrip",
         std::vector<Setting>{{"instrument", 3.0f},
                              {"eqDynamic", 1.0f},
                              {"eqAdaptive", 1.0f},
                              {"eqProfile", 1.0f},
                              {"eqReferenceMode", 2.0f},
                              {"externalInstrument", 1.0f}} +
             compressorOn + deEsserOn,
         2, 1},
        {"modulesSwitchedMidway",
         compressorOn + std::vector<Setting>{{"compEnabled", 0.0f}} + deEsserOn,
         2,
         0,
         512,
         {{"compEnabled", 1.0f}, {"deEssEnabled", 0.0f}, {"bypass", 0.0f}}},
        {"bypassMidway", fullStrip, 2, 0, 512, {{"bypass", 1.0f}}},
        {"auditions", fullStrip + std::vector<Setting>{{"delta", 1.0f}}, 2, 0, 512, {{"listenDry", 1.0f}}},
        {"compressorCompared", fullStrip, 2, 0, 512, {}, 2},
        {"userOrder", fullStrip + std::vector<Setting>{{"chainOrder", 437.0f}}},
        {"userOrderCorrectorLookahead",
         correctorOnSidechain + fullStrip + std::vector<Setting>{{"chainOrder", 200.0f}}, 2, 1},
        {"userOrderMonoCompared", fullStrip + std::vector<Setting>{{"chainOrder", 719.0f}}, 1, 0, 512, {}, 0},
    };
    for (const auto& character : characters())
        for (int oversampling = 0; oversampling < 3; ++oversampling)
            cases.push_back(
                {std::string("console_") + character.name + "_" + std::to_string(1 << oversampling) + "x",
                 consoleOn + character.settings +
                     std::vector<Setting>{{"consoleOversampling", static_cast<float>(oversampling)}}});
    // Dynamics falling quiet: the compressor releases under its knee, the de-esser's band under
    // its threshold.
    const std::vector<Setting> fastDynamics = {{"compEnabled", 1.0f},
                                               {"compThreshold", -20.0f},
                                               {"compAttack", 0.1f},
                                               {"compRelease", 10.0f},
                                               {"deEssEnabled", 1.0f}};
    for (auto& c : std::vector<GoldenCase>{
             {"dynamicsIntoQuiet", fastDynamics, 2},
             {"dynamicsIntoQuietHardKneeMono", fastDynamics + std::vector<Setting>{{"compKnee", 0.0f}}, 1},
         })
    {
        c.fadesOut = true;
        cases.push_back(c);
    }
    return cases;
}

// Pink noise with a kick on top every 250 ms, so dynamics open and close; the right channel is
// other noise. `fadesOut`: from the second block of 512 the input falls to -50 dB. The sidechain carries a
// kick pattern (and, on a stereo sidechain, a sung vowel on the right).
Signal mainInput(int channels, bool fadesOut)
{
    Signal s;
    s.left = pinkNoise(frames, 0.25, 11);
    const auto kick = kickPattern(rate, frames, 4.0, 0.5);
    for (int i = 0; i < frames; ++i)
        s.left[static_cast<size_t>(i)] += kick[static_cast<size_t>(i)];
    if (channels > 1)
        s.right = pinkNoise(frames, 0.25, 12);
    if (fadesOut)
        for (auto* channel : {&s.left, &s.right})
            for (int i = 512; i < static_cast<int>(channel->size()); ++i)
                (*channel)[static_cast<size_t>(i)] *=
                    static_cast<float>(std::pow(10.0, -2.5 * std::min(1.0, (i - 512) / 512.0)));
    return s;
}

Signal sidechainInput(int channels)
{
    Signal s;
    s.left = kickPattern(rate, frames, 6.0, 0.8);
    if (channels > 1)
        s.right = sungVowel(220.0, vowelA(), rate, frames, 0.0, 1.0, 0.3);
    return s;
}

// Renders one case on a fresh instance and returns its channels one after the other.
std::vector<float> render(const GoldenCase& c)
{
    auto processor = makeProcessor(c.channels, c.sidechainChannels);
    processor->stopHousekeepingTimer();
    setParameter(*processor, "group", 4242.0f);
    for (const auto& s : c.settings)
        setParameter(*processor, s.id, s.value);
    processor->prepareToPlay(rate, c.blockSize);
    TestPlayHead head;
    processor->setPlayHead(&head);

    const Signal input = mainInput(c.channels, c.fadesOut);
    const Signal sidechain = sidechainInput(c.sidechainChannels);
    const Signal out =
        play(*processor, head, input, c.blockSize, c.sidechainChannels > 0 ? &sidechain : nullptr,
             [&](int start)
             {
                 if (start != c.blockSize)
                     return;
                 for (const auto& s : c.fromSecondBlock)
                     setParameter(*processor, s.id, s.value);
                 if (c.comparedModule >= 0)
                     processor->setComparedModule(c.comparedModule);
             });
    std::vector<float> samples = out.left;
    samples.insert(samples.end(), out.right.begin(), out.right.end());
    return samples;
}

std::vector<float> readGolden()
{
    std::ifstream in(goldenFile, std::ios::binary);
    std::vector<float> data;
    if (!in)
        return data;
    in.seekg(0, std::ios::end);
    data.resize(static_cast<size_t>(in.tellg()) / sizeof(float));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size() * sizeof(float)));
    return data;
}
} // namespace

TEST(OutputGolden, EverySettingRendersAsBeforeTheOptimisation)
{
    juce::ScopedJuceInitialiser_GUI juce;
    FlushDenormals ftz; // as a host's audio thread, and as the capture ran
    const auto cases = goldenCases();

    if (const char* capture = std::getenv("KELVARIN_CAPTURE_OUTPUT_GOLDEN"))
    {
        std::ofstream out(capture, std::ios::binary);
        for (const auto& c : cases)
        {
            const auto samples = render(c);
            out.write(reinterpret_cast<const char*>(samples.data()),
                      static_cast<std::streamsize>(samples.size() * sizeof(float)));
        }
        GTEST_SKIP() << "captured into " << capture;
    }

    const auto golden = readGolden();
    size_t expectedSize = 0;
    for (const auto& c : cases)
        expectedSize += static_cast<size_t>(frames * c.channels);
    ASSERT_EQ(golden.size(), expectedSize) << goldenFile << " does not match the table of cases";

    size_t offset = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto samples = render(c);
        int differing = 0, firstDifference = -1;
        double largest = 0.0;
        for (size_t i = 0; i < samples.size(); ++i)
        {
            const float expected = golden[offset + i];
            if (sameSample(samples[i], expected))
                continue;
            ++differing;
            if (firstDifference < 0)
                firstDifference = static_cast<int>(i);
            largest = std::max(largest, std::abs(static_cast<double>(samples[i]) - expected));
        }
        offset += samples.size();
        if (c.tolerance == 0.0f)
            EXPECT_EQ(differing, 0) << "first at sample " << firstDifference % frames << " of channel "
                                    << firstDifference / frames << ", largest difference " << largest;
        else
            EXPECT_LE(largest, c.tolerance);
        EXPECT_TRUE(allFinite(samples));
    }
}
