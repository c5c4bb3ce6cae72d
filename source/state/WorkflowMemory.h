#pragma once

#include "state/InitialWorkflows.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <mutex>

namespace kelvarin
{
// What the instance remembers per workflow and for its A/B comparison. Every member is
// guarded by `lock` (the workflow lock), which only the message thread and a host saving the
// state take. A tree is never changed once stored here: changes are made on copies.
struct WorkflowMemory
{
    mutable std::mutex lock;
    // Per workflow: the settings saved when it was left (invalid until then), and its A/B
    // memory and selection at that moment.
    std::array<juce::ValueTree, numWorkflows> storedSnapshot;
    std::array<juce::ValueTree, numWorkflows> storedComparison;
    std::array<bool, numWorkflows> storedComparisonFlag{};
    // The active workflow's A/B memory (invalid until first used); the flag is true while B
    // is shown.
    juce::ValueTree comparison;
    bool comparisonFlag = false;
};
} // namespace kelvarin
