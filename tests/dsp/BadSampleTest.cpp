// A damaged input sample -- not a number, infinite, or far beyond any real signal -- must not
// latch silence or noise into a module's state. Every module takes such a sample as silence:
// from the damaged sample on, its output is bit for bit what it gives when the same stretch
// is silent, and finite. The largest sample still taken in, and a burst of subnormals, leave
// every output finite.
#include "bass/Analyzer.h"
#include "bass/Engine.h"
#include "dsp/SafeValues.h"
#include "eq/ParametricEQ.h"
#include "modules/AnalogChannel.h"
#include "modules/Compressor.h"
#include "modules/DeEsser.h"
#include "modules/MonoBass.h"

#include "support/BitExact.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace kelvarin;
using namespace kelvarin::test;

namespace
{
// The file's timing comments follow from this rate: the 28800-frame run is 0.6 s, and damage
// starts at frame 9600, 0.2 s in.
constexpr double fs = 48000.0;
constexpr int length = 28800;  // 0.6 s
constexpr int damageAt = 9600; // 0.2 s in
// The block placement damages frames 9600 to 10111, about 10.7 ms at this rate.
constexpr int blockLength = 512;
constexpr float inf = std::numeric_limits<float>::infinity();

// One frame through a module; `i` is the frame's index (for settings that change mid-run).
using Tick = std::function<void(float& left, float& right, int i)>;

// Each call to make returns its own prepared instance. The silenced run and each damaged run
// therefore start from the same state, and nothing carries over between them.
struct Subject
{
    std::string name;
    std::function<Tick()> make; // a fresh, prepared instance
};

// Only the model index and the two flags come from the caller, so the seven channel subjects
// differ in nothing else.
ConsoleSettings character(int model, bool tube, bool valve)
{
    ConsoleSettings s;
    s.enabled = true;
    s.model = model;
    s.tube737 = tube;
    s.dualValve = valve;
    s.drive = 0.7f;
    s.character = 0.6f;
    s.valveAir = 0.5f;
    s.valveFilter = true;
    return s;
}

// The plain, off-then-on and sidechain compressor subjects all share these settings. Only the
// optical flag and, for one subject, enabled differ.
Compressor::Settings compressorSettings(bool optical)
{
    Compressor::Settings s;
    s.enabled = true;
    s.threshold = -30.0f;
    s.ratio = 4.0f;
    s.optical = optical;
    return s;
}

// Every module, switched on and working on the test signal (the EQ boosting and cutting, the
// corrector cutting, the dynamics reducing), plus the states that run while a module is off.
std::vector<Subject> subjects()
{
    std::vector<Subject> all;
    all.push_back({"ParametricEQ", []
                   {
                       // The curve starts as a copy of the instance's current points, so only the
                       // three gains set below differ from them.
                       auto eq = std::make_shared<ParametricEQ>();
                       eq->prepare(fs);
                       EqCurve curve{};
                       for (int b = 0; b < numEqPoints; ++b)
                           curve[b] = eq->currentPoints()[b];
                       curve[0].gain = 9.0f;
                       curve[2].gain = -6.0f;
                       curve[4].gain = 12.0f;
                       eq->setPoints(curve);
                       eq->snapToTargets();
                       return Tick([eq](float& l, float& r, int) { eq->tick(l, r, 2, true); });
                   }});
    all.push_back({"Engine", []
                   {
                       auto e = std::make_shared<Engine>();
                       e->prepare(fs);
                       // Only the kick lane is active, with a 2 dB cut in each of its bands.
                       LaneTargets t;
                       t.active[laneKick] = true;
                       for (int b = 0; b < numLaneBands; ++b)
                           t.cutDb[laneKick][b] = 2.0f;
                       e->setTargets(t);
                       return Tick([e](float& l, float& r, int)
                                   { e->tick(l, r, 2, Settings{}, true, 1.0f); });
                   }});
    all.push_back(
        {"Analyzer", []
         {
             auto an = std::make_shared<Analyzer>();
             an->prepare(fs);
             // The record is the output: a different field every frame.
             return Tick(
                 [an](float& l, float& r, int i)
                 {
                     an->tick(l, r, 2, -50.0f);
                     const Features& f = an->features();
                     // The band index moves with the frame index, so across the run every spectrum
                     // and band-power field is written to the output. The side spectrum is read
                     // seven bands ahead of the main spectrum, so the two are not paired on the
                     // same band.
                     l = f.spectrum[i % numSpectrumBands] + f.sideSpectrum[(i + 7) % numSpectrumBands];
                     r = f.bandPower[i % numLaneBands] + f.transient + f.noteLevel + f.noteDurationMs;
                 });
         }});
    for (bool optical : {false, true})
        all.push_back({optical ? "OpticalCompressor" : "Compressor", [optical]
                       {
                           auto c = std::make_shared<Compressor>();
                           c->prepare(fs, compressorSettings(optical));
                           return Tick([c](float& l, float& r, int)
                                       { c->tick(l, r, 2, false, 0.0f, -1.0f); });
                       }});
    // Switched off over the damage: the detector (and the optical cell) keep running, so the
    // wake shows whether they hold the damage.
    for (bool optical : {false, true})
        all.push_back({optical ? "OpticalCompressorOffThenOn" : "CompressorOffThenOn", [optical]
                       {
                           auto c = std::make_shared<Compressor>();
                           auto s = compressorSettings(optical);
                           s.enabled = false;
                           c->prepare(fs, s);
                           return Tick(
                               [c, s](float& l, float& r, int i) mutable
                               {
                                   // The compressor switches on at frame 19200, twice the damage
                                   // frame. Both placements end by frame 10111, so the damage
                                   // passes while it is off, and any effect appears only after the
                                   // switch.
                                   if (i == 2 * damageAt)
                                   {
                                       s.enabled = true;
                                       c->setSettings(s);
                                   }
                                   c->tick(l, r, 2, false, 0.0f, -1.0f);
                               });
                       }});
    // The damage on the external detector: the signal is clean, the sidechain level is not.
    all.push_back({"CompressorSidechain", []
                   {
                       auto c = std::make_shared<Compressor>();
                       c->prepare(fs, compressorSettings(false));
                       // The program is held by a shared pointer so the Tick can be copied without
                       // copying the 28800 samples.
                       auto program = std::make_shared<std::vector<float>>(sine(220.0, fs, length, 0.3));
                       return Tick(
                           [c, program](float& l, float& r, int i)
                           {
                               // The detector level is read from the incoming left sample before
                               // that sample is replaced by the clean sine. The damage therefore
                               // reaches only the sidechain, and the incoming right channel is
                               // never used.
                               const float detector = std::abs(l);
                               l = r = (*program)[static_cast<size_t>(i)];
                               c->tick(l, r, 2, false, 0.0f, detector);
                           });
                   }});
    all.push_back({"DeEsser", []
                   {
                       auto d = std::make_shared<DeEsser>();
                       d->prepare(fs, {true, 4000.0, -50.0, 12.0});
                       return Tick([d](float& l, float& r, int) { d->tick(l, r, 2); });
                   }});
    all.push_back({"MonoBass", []
                   {
                       auto m = std::make_shared<MonoBass>();
                       m->prepare(fs, {true, 150.0});
                       return Tick([m](float& l, float& r, int) { m->tick(l, r, 2, false); });
                   }});
    const struct
    {
        const char* name;
        int model;
        bool tube, valve;
    } characters[] = {{"Legacy", 0, false, false},        {"BritishIron", 1, false, false},
                      {"StudioConsole", 2, false, false}, {"Valve72", 3, false, false},
                      {"AmericanPunch", 4, false, false}, {"Tube737", 0, true, false},
                      {"DualValve", 0, false, true}};
    for (const auto& k : characters)
    {
        const ConsoleSettings s = character(k.model, k.tube, k.valve);
        // s is captured by value, so each factory keeps its own settings after the loop variable
        // moves on.
        all.push_back({std::string("AnalogChannel") + k.name, [s]
                       {
                           auto channel = std::make_shared<AnalogChannel>();
                           channel->prepare(fs, s);
                           return Tick([channel](float& l, float& r, int) { channel->tick(l, r, 2); });
                       }});
    }
    return all;
}

// Bass, noise and sibilant hiss in a moving stereo image: every module has work to do.
struct Program
{
    std::vector<float> left, right;
};

Program program()
{
    Program p;
    const auto bass = bassTone(55.0, fs, length, 0.4);
    const auto noise = whiteNoise(length, 0.2, 3);
    const auto hiss = sine(7000.0, fs, length, 0.15);
    const auto kick = kickPattern(fs, length, 4.0, 0.6);
    p.left.resize(length);
    p.right.resize(length);
    for (int i = 0; i < length; ++i)
    {
        p.left[i] = bass[i] + noise[i] + hiss[i] + kick[i];
        // The right channel carries half the bass and the noise inverted, so left and right differ
        // throughout the run.
        p.right[i] = 0.5f * bass[i] - noise[i] + kick[i];
    }
    return p;
}

struct Output
{
    std::vector<float> left, right;
};

// The input is taken by value and its buffers are moved into the output. Each frame is then
// processed in place and receives its own index.
Output run(const Subject& subject, Program input)
{
    const Tick tick = subject.make();
    Output out{std::move(input.left), std::move(input.right)};
    for (int i = 0; i < length; ++i)
        tick(out.left[i], out.right[i], i);
    return out;
}

struct Placement
{
    const char* name;
    int first, count;
    // When false, only the left channel is damaged.
    bool bothChannels;
};

const Placement placements[] = {{"one sample on the left", damageAt, 1, false},
                                {"one block on both channels", damageAt, blockLength, true}};

// The same function builds the silence reference, with value 0.0f. The reference and the damaged
// input therefore differ only in the placement's frames.
Program withValue(const Program& clean, const Placement& p, float value)
{
    Program damaged = clean;
    for (int i = p.first; i < p.first + p.count; ++i)
    {
        damaged.left[i] = value;
        if (p.bothChannels)
            damaged.right[i] = value;
    }
    return damaged;
}
} // namespace

