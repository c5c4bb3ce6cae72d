/*
 * Tests of the dynamic EQ as it runs inside KelvarinProcessor, either alone or as tracks of a
 * SessionRender that share one group. The rendering tests play a kick against a bass or a sung
 * vowel against pink noise, then measure the output or read the processor's published display
 * values after each block. LearningSession keeps its session's housekeeping off, so each test
 * decides when the message-thread work runs by calling runHousekeeping itself. GestureCounter
 * checks that learned or proposed values reach the host only as complete gestures. The last two
 * tests check that the audio thread never allocates, and that no parameter changes on it while
 * another thread calls in.
 */
#include "SessionRender.h"

#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>

// The dynamic EQ inside the processor: the budget it shares with the corrector, the
// compressor's moderation, EQ learning's hand-over to the message thread, the editor's curve
// helpers, and an audio thread that never allocates.
using namespace kelvarin;
using namespace kelvarin::test;

namespace
{
// Sample rate for every render here and for the period math in sineCutPerWindow; times given in
// seconds are multiplied by it, so 3.0 s is 144000 samples.
constexpr double rate = 48000.0;

// Converts the normalized 0..1 value back through the parameter's range, so tests compare against
// the same units they set (Hz, dB, Q). The id must name a ranged parameter, because the cast
// result is used directly.
float parameterValue(KelvarinProcessor& p, const juce::String& id)
{
    auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(p.parameters.getParameter(id));
    return parameter->convertFrom0to1(parameter->getValue());
}

// Counts the change gestures the processor reports to its host.
struct GestureCounter : juce::AudioProcessorListener
{
    // The proposal test requires begins == ends == changes, which holds only if each changed value
    // is wrapped in its own gesture.
    int begins = 0, ends = 0, changes = 0;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { ++changes; }
    // Whole-processor change notifications are accepted but not counted.
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { ++begins; }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override { ++ends; }
};

// Attenuation of a steady sine after processing, dB (positive = cut), per window of whole
// periods, from `from` on.
std::vector<double> sineCutPerWindow(const std::vector<float>& in, const std::vector<float>& out,
                                     double frequency, int from)
{
    // Worked example: at 55 Hz the period is lround(872.7) = 873 samples and ceil(480 / 873) = 1,
    // so the window is 873. At 200 Hz the period is 240 and ceil(2.0) = 2, so the window is 480.
    // Each window is whole periods and at least 10 ms, so a sine's RMS is not biased by a partial
    // cycle.
    const int period = static_cast<int>(std::lround(rate / frequency));
    const int window = period * std::max(1, static_cast<int>(std::ceil(0.01 * rate / period)));
    std::vector<double> cuts;
    // Windows overlap by half. The output/input RMS ratio is negated in dB so a cut reads
    // positive, and a window with silent input has no meaningful ratio.
    for (int start = from; start + window <= static_cast<int>(in.size()); start += window / 2)
        cuts.push_back(-toDb(rms(out.data() + start, window) / rms(in.data() + start, window)));
    return cuts;
}

// Holds a JUCE GUI initialiser for each test's lifetime, so processors can be created in the test
// body.
class DynamicEqProcessor : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};
} // namespace

