#include "bass/BassLearning.h"
#include "bass/BassLearningControl.h"

#include <benchmark/benchmark.h>

// Bass learning's cost per block (tick and apply run once per block, or apply once per
// 16-sample control step in sidechain mode), with all three lanes fed by a reference.
namespace
{
using namespace kelvarin;

constexpr double blockSeconds = 512.0 / 48000.0;

Features reference(int role, float scale)
{
    Features f = Features::resetValues();
    const float shape[numLaneBands] = {0.1f, 0.4f, 0.3f, 0.15f, 0.05f};
    for (int b = 0; b < numLaneBands; ++b)
        f.bandPower[b] = 0.01f * scale * shape[b];
    f.noteLevel = 0.8f;
    f.noteRiseMs = 6.0f;
    f.noteDurationMs = 150.0f;
    f.transient = 0.5f;
    f.role = role;
    f.priority = 4;
    f.valid = true;
    return f;
}

BassFrame threeLanes()
{
    BassFrame frame;
    Features own = Features::resetValues();
    own.bandPower[1] = 0.01f;
    Settings s;
    s.priority = 1;
    frame.add(own, reference(roleKick, 1.0f), s);
    frame.add(own, reference(roleMainBass, 0.5f), s);
    frame.add(own, reference(roleSubkick, 0.7f), s);
    return frame;
}

BassProfile learnedProfile()
{
    BassProfile p;
    for (auto& lane : p.lane)
    {
        lane.valid = true;
        lane.rise = 6.0f;
        lane.duration = 150.0f;
        lane.interval = 0.5f;
        const float shares[numLaneBands] = {0.1f, 0.4f, 0.3f, 0.15f, 0.05f};
        for (int b = 0; b < numLaneBands; ++b)
            lane.band[b] = shares[b];
    }
    return p;
}

LaneTargets busyTargets()
{
    LaneTargets t;
    for (int l = 0; l < numLanes; ++l)
    {
        t.active[l] = true;
        t.attackMs[l] = 4.0f;
        t.releaseMs[l] = 60.0f;
        for (int b = 0; b < numLaneBands; ++b)
            t.cutDb[l][b] = 1.5f;
    }
    return t;
}

// Arg 0: a capture runs (tick only gathers, apply does nothing). Arg 1: a learned profile is
// in use (tick follows the hits, apply reshapes all three lanes).
void BM_BassLearningTickApply(benchmark::State& state)
{
    const bool useLearned = state.range(0) == 1;
    const BassFrame frame = threeLanes();
    const BassProfile profile = useLearned ? learnedProfile() : BassProfile{};
    BassLearning learning;
    if (!useLearned)
        learning.startCapture();
    LaneTargets targets;
    int block = 0;
    for (auto _ : state)
    {
        // Restart well before the capture could finish, so every block stays a capturing one.
        if (!useLearned && ++block == 512)
        {
            block = 0;
            learning.startCapture();
        }
        targets = busyTargets();
        learning.tick(frame, profile, blockSeconds, useLearned);
        learning.apply(targets, frame, profile, useLearned);
        benchmark::DoNotOptimize(targets);
    }
    state.counters["ns_per_block"] = benchmark::Counter(
        static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BassLearningTickApply)->Arg(0)->Arg(1);

// Sidechain mode, one 16-sample control step with a learned profile in use: the external
// reference joins the block's frame and reshapes the step's targets.
void BM_BassLearningSidechainStep(benchmark::State& state)
{
    BassLearningExchange exchange;
    BassLearningControl control;
    control.beginBlock(true, learnedProfile(), exchange);
    Features own = Features::resetValues();
    own.bandPower[1] = 0.01f;
    Settings s;
    s.priority = 1;
    const Features external = reference(roleKick, 1.0f);
    LaneTargets step;
    for (auto _ : state)
    {
        step = busyTargets();
        control.applyToStep(step, own, external, s);
        benchmark::DoNotOptimize(step);
    }
}
BENCHMARK(BM_BassLearningSidechainStep);
} // namespace
