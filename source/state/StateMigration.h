#pragma once

#include "state/ParameterCatalogue.h"

#include <juce_data_structures/juce_data_structures.h>

namespace kelvarin
{
// Repairs that let every earlier release's saved state (and every workflow snapshot) load:
// parameters that release did not have get values that keep its sound, and features that were
// reorganised since move to where they live now. All work on a parameter tree (StateTree.h).

// Console valve parameters missing from the tree get their defaults.
void migrateDualValve(juce::ValueTree& tree, const ParameterCatalogue& catalogue);
// The learned bass profile ("bassLearn..." parameters) missing from the tree gets its defaults.
void migrateBassParameters(juce::ValueTree tree, const ParameterCatalogue& catalogue);

// The repairs shared by a state load and a workflow switch: the two above, then a missing
// `chainOrder` reads 0, missing de-esser parameters their defaults, and a missing `eqAdaptive`
// is on in every workflow but the low-end one.
void repairMissingFeatures(juce::ValueTree& tree, const ParameterCatalogue& catalogue, int workflow);

// States from before `compDetector` existed used `sidechain` for the EQ's reference too: such a
// state following no named instance follows the external sidechain.
void migrateSidechainReference(juce::ValueTree& tree);

// States from before the dynamic points existed kept the dynamic curve in the fixed points: it
// moves to the dynamic points and the fixed EQ becomes flat.
void migrateDynamicEq(juce::ValueTree& tree);

// States from before `eqProfile` existed: a dynamic curve acting above 300 Hz was a voice or
// instrument setup and becomes the unmask curve.
void migrateUnmaskProfile(juce::ValueTree& tree, const ParameterCatalogue& catalogue);

// The tree with every parameter of the processor, in parameter order: a parameter without a
// "PARAM" gets its default, so nothing keeps a value from before a load.
juce::ValueTree completeParameterTree(const juce::ValueTree& tree, const ParameterCatalogue& catalogue);
} // namespace kelvarin
