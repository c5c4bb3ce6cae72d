#pragma once

#include "core/LiveValues.h"

#include <array>
#include <cstddef>

namespace kelvarin
{
// The parameters read by the audio code through the live-value table, in creation order:
// every parameter except `chainOrder`, the three point families and the learned bass storage.
#define KELVARIN_LIVE_PARAMETERS(X)                                                                          \
    X(role) X(override) X(priority) X(subkick) X(group) X(amount) X(cut) X(threshold) X(attack) X(release)    \
    X(bypass) X(sidechain) X(kickAmount) X(bassAmount) X(bassWeight) X(subkickAmount) X(subkickCurve)          \
    X(kickCurve) X(bassCurve) X(adaptive) X(referenceRole) X(externalSubkick) X(lookahead) X(eqEnabled)        \
    X(compEnabled) X(compThreshold) X(compRatio) X(compKnee) X(compAttack) X(compRelease) X(compMakeup)        \
    X(eqDynamic) X(groupMix) X(eqMix) X(compMix) X(bassBypass) X(eqBypass) X(compBypass) X(instrument)        \
    X(externalInstrument) X(referenceTrim) X(externalTrim) X(delta) X(listenDry) X(eqSpace)                  \
    X(eqReferenceMode) X(dynEqInitialized) X(compDetector) X(eqProfile) X(maskEqInitialized)                \
    X(consoleEnabled) X(consoleProfile) X(consoleDrive) X(consoleCharacter) X(consoleMix) X(consoleTrim)       \
    X(consoleAutoGain) X(consoleOversampling) X(consoleVariation) X(consoleChannel) X(consoleModel)           \
    X(eqAdaptive) X(inputMono) X(monoBassEnabled) X(monoBassFrequency) X(consoleTube737) X(compOpto737)       \
    X(opto737Attack) X(opto737Release) X(protectEnabled) X(protectLow) X(protectHigh) X(protectMax)          \
    X(protectArticulation) X(eqLearned) X(eqLearnValid) X(eqLearnFreq1) X(eqLearnFreq2) X(eqLearnFreq3)       \
    X(eqLearnFreq4) X(eqLearnAttack) X(eqLearnRelease) X(eqLearnWeight1) X(eqLearnWeight2)                   \
    X(eqLearnWeight3) X(eqLearnWeight4) X(deEssEnabled) X(deEssFrequency) X(deEssThreshold) X(deEssRange)    \
    X(bassLearned) X(consoleDualValve) X(consolePentode) X(consoleTriode) X(consoleParallelSat)              \
    X(consoleValveAlt) X(consoleValveFilter) X(consoleValveHP) X(consoleValveLP) X(consoleValveAir)

enum class Live : int
{
#define KELVARIN_ENUM_ENTRY(name) name,
    KELVARIN_LIVE_PARAMETERS(KELVARIN_ENUM_ENTRY)
#undef KELVARIN_ENUM_ENTRY
        count
};

constexpr int numLiveParameters = static_cast<int>(Live::count);

constexpr const char* liveParameterIds[numLiveParameters] = {
#define KELVARIN_ID_ENTRY(name) #name,
    KELVARIN_LIVE_PARAMETERS(KELVARIN_ID_ENTRY)
#undef KELVARIN_ID_ENTRY
};

static_assert(numLiveParameters == 100, "the live-value table holds 100 parameters");

// The parameter values of one block, read once at the block start so that the sample loops
// never touch the host's parameter objects. Every value is finite and inside its parameter's
// range (see LiveValue). Booleans are on above 0.5; choices and integers are truncated toward
// zero.
struct ControlSnapshot
{
    std::array<float, numLiveParameters> values{};

    void capture(const LiveValues& table)
    {
        for (int i = 0; i < numLiveParameters; ++i)
            values[static_cast<std::size_t>(i)] = table.read(liveParameterIds[i]);
    }

    void capture(const std::array<LiveValue, numLiveParameters>& resolved)
    {
        for (int i = 0; i < numLiveParameters; ++i)
            values[static_cast<std::size_t>(i)] = resolved[static_cast<std::size_t>(i)].get();
    }

    float operator[](Live p) const { return values[static_cast<std::size_t>(p)]; }
    bool on(Live p) const { return (*this)[p] > 0.5f; }
    int asInt(Live p) const { return truncateToInt((*this)[p]); }
};

// Resolves every live parameter of a table once, so per-block capture is a plain loop of loads.
inline std::array<LiveValue, numLiveParameters> resolveLiveParameters(const LiveValues& table)
{
    std::array<LiveValue, numLiveParameters> resolved{};
    for (int i = 0; i < numLiveParameters; ++i)
        resolved[static_cast<std::size_t>(i)] = table.resolve(liveParameterIds[i]);
    return resolved;
}
} // namespace kelvarin