TEST(BadSample, ADamagedSampleIsSilenceToEveryModule)
{
    FlushDenormals flush;
    const Program clean = program();
    // These are NaN, both infinities, and three finite values far beyond any real signal, one of
    // them the most negative float.
    const float damagedValues[] = {std::numeric_limits<float>::quiet_NaN(), inf,  -inf, 1e30f,
                                   -std::numeric_limits<float>::max(),      2e15f};
    for (const Subject& subject : subjects())
        for (const Placement& placement : placements)
        {
            // One silenced run per subject and placement serves as the reference for all six
            // values. It must be finite first; otherwise every comparison below would be against a
            // broken reference.
            const Output silenced = run(subject, withValue(clean, placement, 0.0f));
            ASSERT_TRUE(allFinite(silenced.left) && allFinite(silenced.right)) << subject.name;
            for (float value : damagedValues)
            {
                SCOPED_TRACE(subject.name + ", " + placement.name + ", value " + std::to_string(value));
                const Program input = withValue(clean, placement, value);
                const Output damaged = run(subject, input);
                // Mismatches are counted rather than asserted frame by frame. This gives one
                // failure per value, which reports the first frame that differs.
                int mismatches = 0, firstMismatch = -1;
                for (int i = 0; i < length; ++i)
                {
                    // A module that leaves its samples alone (switched off) may pass the damaged
                    // sample itself on; anything else must be what silence gives.
                    const bool same = sameSample(damaged.left[i], silenced.left[i]) &&
                                      sameSample(damaged.right[i], silenced.right[i]);
                    // Passing the input on is accepted only inside the damaged frames. For
                    // example, a switched-off compressor that outputs the NaN at frame 9600
                    // unchanged passes, but any frame from 9601 on in the one-sample case must
                    // match silence.
                    const bool passedOn = sameSample(damaged.left[i], input.left[i]) &&
                                          sameSample(damaged.right[i], input.right[i]);
                    const bool inDamage = i >= placement.first && i < placement.first + placement.count;
                    if (!same && !(inDamage && passedOn))
                    {
                        ++mismatches;
                        // Only the earliest mismatching frame is kept.
                        firstMismatch = firstMismatch < 0 ? i : firstMismatch;
                    }
                }
                EXPECT_EQ(mismatches, 0) << "first at " << firstMismatch;
            }
        }
}

