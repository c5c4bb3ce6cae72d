#pragma once

#include "bass/Settings.h"

#include <cstdint>

namespace kelvarin
{
// What one block decided at its start: the flags the sample loop branches on and the values
// it reads, so nothing in the loop touches a parameter.
struct BlockControls
{
    Settings settings;
    int workflow = 0;
    int selectedRole = 1;
    bool bypass = false;
    bool disabled = false;
    bool timelineValid = false; // the host gives a position and plays or renders offline
    std::int64_t position = 0;
    double seconds = 0.0; // length of the block
    bool eqActive = true;
    bool dynamicOn = false;   // workflow 0..2 with eqDynamic
    bool adaptiveOn = false;  // dynamicOn with eqAdaptive
    bool externalEq = false;  // dynamicOn with the host sidechain as the EQ reference
    bool dynamicRuns = false; // the dynamic EQ has work to do in this block
    int eqFocus = 0;          // eqSpace as it acts: 0 on a mono instance
    // What the dynamic EQ and the corrector already take out of the track, dB: the main
    // compressor's moderation source (0 while nothing is taken out).
    float dynamicEnergyLoss = 0.0f;
    // The main bus is mono, or the input is summed to mono: the mono bass has nothing to do.
    bool monoInput = false;
    bool sidechainOnly = false;
    bool sidechainAnalyzerRuns = false; // sidechain mode or external EQ reference, with a connected bus
    bool externalDetector = false;
    int externalRole = 0;
    float referenceTrimGain = 1.0f;
    float externalTrimGain = 1.0f;
    bool graphsWanted = false;
    int lookahead = 0;
    int reportedLatency = 0;
};
} // namespace kelvarin
