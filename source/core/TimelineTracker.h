#pragma once

#include <cstdint>

namespace kelvarin
{
// Follows the host timeline from block to block. The analysis of an instance only makes
// sense along a continuous timeline: a stop or a jump means the history must be dropped.
class TimelineTracker
{
public:
    // Called once per block with the host's state. Returns true when the timeline broke
    // (stop after playing, or a jump during play) and the analysis must be reset before the
    // block is processed.
    bool advance(bool playing, std::int64_t position, int numSamples);

    void forget() { expecting = false; }
    // Whether a block is expected, and where it should start. Every position is a possible
    // one: a host's pre-roll runs at negative positions, so no value can stand for "none".
    bool isExpecting() const { return expecting; }
    std::int64_t expectedPosition() const { return expected; }

private:
    bool expecting = false;
    std::int64_t expected = 0;
};
} // namespace kelvarin
