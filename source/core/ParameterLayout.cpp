/*
 * Declares every parameter of the processor as a JUCE ParameterLayout, and adds two helpers: one
 * classifies parameters by identifier, the other reads their value ranges. Each parameter gets a
 * ParameterID carrying a version hint, and the helper functions group parameters roughly by that
 * hint. createParameterLayout calls the helpers in a fixed sequence, and each helper appends, so
 * the sequence sets the parameters' order in the layout. Defaults are given in real units; JUCE
 * normalises them.
 */
#include "core/ParameterLayout.h"

#include "eq/EqCentres.h"

namespace kelvarin
{
namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
using Range = juce::NormalisableRange<float>;

// 1000 Hz sits at mid travel of the 20 Hz .. 20 kHz point frequencies.
constexpr float frequencySkew = 0.2299045f;
// With skew 0.35, JUCE puts mid travel at 0.5^(1/0.35), about 0.138 of the span. That is roughly
// 294 Hz on the 20..2000 Hz high pass and 3190 Hz on the 500..20000 Hz low pass, which gives the
// lower frequencies more travel.
constexpr float valveFilterSkew = 0.35f;

// Every helper below goes through this, so each parameter's identifier is paired with its version
// hint in one place.
juce::ParameterID pid(const juce::String& id, int version) { return juce::ParameterID{id, version}; }

// All float parameters are built here; `range` carries any step and skew, and `defaultValue` is in
// the range's own units.
void addFloat(Layout& layout, const juce::String& id, int version, const juce::String& name, Range range,
              float defaultValue)
{
    layout.add(std::make_unique<juce::AudioParameterFloat>(pid(id, version), name, range, defaultValue));
}

// The original continuous linear controls (version hint 1).
void addLinear(Layout& layout, const juce::String& id, const juce::String& name, float start, float end,
               float defaultValue)
{
    // Range(start, end) has interval 0 and skew 1, so these controls are continuous and linear.
    addFloat(layout, id, 1, name, Range(start, end), defaultValue);
}

// The compressor controls, added later with the same construction (version hint 4).
void addCompressorControl(Layout& layout, const juce::String& id, const juce::String& name, float start,
                          float end, float defaultValue)
{
    // Same as addLinear except for hint 4.
    addFloat(layout, id, 4, name, Range(start, end), defaultValue);
}

void addBool(Layout& layout, const juce::String& id, int version, const juce::String& name, bool defaultValue)
{
    layout.add(std::make_unique<juce::AudioParameterBool>(pid(id, version), name, defaultValue));
}

void addChoice(Layout& layout, const juce::String& id, int version, const juce::String& name,
               const juce::StringArray& choices, int defaultIndex)
{
    // The default is an index into `choices`. The stored value is that index, so inserting or
    // reordering choices changes what existing values select.
    layout.add(std::make_unique<juce::AudioParameterChoice>(pid(id, version), name, choices, defaultIndex));
}

void addInt(Layout& layout, const juce::String& id, int version, const juce::String& name, int minimum, int maximum,
            int defaultValue)
{
    // Minimum and maximum are both inclusive, in whole steps.
    layout.add(std::make_unique<juce::AudioParameterInt>(pid(id, version), name, minimum, maximum, defaultValue));
}

// One six-point family: for each point, frequency, gain and Q.
void addPointFamily(Layout& layout, const juce::String& prefix, int version, const char* frequencyName,
                    const char* gainName, const char* qName)
{
    // Points are numbered from 1, so identifiers run "eq1Freq" .. "eq6Q". The digit right after
    // the prefix is what isLiveValueParameter uses to recognise family members.
    for (int n = 1; n <= 6; ++n)
    {
        // The stem, e.g. "dynEq3", is both the identifier prefix and the start of the display
        // name; each name argument begins with a space.
        const auto stem = prefix + juce::String(n);
        // (1000 - 20) / (20000 - 20) raised to 0.2299 is about 0.5, which puts 1 kHz at half
        // travel. Point n defaults to eqCentres[n - 1].
        addFloat(layout, stem + "Freq", version, stem + frequencyName, Range(20.0f, 20000.0f, 0.0f, frequencySkew),
                 static_cast<float>(eqCentres[static_cast<size_t>(n - 1)]));
        // Gain moves in 0.1 dB steps within +-12 dB, default flat. Q moves in 0.01 steps from 0.3
        // to 4, default 0.7071.
        addFloat(layout, stem + "Gain", version, stem + gainName, Range(-12.0f, 12.0f, 0.1f), 0.0f);
        addFloat(layout, stem + "Q", version, stem + qName, Range(0.3f, 4.0f, 0.01f), 0.7071f);
    }
}

void addBassCorrector(Layout& layout)
{
    // The default index 1 selects "Main bass".
    addChoice(layout, "role", 1, "Role (sets priority unless Override enabled)", {"Kick", "Main bass", "Sub / other"},
              1);
    addBool(layout, "override", 1, "Override role priority", false);
    // An integer 1..3 with 3 highest, default 2; correctorSettings passes it to effectivePriority
    // together with the override switch.
    addInt(layout, "priority", 1, "Manual priority (3 highest; legacy 3-level override)", 1, 3, 2);
    addBool(layout, "subkick", 2, "Subkick role (when base role is Kick)", false);
    addInt(layout, "group", 1, "Session group (choose unique per project)", 1, 9999, 1);
    addLinear(layout, "amount", "Amount", 0.0f, 1.0f, 0.65f);
    addLinear(layout, "cut", "Max total cut dB", 0.0f, 9.0f, 4.0f);
    addLinear(layout, "threshold", "Activity threshold dBFS", -72.0f, -18.0f, -45.0f);
    addLinear(layout, "attack", "Attack ms", 3.0f, 80.0f, 12.0f);
    addLinear(layout, "release", "Release ms", 40.0f, 600.0f, 160.0f);
    addBool(layout, "bypass", 1, "Bypass", false);
    addBool(layout, "sidechain", 1, "Use external higher-priority sidechain ONLY", false);
    addLinear(layout, "kickAmount", "Reduction from kick", 0.0f, 1.0f, 1.0f);
    addLinear(layout, "bassAmount", "Saved bass depth trim", 0.0f, 1.0f, 1.0f);
    // Read together with bassAmount: correctorSettings multiplies the two to get the bass lane's
    // amount.
    addFloat(layout, "bassWeight", 2, "Bass influence (subtle)", Range(0.0f, 1.0f), 0.35f);
    addFloat(layout, "subkickAmount", 2, "Reduction from subkick", Range(0.0f, 1.0f), 0.65f);
    addFloat(layout, "subkickCurve", 2, "Subkick envelope curve", Range(0.3f, 3.0f), 1.0f);
    addLinear(layout, "kickCurve", "Kick envelope curve", 0.3f, 3.0f, 1.0f);
    addLinear(layout, "bassCurve", "Bass envelope curve", 0.3f, 3.0f, 1.0f);
    addBool(layout, "adaptive", 1, "Auto envelope timing", true);
    addChoice(layout, "referenceRole", 1, "External source role", {"Kick", "Bass"}, 0);
    addBool(layout, "externalSubkick", 2, "External source is Subkick", false);
    addBool(layout, "lookahead", 1, "External 2 ms lookahead (change while stopped)", false);
    // The point EQ switch is added with the corrector's parameters, at hint 3 like the eq point
    // family that follows.
    addBool(layout, "eqEnabled", 3, "Point EQ enabled", true);
}

void addCompressorMixesAndIdentities(Layout& layout)
{
    addBool(layout, "compEnabled", 4, "General compressor enabled", false);
    addCompressorControl(layout, "compThreshold", "Compressor threshold dBFS", -60.0f, 0.0f, -18.0f);
    addCompressorControl(layout, "compRatio", "Compressor ratio", 1.0f, 20.0f, 2.0f);
    addCompressorControl(layout, "compKnee", "Compressor knee / curve dB", 0.0f, 24.0f, 6.0f);
    addCompressorControl(layout, "compAttack", "Compressor attack ms", 0.1f, 100.0f, 10.0f);
    addCompressorControl(layout, "compRelease", "Compressor release ms", 10.0f, 1000.0f, 120.0f);
    addCompressorControl(layout, "compMakeup", "Compressor makeup dB", -12.0f, 12.0f, 0.0f);
    addBool(layout, "eqDynamic", 5, "Dynamic point EQ (independent remembered curve)", false);
    // The three mixes share one shape: range 0..1, default fully wet, display name is the
    // identifier followed by " dry/wet".
    for (const char* id : {"groupMix", "eqMix", "compMix"})
        addFloat(layout, id, 6, juce::String(id) + " dry/wet", Range(0.0f, 1.0f), 1.0f);
    // The three bypass switches use their identifiers as display names.
    for (const char* id : {"bassBypass", "eqBypass", "compBypass"})
        addBool(layout, id, 7, id, false);
    addChoice(layout, "instrument", 7, "Instrument identity",
              {"Original bass roles", "Voice", "Lead instrument", "Accompaniment"}, 0);
    addChoice(layout, "externalInstrument", 7, "External instrument",
              {"Original reference role", "Voice", "Lead instrument", "Accompaniment"}, 0);
    // Detector trims move in 0.1 dB steps from -36 to +12 dB, default 0.
    for (const char* id : {"referenceTrim", "externalTrim"})
        addFloat(layout, id, 8, juce::String(id) + " detector fader offset dB", Range(-36.0f, 12.0f, 0.1f), 0.0f);
    addBool(layout, "delta", 8, "Audition EQ difference", false);
    addBool(layout, "listenDry", 8, "Audition RMS-matched dry reference", false);
    addChoice(layout, "eqSpace", 8, "EQ stereo focus", {"Stereo", "Mid", "Side"}, 0);
    addChoice(layout, "eqReferenceMode", 9, "EQ reference selection",
              {"Follow upper reference mode", "Named KELVARIN instance", "External Logic sidechain"}, 0);
    addBool(layout, "dynEqInitialized", 10, "Dynamic curve initialized", false);
}

void addDetectorAndProfile(Layout& layout)
{
    addChoice(layout, "compDetector", 11, "Compressor detector source", {"Own input", "Logic external sidechain"}, 0);
    addChoice(layout, "eqProfile", 12, "Dynamic EQ application",
              {"Bass conflicts (to 300 Hz)", "Unmask / Voice / Instrument (full range)"}, 0);
    addBool(layout, "maskEqInitialized", 12, "Unmask curve initialized", false);
}

void addConsoleAndModules(Layout& layout)
{
    addBool(layout, "consoleEnabled", 13, "Analog Console on", false);
    addChoice(layout, "consoleProfile", 13, "Console profile", {"Vintage", "Clean"}, 0);
    // Drive, character and mix use their identifiers as display names, all on 0..1.
    addFloat(layout, "consoleDrive", 13, "consoleDrive", Range(0.0f, 1.0f), 0.15f);
    addFloat(layout, "consoleCharacter", 13, "consoleCharacter", Range(0.0f, 1.0f), 0.5f);
    addFloat(layout, "consoleMix", 13, "consoleMix", Range(0.0f, 1.0f), 1.0f);
    addFloat(layout, "consoleTrim", 13, "Console output trim dB", Range(-12.0f, 12.0f, 0.1f), 0.0f);
    addBool(layout, "consoleAutoGain", 13, "Console auto gain", true);
    addChoice(layout, "consoleOversampling", 13, "Console oversampling (applies stopped)", {"1x", "2x", "4x"}, 0);
    addBool(layout, "consoleVariation", 13, "Console deterministic channel variation", false);
    addInt(layout, "consoleChannel", 13, "Console virtual channel", 1, 128, 1);
    addChoice(layout, "consoleModel", 16, "Console sound model",
              {"Legacy Vintage / Clean", "British Iron", "Studio Console", "Valve 72", "American Punch"}, 0);
    addBool(layout, "eqAdaptive", 18, "Adaptive spectral unmask (voice/instrument)", false);
    addBool(layout, "inputMono", 20, "Mono sum of stereo input", false);
    addBool(layout, "monoBassEnabled", 21, "Mono Bass enabled", false);
    // Declares the same 40..250 Hz range that monoBassSettings clamps to, in 0.1 Hz steps, default
    // 100 Hz.
    addFloat(layout, "monoBassFrequency", 21, "Mono Bass frequency Hz", Range(40.0f, 250.0f, 0.1f), 100.0f);
    addBool(layout, "consoleTube737", 23, "Tube 737 research preamp", false);
    addBool(layout, "compOpto737", 23, "Optical 737 research compressor", false);
    addFloat(layout, "opto737Attack", 23, "Optical 737 attack ms", Range(2.0f, 200.0f), 20.0f);
    addFloat(layout, "opto737Release", 23, "Optical 737 release ms", Range(100.0f, 5000.0f), 400.0f);
    addBool(layout, "protectEnabled", 24, "Protect character interval", false);
    // The lower and upper bounds are separate parameters on the same linear 20 Hz..20 kHz range,
    // with defaults of 80 and 160 Hz.
    addFloat(layout, "protectLow", 24, "Protected interval lower Hz", Range(20.0f, 20000.0f), 80.0f);
    addFloat(layout, "protectHigh", 24, "Protected interval upper Hz", Range(20.0f, 20000.0f), 160.0f);
    addFloat(layout, "protectMax", 24, "Preferred protected interval maximum cut dB", Range(0.0f, 6.0f), 1.5f);
    addBool(layout, "protectArticulation", 24, "Proteger articulacion (automatico, sin latencia nueva)", true);
    addBool(layout, "eqLearned", 24, "Use learned dynamic EQ zones", false);
    addBool(layout, "eqLearnValid", 24, "Learned dynamic EQ profile available", false);
    // Defaults for zones 1..4, taken by zone - 1.
    const float zoneDefaults[] = {300.0f, 1000.0f, 3500.0f, 8000.0f};
    // Identifiers end in the zone number ("eqLearnFreq1"). isLiveValueParameter still counts them
    // as live values because the character after "eq" is a letter.
    for (int zone = 1; zone <= 4; ++zone)
        addFloat(layout, "eqLearnFreq" + juce::String(zone), 24, "Learned EQ zone " + juce::String(zone),
                 Range(25.0f, 20000.0f), zoneDefaults[zone - 1]);
    addFloat(layout, "eqLearnAttack", 24, "Learned EQ attack ms", Range(2.0f, 25.0f), 12.0f);
    addFloat(layout, "eqLearnRelease", 24, "Learned EQ recovery ms", Range(60.0f, 350.0f), 160.0f);
    // Each zone's weight defaults to 0.
    for (int zone = 1; zone <= 4; ++zone)
        addFloat(layout, "eqLearnWeight" + juce::String(zone), 24, "Learned EQ zone active " + juce::String(zone),
                 Range(0.0f, 1.0f), 0.0f);
    addBool(layout, "deEssEnabled", 25, "De-esser enabled", false);
    // The default of 5500 Hz equals the value ModuleGraphs publishes in deEsserCrossoverHz before
    // its first block.
    addFloat(layout, "deEssFrequency", 25, "De-esser crossover Hz", Range(3000.0f, 10000.0f), 5500.0f);
    addFloat(layout, "deEssThreshold", 25, "De-esser high-band threshold dBFS", Range(-60.0f, 0.0f), -28.0f);
    addFloat(layout, "deEssRange", 25, "De-esser maximum reduction dB", Range(0.0f, 12.0f), 6.0f);
    addBool(layout, "bassLearned", 28, "Bass corrector use learned character", false);
}

void addLearnedBassStorage(Layout& layout)
{
    // One template per stored field: identifier suffix, linear range and default.
    struct Slot
    {
        const char* suffix;
        float start, end, defaultValue;
    };
    // Nine fields per slot; the three slots add 27 float parameters, the "Valid" flag among them
    // stored as a float 0..1.
    static constexpr Slot slots[] = {{"Valid", 0, 1, 0},    {"Rise", 1, 40, 4},  {"Duration", 10, 2000, 120},
                                     {"Interval", 0, 3.5f, 0}, {"Band1", 0, 1, 0}, {"Band2", 0, 1, 0},
                                     {"Band3", 0, 1, 0},    {"Band4", 0, 1, 0},  {"Band5", 0, 1, 0}};
    // Slots 1..3 give identifiers such as "bassLearn2Rise", which also serve as display names. All
    // of them carry hint 28.
    for (int k = 1; k <= 3; ++k)
        for (const auto& slot : slots)
        {
            const auto id = "bassLearn" + juce::String(k) + slot.suffix;
            addFloat(layout, id, 28, id, Range(slot.start, slot.end), slot.defaultValue);
        }
}

void addOrderAndDualValve(Layout& layout)
{
    // An integer 0..719, default 0: the factorial code handled by encodeOrder and decodeOrder,
    // where 0 is the order 0..5. isLiveValueParameter excludes it by name.
    addInt(layout, "chainOrder", 29, "Module signal path order", 0, 719, 0);
    addBool(layout, "consoleDualValve", 30, "Dual Valve experimental model", false);
    addFloat(layout, "consolePentode", 30, "Dual Valve pentode", Range(0.0f, 1.0f), 0.35f);
    addFloat(layout, "consoleTriode", 30, "Dual Valve triode", Range(0.0f, 1.0f), 0.3f);
    addFloat(layout, "consoleParallelSat", 30, "Dual Valve parallel saturation", Range(0.0f, 1.0f), 0.15f);
    addBool(layout, "consoleValveAlt", 33, "Dual Valve alternate parallel character", false);
    addBool(layout, "consoleValveFilter", 33, "Dual Valve parallel filter enabled", false);
    // Both valve filters use valveFilterSkew and 0.1 Hz steps.
    addFloat(layout, "consoleValveHP", 33, "Dual Valve parallel high pass Hz",
             Range(20.0f, 2000.0f, 0.1f, valveFilterSkew), 120.0f);
    addFloat(layout, "consoleValveLP", 33, "Dual Valve parallel low pass Hz",
             Range(500.0f, 20000.0f, 0.1f, valveFilterSkew), 12000.0f);
    addFloat(layout, "consoleValveAir", 33, "Dual Valve air", Range(0.0f, 1.0f), 0.0f);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    // Helpers append in call order, so moving a call reorders every parameter after it.
    Layout layout;
    addBassCorrector(layout);
    addPointFamily(layout, "eq", 3, " frequency Hz", " gain dB", " Q");
    addCompressorMixesAndIdentities(layout);
    addPointFamily(layout, "dynEq", 10, " dynamic frequency Hz", " dynamic maximum gain dB", " dynamic Q");
    addDetectorAndProfile(layout);
    addPointFamily(layout, "maskEq", 12, " frequency Hz", " maximum gain dB", " Q");
    addConsoleAndModules(layout);
    addLearnedBassStorage(layout);
    addOrderAndDualValve(layout);
    return layout;
}
} // namespace kelvarin

namespace kelvarin
{
// Returns false for "chainOrder" and for identifiers that start with eq, dynEq, maskEq or
// bassLearn followed directly by a digit, and true for everything else. The prefix match is
// case-sensitive; "eqEnabled", "eqLearnFreq1" and "bassLearned" stay true.
bool isLiveValueParameter(const juce::String& id)
{
    if (id == "chainOrder")
        return false;
    // Family members carry a digit right after their prefix ("eq3Gain", "bassLearn2Rise"), unlike
    // "eqEnabled" or "bassLearned".
    for (const char* prefix : {"eq", "dynEq", "maskEq", "bassLearn"})
        if (id.startsWith(prefix) && juce::CharacterFunctions::isDigit(id[juce::String(prefix).length()]))
            return false;
    return true;
}

// Reports the parameter's real start, end and default. getDefaultValue is normalised to 0..1, so
// convertFrom0to1 maps it back: compRatio stores (2 - 1) / 19 and returns 2.0 on its 1..20 range.
ValueRange valueRangeOf(const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    return {range.start, range.end, parameter.convertFrom0to1(parameter.getDefaultValue())};
}
} // namespace kelvarin
