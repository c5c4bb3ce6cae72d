#include "eq/ParametricEQ.h"
#include "modules/Compressor.h"
#include "modules/DeEsser.h"

#include "support/BitExact.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

using namespace kelvarin;
namespace t = kelvarin::test;

// The switched-off compressor and the flat point EQ rest: their ticks then skip the steps whose
// result is known. Each case below runs one instance through tick and a copy through
// tickEveryStep, which computes every step, and compares the output and the state after every
// frame; the runs switch the modules on and off, bypass them, move their controls and feed them
// damaged samples and zeros of either sign, so the rest is entered and left many times.
namespace
{
constexpr double fs = 48000.0;

bool sameBytes(const void* a, const void* b, std::size_t size)
{
    return std::memcmp(a, b, size) == 0;
}

// A frame of the test signal: noise, with a damaged sample or a negative zero now and then.
struct Source
{
    std::vector<float> l = t::whiteNoise(1 << 14, 0.6, 11), r = t::whiteNoise(1 << 14, 0.3, 12);

    void frame(int i, float& left, float& right) const
    {
        const auto k = static_cast<std::size_t>(i) & (l.size() - 1);
        left = l[k];
        right = r[k];
        if (i % 997 == 5)
            left = std::numeric_limits<float>::quiet_NaN();
        if (i % 1499 == 7)
            right = -std::numeric_limits<float>::infinity();
        if (i % 1201 == 3)
            right = 3.0e20f;
        if (i % 89 == 1)
            left = -0.0f;
        if (i % 113 == 2)
            right = -0.0f;
    }
};

// One segment of a compressor run: what the host does for `samples` frames.
struct CompressorSegment
{
    int samples;
    bool enabled;
    bool optical;
    bool bypassed;
    float moderationDb;
    int channels;
    bool sidechain;  // the external detector instead of the own signal
    float threshold; // dB
    float gain;      // of the signal, so that the detector crosses the threshold or not
};
} // namespace

TEST(RestingModules, CompressorRestGivesTheBitsOfEveryStep)
{
    // Long enough for the moderation to release to exactly 0 (about 4 s of 120 ms).
    const std::vector<CompressorSegment> run = {
        {24000, false, false, false, 0.0f, 2, false, -30.0f, 1.0f},  // resting from the start
        {4800, false, false, false, 0.0f, 2, false, -10.0f, 1.0f},   // controls glide while resting
        {9600, true, false, false, 0.0f, 2, false, -30.0f, 1.0f},    // switched on: wakes
        {24000, false, false, false, 0.0f, 2, false, -30.0f, 1.0f},  // off: fades out, rests
        {9600, true, false, true, 0.0f, 2, false, -30.0f, 1.0f},     // bypassed: fades out, rests
        {9600, true, false, true, 6.0f, 2, false, -30.0f, 1.0f},     // bypass ignores moderation
        {9600, false, false, false, 6.0f, 2, false, -40.0f, 1.0f},   // moderation to follow: busy
        {240000, false, false, false, 0.0f, 2, false, -40.0f, 1.0f}, // released: rests again
        {9600, false, true, false, 0.0f, 2, false, -30.0f, 1.0f},    // optical cell listening
        {24000, false, false, false, 0.0f, 2, false, -30.0f, 1.0f},  // crossfaded back, rests
        {9600, false, false, false, 0.0f, 1, false, -30.0f, 0.05f},  // mono, quiet
        {9600, true, false, false, 0.0f, 1, true, -30.0f, 1.0f},     // sidechain, mono, on
        {24000, false, false, false, 0.0f, 2, true, -30.0f, 1.0f},   // sidechain, off
    };
    const Source source;
    Compressor skipping;
    Compressor::Settings s;
    skipping.prepare(fs, s);
    Compressor stepping = skipping;

    int i = 0, restingTicks = 0, rests = 0, mismatches = 0;
    bool wasResting = false;
    for (const auto& segment : run)
    {
        s.enabled = segment.enabled;
        s.optical = segment.optical;
        s.threshold = segment.threshold;
        for (int n = 0; n < segment.samples; ++n, ++i)
        {
            if (n % 512 == 0)
            {
                skipping.setSettings(s);
                stepping.setSettings(s);
            }
            float l = 0.0f, r = 0.0f;
            source.frame(i, l, r);
            l *= segment.gain;
            r *= segment.gain;
            const float detector = segment.sidechain ? source.r[static_cast<std::size_t>(i) & 16383] : -1.0f;
            const bool resting = skipping.restsFor(segment.bypassed, segment.moderationDb);
            restingTicks += resting ? 1 : 0;
            rests += resting && !wasResting ? 1 : 0;
            wasResting = resting;

            float sl = l, sr = r, el = l, er = r;
            skipping.tick(sl, sr, segment.channels, segment.bypassed, segment.moderationDb, detector);
            stepping.tickEveryStep(el, er, segment.channels, segment.bypassed, segment.moderationDb,
                                   detector);
            const bool same = t::sameSample(sl, el) && t::sameSample(sr, er) &&
                              sameBytes(&skipping, &stepping, sizeof(Compressor)) &&
                              t::bitsOf(skipping.detectorLevelDb()) == t::bitsOf(stepping.detectorLevelDb());
            if (!same && ++mismatches <= 3)
                ADD_FAILURE() << "frame " << i << ": " << sl << " / " << el << ", " << sr << " / " << er;
        }
    }
    EXPECT_EQ(mismatches, 0);
    // The rest was taken for most of the run, and entered again after every busy stretch.
    EXPECT_GT(restingTicks, i / 3);
    EXPECT_GE(rests, 5);
}

