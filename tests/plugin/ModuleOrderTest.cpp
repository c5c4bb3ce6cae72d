// The module order as the user and the host meet it: the six modules in any of 720 orders,
// new orders taken only while the transport is stopped, and the user-ordered chain checked
// against the default loop.
#include "ProcessorFixture.h"

#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kelvarin;
using namespace kelvarin::test;

namespace
{
constexpr double rate = 48000.0;

using Settings = std::vector<std::pair<const char*, float>>;

// Every module working: the console saturating at 2x, the optical compressor, the de-esser,
// the mono bass, a point EQ with a high-shelf cut, and the corrector in sidechain mode with
// the 2 ms lookahead, following a kick on the sidechain. The shelf's own impulse response
// peaks at once (its difference from an impulse is -0.64, +0.22, ... at 6 kHz and -12 dB),
// so the EQ difference of an impulse peaks where the impulse does.
const Settings everyModuleOn = {
    {"consoleEnabled", 1.0f},  {"consoleOversampling", 1.0f},
    {"consoleDrive", 0.5f},    {"compEnabled", 1.0f},
    {"compOpto737", 1.0f},     {"compThreshold", -30.0f},
    {"deEssEnabled", 1.0f},    {"deEssThreshold", -40.0f},
    {"monoBassEnabled", 1.0f}, {"eq6Freq", 6000.0f},
    {"eq6Gain", -12.0f},       {"sidechain", 1.0f},
    {"lookahead", 1.0f},       {"cut", 9.0f},
};

void apply(KelvarinProcessor& processor, const Settings& settings)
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
