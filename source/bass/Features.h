#pragma once

#include <cstdint>
#include <type_traits>

namespace kelvarin
{
constexpr int numLaneBands = 5;
constexpr int numSpectrumBands = 25;

// Role codes shared by every instance of a group.
enum RoleCode : std::int32_t
{
    roleKick = 0,
    roleMainBass = 1,
    roleSubOther = 2,
    roleSubkick = 3,
    roleVoice = 4,
    roleLeadInstrument = 5,
    roleAccompaniment = 6,
};

// The analysis and identity record of one instance. Trivially copyable: it is copied whole
// into and out of the process-wide registry.
struct Features
{
    float bandPower[numLaneBands];
    float spectrum[numSpectrumBands];
    float midSpectrum[numSpectrumBands];
    float sideSpectrum[numSpectrumBands];
    float transient;
    float noteLevel;
    float noteDurationMs;
    float noteRiseMs;
    std::int32_t role;
    std::int32_t group;
    std::int32_t priority;
    std::uint64_t nameKey;
    std::int64_t stamp;
    double sampleRate;
    bool valid;
    float correctorCutDb;
    float eqCutDb;
    float compCutDb;
    float deEssCutDb;
    bool disabled;
    std::int32_t workflow;

    // The reset values: silence, a neutral note, a main-bass identity, not valid.
    static Features resetValues(double sampleRate = 48000.0)
    {
        Features f{};
        f.noteLevel = 1.0f;
        f.noteDurationMs = 120.0f;
        f.noteRiseMs = 4.0f;
        f.role = roleMainBass;
        f.group = 1;
        f.priority = 2;
        f.nameKey = 0;
        f.stamp = 0;
        f.sampleRate = sampleRate;
        f.valid = false;
        f.disabled = false;
        f.workflow = 0;
        return f;
    }
};

static_assert(std::is_trivially_copyable_v<Features>, "Features is copied whole between instances");
} // namespace kelvarin
