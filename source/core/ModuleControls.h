#pragma once

#include "bass/Settings.h"
#include "core/LiveParameters.h"
#include "eq/EqPoint.h"
#include "modules/Compressor.h"
#include "modules/ConsoleSettings.h"
#include "modules/DeEsser.h"
#include "modules/MonoBass.h"

namespace kelvarin
{
// How one block's parameter values become each module's settings. Kept in one place so the
// main chain, the analysis branch and (later) the comparison chain can never disagree.

// `selectedRole` combines role, subkick and instrument (see selectedRole in group/References.h).
Settings correctorSettings(const ControlSnapshot& controls, int selectedRole);

Compressor::Settings compressorSettings(const ControlSnapshot& controls);

DeEsser::Settings deEsserSettings(const ControlSnapshot& controls);

// `stereoBus` matters only at preparation: a mono bus never enables the mono bass.
MonoBass::Settings monoBassSettings(const ControlSnapshot& controls, bool stereoBus, bool atPreparation);

ConsoleSettings consoleSettings(const ControlSnapshot& controls);

// Role code of the host sidechain's source, as described by the external-source parameters.
int externalReferenceRoleFor(const ControlSnapshot& controls);
} // namespace kelvarin
