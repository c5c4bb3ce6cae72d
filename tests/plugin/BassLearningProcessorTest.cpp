#include "ProcessorFixture.h"

#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

// Bass learning in the processor: a kick and a bass of one group played as a host would, the
// bass learning the kick's character, handing it to the message thread and using it.
using namespace kelvarin;
using namespace kelvarin::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 480;
constexpr int blocksPerHousekeeping = 10; // the timer's 100 ms

using ParameterValues = std::vector<std::pair<juce::String, float>>;

float parameterValue(const KelvarinProcessor& p, const juce::String& id)
{
    return p.parameters.getRawParameterValue(id)->load();
}

juce::String learnId(int lane, const char* suffix)
{
    return "bassLearn" + juce::String(lane + 1) + suffix;
}

// Counts the parameter changes and gestures of one processor, the changes made while the
// (single-threaded) test is inside the bass's processBlock, and those made on the thread named
// as the audio thread when the test runs one.
struct ChangeWatcher : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override
    {
        ++changes;
        if (inProcessBlock.load())
            ++changesFromAudio;
        if (std::this_thread::get_id() == audioThread.load())
            ++changesOnAudioThread;
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { ++begins; }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override { ++ends; }

    void reset() { changes = changesFromAudio = changesOnAudioThread = begins = ends = 0; }

    std::atomic<bool> inProcessBlock{false};
    std::atomic<std::thread::id> audioThread{};
    std::atomic<int> changes{0}, changesFromAudio{0}, changesOnAudioThread{0}, begins{0}, ends{0};
};

// A kick (role Kick) and a bass (role Main bass, learning on) of group 7 on one timeline. With
// `sidechain` the kick reaches the bass through its sidechain bus instead of the registry.
class Session
{
public:
    Session(int channels, bool sidechain, const ParameterValues& bassSettings = {}, double seconds = 20.0,
            const ParameterValues& kickSettings = {})
        : channels(channels), sidechain(sidechain), length(static_cast<int>(seconds * rate)),
          kickAudio(kickPattern(rate, length, 2.0, 0.8)), bassAudio(bassTone(55.0, rate, length, 0.4))
    {
        if (!sidechain)
        {
            kick = makeProcessor(channels);
            setParameter(*kick, "role", 0.0f);
            setParameter(*kick, "group", 7.0f);
            for (const auto& [id, value] : kickSettings)
                setParameter(*kick, id, value);
        }
        bass = makeProcessor(channels, sidechain ? channels : 0);
        setParameter(*bass, "role", 1.0f);
        setParameter(*bass, "group", 7.0f);
        setParameter(*bass, "bassLearned", 1.0f);
        if (sidechain)
            setParameter(*bass, "sidechain", 1.0f);
        for (const auto& [id, value] : bassSettings)
            setParameter(*bass, id, value);
        for (auto* p : {kick.get(), bass.get()})
            if (p != nullptr)
            {
                p->stopHousekeepingTimer();
                p->setPlayHead(&head);
                p->prepareToPlay(rate, blockSize);
            }
        bass->addListener(&watcher);
        bassOut.resize(static_cast<size_t>(length));
        kickBuffer.setSize(channels, blockSize);
        bassBuffer.setSize(bass->getTotalNumInputChannels(), blockSize);
    }

    ~Session() { bass->removeListener(&watcher); }

    // Plays on for `seconds`; the housekeeping runs every 100 ms of the timeline when asked.
    void play(double seconds, bool housekeeping, const std::function<void()>& afterBlock = {})
    {
        const int blocks = static_cast<int>(seconds * rate / blockSize);
        for (int b = 0; b < blocks && position + blockSize <= length; ++b)
        {
            for (int c = 0; c < channels; ++c)
            {
                kickBuffer.copyFrom(c, 0, kickAudio.data() + position, blockSize);
                bassBuffer.copyFrom(c, 0, bassAudio.data() + position, blockSize);
                if (sidechain)
                    bassBuffer.copyFrom(channels + c, 0, kickAudio.data() + position, blockSize);
            }
            if (kick != nullptr)
                kick->processBlock(kickBuffer, midi);
            watcher.inProcessBlock = true;
            bass->processBlock(bassBuffer, midi);
            watcher.inProcessBlock = false;
            std::copy(bassBuffer.getReadPointer(0), bassBuffer.getReadPointer(0) + blockSize,
                      bassOut.begin() + position);
            position += blockSize;
            head.position = position;
            if (afterBlock)
                afterBlock();
            if (housekeeping && ++sinceHousekeeping == blocksPerHousekeeping)
            {
                sinceHousekeeping = 0;
                for (auto* p : {kick.get(), bass.get()})
                    if (p != nullptr)
                        p->runHousekeeping();
            }
        }
    }

