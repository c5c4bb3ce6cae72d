#pragma once

#include "dsp/AlignmentDelay.h"
#include "dsp/Fade.h"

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

    // `dryLeft`/`dryRight` hold this sample's block input.
    void tick(float& left, float& right, float dryLeft, float dryRight, int numChannels, int latency)
    {
        // Without latency the dry needs no delay; the pipeline clears the ring when the
        // latency changes.
        if (latency > 0)
            dryDelay.tick(dryLeft, dryRight, numChannels, latency);
        if (fade.current == 0.0 && fade.target == 0.0)
            return;
        const float d = static_cast<float>(fade.tick());
        left += (dryLeft - left) * d;
        right += (dryRight - right) * d;
    }
};
} // namespace kelvarin
