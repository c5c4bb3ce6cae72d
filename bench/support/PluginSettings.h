#pragma once

#include "core/PluginProcessor.h"

#include <utility>
#include <vector>

// Parameter settings of a benchmarked instance, by ID in their own units, as a host sets them.
namespace kelvarin::bench
{
using Settings = std::vector<std::pair<const char*, float>>;

inline Settings operator+(Settings a, const Settings& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline void setParameter(KelvarinProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

inline void apply(KelvarinProcessor& processor, const Settings& settings)
{
    for (const auto& [id, value] : settings)
        setParameter(processor, id, value);
}
} // namespace kelvarin::bench
