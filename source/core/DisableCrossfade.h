#pragma once

#include "core/AlignmentDelay.h"
#include "core/Fade.h"

namespace kelvarin
{
// When the group is switched off, the output glides to the input delayed by the latency the
// host compensates, so the track plays on untouched and in time. The modules keep running
// underneath, so switching back on is seamless too.
struct DisableCrossfade
{
    Fade fade;
    AlignmentDelay<2> dryDelay;

    void prepare(double sampleRate, bool disabled)
    {
        fade.coefficient = Fade::standardCoefficient(sampleRate);
        fade.jumpTo(disabled ? 1.0 : 0.0);
        dryDelay.clear();
    }

    // `dry` holds this sample's block input; it is consumed (delayed in place).
    void tick(float* out, float* dry, int numChannels, int latency)
    {
        dryDelay.tick(dry, numChannels, latency);
        const float d = static_cast<float>(fade.tick());
        for (int c = 0; c < numChannels; ++c)
            out[c] += (dry[c] - out[c]) * d;
    }
};
} // namespace kelvarin
