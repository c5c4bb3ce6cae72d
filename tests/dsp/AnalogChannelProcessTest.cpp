#include "modules/AnalogChannel.h"

#include "support/BitExact.h"
#include "support/ConsoleCharacters.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace kelvarin;
using namespace kelvarin::test;

// process() is tick() frame after frame, bit for bit: outputs and distortion measures, mono
// and stereo, for every character, through what makes its settled loop start and stop -- a
// drive change gliding out until it no longer moves, a change of flavour, model and
// variation crossfading out -- over chunks of uneven length, with silence, zeros of both signs
// and samples beyond the usable range in the signal.
TEST(AnalogChannelProcess, SameBitsAsTickingEveryFrame)
{
    const double rate = 8000.0; // glides settle within a few thousand samples
    const int length = 5 * 16000;
    std::vector<float> input = pinkNoise(length, 0.4, 5);
    for (int i = 3000; i < 3400; ++i)
        input[static_cast<size_t>(i)] = i % 2 ? -0.0f : 0.0f;
    input[5000] = 3.0e15f;
    input[5001] = -1.0f;
    std::vector<float> inputRight = pinkNoise(length, 0.3, 6);
    inputRight[7000] = -2.0e16f;

    for (const Character& character : consoleCharacters)
        for (int numChannels : {1, 2})
        {
            SCOPED_TRACE(testing::Message() << character.name << ", channels " << numChannels);
            ConsoleSettings s = settingsFor(character, 0.7, 0.4);
            AnalogChannel fast, plain;
            fast.prepare(rate, s);
            plain.prepare(rate, s);

            std::vector<float> left = input, right = inputRight;
            std::vector<float> plainLeft = input, plainRight = inputRight;
            std::vector<float> measures(static_cast<size_t>(length)), plainMeasures(measures.size());
            const int chunks[] = {1, 511, 64, 2048, 7, 1024};
            int start = 0;
            for (int k = 0; start < length; ++k)
            {
                // Settings change at the start of some chunks, as the console hands them per block.
                if (start >= 16000 && start < 16000 + 2048)
                    s.drive = 0.3f;
                if (start >= 32000 && start < 32000 + 2048)
                {
                    s.profile = 1 - s.profile;
                    s.model = (s.model + 2) % 5;
                }
                if (start >= 48000 && start < 48000 + 2048)
                {
                    s.variation = true;
                    s.channel = 17;
                }
                fast.setSettings(s);
                plain.setSettings(s);
                const int n = std::min(chunks[k % 6], length - start);
                const auto at = static_cast<size_t>(start);
                fast.process(left.data() + at, numChannels > 1 ? right.data() + at : nullptr,
                             static_cast<size_t>(n), numChannels, measures.data() + at);
                for (int j = 0; j < n; ++j)
                {
                    const auto i = at + static_cast<size_t>(j);
                    float spare = 0.0f;
                    plain.tick(plainLeft[i], numChannels > 1 ? plainRight[i] : spare, numChannels);
                    plainMeasures[i] = plain.driveMeasure();
                }
                start += n;
            }

            int mismatches = 0;
            for (size_t i = 0; i < left.size(); ++i)
            {
                mismatches += !sameSample(left[i], plainLeft[i]);
                mismatches += !sameSample(measures[i], plainMeasures[i]);
                if (numChannels > 1)
                    mismatches += !sameSample(right[i], plainRight[i]);
            }
            EXPECT_EQ(mismatches, 0);
            EXPECT_TRUE(allFinite(left));
            EXPECT_GT(rms(left, 10000, 16000), 0.1); // the model ran, not a silent pair agreeing
        }
}
