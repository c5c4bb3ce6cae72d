#include "core/TimelineTracker.h"

namespace kelvarin
{
bool TimelineTracker::advance(bool playing, std::int64_t position, int numSamples)
{
    bool broke = false;
    if (playing && (expected == -1 || expected == position))
        broke = false;
    else if (expected != -1)
        broke = true;

    expected = playing ? position + numSamples : -1;
    return broke;
}
} // namespace kelvarin