TEST_F(DynamicEqProcessor, KickAndBassNeverCutMoreThanTheLimitTogetherAtAnyLaneFrequency)
{
    // The bass in the bass workflow with its dynamic curve in the bass profile, following the
    // kick like the corrector does: the two share one budget (cooperative operation).
    const int length = static_cast<int>(3.0 * rate);
    const auto kick = kickPattern(rate, length, 2.0, 0.8);
    // The curve alone asks up to three times 6 dB, the corrector up to the limit by itself.
    const float cut = 6.0f;
    // The lanes at 35 and 200 Hz lie outside 55–130 Hz, so only the upper bound on the cut is
    // checked there. Inside that range the bass must also yield, and the EQ and corrector must
    // both act.
    for (const double lane : {35.0, 55.0, 85.0, 130.0, 200.0})
    {
        SCOPED_TRACE(lane);
        const auto bass = sine(lane, rate, length, 0.3);
        // Both tracks join group 52, so they meet in the registry; role 0 is the kick and role 1
        // the bass.
        SessionTrack kickTrack{{kick}, {{"group", 52.0f}, {"role", 0.0f}}};
        SessionTrack bassTrack{{bass},
                               {{"group", 52.0f},
                                {"role", 1.0f},
                                {"cut", cut},
                                {"eqDynamic", 1.0f},
                                {"eqProfile", 0.0f},
                                {"dynEq1Freq", 60.0f},
                                {"dynEq1Gain", -6.0f},
                                {"dynEq2Freq", 85.0f},
                                {"dynEq2Gain", -6.0f},
                                {"dynEq2Q", 1.4f},
                                {"dynEq3Freq", 130.0f},
                                {"dynEq3Gain", -6.0f},
                                {"dynEq3Q", 1.4f}}};
        SessionRender session;
        float together = 0.0f;
        // Only track 1, the bass, is sampled; the kick is rendered only so the bass has something
        // to follow.
        session.afterBlock = [&](int track, KelvarinProcessor& p, int)
        {
            if (track != 1)
                return;
            // The corrector's own cut, from its lanes (the published corrector figure includes
            // the EQ's).
            const auto& d = p.getDynamicEqDisplay();
            float corrector = 0.0f;
            // Summing the corrector's lanes gives its own cut, because the total it publishes
            // already includes the EQ's share.
            for (const auto& lane : d.correctorLaneCutDb)
                corrector += lane.load();
            // The min is large only in a block where both act, and the max keeps the best such
            // block. For example, an EQ cut of 2 dB with a corrector cut of 0.1 dB contributes
            // just 0.1.
            together = std::max(together, std::min(d.eqCutDb.load(), corrector));
        };
        session.run({kickTrack, bassTrack});
        // Windows start 0.3 s in (14400 samples), so the first blocks of the render are left out
        // of the measurement.
        const auto cuts = sineCutPerWindow(bass, session.outputs[1][0], lane, static_cast<int>(0.3 * rate));
        const double deepest = *std::max_element(cuts.begin(), cuts.end());
        std::printf("[ shared budget ] %5.0f Hz: deepest cut on the output %.2f dB (limit %.1f)\n", lane,
                    deepest, cut);
        // Allows 0.05 dB over the 6 dB limit that the EQ and the corrector share.
        EXPECT_LE(deepest, cut + 0.05);
        if (lane >= 55.0 && lane <= 130.0)
        {
            EXPECT_GT(deepest, 1.0) << "the bass yields under the kick";
            EXPECT_GT(together, 0.3f) << "the dynamic EQ and the corrector both act";
        }
    }
}

