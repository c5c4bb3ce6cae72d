#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

namespace kelvarin_ui
{
// A number with one decimal, as every reading of the editor shows it. A value that rounds to
// zero reads "0.0", never "-0.0"; a value that is not finite reads as 0.
inline juce::String oneDecimal(double value)
{
    if (!std::isfinite(value))
        value = 0.0;
    const double rounded = std::round(value * 10.0) / 10.0;
    return juce::String(rounded == 0.0 ? 0.0 : rounded, 1);
}
} // namespace kelvarin_ui
