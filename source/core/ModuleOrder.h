#pragma once

#include <array>

namespace kelvarin
{
// The six processing modules, by the identifiers that index a module order.
enum ModuleId : int
{
    moduleConsole = 0,
    modulePointEq = 1,
    moduleBassCorrector = 2,
    moduleCompressor = 3,
    moduleDeEsser = 4,
    moduleMonoBass = 5,
};

constexpr int numModules = 6;
constexpr int numModuleOrders = 720; // 6!
constexpr int defaultOrderCode = 0;

// An order of the six modules, first module first.
using ModuleOrder = std::array<int, numModules>;

// The index of the permutation in the factorial number system, the default order 0..5 being
// code 0 and 5..0 code 719. An array with an identifier outside 0..5 or a repeated one
// encodes as 0.
int encodeOrder(const ModuleOrder& order);

// The code a `chainOrder` value stands for: truncated, clamped to 0..719, 0 for a NaN.
inline int orderCodeOf(float value)
{
    if (!(value >= 0.0f))
        return defaultOrderCode;
    return value >= static_cast<float>(numModuleOrders - 1) ? numModuleOrders - 1 : static_cast<int>(value);
}

// The order of a code; codes outside 0..719 are clamped first.
ModuleOrder decodeOrder(int code);

// Position of `moduleId` in `order`; an identifier that is not found counts as position 0.
int positionOf(const ModuleOrder& order, int moduleId);

// `order` with `moduleId` moved to the position `targetId` holds now; the modules between
// them shift one place toward where `moduleId` was.
ModuleOrder moveModule(const ModuleOrder& order, int moduleId, int targetId);
} // namespace kelvarin
