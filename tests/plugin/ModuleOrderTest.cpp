// The module order as the user and the host meet it: the six modules in any of 720 orders,
// new orders taken only while the transport is stopped, and the user-ordered chain checked
// against the default loop.
#include "ProcessorFixture.h"

#include "support/AllocationCounter.h"
#include "support/BandLevels.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

using namespace kelvarin;
using namespace kelvarin::test;

namespace
{
constexpr double rate = 48000.0;

using ParameterValues = std::vector<std::pair<const char*, float>>;

// Every module working: the console saturating at 2x, the optical compressor, the de-esser,
// the mono bass, a point EQ with a high-shelf cut, and the corrector in sidechain mode with
// the 2 ms lookahead, following a kick on the sidechain. The shelf's own impulse response
// peaks at once (its difference from an impulse is -0.64, +0.22, ... at 6 kHz and -12 dB),
// so the EQ difference of an impulse peaks where the impulse does.
const ParameterValues everyModuleOn = {
    {"consoleEnabled", 1.0f},  {"consoleOversampling", 1.0f},
    {"consoleDrive", 0.5f},    {"compEnabled", 1.0f},
    {"compOpto737", 1.0f},     {"compThreshold", -30.0f},
    {"deEssEnabled", 1.0f},    {"deEssThreshold", -40.0f},
    {"monoBassEnabled", 1.0f}, {"eq6Freq", 6000.0f},
    {"eq6Gain", -12.0f},       {"sidechain", 1.0f},
    {"lookahead", 1.0f},       {"cut", 9.0f},
};

void apply(KelvarinProcessor& processor, const ParameterValues& settings)
{
    for (const auto& [id, value] : settings)
        setParameter(processor, id, value);
}

// A quiet stereo bass (a little wider on the right, so the mono bass has side to remove).
Signal quietBass(int length)
{
    Signal s;
    s.left = bassTone(55.0, rate, length, 0.05);
    s.right = bassTone(55.0, rate, length, 0.04);
    return s;
}

Signal kickOnTheSidechain(int length)
{
    Signal s;
    s.left = kickPattern(rate, length, 4.0, 0.8);
    return s;
}

int loudestSample(const std::vector<float>& data, int from, int to)
{
    int best = from;
    for (int i = from; i < to; ++i)
        if (std::abs(data[static_cast<size_t>(i)]) > std::abs(data[static_cast<size_t>(best)]))
            best = i;
    return best;
}

class ModuleOrderProcessor : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};
} // namespace

