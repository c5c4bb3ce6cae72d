// The sample loop's shortcuts against the plain work they stand for: the resting corrector's
// skipped control steps, the sleeping mono bass's skipped ticks, a settled mono sum and the
// meters worked a block at a time, and the main compressor and de-esser following their
// analysis twins without a copy per sample. Real signals, every output sample and the states compared bit for
// bit, including the moments a shortcut starts and ends.
#include "bass/Engine.h"
#include "core/IoMeters.h"
#include "core/MonoSumFade.h"
#include "core/SharedBranchStage.h"
#include "modules/Compressor.h"
#include "modules/DeEsser.h"
#include "modules/MonoBass.h"

#include "support/BitExact.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

using namespace kelvarin;
using namespace kelvarin::test;

namespace
{
constexpr double fs = 48000.0;

struct Stereo
{
    std::vector<float> l, r;
};

// Pink noise with a few exact and negative zeros, which the arithmetic must not turn around.
Stereo noise(int n, std::uint32_t seed)
{
    Stereo s{pinkNoise(n, 0.3, seed), pinkNoise(n, 0.3, seed + 7)};
    for (int i = 0; i < n; i += 97)
    {
        s.l[static_cast<size_t>(i)] = -0.0f;
        s.r[static_cast<size_t>(i)] = (i / 97) % 2 == 0 ? 0.0f : -0.0f;
    }
    return s;
}

template <typename T> bool sameBytes(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Everything of an engine but its smoothing caches, which the resting step leaves alone.
bool sameEngineState(const Engine& a, const Engine& b)
{
    return sameBytes(a.filters, b.filters) && sameBytes(a.bandCutDb, b.bandCutDb) &&
           sameBytes(a.reliefDb, b.reliefDb) && sameBytes(a.appliedCutDb, b.appliedCutDb) &&
           sameBytes(a.laneShownDb, b.laneShownDb) && sameBytes(a.laneCutDb, b.laneCutDb) &&
           sameBytes(a.designedCutDb, b.designedCutDb) && sameBytes(a.wet, b.wet) &&
           a.sectionsIdle == b.sectionsIdle && a.counter == b.counter;
}
} // namespace

// A track without references rests; a kick's cuts wake it, and it releases (bypassed for a
// while) until a reset brings it back to rest. A stretch without references after the reset
// (the manual release), EQ relief, -0 targets and a mono stretch: the engine that skips
// resting steps gives the bits of the one that works them all.
TEST(ExactShortcuts, ARestingCorrectorSkipsItsStepsWithoutChangingABit)
{
    FlushDenormals flush;
    constexpr int block = 256, blocks = 500;
    const auto in = noise(block * blocks, 11);
    Engine fast, plain;
    fast.prepare(fs);
    plain.prepare(fs);
    plain.restShortcut = false;
    Settings s;
    const float hit[numLaneBands] = {2.0f, 4.0f, 1.0f, 0.5f, 0.0f};
    const float negativeZero[numLaneBands] = {-0.0f, -0.0f, -0.0f, -0.0f, -0.0f};
    int mismatches = 0, restingSteps = 0;
    for (int b = 0; b < blocks; ++b)
    {
        LaneTargets t;
        t.active[laneKick] = true;
        t.attackMs[laneKick] = 3.0f;
        t.releaseMs[laneKick] = 30.0f;
        const bool hitting = (b >= 100 && b < 110) || (b >= 450 && b < 455);
        for (int k = 0; k < numLaneBands; ++k)
            t.cutDb[laneKick][k] = hitting ? hit[k] : (b % 3 == 0 ? negativeZero[k] : 0.0f);
        if (b == 200)
            for (auto* e : {&fast, &plain})
                e->prepare(fs);
        if (b < 200 || b >= 260) // after the reset, a stretch without references
            for (auto* e : {&fast, &plain})
                e->setTargets(t);
        s.bypass = b >= 120 && b < 140;
        const BandCuts relief = {0.0f, b >= 330 && b < 340 ? 2.0f : 0.0f, b % 5 == 0 ? -1.0f : 0.0f, 0.0f,
                                 0.0f};
        for (auto* e : {&fast, &plain})
            e->setRelief(relief);
        const int channels = b >= 420 && b < 440 ? 1 : 2;
        for (int k = 0; k < block; ++k)
        {
            const auto i = static_cast<size_t>(b * block + k);
            if (fast.counter % Engine::controlInterval == 0 && fast.restsThisStep(s))
                ++restingSteps;
            float fl = in.l[i], fr = in.r[i], pl = in.l[i], pr = in.r[i];
            fast.tick(fl, fr, channels, s, false, 0.8f);
            plain.tick(pl, pr, channels, s, false, 0.8f);
            if (!sameSample(fl, pl) || (channels > 1 && !sameSample(fr, pr)))
                ++mismatches;
        }
        if (!sameEngineState(fast, plain))
            ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
    // Most of the run rests; the hits and their release did not.
    EXPECT_GT(restingSteps, blocks * block / Engine::controlInterval / 2);
    EXPECT_LT(restingSteps, blocks * block / Engine::controlInterval);
}

// A switched-off mono bass does a block's ticks at once while it sleeps. It is switched on and
// off, its frequency moves while it is off, and the bus goes mono: the outputs and the whole
// state match ticking every sample.
TEST(ExactShortcuts, ASleepingMonoBassSkipsItsTicksWithoutChangingABit)
{
    constexpr int block = 100, blocks = 300; // a block size that is not a multiple of 16
    const auto in = noise(block * blocks, 5);
    MonoBass fast, plain;
    fast.prepare(fs, {false, 100.0});
    plain.prepare(fs, {false, 100.0});
    int mismatches = 0, skipped = 0;
    for (int b = 0; b < blocks; ++b)
    {
        const MonoBass::Settings settings{(b >= 40 && b < 120) || b >= 250, b < 150 ? 100.0 : 180.0};
        fast.setSettings(settings);
        plain.setSettings(settings);
        const int channels = b >= 200 && b < 220 ? 1 : 2;
        const bool asleep = fast.isAsleep();
        if (asleep)
        {
            fast.skipAsleep(block);
            ++skipped;
        }
        for (int k = 0; k < block; ++k)
        {
            const auto i = static_cast<size_t>(b * block + k);
            float fl = in.l[i], fr = in.r[i], pl = in.l[i], pr = in.r[i];
            if (!asleep)
                fast.tick(fl, fr, channels, false);
            plain.tick(pl, pr, channels, false);
            if (!sameSample(fl, pl) || !sameSample(fr, pr))
                ++mismatches;
        }
        // The states: copies of both, switched on toward another frequency (so the glide's
        // cadence shows), go on alike.
        MonoBass fastCopy = fast, plainCopy = plain;
        for (auto* m : {&fastCopy, &plainCopy})
            m->setSettings({true, 60.0});
        for (int k = 0; k < 64; ++k)
        {
            const auto i = static_cast<size_t>(k * 31);
            float fl = in.l[i], fr = in.r[i], pl = in.l[i], pr = in.r[i];
            fastCopy.tick(fl, fr, 2, false);
            plainCopy.tick(pl, pr, 2, false);
            if (!sameSample(fl, pl) || !sameSample(fr, pr))
                ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0);
    // Asleep until switched on; after it is switched off again the frequency moves, so the
    // filter glides rather than sleeps.
    EXPECT_GE(skipped, 40);
    EXPECT_LT(skipped, blocks / 2);
}

// The input mono sum a block at a time: settled off, settled fully mono, and gliding between
// (which is worked sample by sample), on a stereo and a mono bus.
TEST(ExactShortcuts, ASettledMonoSumWorksWholeBlocksWithTheSameBits)
{
    constexpr int block = 64, blocks = 500;
    const auto in = noise(block * blocks, 9);
    for (const int channels : {2, 1})
    {
        MonoSumFade fast, plain;
        for (auto* m : {&fast, &plain})
        {
            m->fade.coefficient = Fade::standardCoefficient(fs);
            m->fade.jumpTo(0.0);
        }
        int mismatches = 0, settledOff = 0, settledMono = 0;
        for (int b = 0; b < blocks; ++b)
        {
            const double target = (b >= 20 && b < 250) ? 1.0 : 0.0;
            if (fast.fade.isSettled())
                ++(target > 0.0 ? settledMono : settledOff);
            fast.fade.target = target;
            plain.fade.target = target;
            const auto start = static_cast<size_t>(b * block);
            std::vector<float> fl(in.l.begin() + start, in.l.begin() + start + block);
            std::vector<float> fr(in.r.begin() + start, in.r.begin() + start + block);
            auto pl = fl, pr = fr;
            fast.applyBlock(fl.data(), fr.data(), block, channels);
            for (int k = 0; k < block; ++k)
                plain.apply(pl[static_cast<size_t>(k)], pr[static_cast<size_t>(k)], channels);
            for (int k = 0; k < block; ++k)
                if (!sameSample(fl[static_cast<size_t>(k)], pl[static_cast<size_t>(k)]) ||
                    !sameSample(fr[static_cast<size_t>(k)], pr[static_cast<size_t>(k)]))
                    ++mismatches;
            if (!sameBytes(fast.fade, plain.fade))
                ++mismatches;
        }
        EXPECT_EQ(mismatches, 0) << channels << " channels";
        EXPECT_GT(settledOff, 20) << channels << " channels";
        EXPECT_GT(settledMono, 20) << channels << " channels";
    }
}

namespace
{
// The default loop's compressor and de-esser pair, as it works them: the analysis instance
// ticks every frame; the main instance follows through SharedPair while its frames have the
// analysis frames' bits, and ticks its own from the frame `splitAt` on (the frames differ
// there: a corrector starting to cut). The plain form ticks the main instances on every frame.
struct PairRun
{
    std::vector<float> out;
    Compressor compressor;
    DeEsser deEsser;
};

struct CompressorTick
{
    Frame in;
    float compMix;
};

PairRun runPair(const Stereo& in, int splitAt, bool shortcut)
{
    Compressor::Settings cs;
    cs.enabled = true;
    cs.threshold = -30.0f;
    cs.ratio = 4.0f;
    DeEsser::Settings ds;
    ds.enabled = true;
    ds.threshold = -40.0;
    PairRun run;
    Compressor analysisCompressor;
    DeEsser analysisDeEsser;
    run.compressor.prepare(fs, cs);
    run.deEsser.prepare(fs, ds);
    analysisCompressor = run.compressor;
    analysisDeEsser = run.deEsser;

    SharedPair<Compressor, CompressorTick, 8> compressorPair(shortcut);
    SharedPair<DeEsser, Frame, 8> deEsserPair(shortcut);
    const auto compress = [](Compressor& c, const Frame& f, float mix)
    {
        Frame wet = f;
        c.tick(wet.l, wet.r, 2, false, 0.0f, -1.0f);
        Frame out = f;
        out.mixToward(wet, mix);
        return out;
    };
    const auto deEss = [](DeEsser& d, const Frame& f)
    {
        Frame out = f;
        d.tick(out.l, out.r, 2);
        return out;
    };
    for (size_t i = 0; i < in.l.size(); ++i)
    {
        const float mix = i % 50 < 25 ? 1.0f : 0.75f; // a moving dry/wet
        const Frame analysisIn{in.l[i], in.r[i]};
        const Frame compressed = compress(analysisCompressor, analysisIn, mix);
        const Frame deEssed = deEss(analysisDeEsser, compressed);
        // The main path: the same frame until the split, then 2 dB less.
        const Frame mainIn = static_cast<int>(i) < splitAt ? analysisIn : analysisIn.scaled(0.794);
        Frame main;
        if (shortcut)
        {
            main = compressorPair.stage(
                run.compressor, analysisCompressor, mainIn, analysisIn, compressed, {analysisIn, mix},
                [&](Compressor& c, const CompressorTick& t) { compress(c, t.in, t.compMix); },
                [&](const Frame& f) { return compress(run.compressor, f, mix); });
            main = deEsserPair.stage(
                run.deEsser, analysisDeEsser, main, compressed, deEssed, compressed,
                [&](DeEsser& d, const Frame& f) { deEss(d, f); },
                [&](const Frame& f) { return deEss(run.deEsser, f); });
        }
        else
            main = deEss(run.deEsser, compress(run.compressor, mainIn, mix));
        run.out.push_back(main.l);
        run.out.push_back(main.r);
    }
    compressorPair.catchUp(run.compressor, analysisCompressor);
    deEsserPair.catchUp(run.deEsser, analysisDeEsser);
    return run;
}
} // namespace

// Split at the first frame, inside the first record, at the record's end and just after a
// catch-up copy, later on, at the last frame, and never: outputs and the final states of the
// main instances are those of ticking them on every frame.
TEST(ExactShortcuts, AMainInstanceFollowingItsAnalysisTwinSplitsExactly)
{
    FlushDenormals flush;
    constexpr int n = 400;
    const auto in = noise(n, 21);
    for (const int splitAt : {0, 3, 8, 9, 17, 250, n - 1, n})
    {
        const auto fast = runPair(in, splitAt, true);
        const auto plain = runPair(in, splitAt, false);
        int mismatches = 0;
        for (size_t k = 0; k < plain.out.size(); ++k)
            mismatches += sameSample(fast.out[k], plain.out[k]) ? 0 : 1;
        EXPECT_EQ(mismatches, 0) << "split at " << splitAt;
        // The main instances' states: they go on alike on a louder signal.
        auto fastCompressor = fast.compressor, plainCompressor = plain.compressor;
        auto fastDeEsser = fast.deEsser, plainDeEsser = plain.deEsser;
        for (size_t k = 0; k < 200; ++k)
        {
            float fl = 3.0f * in.l[k], fr = 3.0f * in.r[k], pl = fl, pr = fr;
            fastCompressor.tick(fl, fr, 2, false, 0.0f, -1.0f);
            fastDeEsser.tick(fl, fr, 2);
            plainCompressor.tick(pl, pr, 2, false, 0.0f, -1.0f);
            plainDeEsser.tick(pl, pr, 2);
            mismatches += sameSample(fl, pl) && sameSample(fr, pr) ? 0 : 1;
        }
        EXPECT_EQ(mismatches, 0) << "split at " << splitAt << ", going on";
    }
}

// The meters a block at a time against sample by sample: blocks of every length up to 9 (the
// four-lane part and the rest), silence, zeros of either sign, a damaged sample (NaN, infinity)
// anywhere in a block, stereo and mono (the right meter repeats the left).
TEST(ExactShortcuts, BlockMetersTakeThePeaksAndSumsOfSampleBySampleMeters)
{
    const auto in = noise(64, 3);
    const float damaged[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), -0.0f, 0.0f};
    int mismatches = 0, cases = 0;
    for (int length = 0; length <= 9; ++length)
        for (int at = -1; at < length; ++at)
            for (const float bad : damaged)
                for (const bool mono : {false, true})
                {
                    std::vector<float> l(in.l.begin(), in.l.begin() + length);
                    std::vector<float> r(in.r.begin(), in.r.begin() + length);
                    if (at >= 0)
                        l[static_cast<size_t>(at)] = bad;
                    const std::vector<float>& right = mono ? l : r;
                    MeterSums fast, plain;
                    fast.addInputBlock(l.data(), right.data(), length);
                    fast.addOutputBlock(right.data(), l.data(), length);
                    for (int i = 0; i < length; ++i)
                    {
                        plain.addInput(l[static_cast<size_t>(i)], right[static_cast<size_t>(i)]);
                        plain.addOutput(right[static_cast<size_t>(i)], l[static_cast<size_t>(i)]);
                    }
                    ++cases;
                    for (int c = 0; c < 4; ++c)
                        if (!sameSample(fast.peaks[c], plain.peaks[c]) ||
                            !sameBytes(fast.sumsOfSquares[c], plain.sumsOfSquares[c]))
                            ++mismatches;
                }
    EXPECT_EQ(mismatches, 0) << "of " << cases << " cases";
}
