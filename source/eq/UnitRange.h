#pragma once

namespace kelvarin
{
// Clamps to 0..1; a value that is not a number counts as 0, so a damaged record asks for
// nothing instead of poisoning a depth.
inline double clamp01(double x)
{
    return x > 0.0 ? (x < 1.0 ? x : 1.0) : 0.0;
}
} // namespace kelvarin
