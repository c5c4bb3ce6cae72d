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

    // A block of samples (`right` is not used on a mono bus). A settled fade's tick lands on its
    // target again (the step is 0 and the snap sets the target), so one tick stands for the
    // block's and the mix runs with one amount.
    void applyBlock(float* left, float* right, int numSamples, int numChannels)
    {
        if (fade.isSettled())
        {
            const float g = static_cast<float>(fade.tick());
            if (numChannels > 1)
                for (int i = 0; i < numSamples; ++i)
                    mix(left[i], right[i], numChannels, g);
            return;
        }
        for (int i = 0; i < numSamples; ++i)
        {
            float unused = 0.0f;
            apply(left[i], numChannels > 1 ? right[i] : unused, numChannels);
        }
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