TEST(RestingModules, FlatEqRestGivesTheBitsOfEveryStep)
{
    struct Segment
    {
        int samples;
        float gain; // dB, of the third point
        bool active;
        int channels;
        bool silent;      // zeros in, so that the filters ring out to exact zeros
        const char* jump; // "snap", "clear" or nothing, at the segment's start
    };
    const std::vector<Segment> run = {
        {4800, 0.0f, true, 2, false, nullptr},   // flat from the start: resting
        {4800, 6.0f, true, 2, false, nullptr},   // a boost glides in
        {4800, 0.0f, true, 2, false, nullptr},   // back to flat: glides out
        {96000, 0.0f, true, 2, true, nullptr},   // rings out in silence, rests
        {19200, 0.0f, false, 2, false, nullptr}, // switched off: the mix fades to 0, rests
        {19200, 0.0f, true, 2, false, nullptr},  // on again: the mix stalls short of 1, rests
        {4800, -5.0f, true, 1, false, "snap"},   // a jump to a cut, mono
        {9600, 0.0f, true, 1, false, "snap"},    // a jump back to flat: rests at once
        {4800, 4.0f, false, 2, false, "clear"},  // a boost while switched off
        {96000, 0.0f, false, 2, true, nullptr},  // glides out, rings out in silence, rests
        {4800, 0.0f, true, 0, false, "clear"},   // no channel processed while the mix moves
    };
    // As in the plug-in's blocks: a gain gliding back to 0 dB then reaches exactly 0.
    const t::FlushDenormals flush;
    const Source source;
    ParametricEQ skipping;
    skipping.prepare(fs);
    ParametricEQ stepping = skipping;
    EqCurve curve = skipping.targetPoints();

    auto sameState = [&]
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int band = 0; band < numEqPoints; ++band)
            {
                const Biquad a = skipping.section(ch, band), b = stepping.section(ch, band);
                if (!sameBytes(&a, &b, sizeof(Biquad)))
                    return false;
            }
        return t::bitsOf(skipping.mixAmount()) == t::bitsOf(stepping.mixAmount()) &&
               sameBytes(skipping.currentPoints().data(), stepping.currentPoints().data(), sizeof(EqCurve)) &&
               skipping.isIdle() == stepping.isIdle();
    };

    int i = 0, restingTicks = 0, rests = 0, mismatches = 0;
    bool wasResting = false;
    for (const auto& segment : run)
    {
        curve[2].gain = segment.gain;
        skipping.setPoints(curve);
        stepping.setPoints(curve);
        if (segment.jump && std::string(segment.jump) == "snap")
        {
            skipping.snapToTargets();
            stepping.snapToTargets();
        }
        if (segment.jump && std::string(segment.jump) == "clear")
        {
            skipping.clearState();
            stepping.clearState();
        }
        for (int n = 0; n < segment.samples; ++n, ++i)
        {
            float l = 0.0f, r = 0.0f;
            source.frame(i, l, r);
            if (segment.silent)
                l = r = 0.0f;
            const bool resting = skipping.restsFor(segment.active);
            restingTicks += resting ? 1 : 0;
            rests += resting && !wasResting ? 1 : 0;
            wasResting = resting;

            float sl = l, sr = r, el = l, er = r;
            skipping.tick(sl, sr, segment.channels, segment.active);
            stepping.tickEveryStep(el, er, segment.channels, segment.active);
            if (!(t::sameSample(sl, el) && t::sameSample(sr, er) && sameState()) && ++mismatches <= 3)
                ADD_FAILURE() << "frame " << i << ": " << sl << " / " << el << ", " << sr << " / " << er;
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(restingTicks, i / 5);
    EXPECT_GE(rests, 6);
}

// The default-order loop works the analysis and main compressors (and de-essers) once while
// their bytes compare equal. Two instances prepared and fed alike must therefore compare equal
// whatever the memory they were built in held: no padding byte may keep its old contents.
TEST(RestingModules, InstancesFedAlikeHaveEqualBytesWhateverMemoryTheyWereBuiltIn)
{
    const Source source;
    auto check = [&](auto* tag, auto&& prepare, auto&& tick)
    {
        using Module = std::remove_pointer_t<decltype(tag)>;
        alignas(Module) unsigned char zeros[sizeof(Module)], ones[sizeof(Module)], other[sizeof(Module)];
        std::memset(zeros, 0x00, sizeof zeros);
        std::memset(ones, 0xff, sizeof ones);
        std::memset(other, 0x5a, sizeof other);
        auto* a = new (zeros) Module();
        auto* b = new (ones) Module();
        prepare(*a);
        prepare(*b);
        EXPECT_TRUE(sameBytes(a, b, sizeof(Module))) << "prepared";
        for (int i = 0; i < 4800; ++i)
        {
            float al = 0.0f, ar = 0.0f;
            source.frame(i, al, ar);
            float bl = al, br = ar;
            tick(*a, al, ar);
            tick(*b, bl, br);
        }
        EXPECT_TRUE(sameBytes(a, b, sizeof(Module))) << "fed alike";
        auto* c = new (other) Module();
        *c = *a;
        EXPECT_TRUE(sameBytes(a, c, sizeof(Module))) << "assigned";
    };

    Compressor::Settings compressorSettings;
    compressorSettings.enabled = true;
    check(
        static_cast<Compressor*>(nullptr), [&](Compressor& c) { c.prepare(fs, compressorSettings); },
        [](Compressor& c, float& l, float& r) { c.tick(l, r, 2, false, 0.0f, -1.0f); });
    DeEsser::Settings deEsserSettings;
    deEsserSettings.enabled = true;
    deEsserSettings.threshold = -40.0;
    check(
        static_cast<DeEsser*>(nullptr), [&](DeEsser& d) { d.prepare(fs, deEsserSettings); },
        [](DeEsser& d, float& l, float& r) { d.tick(l, r, 2); });
}
