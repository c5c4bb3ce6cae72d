/*
 * Maps module orders to and from one integer 0..719 in the factorial number system, and rearranges
 * an order by dropping one module onto another's place. encodeOrder and decodeOrder are inverses
 * for every valid permutation, so a stored code gives back the same array.
 */
#include "core/ModuleOrder.h"

#include <algorithm>

namespace kelvarin
{
namespace
{
// Weight of each position in the factorial number system: 5!, 4!, 3!, 2!, 1!.
constexpr int positionWeights[numModules - 1] = {120, 24, 6, 2, 1};
} // namespace

int encodeOrder(const ModuleOrder& order)
{
    bool taken[numModules] = {};
    int code = 0;
    for (int position = 0; position < numModules; ++position)
    {
        const int id = order[static_cast<std::size_t>(position)];
        if (id < 0 || id >= numModules || taken[id])
            return defaultOrderCode;
        // The last module has no choice left, so its digit would always be 0 and is skipped.
        if (position < numModules - 1)
        {
            // The digit for this position is how many identifiers below `id` are still free. For
            // {1,0,2,3,4,5}, position 0 gives 1 x 120 and every later position gives 0, so the
            // code is 120.
            int smallerFree = 0;
            for (int other = 0; other < id; ++other)
                smallerFree += taken[other] ? 0 : 1;
            code += smallerFree * positionWeights[position];
        }
        taken[id] = true;
    }
    return code;
}

ModuleOrder decodeOrder(int code)
{
    code = std::clamp(code, 0, numModuleOrders - 1);
    int remaining[numModules] = {0, 1, 2, 3, 4, 5};
    int count = numModules;
    ModuleOrder order{};
    for (int position = 0; position < numModules - 1; ++position)
    {
        // The quotient picks the q-th unused identifier. Decoding 120 gives q = 1 first, which
        // places 1, then q = 0 at each later position, which rebuilds {1,0,2,3,4,5}.
        const int q = code / positionWeights[position];
        code %= positionWeights[position];
        order[static_cast<std::size_t>(position)] = remaining[q];
        std::copy(remaining + q + 1, remaining + count, remaining + q);
        --count;
    }
    order[numModules - 1] = remaining[0];
    return order;
}

int positionOf(const ModuleOrder& order, int moduleId)
{
    const auto found = std::find(order.begin(), order.end(), moduleId);
    return found == order.end() ? 0 : static_cast<int>(found - order.begin());
}

ModuleOrder moveModule(const ModuleOrder& order, int moduleId, int targetId)
{
    const int from = positionOf(order, moduleId);
    const int to = positionOf(order, targetId);
    ModuleOrder moved = order;
    const auto first = moved.begin();
    // Moving forward rotates the span left by one, so 1 dropped on 4 in 0..5 gives {0,2,3,4,1,5}.
    // Moving backward rotates it right, so 4 dropped on 1 gives {0,4,1,2,3,5}.
    if (from < to)
        std::rotate(first + from, first + from + 1, first + to + 1);
    else if (to < from)
        std::rotate(first + to, first + from, first + from + 1);
    return moved;
}
} // namespace kelvarin
