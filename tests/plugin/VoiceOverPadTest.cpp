#include "SessionRender.h"

#include "bass/AnalysisBands.h"
#include "bass/Analyzer.h"
#include "bass/Conflict.h"
#include "eq/AdaptiveConflict.h"
#include "support/BandLevels.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

// A pad making room for a sung voice, rendered through real instances at 48 kHz: the voice on
// the pad's sidechain (the voice workflow's setup), and the same voice reaching the pad
// through the registry, as the upper reference and as the named one. The pad's change is
// measured per third-octave band while the voice sings and 400 ms after it stops.
using namespace kelvarin;
using namespace kelvarin::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int group = 41;
// The voice sings "a" on A3 from 0.5 s to 3.0 s (then an 80 ms release).
constexpr double singFrom = 0.5, singFor = 2.5;
constexpr double stopsAt = singFrom + singFor + 0.08;
const int length = static_cast<int>(4.0 * rate);
const int singingFrom = static_cast<int>(1.5 * rate); // settled, 1.37 s analysed
const int singingLength = 65536;
const int afterFrom = static_cast<int>((stopsAt + 0.4) * rate);
const int afterLength = 16384;

enum class Path
{
    sidechain,
    upperReference,
    namedReference
};

const char* toString(Path p)
{
    return p == Path::sidechain ? "sidechain"
                                : (p == Path::upperReference ? "upper reference" : "named reference");
}

struct Zone
{
    double time;
    float frequency[4];
    float cut[4];
};

struct PadResult
{
    std::vector<double> singing; // change per third-octave band, dB
    std::vector<double> after;
    std::vector<Zone> zones;     // every block
    float largestEqCut = 0.0f;   // published eqCutDb
    float largestBandSum = 0.0f; // sum of the point cuts
};