TEST(BadSample, TheLargestUsableSampleAndSubnormalsLeaveEveryOutputFinite)
{
    const Program clean = program();
    Program largest = clean;
    // The frames alternate sign on both channels. Frame 9600 is even, so the burst starts at minus
    // the largest magnitude and runs 64 frames.
    for (int i = damageAt; i < damageAt + 64; ++i)
        largest.left[i] = largest.right[i] = (i % 2 ? 1.0f : -1.0f) * maxSampleMagnitude;
    Program subnormal = clean;
    // (i % 3 - 1) cycles through -1, 0 and 1, and i % 97 scales the smallest subnormal by 0 to 96.
    // For example, frame 9600 gives -1 × 94 × denorm_min.
    for (int i = damageAt; i < damageAt + blockLength; ++i)
        subnormal.left[i] = subnormal.right[i] =
            (i % 3 - 1) * std::numeric_limits<float>::denorm_min() * (i % 97);
    // Each subject gets a fresh instance for each input, so the two bursts are tested apart.
    for (const Subject& subject : subjects())
        for (const Program* input : {&largest, &subnormal})
        {
            const Output out = run(subject, *input);
            // The label is chosen by comparing pointers, because the loop walks the addresses of
            // the two programs.
            EXPECT_TRUE(allFinite(out.left) && allFinite(out.right))
                << subject.name << (input == &largest ? ", largest samples" : ", subnormal burst");
        }
}
