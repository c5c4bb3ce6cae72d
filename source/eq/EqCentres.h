#pragma once

#include "eq/EqPoint.h"

namespace kelvarin
{
// Default frequencies of the six points (also the defaults of the point parameters).
inline constexpr double eqCentres[numEqPoints] = {45.0, 100.0, 300.0, 1000.0, 3500.0, 10000.0};
} // namespace kelvarin
