#include "core/TimelineTracker.h"

#include <gtest/gtest.h>

using kelvarin::TimelineTracker;

namespace
{
struct Block
{
    bool playing;
    std::int64_t position;
    bool expectReset;
};

void runBlocks(const std::vector<Block>& blocks, int blockSize = 512)
{
    TimelineTracker tracker;
    int index = 0;
    for (const auto& b : blocks)
    {
        EXPECT_EQ(tracker.advance(b.playing, b.position, blockSize), b.expectReset) << "block " << index;
        ++index;
    }
}
} // namespace

TEST(TimelineTracker, ContinuousPlayNeverResets)
{
    runBlocks({{true, 1000, false}, {true, 1512, false}, {true, 2024, false}, {true, 2536, false}});
}

TEST(TimelineTracker, StopResetsOnceAndResumingAtTheSamePlaceDoesNot)
{
    runBlocks({{true, 0, false},
               {true, 512, false},
               {false, 1024, true}, // transport stopped: exactly one reset
               {false, 1024, false},
               {false, 1024, false},
               {true, 1024, false}, // starting again: no reset
               {true, 1536, false}});
}

TEST(TimelineTracker, JumpDuringPlayResetsExactlyOnceAtTheFirstBlockAfterIt)
{
    runBlocks({{true, 0, false}, {true, 512, false}, {true, 96000, true}, {true, 96512, false}, {true, 97024, false}});
}

TEST(TimelineTracker, BackwardJumpAndLoopAreJumps)
{
    runBlocks({{true, 4096, false}, {true, 4608, false}, {true, 0, true}, {true, 512, false}});
}

// A host's pre-roll plays at negative positions; a block may end exactly at -1. That is a
// position like any other: playing on from it is continuous, a jump or a stop after it is not.
TEST(TimelineTracker, PreRollPositionsCrossingMinusOneAreOrdinaryPositions)
{
    runBlocks({{true, -1025, false},
               {true, -513, false},
               {true, -1, false},
               {true, 511, false},
               {true, 1023, false}});
    runBlocks({{true, -1025, false}, {true, -513, false}, {true, 96000, true}, {true, 96512, false}});
    runBlocks({{true, -1025, false}, {true, -513, false}, {false, -1, true}, {false, -1, false}});
    runBlocks({{true, -2048, false}, {true, -1, true}, {true, 511, false}});
}
