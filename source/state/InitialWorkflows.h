#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace kelvarin
{
// The five workflows, each a complete setup of the instance for one job.
constexpr int numWorkflows = 5;

// The setup a workflow starts from the first time it is entered: `current` (a snapshot of the
// settings in use) with the values that define the workflow's job. Only parameters the tree
// has are set. Workflows 1 to 4 start without a named EQ reference; workflow 0 keeps it.
juce::ValueTree initialWorkflowTree(const juce::ValueTree& current, int workflow);
} // namespace kelvarin