// For every order: nothing allocates, the output is finite, an impulse comes out exactly at the
// reported latency, and so does the EQ difference (`delta`), whether the EQ runs before the
// console (its difference then waits for the console's latency) or after it.
TEST_F(ModuleOrderProcessor, EveryOrderIsAlignedFiniteAndFreeOfAllocation)
{
    constexpr int blockSize = 512;
    constexpr int settle = 4 * blockSize; // the last order's tails die away, the new one settles
    constexpr int processedImpulse = settle + 100;
    constexpr int deltaOn = 6 * blockSize; // then the EQ difference glides in (88 % after 1024)
    constexpr int differenceImpulse = 8 * blockSize + 100;
    constexpr int length = 10 * blockSize;

    auto processor = makeProcessor(2, 1);
    apply(*processor, everyModuleOn);
    processor->stopHousekeepingTimer();
    processor->prepareToPlay(rate, blockSize);
    TestPlayHead head;
    head.playing = false; // orders are taken while stopped; the chain runs all the same
    processor->setPlayHead(&head);
    const int latency = processor->getLatencySamples();
    ASSERT_EQ(latency, 96 + processor->getConsoleLatency());
    ASSERT_GT(processor->getConsoleLatency(), 0);

    Signal input = quietBass(length);
    for (const int at : {processedImpulse, differenceImpulse})
    {
        input.left[at] += 0.8f;
        input.right[at] += 0.8f;
    }
    const Signal sidechain = kickOnTheSidechain(length);

    juce::AudioBuffer<float> buffer(3, blockSize);
    std::vector<float> output(static_cast<size_t>(length));
    juce::MidiBuffer midi;
    auto* const delta = processor->parameters.getParameter("delta");
    int misaligned = 0;
    for (int code = 0; code < numModuleOrders; ++code)
    {
        setParameter(*processor, "chainOrder", static_cast<float>(code));
        processor->runHousekeeping();
        delta->setValueNotifyingHost(0.0f);
        bool finite = true;
        {
            AllocationScope scope;
            for (int start = 0; start < length; start += blockSize)
            {
                if (start == deltaOn)
                    delta->setValueNotifyingHost(1.0f);
                for (int i = 0; i < blockSize; ++i)
                {
                    const auto at = static_cast<size_t>(start + i);
                    buffer.setSample(0, i, input.left[at]);
                    buffer.setSample(1, i, input.right[at]);
                    buffer.setSample(2, i, sidechain.left[at]);
                }
                processor->processBlock(buffer, midi);
                for (int i = 0; i < blockSize; ++i)
                {
                    output[static_cast<size_t>(start + i)] = buffer.getSample(0, i);
                    finite = finite && std::isfinite(buffer.getSample(0, i)) &&
                             std::isfinite(buffer.getSample(1, i));
                }
            }
            ASSERT_EQ(scope.allocations(), 0u) << "code " << code;
        }
        ASSERT_TRUE(finite) << "code " << code;
        ASSERT_EQ(processor->getAppliedOrder(), code);

        const struct
        {
            const char* what;
            int impulse;
        } checks[] = {{"output", processedImpulse}, {"EQ difference", differenceImpulse}};
        for (const auto& check : checks)
        {
            const int peakAt = loudestSample(output, check.impulse, check.impulse + blockSize);
            if (peakAt == check.impulse + latency)
                continue;
            ++misaligned;
            ADD_FAILURE() << "code " << code << ": the " << check.what << " of an impulse comes "
                          << peakAt - check.impulse << " samples late, the reported latency is " << latency;
        }
    }
    EXPECT_EQ(misaligned, 0);
}

namespace
{
// A stereo mix with low end, transients, sibilance-like noise and some width.
Signal stereoMix(int length)
{
    Signal s;
    const auto kick = kickPattern(rate, length, 2.0, 0.6);
    const auto bass = bassTone(55.0, rate, length, 0.3);
    const auto hiss = whiteNoise(length, 0.05, 7);
    const auto wide = sine(330.0, rate, length, 0.1);
    s.left.resize(static_cast<size_t>(length));
    s.right.resize(static_cast<size_t>(length));
    for (size_t i = 0; i < s.left.size(); ++i)
    {
        s.left[i] = kick[i] + bass[i] + hiss[i] + wide[i];
        s.right[i] = kick[i] + 0.8f * bass[i] + hiss[i] - wide[i];
    }
    return s;
}

struct Difference
{
    double largest = 0.0;
    bool identical = true;
};

Difference compare(const Signal& a, const Signal& b)
{
    Difference d;
    for (const auto channel : {&Signal::left, &Signal::right})
        for (size_t i = 0; i < (a.*channel).size(); ++i)
        {
            const float x = (a.*channel)[i];
            const float y = (b.*channel)[i];
            d.identical = d.identical && std::memcmp(&x, &y, sizeof x) == 0;
            d.largest = std::max(d.largest, std::abs(static_cast<double>(x) - y));
        }
    return d;
}
} // namespace