class VoiceOverPad : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    const std::vector<float> voice = sungVowel(220.0, vowelA(), rate, length, singFrom, singFor, 0.3);
    const std::vector<float> padLeft = padChord(rate, length, 0.06, 1);
    const std::vector<float> padRight = padChord(rate, length, 0.06, 2);

    // The voice workflow's setup on the pad (workflow 1): the adaptive unmask in the full-range
    // profile, corrector and compressor off.
    SessionTrack pad(Path path, std::vector<std::pair<juce::String, float>> extra = {}) const
    {
        SessionTrack t;
        t.audio = {padLeft, padRight};
        t.workflow = 1;
        t.settings = {{"group", float(group)},      {"instrument", 3.0f}, {"eqEnabled", 1.0f},
                      {"eqDynamic", 1.0f},          {"eqAdaptive", 1.0f}, {"eqProfile", 1.0f},
                      {"externalInstrument", 1.0f}, {"bassBypass", 1.0f}, {"compBypass", 1.0f}};
        t.settings.push_back({"eqReferenceMode", path == Path::sidechain        ? 2.0f
                                                 : path == Path::upperReference ? 0.0f
                                                                                : 1.0f});
        if (path == Path::sidechain)
            t.sidechainFrom = 0;
        if (path == Path::namedReference)
            t.referenceName = "Lead vocal";
        for (auto& e : extra)
            t.settings.push_back(e);
        return t;
    }

    SessionTrack voiceTrack(const std::vector<float>* other = nullptr) const
    {
        SessionTrack t;
        t.audio = {other != nullptr ? *other : voice};
        t.settings = {{"group", float(group)}, {"instrument", 1.0f}};
        t.name = "Lead vocal";
        return t;
    }

    std::vector<double> padPowers(const std::vector<std::vector<float>>& pad, int from, int n) const
    {
        auto powers = thirdOctavePowers(pad[0], from, n, rate);
        const auto right = thirdOctavePowers(pad[1], from, n, rate);
        for (size_t b = 0; b < powers.size(); ++b)
            powers[b] += right[b];
        return powers;
    }

    PadResult renderPad(const SessionTrack& padTrack, const std::vector<float>* otherVoice = nullptr) const
    {
        SessionRender session;
        PadResult result;
        session.afterBlock = [&](int track, KelvarinProcessor& p, int start)
        {
            if (track != 1)
                return;
            const auto& d = p.getDynamicEqDisplay();
            Zone z{(start + session.blockSize) / rate, {}, {}};
            float sum = 0.0f;
            for (int i = 0; i < 4; ++i)
            {
                const auto point = d.point(i + 1);
                z.frequency[i] = point.frequency;
                z.cut[i] = std::max(0.0f, -point.gain);
                sum += z.cut[i];
            }
            result.zones.push_back(z);
            result.largestEqCut = std::max(result.largestEqCut, d.eqCutDb.load());
            result.largestBandSum = std::max(result.largestBandSum, sum);
        };
        const std::vector<SessionTrack> tracks = {voiceTrack(otherVoice), padTrack};
        session.run(tracks);
        const auto& out = session.outputs[1];
        result.singing = bandChangeDb(padPowers(padTrack.audio, singingFrom, singingLength),
                                      padPowers(out, singingFrom, singingLength));
        result.after = bandChangeDb(padPowers(padTrack.audio, afterFrom, afterLength),
                                    padPowers(out, afterFrom, afterLength));
        for (const auto& channel : out)
            EXPECT_TRUE(allFinite(channel));
        return result;
    }

    // Bands where the pad has energy worth judging (within 60 dB of its loudest band).
    std::vector<bool> audibleBands() const
    {
        const auto powers = padPowers({padLeft, padRight}, singingFrom, singingLength);
        const double loudest = *std::max_element(powers.begin(), powers.end());
        std::vector<bool> audible(powers.size());
        for (size_t b = 0; b < powers.size(); ++b)
            audible[b] = powers[b] > loudest * 1e-6;
        return audible;
    }

    static void report(const char* what, const PadResult& r)
    {
        std::printf("[ %s ] pad change per third-octave band (dB), singing / 400 ms after:\n", what);
        for (int b = 0; b < numThirdOctaves; ++b)
            std::printf("  %7.0f Hz  %+6.2f  %+6.2f\n", thirdOctaveCentre(b),
                        r.singing[static_cast<size_t>(b)], r.after[static_cast<size_t>(b)]);
        std::printf("[ %s ] zones (Hz / dB of cut) over time:\n", what);
        for (const auto& z : r.zones)
        {
            const int ms = static_cast<int>(std::lround(z.time * 1000.0));
            if (ms % 250 > static_cast<int>(256000.0 / rate))
                continue;
            std::printf("  %5.2f s", z.time);
            for (int i = 0; i < 4; ++i)
                std::printf("  %6.0f/%4.2f", z.frequency[i], z.cut[i]);
            std::printf("\n");
        }
    }
};

// The zones cutting at the end of the singing window.
std::vector<float> settledZones(const PadResult& r)
{
    std::vector<float> zones;
    const auto& z =
        *std::find_if(r.zones.begin(), r.zones.end(),
                      [](const Zone& zone) { return zone.time >= (singingFrom + singingLength) / rate; });
    for (int i = 0; i < 4; ++i)
        if (z.cut[i] > 0.3f)
            zones.push_back(z.frequency[i]);
    return zones;
}
} // namespace

