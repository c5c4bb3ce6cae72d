#pragma once

#include "core/LoudnessPair.h"
#include "dsp/Fade.h"
#include "dsp/TimeConstant.h"

#include <algorithm>
#include <cmath>

namespace kelvarin
{
// The level-matched dry audition (`listenDry`): the unprocessed input, aligned with the
// output and scaled to the output's loudness, so the user compares the processing and not its
// level. Both loudnesses are followed all the time (200 ms), so the match is ready the moment
// the audition is switched on; the matching gain follows sqrt(processed / dry), clamped to
// 0.25..4 (+-12 dB), with 100 ms, at the 16-sample step.
struct MatchedAudition
{
    LoudnessPair powers;   // first: dry, second: processed
    double gainPole = 0.0; // per step of 16 samples
    float gain = 1.0f;
    Fade mix;

    void prepare(double sampleRate)
    {
        powers.prepare(0.2, sampleRate);
        gainPole = decayCoefficient(0.1, sampleRate, LoudnessPair::interval);
        mix.coefficient = Fade::standardCoefficient(sampleRate);
        reset();
    }

    // Powers 0, gain 1, audition off without a glide (timeline reset).
    void reset()
    {
        powers.reset();
        gain = 1.0f;
        mix.jumpTo(0.0);
    }

    // Silent: switched off and faded out; the output is untouched.
    bool isSilent() const { return mix.current == 0.0 && mix.target == 0.0; }

    // One frame: `left`/`right` hold the processed output and receive the audition's mix;
    // `dryLeft`/`dryRight` are the input aligned with it. `active`: the audition is wanted.
    void tick(float& left, float& right, float dryLeft, float dryRight, int numChannels, bool active)
    {
        if (powers.add(dryLeft, dryRight, left, right, numChannels))
        {
            double target = gain;
            if (powers.first > 1e-9 && powers.second > 1e-9)
                target = std::clamp(std::sqrt(powers.second / powers.first), 0.25, 4.0);
            gain = static_cast<float>(gainPole * gain + (1.0 - gainPole) * target);
        }

        mix.target = active ? 1.0 : 0.0;
        if (isSilent())
            return;
        const auto m = static_cast<float>(mix.tick());
        left += (dryLeft * gain - left) * m;
        right += (dryRight * gain - right) * m;
    }
};
} // namespace kelvarin
