#pragma once

#include "state/ParameterCatalogue.h"

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

namespace kelvarin
{
// Names of the saved document's elements and attributes.
namespace stateIds
{
inline const juce::Identifier root{"KELVARIN"};
inline const juce::Identifier param{"PARAM"};
inline const juce::Identifier id{"id"};
inline const juce::Identifier value{"value"};
inline const juce::Identifier workflows{"WORKFLOWS"};
inline const juce::Identifier mode{"MODE"};
inline const juce::Identifier index{"index"};
inline const juce::Identifier workflowMode{"workflowMode"};
inline const juce::Identifier displayName{"displayName"};
inline const juce::Identifier referenceName{"referenceName"};
} // namespace stateIds

// A parameter tree: the element "KELVARIN" with one "PARAM" (id, plain value) per parameter.
// These helpers read and write it by parameter ID.

// The tree's "PARAM" for `id`, or an invalid tree.
juce::ValueTree findParam(const juce::ValueTree& tree, const juce::String& id);
bool hasParam(const juce::ValueTree& tree, const juce::String& id);
// The value of `id` as a number, or `fallback` when the "PARAM" is missing or holds no number.
double paramValue(const juce::ValueTree& tree, const juce::String& id, double fallback);
// Sets `id`, adding its "PARAM" when missing.
void setParam(juce::ValueTree& tree, const juce::String& id, double value);
// Sets `id` only when the tree has it.
void setExistingParam(juce::ValueTree& tree, const juce::String& id, double value);
// Adds `id` with its default when missing.
void addDefaultIfMissing(juce::ValueTree& tree, const ParameterCatalogue& catalogue, const juce::String& id);

// A clean parameter tree from a parameter element as found in a document: one "PARAM" per
// parameter the processor knows, in parameter order, holding restoredValue() of the first
// "PARAM" of that ID (later duplicates, unknown IDs, other children and attributes are
// dropped). A parameter without a "PARAM" stays without one, so that the repairs can tell
// which release wrote the tree.
juce::ValueTree readParameterTree(const juce::XmlElement& element, const ParameterCatalogue& catalogue);

// The same for a tree of our own (a snapshot taken earlier, a workflow's initial tree).
juce::ValueTree cleanParameterTree(const juce::ValueTree& tree, const ParameterCatalogue& catalogue);

// The value of every parameter in parameter order; a void var where the tree has no "PARAM".
std::vector<juce::var> valuesInParameterOrder(const juce::ValueTree& tree,
                                              const ParameterCatalogue& catalogue);

// The two auditions never come back with a state, a snapshot or a workflow.
void forceAuditionsOff(juce::ValueTree& tree);
} // namespace kelvarin