// Order code 0 forced through the user-ordered chain renders the same mix bit for bit as the
// default loop, every module on and the corrector following its sidechain reference, with
// every listening aid. Two differences are by design and kept out of the identity cases:
// - The user-ordered chain's analysis pass hears the whole chain without the corrector, mono
//   bass included, while the default loop's analysis branch listens after the de-esser. With
//   the mono bass on, a stereo source and a reference to duck under, the corrector follows a
//   slightly different analysis (outputs about 1e-4 apart); with nothing to duck under the
//   loops are identical again.
// - The default loop delays the main signal by the sidechain lookahead after the point EQ, the
//   user-ordered chain before its main pass, so the console's and the EQ's level trackers
//   follow the same audio 2 ms apart in host time; a comparison of one of those two then scales
//   by a ratio 2 ms older or newer (outputs about 1e-3 apart). Without the lookahead they are
//   identical.
TEST_F(ModuleOrderProcessor, CodeZeroThroughTheUserOrderedChainMatchesTheDefaultLoop)
{
    const int length = 48000 + 24000;
    const Signal input = stereoMix(length);
    const Signal sidechain = kickOnTheSidechain(length);
    const ParameterValues monoBassOff = {{"monoBassEnabled", 0.0f}};
    struct Case
    {
        const char* name;
        ParameterValues settings;
        int compared;     // held from 0.5 s on, -1 for none
        bool deEssListen; // held from 0.5 s on
    };
    const Case cases[] = {
        {"every module but the mono bass", monoBassOff, -1, false},
        {"EQ difference", {{"monoBassEnabled", 0.0f}, {"delta", 1.0f}}, -1, false},
        {"level-matched dry", {{"monoBassEnabled", 0.0f}, {"listenDry", 1.0f}}, -1, false},
        {"console compared", {{"monoBassEnabled", 0.0f}, {"lookahead", 0.0f}}, 0, false},
        {"point EQ compared", {{"monoBassEnabled", 0.0f}, {"lookahead", 0.0f}}, 1, false},
        {"compressor compared", monoBassOff, 2, false},
        {"corrector compared", monoBassOff, 3, false},
        {"de-esser listen", monoBassOff, -1, true},
        {"input mono", {{"monoBassEnabled", 0.0f}, {"inputMono", 1.0f}}, -1, false},
        {"console at 4x", {{"monoBassEnabled", 0.0f}, {"consoleOversampling", 2.0f}}, -1, false},
        {"mono bass on, nothing to duck under", {{"sidechain", 0.0f}}, 2, false},
    };
    for (const auto& c : cases)
    {
        Signal output[2];
        for (const bool forced : {false, true})
        {
            auto processor = makeProcessor(2, 1);
            apply(*processor, everyModuleOn);
            apply(*processor, c.settings);
            processor->setUserOrderedChainForced(forced);
            processor->prepareToPlay(rate, 512);
            TestPlayHead head;
            processor->setPlayHead(&head);
            output[forced ? 1 : 0] = play(*processor, head, input, 512, &sidechain,
                                          [&](int start)
                                          {
                                              if (start < 24000)
                                                  return;
                                              if (c.compared >= 0)
                                                  processor->setComparedModule(c.compared);
                                              processor->setDeEssListenHeld(c.deEssListen);
                                          });
        }
        const auto d = compare(output[0], output[1]);
        EXPECT_TRUE(d.identical) << c.name << ": the loops differ by up to " << d.largest;
        EXPECT_TRUE(allFinite(output[1].left) && allFinite(output[1].right)) << c.name;
    }
}

