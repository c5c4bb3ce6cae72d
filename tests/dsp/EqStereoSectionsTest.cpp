#include "eq/ParametricEQ.h"

#include "support/BitExact.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace kelvarin;
namespace t = kelvarin::test;

// A stereo frame goes through the point EQ's sections with both channels in the two lanes of
// SSE2 registers. Each channel must get exactly the bits of its own cascade of Biquad::tick
// calls: every band active at once, curves from gentle to extreme (narrow, steep, at the top of
// the band), at several rates, with a gliding curve, damaged samples and zeros of either sign.
TEST(EqStereoSections, EachChannelGetsTheBitsOfItsOwnSectionCascade)
{
    struct Case
    {
        double rate;
        EqCurve curve;
    };
    const std::vector<Case> cases = {
        {48000.0,
         {{{80.0f, 4.0f, 0.7f},
           {250.0f, -3.0f, 1.0f},
           {1000.0f, 2.5f, 0.7f},
           {3000.0f, -4.0f, 2.0f},
           {6000.0f, 3.0f, 1.0f},
           {12000.0f, -2.0f, 0.7f}}}},
        {44100.0,
         {{{20.0f, 12.0f, 4.0f},
           {40.0f, -12.0f, 4.0f},
           {19000.0f, 12.0f, 4.0f},
           {150.0f, 12.0f, 0.3f},
           {9000.0f, -12.0f, 0.3f},
           {19845.0f, 12.0f, 4.0f}}}},
        {96000.0,
         {{{30.0f, -6.0f, 0.5f},
           {100.0f, 9.0f, 3.0f},
           {500.0f, -7.5f, 0.4f},
           {2000.0f, 6.0f, 3.5f},
           {15000.0f, -9.0f, 1.5f},
           {20000.0f, 5.0f, 0.9f}}}},
    };
    const int n = 9600;
    const auto left = t::whiteNoise(n, 0.5, 21);
    const auto right = t::pinkNoise(n, 0.4, 22);

    const t::FlushDenormals flush;
    for (const auto& c : cases)
    {
        ParametricEQ eq;
        eq.prepare(c.rate);
        eq.setPoints(c.curve);
        t::SectionBankReference<numEqPoints> reference;
        reference.clear();
        int mismatches = 0;
        for (int i = 0; i < n; ++i)
        {
            if (i == n / 2)
            {
                // A second curve glides in: the sections are redesigned every sixteenth tick.
                EqCurve next = c.curve;
                for (auto& p : next)
                    p.gain = -p.gain;
                eq.setPoints(next);
            }
            float in[2] = {left[i], right[i]};
            if (i % 701 == 3)
                in[0] = std::numeric_limits<float>::quiet_NaN();
            if (i % 907 == 5)
                in[1] = std::numeric_limits<float>::infinity();
            if (i % 61 == 7)
                in[i % 2] = -0.0f;

            float l = in[0], r = in[1];
            eq.tick(l, r, 2, true);
            // The coefficients the tick used (they move only at its start), through a cascade of
            // plain sections per channel, on the input as the EQ takes it.
            reference.takeCoefficients([&eq](int ch, int band) { return eq.section(ch, band); });
            float expected[2];
            for (int ch = 0; ch < 2; ++ch)
            {
                const float x = usableSample(in[ch]);
                expected[ch] = x + (reference.filter(ch, x) - x) * eq.mixAmount();
            }
            const bool same = t::sameSample(l, expected[0]) && t::sameSample(r, expected[1]) &&
                              reference.sameStateAs([&eq](int ch, int band) { return eq.section(ch, band); });
            if (!same && ++mismatches <= 3)
                ADD_FAILURE() << c.rate << " Hz, frame " << i << ": " << l << " / " << expected[0] << ", "
                              << r << " / " << expected[1];
        }
        EXPECT_EQ(mismatches, 0) << c.rate;
        EXPECT_FALSE(eq.isIdle());
    }
}
