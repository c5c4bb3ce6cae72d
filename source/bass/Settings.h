#pragma once

#include "bass/Features.h"
#include "core/LiveValues.h"

#include <cstdint>

namespace kelvarin
{
// Reference lanes, always in this order.
constexpr int numLanes = 3;

enum Lane : int
{
    laneKick = 0,
    laneBass = 1,
    laneSubkick = 2,
};

// The corrector settings of one block. The defaults are those of a fresh record; the
// pipeline overwrites every field at the start of each block.
struct Settings
{
    std::int32_t group = 1;
    std::int32_t priority = 2;
    float amount = 0.65f;
    float cut = 4.0f;          // dB, one limit shared by all lanes and bands
    float threshold = -45.0f;  // dBFS, also the analyzers' note threshold
    float attack = 12.0f;      // ms, used when the timing is not automatic
    float release = 160.0f;    // ms
    bool bypass = false;
    bool adaptive = true;
    bool protectArticulation = false;
    float laneAmount[numLanes] = {1.0f, 0.35f, 0.65f};
    float laneCurve[numLanes] = {1.0f, 1.0f, 1.0f};
};

// Kick and voice sit in the kick lane, subkick and lead instrument in the subkick lane,
// everything else competes as a bass.
constexpr int laneForRole(int role)
{
    if (role == roleKick || role == roleVoice)
        return laneKick;
    if (role == roleSubkick || role == roleLeadInstrument)
        return laneSubkick;
    return laneBass;
}

constexpr int priorityForRole(int role)
{
    if (role == roleKick || role == roleVoice)
        return 4;
    if (role == roleSubkick || role == roleLeadInstrument)
        return 3;
    if (role == roleMainBass)
        return 2;
    return 1;
}

// The manual priority keeps its legacy three-level scale; its top level must still beat a
// subkick (3), so it maps to the kick's 4. Priority 5 stays reserved for the external sidechain.
constexpr int effectivePriority(bool overrideOn, int manualPriority, int selectedRole)
{
    if (overrideOn)
        return manualPriority == 3 ? 4 : manualPriority;
    return priorityForRole(selectedRole);
}

// The parameters the corrector settings are built from, resolved once and read per block.
struct SettingsParameters
{
    LiveValue group, overrideOn, priority, amount, cut, threshold, attack, release, bypass, adaptive,
        protectArticulation, kickAmount, bassAmount, bassWeight, subkickAmount, kickCurve, bassCurve,
        subkickCurve;

    void resolve(const LiveValues& values)
    {
        group.source = values.find("group");
        overrideOn.source = values.find("override");
        priority.source = values.find("priority");
        amount.source = values.find("amount");
        cut.source = values.find("cut");
        threshold.source = values.find("threshold");
        attack.source = values.find("attack");
        release.source = values.find("release");
        bypass.source = values.find("bypass");
        adaptive.source = values.find("adaptive");
        protectArticulation.source = values.find("protectArticulation");
        kickAmount.source = values.find("kickAmount");
        bassAmount.source = values.find("bassAmount");
        bassWeight.source = values.find("bassWeight");
        subkickAmount.source = values.find("subkickAmount");
        kickCurve.source = values.find("kickCurve");
        bassCurve.source = values.find("bassCurve");
        subkickCurve.source = values.find("subkickCurve");
    }

    // `selectedRole` is the instance's role code (role, subkick and instrument combined).
    Settings read(int selectedRole) const
    {
        Settings s;
        s.group = group.asInt();
        s.priority = effectivePriority(overrideOn.on(), priority.asInt(), selectedRole);
        s.amount = amount.get();
        s.cut = cut.get();
        s.threshold = threshold.get();
        s.attack = attack.get();
        s.release = release.get();
        s.bypass = bypass.on();
        s.adaptive = adaptive.on();
        s.protectArticulation = protectArticulation.on();
        s.laneAmount[laneKick] = kickAmount.get();
        s.laneAmount[laneBass] = bassAmount.get() * bassWeight.get();
        s.laneAmount[laneSubkick] = subkickAmount.get();
        s.laneCurve[laneKick] = kickCurve.get();
        s.laneCurve[laneBass] = bassCurve.get();
        s.laneCurve[laneSubkick] = subkickCurve.get();
        return s;
    }
};
} // namespace kelvarin
