/*
 * Checks how IoMeters turns each published block of peaks and sums of squares into meter readings,
 * and how DisplayPeakRegisters holds values. RMS follows a 300 ms time constant. Peak hold and the
 * over flag stay latched until that meter alone is cleared. Each display register keeps the
 * largest magnitude it was offered.
 */
#include "core/IoMeters.h"
#include "core/DisplayPeakRegisters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kelvarin;

namespace
{
// One block of a steady signal on all four meter channels: peak `peak`, mean square `meanSquare`.
void publishBlock(IoMeters& meters, float peak, double meanSquare, int numSamples = 480)
{
    const float peaks[4] = {peak, peak, peak, peak};
    // Each channel gets a sum of squares, not a mean: a mean square of 0.125 over 480 samples is
    // passed as 60.
    const double sums[4] = {meanSquare * numSamples, meanSquare * numSamples, meanSquare * numSamples,
                            meanSquare * numSamples};
    meters.publish(peaks, sums, numSamples, 48000.0);
}
} // namespace

// RMS follows a 300 ms time constant whatever the block size: after 300 ms of a steady sine of
// amplitude 0.5 from silence, the mean square stands at (1 - 1/e) of 0.125.
TEST(IoMeters, RmsRisesWithThreeHundredMillisecondBallisticsAtAnyBlockSize)
{
    for (const int blockSize : {32, 480, 4800})
    {
        IoMeters meters;
        // 14400 samples at 48 kHz is 300 ms, one time constant, and 32, 480 and 4800 all divide it
        // exactly, so every block size feeds the same span.
        for (int done = 0; done < 14400; done += blockSize)
            publishBlock(meters, 0.5f, 0.125, blockSize);
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(meters.rms(c), std::sqrt(0.125 * (1.0 - std::exp(-1.0))), 1e-6) << blockSize;
        // Twenty more time constants leave a gap of about e^-20, far inside the tolerance.
        for (int done = 0; done < 14400 * 20; done += blockSize)
            publishBlock(meters, 0.5f, 0.125, blockSize);
        EXPECT_NEAR(meters.rms(0), std::sqrt(0.125), 1e-6) << "settled";
    }
}

TEST(IoMeters, PeakHoldKeepsTheLargestUntilClearedAndOverIsSetFromExactlyFullScale)
{
    IoMeters meters;
    publishBlock(meters, 0.8f, 0.1);
    publishBlock(meters, 0.3f, 0.1);
    // The plain peak shows only the latest block, while the hold keeps the 0.8 from before.
    EXPECT_FLOAT_EQ(meters.peak(0), 0.3f);
    EXPECT_FLOAT_EQ(meters.peakHold(0), 0.8f);
    meters.clearHold(0);
    EXPECT_EQ(meters.peakHold(0), 0.0f);
    publishBlock(meters, 0.2f, 0.1);
    EXPECT_FLOAT_EQ(meters.peakHold(0), 0.2f);
    EXPECT_FLOAT_EQ(meters.peakHold(1), 0.8f) << "only the clicked meter is cleared";

    // This is the largest float below 1.0, so it shows that an over starts at exactly full scale.
    publishBlock(meters, std::nextafter(1.0f, 0.0f), 0.1);
    EXPECT_FALSE(meters.over(0));
    publishBlock(meters, 1.0f, 0.1);
    EXPECT_TRUE(meters.over(0));
    publishBlock(meters, 0.1f, 0.1);
    EXPECT_TRUE(meters.over(0)) << "an over stays until the editor clears it";
    meters.clearOver(0);
    EXPECT_FALSE(meters.over(0));
}

TEST(DisplayPeakRegisters, KeepTheLargestMagnitudeOfferedUntilCleared)
{
    DisplayPeakRegisters registers;
    registers.offer(DisplayPeakRegisters::compressor, 3.0f);
    registers.offer(DisplayPeakRegisters::compressor, 2.0f);
    EXPECT_EQ(registers.read(DisplayPeakRegisters::compressor), 3.0f);
    registers.offer(DisplayPeakRegisters::compressor, std::numeric_limits<float>::quiet_NaN());
    registers.offer(DisplayPeakRegisters::compressor, std::numeric_limits<float>::infinity());
    EXPECT_EQ(registers.read(DisplayPeakRegisters::compressor), 3.0f) << "nothing non-finite is held";

    registers.offer(DisplayPeakRegisters::consoleMeter, -2.5f);
    registers.offer(DisplayPeakRegisters::consoleMeter, 1.5f);
    // The register compares by absolute value but keeps the sign, so −2.5 outranks 1.5.
    EXPECT_EQ(registers.read(DisplayPeakRegisters::consoleMeter), -2.5f) << "by magnitude, sign kept";

    registers.clear(DisplayPeakRegisters::compressor);
    EXPECT_EQ(registers.read(DisplayPeakRegisters::compressor), 0.0f);
    registers.offer(DisplayPeakRegisters::compressor, 0.5f);
    EXPECT_EQ(registers.read(DisplayPeakRegisters::compressor), 0.5f);
    EXPECT_EQ(registers.read(DisplayPeakRegisters::consoleMeter), -2.5f);
    // An index with no register is dropped on offer and reads back as zero.
    registers.offer(42, 1.0f); // no such register: ignored
    EXPECT_EQ(registers.read(42), 0.0f);
}