// Renders the same kick and bass twice, with the compressor's moderation on and off, and measures
// how much louder the moderated output is per block.
TEST_F(DynamicEqProcessor, TheCompressorGivesBackPartOfItsReductionWhileTheCorrectorDucks)
{
    const int length = static_cast<int>(3.0 * rate);
    const auto kick = kickPattern(rate, length, 2.0, 0.8);
    const auto bass = bassTone(55.0, rate, length, 0.5);
    SessionTrack kickTrack{{kick}, {{"group", 53.0f}, {"role", 0.0f}}};
    SessionTrack bassTrack{{bass},
                           {{"group", 53.0f},
                            {"role", 1.0f},
                            {"cut", 6.0f},
                            {"compEnabled", 1.0f},
                            {"compThreshold", -30.0f},
                            {"compRatio", 4.0f},
                            {"compAttack", 5.0f},
                            {"compRelease", 80.0f}}};

    struct Run
    {
        std::vector<float> out;
        std::vector<float> reduction; // compressor reduction after its mix, per block
        std::vector<float> source;    // moderation source, per block
    };
    // A fresh session is built for each render. Moderation is set on the bass instance between
    // create and run, so it is in force from the first block.
    auto render = [&](bool moderation)
    {
        SessionRender session;
        Run run;
        session.create({kickTrack, bassTrack});
        session.instances[1]->setModerationEnabled(moderation);
        session.afterBlock = [&](int track, KelvarinProcessor& p, int)
        {
            if (track != 1)
                return;
            run.reduction.push_back(p.getCompressorReductionDb());
            run.source.push_back(p.getModerationSourceDb());
        };
        session.run({kickTrack, bassTrack});
        run.out = session.outputs[1][0];
        return run;
    };
    // The inputs and parameters are identical across the two renders, so any level difference
    // comes from moderation alone.
    const auto moderated = render(true);
    const auto plain = render(false);

    // Per block: how much louder the moderated render is, against the compressor's reduction
    // and the source it was given (the block before: the source is decided at block start).
    const int block = 256;
    // The loop indexes the per-block vectors against samples b * 256, so it relies on the session
    // rendering 256-sample blocks.
    double largest = 0.0, sum = 0.0;
    int ducking = 0;
    // Starts at block 8 (2048 samples, about 43 ms), leaving the first blocks out of the
    // comparison.
    for (size_t b = 8; b < plain.reduction.size(); ++b)
    {
        const int start = static_cast<int>(b) * block;
        // Give-back in dB of moderated over plain. It must lie between −0.01 and 3.02 dB and never
        // exceed half that block's plain reduction plus 0.05: with 4 dB of reduction, at most 2.05
        // dB.
        const double giveBack =
            toDb(rms(moderated.out.data() + start, block) / rms(plain.out.data() + start, block));
        EXPECT_GE(giveBack, -0.01) << "block " << b;
        EXPECT_LE(giveBack, 3.0 + 0.02) << "block " << b;
        EXPECT_LE(giveBack, 0.5 * plain.reduction[b] + 0.05)
            << "never more than half the reduction, block " << b;
        // With moderation off the published source must be exactly 0 in every block.
        EXPECT_EQ(plain.source[b], 0.0f) << "moderation forced to 0";
        largest = std::max(largest, giveBack);
        // Only blocks whose moderation source exceeds 1 dB count as ducking. The mean give-back
        // over them must pass 0.3 dB, and more than ten such blocks are required.
        if (moderated.source[b] > 1.0f)
        {
            sum += giveBack;
            ++ducking;
        }
    }
    ASSERT_GT(ducking, 10);
    std::printf("[ moderation ] give-back while the corrector ducks: mean %.2f dB, largest %.2f dB\n",
                sum / ducking, largest);
    EXPECT_GT(sum / ducking, 0.3);
}

namespace
{
// A voice singing "e" on C4 (its second harmonic on the first formant) at about the level of a spectrally
// even accompaniment (pink noise, the same power in every octave) for nearly twelve seconds; the
// accompaniment learns its EQ zones. Against an even spectrum the voice masks it where its formants are.
struct LearningSession
{
    // 12.0 s at 48 kHz is 576000 samples. The voice and the pad audio are built once per session
    // and reused by every play call.
    const int length = static_cast<int>(12.0 * rate);
    const std::vector<float> voice = sungVowel(265.0, vowelE(), rate, length, 0.2, 11.5, 0.02);
    const std::vector<float> padAudio = pinkNoise(length, 0.05, 9);
    std::vector<SessionTrack> tracks;
    SessionRender session;

    LearningSession()
    {
        SessionTrack v{{voice}, {{"group", 54.0f}, {"instrument", 1.0f}}};
        // The pad is the learning track. Its learned profile starts off at the parameters'
        // defaults, so the run starts by itself.
        SessionTrack p{{padAudio},
                       {{"group", 54.0f},
                        {"instrument", 3.0f},
                        {"eqDynamic", 1.0f},
                        {"eqAdaptive", 1.0f},
                        {"eqProfile", 1.0f},
                        {"eqReferenceMode", 2.0f},
                        {"externalInstrument", 1.0f},
                        {"bassBypass", 1.0f},
                        {"eqLearned", 1.0f}}};
        // sidechainFrom is 0, the voice's index in tracks.
        p.workflow = 1;
        p.sidechainFrom = 0;
        tracks = {v, p};
        // The session never runs housekeeping itself, so learned values stay unwritten until a
        // test calls runHousekeeping.
        session.housekeeping = false;
        // The instances are created once, so state and learning progress carry over across
        // successive play calls.
        session.create(tracks);
    }

    KelvarinProcessor& pad() { return *session.instances[1]; }
    float progress() { return pad().getDynamicEqDisplay().learningProgress.load(); }
    // Seconds are converted to sample positions; for example play(0.0, 4.2) renders samples 0 to
    // 201600.
    void play(double from, double to)
    {
        session.run(tracks, static_cast<int>(from * rate), static_cast<int>(to * rate));
    }
};
} // namespace

