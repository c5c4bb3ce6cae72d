#pragma once

#include <array>

namespace kelvarin
{
constexpr int numEqPoints = 6;

// One point of a six-point curve. Its position in the curve decides its shape: index 0 is a
// low shelf, 1 to 4 are peaking bells, 5 is a high shelf.
struct EqPoint
{
    float frequency = 1000.0f; // centre or corner frequency, Hz
    float gain = 0.0f;         // dB, negative values cut
    float q = 0.7071f;         // quality factor, also the shelf slope
};

// A whole curve: the six points in band order.
using EqCurve = std::array<EqPoint, numEqPoints>;
} // namespace kelvarin
