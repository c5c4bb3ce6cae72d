/*
 * Turns one block's ControlSnapshot into the settings struct of each module (bass corrector,
 * compressor, de-esser, mono bass, console) and into the role code of the external sidechain
 * source. Each function reads only the snapshot and the arguments passed with it, keeps no state
 * between calls and returns a new struct by value.
 */
#include "core/ModuleControls.h"

#include "bass/Conflict.h"

namespace kelvarin
{
Settings correctorSettings(const ControlSnapshot& c, int selectedRole)
{
    Settings s;
    s.group = c.asInt(Live::group);
    // The priority is not read straight from the priority control: effectivePriority picks it from
    // the override switch, the manual 1..3 priority and `selectedRole`.
    s.priority = effectivePriority(c.on(Live::override), c.asInt(Live::priority), selectedRole);
    s.amount = c[Live::amount];
    s.cut = c[Live::cut];
    s.threshold = c[Live::threshold];
    s.attack = c[Live::attack];
    s.release = c[Live::release];
    s.bypass = c.on(Live::bypass);
    s.adaptive = c.on(Live::adaptive);
    s.protectArticulation = c.on(Live::protectArticulation);
    s.laneAmount[laneKick] = c[Live::kickAmount];
    // The bass lane's depth is the product of two controls. With the layout's defaults of 1.0 and
    // 0.35 it is 0.35, and either control at 0 gives the lane an amount of 0.
    s.laneAmount[laneBass] = c[Live::bassAmount] * c[Live::bassWeight];
    s.laneAmount[laneSubkick] = c[Live::subkickAmount];
    s.laneCurve[laneKick] = c[Live::kickCurve];
    s.laneCurve[laneBass] = c[Live::bassCurve];
    s.laneCurve[laneSubkick] = c[Live::subkickCurve];
    return s;
}

Compressor::Settings compressorSettings(const ControlSnapshot& c)
{
    Compressor::Settings s;
    // Enabled needs the module switch on and the compressor's own bypass off. The other fields are
    // still copied while it is disabled.
    s.enabled = c.on(Live::compEnabled) && !c.on(Live::compBypass);
    s.threshold = c[Live::compThreshold];
    s.ratio = c[Live::compRatio];
    s.knee = c[Live::compKnee];
    s.attack = c[Live::compAttack];
    s.release = c[Live::compRelease];
    s.makeup = c[Live::compMakeup];
    s.optical = c.on(Live::compOpto737);
    s.opticalAttack = c[Live::opto737Attack];
    s.opticalRelease = c[Live::opto737Release];
    return s;
}

DeEsser::Settings deEsserSettings(const ControlSnapshot& c)
{
    DeEsser::Settings s;
    // The de-esser has no bypass control here. It is disabled whenever Live::bypass is on, the
    // same switch that sets the corrector's `bypass`.
    s.enabled = c.on(Live::deEssEnabled) && !c.on(Live::bypass);
    s.frequency = c[Live::deEssFrequency];
    s.threshold = c[Live::deEssThreshold];
    s.range = c[Live::deEssRange];
    return s;
}

MonoBass::Settings monoBassSettings(const ControlSnapshot& c, bool stereoBus, bool atPreparation)
{
    MonoBass::Settings s;
    const float frequency = c[Live::monoBassFrequency];
    // Clamped to 40..250 Hz, the range the parameter declares: a value of 30 becomes 40, and 300
    // becomes 250.
    s.frequency = frequency < 40.0f ? 40.0 : (frequency > 250.0f ? 250.0 : frequency);
    s.enabled = c.on(Live::monoBassEnabled) && !c.on(Live::bypass);
    // Only at preparation do the bus layout and the mono-input switch gate the module: a mono bus
    // or `inputMono` on leaves it disabled. Per-block calls skip this check.
    if (atPreparation)
        s.enabled = s.enabled && stereoBus && !c.on(Live::inputMono);
    return s;
}

ConsoleSettings consoleSettings(const ControlSnapshot& c)
{
    ConsoleSettings s;
    s.enabled = c.on(Live::consoleEnabled);
    s.autoGain = c.on(Live::consoleAutoGain);
    s.variation = c.on(Live::consoleVariation);
    s.drive = c[Live::consoleDrive];
    s.character = c[Live::consoleCharacter];
    s.mix = c[Live::consoleMix];
    s.trim = c[Live::consoleTrim];
    s.profile = c.asInt(Live::consoleProfile);
    s.channel = c.asInt(Live::consoleChannel);
    s.model = c.asInt(Live::consoleModel);
    s.tube737 = c.on(Live::consoleTube737);
    s.dualValve = c.on(Live::consoleDualValve);
    s.pentode = c[Live::consolePentode];
    s.triode = c[Live::consoleTriode];
    s.parallelSaturation = c[Live::consoleParallelSat];
    s.valveHighPass = c[Live::consoleValveHP];
    s.valveLowPass = c[Live::consoleValveLP];
    s.valveAir = c[Live::consoleValveAir];
    s.valveAlternate = c.on(Live::consoleValveAlt);
    s.valveFilter = c.on(Live::consoleValveFilter);
    return s;
}

int externalReferenceRoleFor(const ControlSnapshot& c)
{
    // The instrument choice, the subkick switch and the kick/bass role choice are combined by
    // externalReferenceRole into one code.
    return externalReferenceRole(c.asInt(Live::externalInstrument), c.on(Live::externalSubkick),
                                 c.asInt(Live::referenceRole));
}
} // namespace kelvarin
