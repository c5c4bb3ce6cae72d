/*
 * Builds the text of the group view, using its own number formatting so the output does not depend
 * on the host's locale. groupDescription walks every registry slot in index order and keeps the
 * own slot plus each used slot whose published group equals `ownGroup`. It writes two lines for
 * each kept slot. For the own slot it shows the live values in `own` rather than the slot's last
 * published record, and a slot that is locked at that moment is left out of this call's text.
 */
#include "group/GroupDescription.h"

#include "group/References.h"

#include <cmath>
#include <cstdlib>

namespace kelvarin
{
std::string formatOneDecimal(float value)
{
    // A value that is not a finite number prints as "0.0".
    const double v = std::isfinite(value) ? static_cast<double>(value) : 0.0;
    // The magnitude is capped at 1e12 so the count of tenths fits in a long long, and it is
    // rounded once here: 3.46 gives 34.6, which rounds to 35 and prints "3.5".
    const long long tenths = std::llround(std::fmin(std::fabs(v), 1.0e12) * 10.0);
    // The sign is added only when the rounded value is not zero, so -0.04 prints "0.0" rather than
    // "-0.0".
    std::string text = (v < 0.0 && tenths != 0) ? "-" : "";
    text += std::to_string(tenths / 10);
    text += '.';
    // `tenths` is never negative, so this digit is always between 0 and 9.
    text += static_cast<char>('0' + tenths % 10);
    return text;
}

std::string groupDescription(Registry& registry, int ownSlot, int ownGroup, const OwnInstanceStatus& own)
{
    std::string text = "GRUPO " + std::to_string(ownGroup) + " / instancias visibles en este proceso\n\n";

    bool anyEntry = false;
    SlotReading reading;
    for (int index = 0; index < Registry::numSlots; ++index)
    {
        // A busy slot makes readSlot fail and is skipped, so an instance can be missing from one
        // call's list and reappear on the next.
        if (!readSlot(registry, index, reading) || !reading.used)
            continue;
        const bool isOwn = index == ownSlot;
        // The own slot is kept even when its published group differs from `ownGroup`, since that
        // record may lag behind a group change.
        if (!isOwn && reading.current.group != ownGroup)
            continue;

        const auto& record = reading.current;
        const int role = isOwn ? own.role : record.role;
        const int workflow = isOwn ? own.workflow : record.workflow;
        const bool disabled = isOwn ? own.disabled : record.disabled;
        const float corrector = isOwn ? own.correctorCutDb : record.correctorCutDb;
        const float comp = isOwn ? own.compCutDb : record.compCutDb;
        const float deEss = isOwn ? own.deEssCutDb : record.deEssCutDb;

        text += isOwn ? "> " : "  ";
        // readSlot terminates the copied name, and an empty name is replaced by the fixed label.
        text += reading.name[0] != '\0' ? reading.name : "KELVARIN";
        text += " | ";
        text += roleName(role);
        text += " | ";
        text += workflowFamily(workflow);
        text += disabled ? " | DESACTIVADO" : " | activo";
        text += '\n';
        text += "    Correctores (suma bandas): -" + formatOneDecimal(corrector) + " dB | Comp: -" + formatOneDecimal(comp)
              + " dB | De-esser: -" + formatOneDecimal(deEss) + " dB\n";
        anyEntry = true;
    }

    // This is reached only when the own slot could not be read as a used slot and no other slot of
    // the group was kept.
    if (!anyEntry)
        text += "Sin instancias publicadas todavia. Reproduce audio para actualizar la lista.\n";

    text += "\nUsa el mismo grupo en las pistas de tu proyecto. Las cifras muestran la ultima lectura publicada.\n"
            "La lista no descubre pistas de Logic ni instancias en otros procesos. Desactivar todos puede incluir "
            "otras instancias del mismo grupo en esos procesos.";
    return text;
}
} // namespace kelvarin