TEST_F(VoiceOverPad, ThePadMakesRoomWhereAndWhileTheVoiceSingsOnEveryReferencePath)
{
    const auto audible = audibleBands();
    std::vector<PadResult> results;
    for (const Path path : {Path::sidechain, Path::upperReference, Path::namedReference})
    {
        SCOPED_TRACE(toString(path));
        const auto r = renderPad(pad(path));
        report(toString(path), r);

        // The largest loss while singing lies where the zones settle and is at least 1 dB.
        int deepest = 0;
        for (int b = 0; b < numThirdOctaves; ++b)
            if (audible[static_cast<size_t>(b)] &&
                r.singing[static_cast<size_t>(b)] < r.singing[static_cast<size_t>(deepest)])
                deepest = b;
        EXPECT_LE(r.singing[static_cast<size_t>(deepest)], -1.0);
        const auto zones = settledZones(r);
        ASSERT_FALSE(zones.empty());
        double nearest = 10.0;
        for (float f : zones)
            nearest = std::min(nearest, std::abs(std::log2(f / thirdOctaveCentre(deepest))));
        EXPECT_LE(nearest, 1.0 / 3.0) << "deepest band " << thirdOctaveCentre(deepest) << " Hz";

        for (int b = 0; b < numThirdOctaves; ++b)
        {
            if (!audible[static_cast<size_t>(b)])
                continue;
            if (thirdOctaveCentre(b) * std::pow(2.0, 1.0 / 6.0) < 150.0)
                EXPECT_LE(std::abs(r.singing[static_cast<size_t>(b)]), 0.3) << thirdOctaveCentre(b) << " Hz";
            EXPECT_LE(std::abs(r.after[static_cast<size_t>(b)]), 0.5)
                << thirdOctaveCentre(b) << " Hz, 400 ms after the voice stopped";
        }
        EXPECT_LE(r.largestBandSum, 4.0f + 1e-3f) << "the zones together never cut more than cut";
        EXPECT_LE(r.largestEqCut, 4.0f + 1e-3f);
        results.push_back(r);
    }

    // The sidechain and the registry give the same pad.
    for (size_t k = 1; k < results.size(); ++k)
        for (int b = 0; b < numThirdOctaves; ++b)
            if (audible[static_cast<size_t>(b)])
                EXPECT_NEAR(results[k].singing[static_cast<size_t>(b)],
                            results[0].singing[static_cast<size_t>(b)], 0.5)
                    << thirdOctaveCentre(b) << " Hz, path " << k;
}

TEST_F(VoiceOverPad, TheProtectedIntervalStaysWithinItsMaximum)
{
    // The free pad loses about 1.8 dB in the 630 Hz band (561 .. 707 Hz); protect 540 .. 720 Hz
    // to 1 dB.
    const auto free = renderPad(pad(Path::sidechain));
    const auto held = renderPad(pad(
        Path::sidechain,
        {{"protectEnabled", 1.0f}, {"protectLow", 540.0f}, {"protectHigh", 720.0f}, {"protectMax", 1.0f}}));
    const int band630 = 14;
    ASSERT_NEAR(thirdOctaveCentre(band630), 630.0, 1.0);
    ASSERT_LT(free.singing[band630], -1.2) << "without protection the interval loses more than 1 dB";
    EXPECT_GE(held.singing[band630], -1.0 - 0.05);
    EXPECT_LT(held.singing[band630], -0.3) << "the interval still yields up to its maximum";
    std::printf("[ protected 540..720 Hz to 1 dB ] 630 Hz band: free %+.2f dB, protected %+.2f dB\n",
                free.singing[band630], held.singing[band630]);
}

