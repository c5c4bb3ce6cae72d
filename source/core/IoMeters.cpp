#include "core/IoMeters.h"

#include "dsp/TimeConstant.h"

#include <algorithm>
#include <cmath>

namespace kelvarin
{
void IoMeters::publish(const float blockPeaks[4], const double sumsOfSquares[4], int numSamples,
                       double sampleRate)
{
    // 300 ms smoothing of the mean square, independent of the block size.
    const double b = decayCoefficient(0.3, sampleRate, static_cast<double>(numSamples));
    for (int c = 0; c < 4; ++c)
    {
        const float blockPeak = blockPeaks[c];
        peaks[c].store(blockPeak, std::memory_order_relaxed);
        meanSquares[c] = meanSquares[c] * b + (sumsOfSquares[c] / std::max(numSamples, 1)) * (1.0 - b);
        rmsValues[c].store(static_cast<float>(std::sqrt(meanSquares[c])), std::memory_order_relaxed);

        // The editor may clear the hold at any moment; losing a race three times is acceptable.
        float held = holds[c].load(std::memory_order_relaxed);
        for (int attempt = 0; attempt < 3 && blockPeak > held; ++attempt)
            if (holds[c].compare_exchange_weak(held, blockPeak, std::memory_order_relaxed))
                break;

        if (blockPeak >= 1.0f)
            overs[c].store(true, std::memory_order_relaxed);
    }
}
} // namespace kelvarin