// The dynamic EQ joins the user-ordered chain through the same control step as the default
// loop. A stereo pad in the voice workflow's setup (adaptive unmask, full-range profile,
// corrector and compressor off) with a sung "a" on A3 on its sidechain as the EQ reference:
// forced through the user-ordered chain, order code 0 renders the pad bit for bit as the
// default loop; reordered, the chain stays finite, allocates nothing and still makes room for
// the voice. The room expected is what the voice-over-pad render shows: 1.8 dB at 630 Hz while
// the voice sings, so at least 1 dB in a band from 400 to 800 Hz, and a published cut of over
// 1 dB.
TEST_F(ModuleOrderProcessor, TheUnmaskCutsAlikeInTheUserOrderedChain)
{
    constexpr int blockSize = 512;
    const int length = static_cast<int>(4.0 * rate);
    Signal pad;
    pad.left = padChord(rate, length, 0.06, 1);
    pad.right = padChord(rate, length, 0.06, 2);
    Signal voice;
    voice.left = sungVowel(220.0, vowelA(), rate, length, 0.5, 2.5, 0.3);
    const int singingFrom = static_cast<int>(1.5 * rate);
    const int singingLength = 65536;

    struct Render
    {
        Signal output;
        float largestEqCut = 0.0f;
        std::size_t allocations = 0;
    };
    const auto render = [&](int code, bool forced)
    {
        auto processor = makeProcessor(2, 1);
        processor->setWorkflowIndexWithoutSwitch(1);
        apply(*processor, {{"instrument", 3.0f},
                           {"eqEnabled", 1.0f},
                           {"eqDynamic", 1.0f},
                           {"eqAdaptive", 1.0f},
                           {"eqProfile", 1.0f},
                           {"eqReferenceMode", 2.0f},
                           {"externalInstrument", 1.0f},
                           {"bassBypass", 1.0f},
                           {"compBypass", 1.0f},
                           {"chainOrder", static_cast<float>(code)}});
        processor->setUserOrderedChainForced(forced);
        processor->prepareToPlay(rate, blockSize);
        TestPlayHead head;
        processor->setPlayHead(&head);

        Render r;
        r.output.left.resize(static_cast<size_t>(length));
        r.output.right.resize(static_cast<size_t>(length));
        juce::AudioBuffer<float> buffer(3, blockSize);
        juce::MidiBuffer midi;
        AllocationScope scope;
        for (int start = 0; start < length; start += blockSize)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const auto at = static_cast<size_t>(start + i);
                buffer.setSample(0, i, pad.left[at]);
                buffer.setSample(1, i, pad.right[at]);
                buffer.setSample(2, i, voice.left[at]);
            }
            processor->processBlock(buffer, midi);
            head.position += blockSize;
            std::copy_n(buffer.getReadPointer(0), blockSize, r.output.left.data() + start);
            std::copy_n(buffer.getReadPointer(1), blockSize, r.output.right.data() + start);
            r.largestEqCut = std::max(r.largestEqCut, processor->getDynamicEqDisplay().eqCutDb.load());
        }
        r.allocations = scope.allocations();
        EXPECT_EQ(processor->getAppliedOrder(), code);
        return r;
    };
    // The largest cut of the pad in the bands from 400 to 800 Hz while the voice sings, dB.
    const auto roomMade = [&](const Signal& out)
    {
        auto before = thirdOctavePowers(pad.left, singingFrom, singingLength, rate);
        auto after = thirdOctavePowers(out.left, singingFrom, singingLength, rate);
        const auto right = thirdOctavePowers(pad.right, singingFrom, singingLength, rate);
        const auto rightAfter = thirdOctavePowers(out.right, singingFrom, singingLength, rate);
        for (size_t b = 0; b < before.size(); ++b)
        {
            before[b] += right[b];
            after[b] += rightAfter[b];
        }
        const auto change = bandChangeDb(before, after);
        double room = 0.0;
        for (int b = 0; b < numThirdOctaves; ++b)
            if (thirdOctaveCentre(b) >= 400.0 && thirdOctaveCentre(b) <= 800.0)
                room = std::max(room, -change[static_cast<size_t>(b)]);
        return room;
    };

    const Render reference = render(0, false);
    EXPECT_GT(reference.largestEqCut, 1.0f);
    EXPECT_GT(roomMade(reference.output), 1.0);

    const Render forced = render(0, true);
    const auto d = compare(reference.output, forced.output);
    EXPECT_TRUE(d.identical) << "the loops differ by up to " << d.largest;

    const ModuleOrder standard = decodeOrder(0);
    for (const int code : {encodeOrder(kelvarin::moveModule(standard, modulePointEq, moduleMonoBass)), 719})
    {
        const Render reordered = render(code, false);
        EXPECT_EQ(reordered.allocations, 0u) << "code " << code;
        EXPECT_TRUE(allFinite(reordered.output.left) && allFinite(reordered.output.right)) << "code " << code;
        EXPECT_GT(reordered.largestEqCut, 1.0f) << "code " << code;
        EXPECT_GT(roomMade(reordered.output), 1.0) << "code " << code;
    }
}