    // The host stops for `seconds`: silent blocks at a standing position.
    void pause(double seconds)
    {
        head.playing = false;
        kickBuffer.clear();
        bassBuffer.clear();
        for (int b = 0; b < static_cast<int>(seconds * rate / blockSize); ++b)
            for (auto* p : {kick.get(), bass.get()})
                if (p != nullptr)
                    p->processBlock(p == bass.get() ? bassBuffer : kickBuffer, midi);
        head.playing = true;
    }

    // Level change (dB) of the bass's fundamental 5..150 ms after each kick hit in [from, to) s.
    double duckingDb(double from, double to) const
    {
        double in = 0.0, out = 0.0;
        for (int hit = static_cast<int>(from * 2); hit < static_cast<int>(to * 2); ++hit)
        {
            const int start = hit * static_cast<int>(rate / 2) + static_cast<int>(0.005 * rate);
            const int end = start + static_cast<int>(0.145 * rate);
            in += toneAmplitude(bassAudio, 55.0, rate, start, end);
            out += toneAmplitude(bassOut, 55.0, rate, start, end);
        }
        return toDb(out / in);
    }

    const int channels;
    const bool sidechain;
    const int length;
    const std::vector<float> kickAudio, bassAudio;
    std::vector<float> bassOut;
    TestPlayHead head;
    std::unique_ptr<KelvarinProcessor> kick, bass;
    ChangeWatcher watcher;
    juce::AudioBuffer<float> kickBuffer, bassBuffer;
    juce::MidiBuffer midi;
    int position = 0;
    int sinceHousekeeping = 0;
};

class BassLearningProcessorTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};
} // namespace

TEST_F(BassLearningProcessorTest, TheLearnedKickReachesTheParametersThroughTheTimerOnly)
{
    Session session(1, false);
    float progressSeen = 0.0f;
    bool capturingSeen = false;
    session.play(9.0, false,
                 [&]
                 {
                     const auto status = session.bass->getBassLearningStatus();
                     capturingSeen = capturingSeen || status.capturing;
                     progressSeen = std::max(progressSeen, status.progress);
                 });
    EXPECT_TRUE(capturingSeen) << "with no learned lane the capture starts by itself";
    EXPECT_EQ(progressSeen, 1.0f) << "8 s of kick and bass together finish it";
    EXPECT_EQ(session.watcher.changes, 0) << "no parameter moves before the timer runs";
    EXPECT_EQ(parameterValue(*session.bass, learnId(laneKick, "Valid")), 0.0f);
    const auto status = session.bass->getBassLearningStatus();
    EXPECT_FALSE(status.capturing);
    EXPECT_TRUE(status.usingProfile) << "the fresh result is used before it is stored";
    EXPECT_EQ(status.presentMask, 1u << laneKick);

    // The result waits while the learned character is switched off.
    setParameter(*session.bass, "bassLearned", 0.0f);
    session.bass->runHousekeeping();
    EXPECT_EQ(parameterValue(*session.bass, learnId(laneKick, "Valid")), 0.0f);
    setParameter(*session.bass, "bassLearned", 1.0f);
    session.watcher.reset();

    session.bass->runHousekeeping();
    EXPECT_EQ(session.watcher.changesFromAudio, 0);
    EXPECT_GT(session.watcher.changes, 5);
    EXPECT_EQ(session.watcher.begins, session.watcher.changes) << "each change is a whole gesture";
    EXPECT_EQ(session.watcher.ends, session.watcher.changes);

    EXPECT_EQ(parameterValue(*session.bass, learnId(laneKick, "Valid")), 1.0f);
    EXPECT_NEAR(parameterValue(*session.bass, learnId(laneKick, "Interval")), 0.5f, 0.011f)
        << "two hits a second";
    const float rise = parameterValue(*session.bass, learnId(laneKick, "Rise"));
    EXPECT_TRUE(rise >= 1.0f && rise <= 40.0f) << rise;
    float bandSum = 0.0f;
    for (const char* band : {"Band1", "Band2", "Band3", "Band4", "Band5"})
        bandSum += parameterValue(*session.bass, learnId(laneKick, band));
    EXPECT_NEAR(bandSum, 1.0f, 1e-4f);
    for (int lane : {laneBass, laneSubkick})
    {
        EXPECT_EQ(parameterValue(*session.bass, learnId(lane, "Valid")), 0.0f);
        EXPECT_EQ(parameterValue(*session.bass, learnId(lane, "Rise")), 4.0f)
            << "unlearned lanes keep the defaults";
    }

    // Written once: later housekeeping changes nothing, and the stored profile is now in use.
    const int written = session.watcher.changes;
    session.play(1.0, true);
    EXPECT_EQ(session.watcher.changes, written);
    EXPECT_TRUE(session.bass->getBassLearningStatus().usingProfile);
}

