#pragma once

#include "dsp/TimeConstant.h"

namespace kelvarin
{
// Two loudnesses followed side by side (a module's input and output, or the dry input and
// the processed output), as mean squares smoothed by a one-pole of `seconds`. The squares are
// summed per sample and folded into the smoothing every 16 samples, which is the per-sample
// one-pole to well within a percent for time constants of 100 ms and more, at the cost of a
// few multiply-adds per sample. A step whose sum is not finite counts as silence, so one
// broken sample cannot poison a loudness.
//
// A mono frame passes 0 as its right samples.
//
// Hand-vectorised: the four squares of a frame pair are summed as one four-lane vector (a
// GCC/Clang vector extension within the SSE2 baseline). Plain form of add():
//     const float frame[4] = {firstLeft, firstRight, secondLeft, secondRight};
//     for (int k = 0; k < 4; ++k)
//         sums[k] += frame[k] * frame[k];
struct LoudnessPair
{
    static constexpr int interval = 16;
    using Lanes = float __attribute__((vector_size(16)));

    double first = 0.0; // smoothed mean squares
    double second = 0.0;
    double pole = 0.0; // per step of 16 samples
    Lanes sums{};      // squares this step: first left, first right, second left, second right
    int counter = 0;

    void prepare(double seconds, double sampleRate)
    {
        pole = decayCoefficient(seconds, sampleRate, interval);
        reset();
    }

    void reset()
    {
        first = second = 0.0;
        sums = Lanes{};
        counter = 0;
    }

    // Adds one frame of each signal; true when a 16-sample step has been folded in.
    bool add(float firstLeft, float firstRight, float secondLeft, float secondRight, int numChannels)
    {
        const Lanes frame = {firstLeft, firstRight, secondLeft, secondRight};
        sums += frame * frame;
        if (++counter < interval)
            return false;
        const double perFrame = (numChannels > 1 ? 0.5 : 1.0) / interval;
        first =
            pole * first + (1.0 - pole) * finiteOrZero((static_cast<double>(sums[0]) + sums[1]) * perFrame);
        second =
            pole * second + (1.0 - pole) * finiteOrZero((static_cast<double>(sums[2]) + sums[3]) * perFrame);
        sums = Lanes{};
        counter = 0;
        return true;
    }

    static double finiteOrZero(double meanSquare) { return meanSquare <= 1e300 ? meanSquare : 0.0; }
};
} // namespace kelvarin
