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
        if (numChannels < 2)
            return;
        const float mono = (left + right) * 0.5f;
        left += (mono - left) * g;
        right += (mono - right) * g;
    }

    bool isFullyMono() const { return fade.current > 0.999999; }
};
} // namespace kelvarin