TEST_F(BassLearningProcessorTest, AStateLoadOrAnyOtherStopCancelsTheCaptureAndItsResult)
{
    struct Case
    {
        const char* name;
        double cancelAt; // seconds of play before the cancel
    };
    const auto cancelByStopping = [](KelvarinProcessor& p) { p.stopAuditionsAndLearning(); };
    const auto cancelByLoading = [](KelvarinProcessor& p)
    {
        juce::MemoryBlock state;
        p.getStateInformation(state);
        p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    };
    const auto cancelByComparing = [](KelvarinProcessor& p) { p.switchComparison(); };
    const auto cancelByLeavingAndComingBack = [](KelvarinProcessor& p)
    {
        p.selectWorkflow(1);
        p.selectWorkflow(0);
    };
    const std::pair<const char*, std::function<void(KelvarinProcessor&)>> cancels[] = {
        {"stopAuditionsAndLearning", cancelByStopping},
        {"state load", cancelByLoading},
        {"A/B switch", cancelByComparing},
        {"workflow switch and back", cancelByLeavingAndComingBack}};
    for (const auto& [how, cancel] : cancels)
        for (const Case& c :
             {Case{"during the capture", 6.0}, Case{"after it finished, before the timer", 9.0}})
        {
            Session session(1, false);
            session.play(c.cancelAt, false);
            cancel(*session.bass);
            session.watcher.reset();
            // 4 s more: a capture restarted by the cancel cannot finish in that time.
            session.play(4.0, true);
            EXPECT_EQ(parameterValue(*session.bass, learnId(laneKick, "Valid")), 0.0f)
                << how << ", " << c.name;
            EXPECT_EQ(session.watcher.changes, 0) << how << ", " << c.name;
            const auto status = session.bass->getBassLearningStatus();
            EXPECT_TRUE(status.capturing) << how << ", " << c.name;
            EXPECT_NEAR(status.progress, 0.5f, 0.02f)
                << how << ", " << c.name << ": the new capture is 4 s old";
        }
}

TEST_F(BassLearningProcessorTest, APauseStopsTheCaptureClockWithoutLosingTheCapture)
{
    Session session(1, false);
    session.play(4.0, true);
    const float before = session.bass->getBassLearningStatus().progress;
    EXPECT_NEAR(before, 0.5f, 0.01f);
    session.pause(3.0);
    EXPECT_EQ(session.bass->getBassLearningStatus().progress, before);
    EXPECT_TRUE(session.bass->getBassLearningStatus().capturing);
    // The playback goes on where it stopped: 4 s more complete the capture, not 1 s.
    session.play(3.5, true);
    EXPECT_TRUE(session.bass->getBassLearningStatus().capturing);
    session.play(0.6, true);
    EXPECT_FALSE(session.bass->getBassLearningStatus().capturing);
    EXPECT_EQ(parameterValue(*session.bass, learnId(laneKick, "Valid")), 1.0f);
}

TEST_F(BassLearningProcessorTest, ABassFollowingTheLearnedKickDucksAsTheLiveOneDoes)
{
    // At the default threshold (-45 dBFS) this loud kick's tail starts a second note of the
    // analysis in every hit, with a rise of 1 ms: the learned rise then blends both, and the
    // hits' own rise reads as different. At -30 dBFS each hit is one note.
    const ParameterValues threshold = {{"threshold", -30.0f}};
    Session live(1, false, {{"bassLearned", 0.0f}, {"threshold", -30.0f}}, 20.0, threshold);
    live.play(20.0, true);
    Session learned(1, false, threshold, 20.0, threshold);
    int liveBlocks = 0, blocksAfterLearning = 0;
    learned.play(20.0, true,
                 [&]
                 {
                     const auto status = learned.bass->getBassLearningStatus();
                     if (learned.position > 12 * rate)
                     {
                         ++blocksAfterLearning;
                         liveBlocks += status.liveMask != 0 ? 1 : 0;
                     }
                 });
    ASSERT_EQ(parameterValue(*learned.bass, learnId(laneKick, "Valid")), 1.0f);
    EXPECT_TRUE(learned.bass->getBassLearningStatus().usingProfile);
    EXPECT_EQ(liveBlocks, 0) << "the kick's own hits resemble what was learned (of " << blocksAfterLearning
                             << ")";

    const double liveDucking = live.duckingDb(12.0, 20.0);
    const double learnedDucking = learned.duckingDb(12.0, 20.0);
    EXPECT_LT(liveDucking, -0.5);
    EXPECT_LT(learnedDucking, -0.5);
    EXPECT_NEAR(learnedDucking, liveDucking, 1.0);
    const auto afterLearning = static_cast<long>(12 * rate);
    EXPECT_FALSE(std::equal(live.bassOut.begin() + afterLearning, live.bassOut.end(),
                            learned.bassOut.begin() + afterLearning))
        << "the learned character is what shapes the ducking now";
    // During the capture the corrector works exactly as the live one.
    const auto captureEnd = live.bassOut.begin() + static_cast<int>(8 * rate);
    EXPECT_TRUE(std::equal(live.bassOut.begin(), captureEnd, learned.bassOut.begin()));
    EXPECT_TRUE(allFinite(learned.bassOut));
}

