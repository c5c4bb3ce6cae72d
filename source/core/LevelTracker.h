#pragma once

#include "core/LoudnessPair.h"
#include "dsp/TimeConstant.h"

#include <algorithm>
#include <cmath>

namespace kelvarin
{
// Loudness of one module's output against its input, for the module comparison: while a
// module is compared its input, scaled by `ratio`, stands in for its output, so the user
// hears the module's effect and not its level. Powers over 400 ms; the ratio follows the
// power ratio (clamped to 0.25..4, +-12 dB) with 80 ms, both at the 16-sample step.
struct LevelTracker
{
    LoudnessPair powers;    // first: input, second: output
    double ratioPole = 0.0; // per step of 16 samples
    double ratio = 1.0;

    void prepare(double sampleRate)
    {
        powers.prepare(0.4, sampleRate);
        ratioPole = decayCoefficient(0.08, sampleRate, LoudnessPair::interval);
        reset();
    }

    void reset()
    {
        powers.reset();
        ratio = 1.0;
    }

    // One frame of the module's input and output.
    void tick(float inLeft, float inRight, float outLeft, float outRight, int numChannels)
    {
        if (!powers.add(inLeft, inRight, outLeft, outRight, numChannels))
            return;
        double r = 1.0;
        if (powers.first > 1e-9 && powers.second > 1e-9)
            r = std::clamp(std::sqrt(powers.second / powers.first), 0.25, 4.0);
        ratio = ratioPole * ratio + (1.0 - ratioPole) * r;
    }
};
} // namespace kelvarin
