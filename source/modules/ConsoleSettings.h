#pragma once

#include <algorithm>

namespace kelvarin
{
// Every console parameter, as handed by the processor to the console once per block and by
// the console to its three sound-model channels. The member initialisers are the values used
// when a parameter is missing.
struct ConsoleSettings
{
    bool enabled = false;
    bool autoGain = true;
    bool variation = false;
    float drive = 0.15f;     // 0 .. 1
    float character = 0.5f;  // 0 .. 1
    float mix = 1.0f;        // 0 .. 1
    float trim = 0.0f;       // dB
    int profile = 0;         // legacy model flavour: 0 Vintage, 1 Clean
    int channel = 1;         // virtual console channel 1 .. 128
    int model = 0;           // 0 Legacy, 1 British Iron, 2 Studio Console, 3 Valve 72, 4 American Punch
    bool tube737 = false;
    bool dualValve = false;
    float pentode = 0.35f;
    float triode = 0.3f;
    float parallelSaturation = 0.15f;
    float valveHighPass = 120.0f;   // Hz
    float valveLowPass = 12000.0f;  // Hz
    float valveAir = 0.0f;
    bool valveAlternate = false;
    bool valveFilter = false;
};

// Sound model indices as the channel knows them.
enum ConsoleModel : int
{
    legacyModel = 0,
    britishIronModel = 1,
    studioConsoleModel = 2,
    valve72Model = 3,
    americanPunchModel = 4,
    tube737Model = 5,
    dualValveModel = 6,
    consoleModelCount = 7
};

// The two valve switches override the model menu; the Dual Valve wins over the Tube 737.
inline int effectiveConsoleModel(const ConsoleSettings& s)
{
    if (s.dualValve)
        return dualValveModel;
    if (s.tube737)
        return tube737Model;
    return std::clamp(s.model, 0, 4);
}
} // namespace kelvarin