// In sidechain mode the bass learns the kick at every 16-sample control step. The user-ordered
// chain runs those steps over its analysis pass rather than inside the sample loop: forced
// through it in the default order, the bass learns and stores the same character and ducks bit
// for bit as in the default loop; in the reversed order (the corrector between the compressor
// and the EQ) it learns the kick and ducks with what it learned as well.
TEST_F(BassLearningProcessorTest, TheUserOrderedChainLearnsFromTheSidechainAsTheDefaultLoopDoes)
{
    const double seconds = 14.0;
    Session defaultLoop(2, true, {}, seconds);
    Session forced(2, true, {}, seconds);
    forced.bass->setUserOrderedChainForced(true);
    Session reversed(2, true, {{"chainOrder", 719.0f}}, seconds);
    for (auto* session : {&defaultLoop, &forced, &reversed})
        session->play(seconds, true);

    ASSERT_EQ(parameterValue(*defaultLoop.bass, learnId(laneKick, "Valid")), 1.0f);
    int learnedValues = 0;
    for (auto* parameter : defaultLoop.bass->getParameters())
    {
        const auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter);
        if (withId == nullptr || !withId->paramID.startsWith("bassLearn"))
            continue;
        ++learnedValues;
        EXPECT_EQ(parameterValue(*forced.bass, withId->paramID),
                  parameterValue(*defaultLoop.bass, withId->paramID))
            << withId->paramID;
    }
    EXPECT_GT(learnedValues, 0);
    EXPECT_TRUE(defaultLoop.bassOut == forced.bassOut)
        << "the forced chain ducks exactly as the default loop";

    EXPECT_EQ(reversed.bass->getAppliedOrder(), 719);
    EXPECT_EQ(parameterValue(*reversed.bass, learnId(laneKick, "Valid")), 1.0f);
    EXPECT_TRUE(reversed.bass->getBassLearningStatus().usingProfile);
    const double learnedDucking = defaultLoop.duckingDb(10.0, seconds);
    EXPECT_LT(learnedDucking, -0.5);
    EXPECT_NEAR(reversed.duckingDb(10.0, seconds), learnedDucking, 0.5);
    EXPECT_TRUE(allFinite(reversed.bassOut));
}

TEST_F(BassLearningProcessorTest, NoAllocationOnTheAudioThreadWhileLearningRuns)
{
    if (!allocationCountingAvailable())
        GTEST_SKIP() << "allocation counting is not available in this build";
    for (int channels : {1, 2})
        for (bool sidechain : {false, true})
        {
            Session session(channels, sidechain, {}, 12.0);
            session.play(0.1, false);
            AllocationScope scope;
            // The capture and then the learned profile in use.
            session.play(11.0, false);
            EXPECT_EQ(scope.allocations(), 0u) << channels << " channels, sidechain " << sidechain;
            EXPECT_TRUE(session.bass->getBassLearningStatus().usingProfile)
                << channels << " channels, sidechain " << sidechain;
        }
}

// The audio thread learns while the message thread runs the housekeeping, reads the status
// and restarts the capture. In the ThreadSanitizer build this proves the hand-over race-free.
TEST(Concurrency, BassLearningCrossesBetweenTheAudioAndTheMessageThreads)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Session session(1, false, {}, 14.0);
    std::atomic<bool> restarted{false}, done{false};
    std::thread audio(
        [&]
        {
            session.watcher.audioThread = std::this_thread::get_id();
            session.play(1.0, false);
            // Hold the audio here until the message thread has restarted the capture, so the
            // outcome does not depend on how the two threads are scheduled.
            while (!restarted.load())
                std::this_thread::yield();
            session.play(13.0, false);
            done.store(true);
        });
    while (!done.load())
    {
        const auto status = session.bass->getBassLearningStatus();
        if (!restarted.load() && status.progress > 0.0f)
        {
            session.bass->requestBassLearning();
            restarted.store(true);
        }
        session.bass->runHousekeeping();
        std::this_thread::yield();
    }
    audio.join();
    session.bass->runHousekeeping();
    EXPECT_EQ(parameterValue(*session.bass, learnId(laneKick, "Valid")), 1.0f);
    EXPECT_EQ(session.watcher.changesOnAudioThread, 0);
}
