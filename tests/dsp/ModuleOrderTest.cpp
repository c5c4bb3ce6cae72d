/*
 * Checks the codec that numbers the 720 orders of six modules, the module move built on it, and
 * the conversion of a float parameter to a code. `decodeOrder` reads the code as factorial digits
 * over the default order. `encodeOrder` inverts it. `moveModule` returns a reordered array whose
 * code must match.
 */
#include "core/ModuleOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>

using namespace kelvarin;

// Every code names a distinct permutation and encodes back to itself; codes outside the range
// are clamped. The factorial number system starts from the default order, first module first.
TEST(ModuleOrder, EveryCodeDecodesToADistinctOrderThatEncodesBack)
{
    std::set<ModuleOrder> seen;
    for (int code = 0; code < numModuleOrders; ++code)
    {
        const ModuleOrder order = decodeOrder(code);
        ModuleOrder sorted = order;
        std::sort(sorted.begin(), sorted.end());
        // Sorting each decoded order back to 0..5 shows that it is a permutation.
        ASSERT_EQ(sorted, (ModuleOrder{0, 1, 2, 3, 4, 5})) << code;
        ASSERT_EQ(encodeOrder(order), code);
        seen.insert(order);
    }
    // 6! = 720 distinct orders, one per code.
    EXPECT_EQ(seen.size(), 720u);

    struct Case
    {
        int code;
        ModuleOrder order;
    };
    // Code 120 = 1 x 5! moves module 1 to the front; 600 = 5 x 5! moves module 5 to the front; 1
    // swaps the last two. Codes from 720 up give the last order, and negative codes give the
    // first.
    for (const auto& c :
         {Case{0, {0, 1, 2, 3, 4, 5}}, Case{1, {0, 1, 2, 3, 5, 4}}, Case{120, {1, 0, 2, 3, 4, 5}},
          Case{600, {5, 0, 1, 2, 3, 4}}, Case{719, {5, 4, 3, 2, 1, 0}}, Case{720, {5, 4, 3, 2, 1, 0}},
          Case{100000, {5, 4, 3, 2, 1, 0}}, Case{-1, {0, 1, 2, 3, 4, 5}}})
        EXPECT_EQ(decodeOrder(c.code), c.order) << c.code;
}

TEST(ModuleOrder, ArraysThatAreNoOrderEncodeAsTheDefault)
{
    // A duplicate, a value above 5 or a negative entry makes the array no permutation.
    for (const ModuleOrder& bad : {ModuleOrder{0, 0, 2, 3, 4, 5}, ModuleOrder{5, 4, 3, 2, 1, 1},
                                   ModuleOrder{0, 1, 2, 3, 4, 6}, ModuleOrder{-1, 1, 2, 3, 4, 5}})
        EXPECT_EQ(encodeOrder(bad), 0);
}

TEST(ModuleOrder, MovingAModuleTakesTheTargetsPlaceAndShiftsTheOnesBetween)
{
    const ModuleOrder standard = decodeOrder(0);
    EXPECT_EQ(encodeOrder(moveModule(standard, moduleMonoBass, moduleConsole)), 600);
    // The moved module takes the target's position and the modules between shift one place toward
    // where it came from.
    EXPECT_EQ(moveModule(standard, moduleConsole, moduleMonoBass), (ModuleOrder{1, 2, 3, 4, 5, 0}));
    EXPECT_EQ(moveModule(standard, moduleCompressor, moduleCompressor), standard);
    EXPECT_EQ(moveModule(decodeOrder(600), modulePointEq, moduleDeEsser), (ModuleOrder{5, 0, 2, 3, 4, 1}));
    // An identifier not in the order counts as the first position.
    EXPECT_EQ(moveModule(standard, moduleDeEsser, 9), (ModuleOrder{4, 0, 1, 2, 3, 5}));
}

TEST(ModuleOrder, ChainOrderValuesBecomeCodesSafely)
{
    // Values are truncated toward zero and kept within 0..719; NaN maps to 0 and +infinity to 719.
    EXPECT_EQ(orderCodeOf(37.7f), 37);
    EXPECT_EQ(orderCodeOf(719.0f), 719);
    EXPECT_EQ(orderCodeOf(1e9f), 719);
    EXPECT_EQ(orderCodeOf(-3.0f), 0);
    EXPECT_EQ(orderCodeOf(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(orderCodeOf(std::numeric_limits<float>::infinity()), 719);
}