// A new order waits for the stop: host automation of `chainOrder` during playback is taken at
// the stop, and moves from the editor are refused while playing. Heard on a sine at the EQ's
// 1 kHz boost (+6 dB) into a hard compressor (ratio 20, threshold -30 dB): with the EQ first
// the compressor takes the boost back; with the compressor first the boost comes after it.
// From the static curves, 0.5 peak: EQ first gives 0.998 * 10^(-28.48/20) = 0.0376, compressor
// first 0.5 * 10^(-22.78/20) * 1.995 = 0.0724, 5.7 dB louder.
TEST_F(ModuleOrderProcessor, ANewOrderWaitsForTheStopAndMovesAreRefusedWhilePlaying)
{
    auto processor = makeProcessor(2);
    apply(*processor, {{"eq4Gain", 6.0f},
                       {"compEnabled", 1.0f},
                       {"compThreshold", -30.0f},
                       {"compRatio", 20.0f},
                       {"compKnee", 0.0f},
                       {"compAttack", 1.0f},
                       {"compRelease", 50.0f}});
    processor->stopHousekeepingTimer();
    processor->prepareToPlay(rate, 480);
    TestPlayHead head;
    processor->setPlayHead(&head);
    Signal tone;
    tone.left = sine(1000.0, rate, 24000, 0.5);
    tone.right = tone.left;
    const auto levelDb = [&]
    {
        const auto out = play(*processor, head, tone, 480);
        return toDb(rms(out.left, 12000));
    };
    auto* const chainOrder = processor->parameters.getRawParameterValue("chainOrder");

    const double eqFirst = levelDb();
    EXPECT_EQ(processor->getAppliedOrder(), 0);

    const int compressorFirst =
        encodeOrder(kelvarin::moveModule(decodeOrder(0), moduleCompressor, moduleConsole));
    setParameter(*processor, "chainOrder", static_cast<float>(compressorFirst)); // automation while playing
    processor->runHousekeeping();
    EXPECT_NEAR(levelDb(), eqFirst, 0.05);
    EXPECT_EQ(processor->getRequestedOrder(), 0);
    EXPECT_EQ(processor->getAppliedOrder(), 0);
    EXPECT_FALSE(processor->moveModule(moduleMonoBass, moduleConsole));
    EXPECT_FALSE(processor->resetModuleOrder());
    EXPECT_EQ(chainOrder->load(), static_cast<float>(compressorFirst));

    head.playing = false; // the stop: the next housekeeping takes the pending order
    levelDb();
    processor->runHousekeeping();
    EXPECT_EQ(processor->getRequestedOrder(), compressorFirst);
    const double afterStop = levelDb();
    EXPECT_EQ(processor->getAppliedOrder(), compressorFirst);
    EXPECT_NEAR(afterStop - eqFirst, 5.7, 0.5);

    // Stopped, the editor's moves go through at once.
    EXPECT_TRUE(processor->moveModule(moduleMonoBass, moduleConsole));
    const int moved =
        encodeOrder(kelvarin::moveModule(decodeOrder(compressorFirst), moduleMonoBass, moduleConsole));
    EXPECT_EQ(chainOrder->load(), static_cast<float>(moved));
    EXPECT_EQ(processor->getRequestedOrder(), moved);
    EXPECT_TRUE(processor->resetModuleOrder());
    EXPECT_EQ(chainOrder->load(), 0.0f);
    EXPECT_EQ(processor->getRequestedOrder(), 0);
    EXPECT_NEAR(levelDb(), eqFirst, 0.1);
}

