/*
 * Checks that completeRecord leaves no NaN or infinity in a record bound for the group. For each
 * of NaN, +inf and -inf, the test damages chosen fields of a Features record and of its
 * PublishContext. It keeps a copy of the record taken before the call, runs completeRecord once,
 * and then compares each field with the copy or with Features::resetValues().
 */
#include "group/PublishedRecord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace kelvarin;

// Whatever reaches the publisher -- an analysis or a module reduction that is not a number or
// infinite -- the record that goes to the group is made of finite numbers: a damaged field
// takes its reset value, every other field is left exactly as it was.
TEST(PublishedRecord, NothingThatIsNotANumberReachesTheGroup)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each pass uses one kind of damage, and SCOPED_TRACE tags any failure with that value.
    for (float damaged : {nan, inf, -inf})
    {
        SCOPED_TRACE(damaged);
        Features f = Features::resetValues();
        for (int b = 0; b < numLaneBands; ++b)
            f.bandPower[b] = b == 2 ? damaged : 0.25f * b;
        // The moduli 3, 4 and 5 put the damage at different indices in each spectrum. Index 0 is
        // damaged only in spectrum, index 1 only in midSpectrum and index 2 only in sideSpectrum,
        // so a mask carried from one array to another would fail.
        for (int i = 0; i < numSpectrumBands; ++i)
        {
            f.spectrum[i] = i % 3 == 0 ? damaged : 0.01f * i;
            f.midSpectrum[i] = i % 4 == 1 ? damaged : 0.02f * i;
            f.sideSpectrum[i] = i % 5 == 2 ? damaged : 0.03f * i;
        }
        f.transient = damaged;
        f.noteLevel = damaged;
        f.noteDurationMs = damaged;
        // noteRiseMs stays finite, so it must come back unchanged.
        f.noteRiseMs = 12.0f;
        f.sampleRate = damaged;
        const Features before = f;

        PublishContext context;
        context.correctorBandReductionDb[1] = damaged;
        context.correctorWet = 1.0f;
        context.eqPointGainDb[3] = -3.0f;
        context.eqWet = damaged;
        context.compReductionDb = damaged;
        context.deEssReductionDb = 2.0f;
        context.deEssMix = damaged;
        completeRecord(f, context);

        const Features reset = Features::resetValues();
        // A finite original must come back exactly equal. A damaged one must equal the reset
        // value.
        const auto expect = [](float got, float original, float fallback)
        { return std::isfinite(original) ? got == original : got == fallback; };
        for (int b = 0; b < numLaneBands; ++b)
            EXPECT_TRUE(expect(f.bandPower[b], before.bandPower[b], reset.bandPower[b])) << b;
        for (int i = 0; i < numSpectrumBands; ++i)
        {
            EXPECT_TRUE(expect(f.spectrum[i], before.spectrum[i], reset.spectrum[i])) << i;
            EXPECT_TRUE(expect(f.midSpectrum[i], before.midSpectrum[i], reset.midSpectrum[i])) << i;
            EXPECT_TRUE(expect(f.sideSpectrum[i], before.sideSpectrum[i], reset.sideSpectrum[i])) << i;
        }
        EXPECT_EQ(f.transient, reset.transient);
        EXPECT_EQ(f.noteLevel, reset.noteLevel);
        EXPECT_EQ(f.noteDurationMs, reset.noteDurationMs);
        EXPECT_EQ(f.noteRiseMs, 12.0f);
        EXPECT_EQ(f.sampleRate, reset.sampleRate);
        // The four cuts come from the context and are checked only for being finite, not for their
        // values.
        for (float cut : {f.correctorCutDb, f.eqCutDb, f.compCutDb, f.deEssCutDb})
            EXPECT_TRUE(std::isfinite(cut));
    }
}
