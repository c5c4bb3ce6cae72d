#include "core/TimelineTracker.h"

namespace kelvarin
{
bool TimelineTracker::advance(bool playing, std::int64_t position, int numSamples)
{
    // Playing on from where the last block ended, or starting to play: nothing broke.
    const bool broke = expecting && !(playing && position == expected);
    expecting = playing;
    expected = playing ? position + numSamples : 0;
    return broke;
}
} // namespace kelvarin
