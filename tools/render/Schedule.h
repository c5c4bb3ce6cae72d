#pragma once

#include "render/Options.h"

#include <cstdint>
#include <vector>

namespace kelvarin::render
{
// The order in which the host calls its instances in each block. A shuffled order changes
// every block but is the same on every run with the same seed, on any platform (it does not
// use the standard library's distributions).
class BlockSchedule
{
public:
    BlockSchedule(ProcessingOrder order, int numTracks, std::uint64_t seed);

    // Track indices for the next block.
    const std::vector<int>& next();

private:
    std::uint64_t random();

    ProcessingOrder order;
    std::uint64_t state;
    std::vector<int> indices;
};
} // namespace kelvarin::render
