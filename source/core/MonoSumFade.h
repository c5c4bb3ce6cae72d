#pragma once

#include "dsp/Fade.h"

namespace kelvarin
{
// Glides a stereo pair toward its mono sum. Used at the block start (before the modules)
// and again in the output stage, so that modules that widen the image cannot undo it.
struct MonoSumFade
{
    Fade fade;

    void apply(float& left, float& right, int numChannels)
    {
        const float g = static_cast<float>(fade.tick());
        mix(left, right, numChannels, g);
    }

    // The sum at amount `g` without advancing the fade (a second signal at the same sample).
    static void mix(float& left, float& right, int numChannels, float g)
    {
        if (numChannels < 2)
            return;
        const float mono = (left + right) * 0.5f;
        left += (mono - left) * g;
        right += (mono - right) * g;
    }

    bool isFullyMono() const { return fade.current > 0.999999; }
    // Off and settled: the sum leaves every frame alone.
    bool isOff() const { return fade.current == 0.0 && fade.target == 0.0; }
};
} // namespace kelvarin