TEST_F(DynamicEqProcessor, EqLearningFindsTheVoicesFormantsAndTheTimerWritesThem)
{
    LearningSession s;
    GestureCounter gestures;
    s.pad().addListener(&gestures);

    s.play(0.0, 4.2);
    EXPECT_TRUE(s.pad().getDynamicEqDisplay().learningActive.load())
        << "starts by itself: no learned profile yet";
    EXPECT_NEAR(s.progress(), 0.5f, 0.05f) << "about 4 s of overlap";

    s.play(4.2, 12.0);
    EXPECT_FALSE(s.pad().getDynamicEqDisplay().learningActive.load());
    EXPECT_EQ(s.progress(), 1.0f);
    // Finished on the audio thread, but nothing is written until the message thread runs.
    EXPECT_EQ(parameterValue(s.pad(), "eqLearnValid"), 0.0f);
    // No gesture has begun yet, so the audio thread wrote no parameter while it finished learning.
    EXPECT_EQ(gestures.begins, 0);

    s.pad().runHousekeeping();
    EXPECT_EQ(parameterValue(s.pad(), "eqLearnValid"), 1.0f);
    EXPECT_EQ(gestures.begins, gestures.ends);
    // At least three values are written, each in its own begin/end pair.
    EXPECT_GE(gestures.begins, 3) << "every value written as a host gesture";

    // The learning keeps up to four bands with the most conflict heard, strongest first; each
    // zone it found lies on one of the voice's formants.
    int found = 0;
    bool formantCovered[3] = {};
    // Zones 1 to 4 are read; a zone whose weight is below 0.5 counts as unused and is skipped.
    for (int z = 1; z <= 4; ++z)
    {
        const float f = parameterValue(s.pad(), "eqLearnFreq" + juce::String(z));
        const float w = parameterValue(s.pad(), "eqLearnWeight" + juce::String(z));
        std::printf("[ EQ learning ] zone %d: %.0f Hz, weight %.0f\n", z, f, w);
        if (w < 0.5f)
            continue;
        ++found;
        // Ten octaves is a starting distance larger than any real one, so the first formant
        // compared always replaces it.
        double nearest = 10.0;
        for (size_t k = 0; k < vowelE().size(); ++k)
        {
            // Distance in octaves to each formant, with a third of an octave as the tolerance. For
            // example, 600 Hz against 530 Hz gives log2(1.132) ≈ 0.18, so that formant counts as
            // covered. formantCovered holds three entries, one per formant named below.
            const double octaves = std::abs(std::log2(f / vowelE()[k].frequency));
            nearest = std::min(nearest, octaves);
            formantCovered[k] = formantCovered[k] || octaves <= 1.0 / 3.0;
        }
        EXPECT_LE(nearest, 1.0 / 3.0) << "zone " << z << " at " << f << " Hz";
    }
    EXPECT_GE(found, 2);
    EXPECT_TRUE(formantCovered[0]) << "the first formant (530 Hz) is learned";
    EXPECT_TRUE(formantCovered[1] || formantCovered[2]) << "and the second or third (1840, 2480 Hz)";
    // The learned attack must land between 2 and 25 ms, and the release between 60 and 350 ms.
    const float attack = parameterValue(s.pad(), "eqLearnAttack");
    const float release = parameterValue(s.pad(), "eqLearnRelease");
    std::printf("[ EQ learning ] attack %.1f ms, release %.1f ms\n", attack, release);
    EXPECT_GE(attack, 2.0f);
    EXPECT_LE(attack, 25.0f);
    EXPECT_GE(release, 60.0f);
    EXPECT_LE(release, 350.0f);

    // Written once: a second housekeeping pass changes nothing.
    const int before = gestures.begins;
    s.pad().runHousekeeping();
    EXPECT_EQ(gestures.begins, before);
    s.pad().removeListener(&gestures);
}

