#pragma once

#include "bass/Features.h"
#include "eq/AdaptiveConflict.h"

#include <array>
#include <cstddef>

namespace kelvarin
{
// EQ learning: listens to the adaptive conflict spectrum for eight seconds in which both the
// track and its reference sound, then keeps the four most conflicting bands as fixed zones
// (with on/off weights) and derives an attack and a recovery time from the reference's notes.
// Time only advances while both signals are present, so pauses do not count. Audio thread.
struct EqLearning
{
    static constexpr int numZones = 4;
    static constexpr double listenSeconds = 8.0;

    double accumulated[numSpectrumBands] = {}; // conflict x seconds per band
    double listened = 0.0;                     // seconds with both signals present
    double timed = 0.0;                        // seconds used for the timing averages
    double attackSum = 0.0;                    // reference rise x seconds
    double durationSum = 0.0;                  // reference note duration x seconds
    bool active = false;
    bool done = false;
    float progress = 0.0f; // 0..1, full after eight seconds

    float zoneFrequency[numZones] = {};
    float zoneWeight[numZones] = {};
    float attack = 12.0f;   // ms
    float release = 160.0f; // ms

    // Clears the accumulators and starts listening.
    void start();
    // Back to idle: no run, no result.
    void cancel();

    // One step of `seconds` with the conflict of this step, the own record and the reference
    // (a reference that is not live is skipped). Finishes the run once eight seconds have been
    // heard; `done` then says a result is ready.
    void tick(const AdaptiveConflict& conflict, const Features& own, const Features& ref, double seconds,
              float frequencyLimit);

private:
    void finish(float frequencyLimit);
};

// A finished profile as it crosses to the message thread: the four zone frequencies, the four
// weights, then attack and release.
constexpr std::size_t eqLearningValueCount = 2 * EqLearning::numZones + 2;
using EqLearningValues = std::array<float, eqLearningValueCount>;
EqLearningValues eqLearningValues(const EqLearning& learning);
} // namespace kelvarin
