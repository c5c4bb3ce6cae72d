#include "core/IoMeters.h"

#include "dsp/TimeConstant.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvarin
{
void IoMeters::publish(const float blockPeaks[4], const double sumsOfSquares[4], int numSamples,
                       double sampleRate)
{
    // 300 ms smoothing of the mean square, independent of the block size.
    const double b = decayCoefficient(0.3, sampleRate, static_cast<double>(numSamples));
    for (int c = 0; c < 4; ++c)
    {
        // An infinite sample shows as the largest float peak; a block whose sum of squares is
        // not finite (an infinite or NaN sample) adds silence to the mean square, which would
        // otherwise stay NaN or infinite for good.
        const float blockPeak =
            std::isfinite(blockPeaks[c]) ? blockPeaks[c] : std::numeric_limits<float>::max();
        peaks[c].store(blockPeak, std::memory_order_relaxed);
        const double blockMeanSquare = sumsOfSquares[c] / std::max(numSamples, 1);
        meanSquares[c] =
            meanSquares[c] * b + (std::isfinite(blockMeanSquare) ? blockMeanSquare : 0.0) * (1.0 - b);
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