TEST_F(DynamicEqProcessor, AStateLoadOrAWorkflowSwitchCancelsACaptureAndItsResult)
{
    struct Case
    {
        const char* what;
        std::function<void(KelvarinProcessor&)> cancel;
    };
    const Case cases[] = {
        {"state load",
         [](KelvarinProcessor& p)
         {
             // Saves the state and loads the same bytes back; the load itself is the event under
             // test, not any change of value.
             juce::MemoryBlock state;
             p.getStateInformation(state);
             p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
         }},
        {"workflow switch", [](KelvarinProcessor& p) { p.setWorkflowIndexWithoutSwitch(1); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // During a capture: the run starts over.
        LearningSession s;
        s.play(0.0, 2.0);
        // Makes sure a capture is under way after 2 s, so there is something to cancel.
        ASSERT_GT(s.progress(), 0.15f);
        c.cancel(s.pad());
        // 0.1 s more of audio leaves progress under 0.05, so the run has restarted rather than
        // resumed.
        s.play(2.0, 2.1);
        EXPECT_LT(s.progress(), 0.05f);

        // After it finished, before the timer wrote it: the result is dropped.
        s.play(2.1, 12.0);
        // The second capture completes, and the cancel comes before the housekeeping that would
        // write it.
        ASSERT_EQ(s.progress(), 1.0f);
        c.cancel(s.pad());
        s.pad().runHousekeeping();
        EXPECT_EQ(parameterValue(s.pad(), "eqLearnValid"), 0.0f);
        // The first zone's frequency is still 300 Hz, so no learned value was written.
        EXPECT_EQ(parameterValue(s.pad(), "eqLearnFreq1"), 300.0f);
    }
}

TEST_F(DynamicEqProcessor, ProposesAStartingCurveOnceAndOnlyOnAFlatOne)
{
    struct Case
    {
        const char* what;
        float profile;
        std::vector<std::pair<juce::String, float>> before;
        bool proposes;
        // Expected point values after the call (family stem, frequency, gain, Q).
        std::vector<std::tuple<const char*, float, float, float>> points;
    };
    // The bass profile proposes dynEq1–3 and the unmask profile maskEq3–5. A point moved
    // beforehand keeps its frequency and Q but takes the proposed gain. Any existing gain blocks
    // the proposal and leaves every value as it was.
    const Case cases[] = {
        {"bass profile",
         0.0f,
         {},
         true,
         {{"dynEq1", 60.0f, -3.0f, 0.7071f},
          {"dynEq2", 100.0f, -3.0f, 1.4f},
          {"dynEq3", 180.0f, -2.0f, 1.4f}}},
        {"unmask profile",
         1.0f,
         {},
         true,
         {{"maskEq3", 500.0f, -3.0f, 1.4f},
          {"maskEq4", 1500.0f, -3.0f, 1.4f},
          {"maskEq5", 3500.0f, -2.0f, 1.4f}}},
        {"a moved point keeps its place",
         0.0f,
         {{"dynEq2Freq", 130.0f}, {"dynEq2Q", 2.0f}},
         true,
         {{"dynEq2", 130.0f, -3.0f, 2.0f}}},
        {"a curve with a gain is left alone",
         0.0f,
         {{"dynEq5Gain", -1.0f}},
         false,
         {{"dynEq1", 45.0f, 0.0f, 0.7071f}, {"dynEq5", 3500.0f, -1.0f, 0.7071f}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh processor per case, so each starts from default parameters and an unset
        // initialized flag.
        KelvarinProcessor p;
        setParameter(p, "eqProfile", c.profile);
        for (const auto& [id, value] : c.before)
            setParameter(p, id, value);
        GestureCounter gestures;
        p.addListener(&gestures);
        EXPECT_EQ(p.proposeDynamicCurveIfFlat(), c.proposes);
        // The profile's initialized flag is set even when nothing is proposed, and the second call
        // then returns false.
        EXPECT_EQ(parameterValue(p, c.profile > 0.5f ? "maskEqInitialized" : "dynEqInitialized"), 1.0f);
        for (const auto& [stem, frequency, gain, q] : c.points)
        {
            EXPECT_NEAR(parameterValue(p, juce::String(stem) + "Freq"), frequency, 0.01f) << stem;
            EXPECT_NEAR(parameterValue(p, juce::String(stem) + "Gain"), gain, 0.001f) << stem;
            EXPECT_NEAR(parameterValue(p, juce::String(stem) + "Q"), q, 0.005f) << stem; // a 0.01 grid
        }
        EXPECT_EQ(gestures.begins, gestures.ends);
        // Counting changes against begins means no value is set outside a gesture.
        EXPECT_EQ(gestures.begins, gestures.changes) << "every change inside a gesture";
        EXPECT_FALSE(p.proposeDynamicCurveIfFlat()) << "proposes only once";
        p.removeListener(&gestures);
    }
}

// The expected index is one less than the number in the parameter id (eq3 → 2, dynEq4 → 3, maskEq5
// → 4). All three curves have a gain set, so the chosen curve alone decides the result.
TEST_F(DynamicEqProcessor, TheFirstActiveBandIsReadFromTheCurveInForce)
{
    struct Case
    {
        const char* what;
        int workflow;
        float dynamic, profile;
        int index;
        float gain;
    };
    const Case cases[] = {
        {"static curve", 0, 0.0f, 0.0f, 2, -4.0f},
        {"dynamic bass curve", 0, 1.0f, 0.0f, 3, -2.0f},
        {"dynamic unmask curve", 2, 1.0f, 1.0f, 4, -5.0f},
        {"channel workflows use the static curve", 3, 1.0f, 1.0f, 2, -4.0f},
    };
    for (const auto& c : cases)
    {
        KelvarinProcessor p;
        p.setWorkflowIndexWithoutSwitch(c.workflow);
        setParameter(p, "eq3Gain", -4.0f);
        setParameter(p, "dynEq4Gain", -2.0f);
        setParameter(p, "maskEq5Gain", -5.0f);
        setParameter(p, "eqDynamic", c.dynamic);
        setParameter(p, "eqProfile", c.profile);
        const auto band = p.firstActiveEqBand();
        EXPECT_EQ(band.index, c.index) << c.what;
        EXPECT_FLOAT_EQ(band.gainDb, c.gain) << c.what;
    }
    // With no gain on any curve the index is 0.
    KelvarinProcessor flat;
    EXPECT_EQ(flat.firstActiveEqBand().index, 0);
}

TEST_F(DynamicEqProcessor, TheAudioThreadNeverAllocatesInAnyWorkflowWithLearningRunning)
{
    const int blockSize = 512;
    const auto noise = whiteNoise(blockSize, 0.3, 5);
    const auto voice = sungVowel(220.0, vowelA(), rate, blockSize * 60, 0.0, 10.0, 0.3);
    // Workflow 0 once with the adaptive unmask and once with the bass profile sharing the
    // corrector's budget; EQ learning asked for everywhere (it runs where the adaptive mode is).
    struct Mode
    {
        int workflow;
        bool adaptive;
    };
    // Six modes, two reference sources and two channel counts make 24 configurations, each with
    // its own processors.
    for (const Mode mode :
         {Mode{0, true}, Mode{0, false}, Mode{1, true}, Mode{2, true}, Mode{3, true}, Mode{4, true}})
        for (const bool sidechain : {false, true})
            for (const int channels : {1, 2})
            {
                const int workflow = mode.workflow;
                SCOPED_TRACE(testing::Message()
                             << "workflow " << workflow << (mode.adaptive ? " adaptive" : " bass")
                             << (sidechain ? ", sidechain" : ", registry") << ", " << channels
                             << " channel(s)");
                TestPlayHead head;
                // A mono reference in group 55 with instrument 1, fed the sung voice, so the
                // registry path has a reference to read.
                auto reference = makeProcessor(1, 0);
                setParameter(*reference, "group", 55.0f);
                setParameter(*reference, "instrument", 1.0f);
                // With a sidechain the processor gets one extra input channel, placed after the
                // main channels.
                auto processor = makeProcessor(channels, sidechain ? 1 : 0);
                // The housekeeping timer is stopped, so only this thread calls into the processor.
                processor->stopHousekeepingTimer();
                processor->setWorkflowIndexWithoutSwitch(workflow);
                for (const auto& [id, value] :
                     std::vector<std::pair<const char*, float>>{{"group", 55.0f},
                                                                {"instrument", workflow == 0 ? 0.0f : 3.0f},
                                                                {"role", 1.0f},
                                                                {"eqDynamic", 1.0f},
                                                                {"eqAdaptive", mode.adaptive ? 1.0f : 0.0f},
                                                                {"eqProfile", mode.adaptive ? 1.0f : 0.0f},
                                                                {"eqLearned", 1.0f},
                                                                {"eqReferenceMode", sidechain ? 2.0f : 0.0f},
                                                                {"protectEnabled", 1.0f},
                                                                {"compEnabled", 1.0f},
                                                                {"dynEq2Gain", -6.0f},
                                                                {"eqSpace", 1.0f}})
                    setParameter(*processor, id, value);
                // Learning is requested before prepareToPlay; the expectation below shows whether
                // it advanced.
                processor->requestEqLearning();
                for (auto* p : {reference.get(), processor.get()})
                {
                    p->setPlayHead(&head);
                    p->prepareToPlay(rate, blockSize);
                }
                juce::AudioBuffer<float> referenceBuffer(1, blockSize);
                // The buffer is sized from the processor's total inputs, so index `channels` is
                // the sidechain channel when there is one.
                juce::AudioBuffer<float> buffer(processor->getTotalNumInputChannels(), blockSize);
                juce::MidiBuffer midi;
                std::size_t allocations = 0;
                for (int b = 0; b < 60; ++b)
                {
                    const float* sung = voice.data() + b * blockSize;
                    referenceBuffer.copyFrom(0, 0, sung, blockSize);
                    for (int c = 0; c < channels; ++c)
                        buffer.copyFrom(c, 0, noise.data(), blockSize);
                    if (sidechain)
                        buffer.copyFrom(channels, 0, sung, blockSize);
                    if (b == 40)
                        head.position += 100000; // a jump resets the dynamic EQ's memory
                    {
                        // Only the two processBlock calls sit inside the scope; the buffer copies
                        // and play-head updates outside it are not counted.
                        AllocationScope scope;
                        reference->processBlock(referenceBuffer, midi);
                        processor->processBlock(buffer, midi);
                        allocations += scope.allocations();
                    }
                    head.position += blockSize;
                }
                EXPECT_EQ(allocations, 0u);
                // Progress above 0 must match exactly the adaptive mode in workflows 0 to 2; the
                // bass mode and workflows 3 and 4 must leave it at 0.
                EXPECT_EQ(processor->getDynamicEqDisplay().learningProgress.load() > 0.0f,
                          mode.adaptive && workflow <= 2)
                    << "learning advances wherever the adaptive mode is in force";
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        ASSERT_TRUE(std::isfinite(buffer.getSample(c, i)));
            }
}

// The audio thread learns while the message thread runs the housekeeping, reads the display
// and asks for a new run. In the ThreadSanitizer build this proves the hand-over race-free.
TEST(Concurrency, EqLearningCrossesBetweenTheAudioAndTheMessageThreads)
{
    juce::ScopedJuceInitialiser_GUI juce;
    LearningSession s;
    // Counts parameter changes delivered on the audio thread; each write must come from the thread
    // running housekeeping.
    struct Watcher : juce::AudioProcessorListener
    {
        // Atomic because the audio thread stores it while listener callbacks on either thread read
        // it.
        std::atomic<std::thread::id> audioThread{};
        std::atomic<int> changesOnAudioThread{0};
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override
        {
            if (std::this_thread::get_id() == audioThread.load())
                ++changesOnAudioThread;
        }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    } watcher;
    s.pad().addListener(&watcher);

    std::atomic<bool> restarted{false}, done{false};
    std::thread audio(
        [&]
        {
            // Stored before any block is played, so every change on the audio thread is
            // recognised.
            watcher.audioThread.store(std::this_thread::get_id());
            s.play(0.0, 1.0);
            // Hold the audio until the message thread has asked for the new run, so the outcome
            // does not depend on how the two threads are scheduled.
            while (!restarted.load())
                std::this_thread::yield();
            s.play(1.0, 12.0);
            done.store(true);
        });
    while (!done.load())
    {
        const auto& display = s.pad().getDynamicEqDisplay();
        // Asks for a new run once, as soon as the first capture shows progress; the audio thread
        // is held at 1.0 s until this flag is set.
        if (!restarted.load() && display.learningProgress.load() > 0.0f)
        {
            s.pad().requestEqLearning();
            restarted.store(true);
        }
        // Housekeeping runs on this thread continuously while audio plays, which puts the
        // hand-over under concurrent load.
        s.pad().runHousekeeping();
        std::this_thread::yield();
    }
    audio.join();
    // One more pass after the join writes a result that finished after the loop's last
    // housekeeping.
    s.pad().runHousekeeping();
    EXPECT_EQ(parameterValue(s.pad(), "eqLearnValid"), 1.0f);
    EXPECT_EQ(watcher.changesOnAudioThread.load(), 0);
    s.pad().removeListener(&watcher);
}