// A block longer than the routed buffers (8192 samples, or the prepared block size when that
// is larger) runs in the default order, exactly as the default loop renders it; the next block
// that fits runs in the user's order again.
TEST_F(ModuleOrderProcessor, ABlockBeyondTheRoutedCapacityRunsInTheDefaultOrder)
{
    const Signal input = stereoMix(9000 + 512);
    const ParameterValues settings = {{"eq4Gain", 6.0f},
                                      {"compEnabled", 1.0f},
                                      {"compThreshold", -30.0f},
                                      {"compRatio", 8.0f},
                                      {"deEssEnabled", 1.0f}};
    const int compressorFirst =
        encodeOrder(kelvarin::moveModule(decodeOrder(0), moduleCompressor, moduleConsole));
    Signal outputs[2];
    for (const int code : {0, compressorFirst})
    {
        auto processor = makeProcessor(2);
        apply(*processor, settings);
        setParameter(*processor, "chainOrder", static_cast<float>(code));
        processor->prepareToPlay(rate, 512);
        TestPlayHead head;
        processor->setPlayHead(&head);
        // One block of 9000 samples, then one of 512.
        Signal first, second;
        first.left.assign(input.left.begin(), input.left.begin() + 9000);
        first.right.assign(input.right.begin(), input.right.begin() + 9000);
        second.left.assign(input.left.begin() + 9000, input.left.end());
        second.right.assign(input.right.begin() + 9000, input.right.end());
        auto& out = outputs[code == 0 ? 0 : 1];
        out = play(*processor, head, first, 9000);
        const Signal next = play(*processor, head, second, 512);
        out.left.insert(out.left.end(), next.left.begin(), next.left.end());
        out.right.insert(out.right.end(), next.right.begin(), next.right.end());
    }
    Signal firstBlock[2];
    for (int k = 0; k < 2; ++k)
    {
        firstBlock[k].left.assign(outputs[k].left.begin(), outputs[k].left.begin() + 9000);
        firstBlock[k].right.assign(outputs[k].right.begin(), outputs[k].right.begin() + 9000);
    }
    EXPECT_TRUE(compare(firstBlock[0], firstBlock[1]).identical)
        << "the long block runs in the default order";
    EXPECT_FALSE(compare(outputs[0], outputs[1]).identical) << "the next block runs in the user's order";
}

// The corrector acts on the analysis of the rest of the chain wherever it stands, first or
// last: a bass under a kick on its sidechain is ducked in every position.
TEST_F(ModuleOrderProcessor, TheCorrectorDucksInAnyPosition)
{
    const int length = 48000;
    Signal bass;
    bass.left = bassTone(55.0, rate, length, 0.4);
    bass.right = bass.left;
    const Signal sidechain = kickOnTheSidechain(length);
    const ModuleOrder standard = decodeOrder(0);
    for (const int code :
         {0, encodeOrder(kelvarin::moveModule(standard, moduleBassCorrector, moduleConsole)),
          encodeOrder(kelvarin::moveModule(standard, moduleBassCorrector, moduleMonoBass)), 719})
    {
        auto processor = makeProcessor(2, 1);
        apply(*processor, everyModuleOn);
        setParameter(*processor, "chainOrder", static_cast<float>(code));
        processor->prepareToPlay(rate, 512);
        TestPlayHead head;
        processor->setPlayHead(&head);
        float largestCut = 0.0f;
        play(*processor, head, bass, 512, &sidechain,
             [&](int) { largestCut = std::max(largestCut, processor->getCorrectorCutDb()); });
        EXPECT_GT(largestCut, 2.0f) << "code " << code;
    }
}