TEST_F(VoiceOverPad, ArticulationProtectionHoldsBackTheCutOnTheTracksOwnAttacks)
{
    // A plucked accompaniment, louder than the voice right after each stroke: chords struck
    // every 250 ms that decay in about 50 ms, so the track is transient where it dominates.
    // The protection acts on the conflict the unmask measures; checked against the rule with
    // records analysed here from the same signals.
    const auto softVoice = sungVowel(220.0, vowelA(), rate, length, singFrom, singFor, 0.12);
    std::vector<float> left = padChord(rate, length, 0.3, 1);
    std::vector<float> right = padChord(rate, length, 0.3, 2);
    for (int i = 0; i < length; ++i)
    {
        const auto g = static_cast<float>(std::exp(-std::fmod(i / rate, 0.25) / 0.05));
        left[static_cast<size_t>(i)] *= g;
        right[static_cast<size_t>(i)] *= g;
    }

    // The conflict the unmask acts on, per block, while the voice sings.
    struct Run
    {
        std::vector<std::array<float, numSpectrumBands>> conflict;
        std::vector<double> singing;
    };
    auto plucked = [&](float protect)
    {
        Run run;
        SessionRender session;
        session.afterBlock = [&](int track, KelvarinProcessor& p, int start)
        {
            if (track != 1)
                return;
            std::array<float, numSpectrumBands> c{};
            for (int j = 0; j < numSpectrumBands; ++j)
                c[static_cast<size_t>(j)] = p.getDynamicEqDisplay().conflict[static_cast<size_t>(j)].load();
            run.conflict.push_back(c);
        };
        auto t = pad(Path::sidechain, {{"protectArticulation", protect}});
        t.audio = {left, right};
        SessionTrack v = voiceTrack(&softVoice);
        session.run({v, t});
        run.singing = bandChangeDb(padPowers(t.audio, singingFrom, singingLength),
                                   padPowers(session.outputs[1], singingFrom, singingLength));
        return run;
    };
    const auto off = plucked(0.0f);
    const auto on = plucked(1.0f);

    // What the unmask must have measured, from the same two signals analysed here: at the last
    // conflict refresh of each block (128 samples in), with and without the protection.
    Analyzer own, voiceAnalysis;
    own.prepare(rate);
    voiceAnalysis.prepare(rate);
    Settings s;
    s.group = group;
    s.priority = 1;
    double attackOn = 0.0, attackOff = 0.0;
    int protectedBands = 0;
    for (int i = 0; i < length; ++i)
    {
        own.tick(left[static_cast<size_t>(i)], right[static_cast<size_t>(i)], 2, s.threshold);
        voiceAnalysis.tick(softVoice[static_cast<size_t>(i)], softVoice[static_cast<size_t>(i)], 1,
                           s.threshold);
        if (i % 256 != 128 || static_cast<size_t>(i / 256) >= off.conflict.size())
            continue;
        const size_t block = static_cast<size_t>(i / 256);
        const Features ref = externalReference(voiceAnalysis.features(), group, roleVoice);
        AdaptiveConflict expectedOff, expectedOn;
        s.protectArticulation = false;
        expectedOff.add(own.features(), ref, s);
        s.protectArticulation = true;
        expectedOn.add(own.features(), ref, s);
        for (int j = 0; j < numSpectrumBands; ++j)
        {
            const auto k = static_cast<size_t>(j);
            ASSERT_NEAR(off.conflict[block][k], expectedOff.value[j], 1e-5)
                << "block " << block << " band " << j;
            ASSERT_NEAR(on.conflict[block][k], expectedOn.value[j], 1e-5)
                << "block " << block << " band " << j;
            if (own.features().transient > 0.8f && expectedOff.value[j] > 0.005f)
            {
                attackOff += off.conflict[block][k];
                attackOn += on.conflict[block][k];
                protectedBands += expectedOn.value[j] < expectedOff.value[j];
            }
        }
    }
    std::printf("[ plucked accompaniment ] conflict during the strokes' attacks (transient > 0.8): "
                "unprotected %.3f, protected %.3f (%d bands held back)\n",
                attackOff, attackOn, protectedBands);
    EXPECT_GT(protectedBands, 50);
    EXPECT_LT(attackOn, 0.8 * attackOff);

    // On the audio the protection only ever holds a cut back.
    for (int b = 0; b < numThirdOctaves; ++b)
        if (thirdOctaveCentre(b) > 300.0 && thirdOctaveCentre(b) < 12000.0)
            EXPECT_GE(on.singing[static_cast<size_t>(b)],
                      std::min(off.singing[static_cast<size_t>(b)], 0.0) - 0.1)
                << thirdOctaveCentre(b) << " Hz";
}
