/*
 * Keeps one index vector that every block reuses. fixed and reversed orders are set once in the
 * constructor. A shuffled order is permuted in place by a Fisher–Yates pass on each next() call,
 * drawing from a SplitMix64 state started at the seed, so each block's order follows from the seed
 * and the previous permutation.
 */
#include "render/Schedule.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace kelvarin::render
{
BlockSchedule::BlockSchedule(ProcessingOrder order, int numTracks, std::uint64_t seed)
    : order(order), state(seed), indices(static_cast<size_t>(std::max(numTracks, 0)))
{
    std::iota(indices.begin(), indices.end(), 0);
    if (order == ProcessingOrder::reversed)
        std::reverse(indices.begin(), indices.end());
}

const std::vector<int>& BlockSchedule::next()
{
    if (order == ProcessingOrder::shuffled)
        for (size_t i = indices.size(); i > 1; --i)
            std::swap(indices[i - 1], indices[static_cast<size_t>(random() % i)]);
    return indices;
}

// SplitMix64.
std::uint64_t BlockSchedule::random()
{
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}
} // namespace kelvarin::render
