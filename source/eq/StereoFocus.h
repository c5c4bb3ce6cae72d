#pragma once

#include "dsp/Fade.h"

namespace kelvarin
{
// Where the EQ acts in a stereo image: applied after each EQ tick, it keeps the EQ's change
// only in the mid and/or side part of the signal. The weights glide over 10 ms so that
// changing the focus does not click.
class StereoFocus
{
public:
    enum Space
    {
        stereo = 0,
        mid = 1,
        side = 2,
    };

    // Sets both weights directly to their targets.
    void prepare(double sampleRate, int mainChannels, int space)
    {
        midWeight.coefficient = Fade::standardCoefficient(sampleRate);
        sideWeight.coefficient = midWeight.coefficient;
        setSpace(mainChannels, space);
        midWeight.jumpTo(midWeight.target);
        sideWeight.jumpTo(sideWeight.target);
    }

    // Per block. A mono instance always processes the whole signal, whatever the stored space.
    void setSpace(int mainChannels, int space)
    {
        const bool monoInstance = mainChannels < 2;
        midWeight.target = (monoInstance || space != Space::side) ? 1.0 : 0.0;
        sideWeight.target = (monoInstance || space != Space::mid) ? 1.0 : 0.0;
    }

    // Advances both weights one sample.
    void tick(double& mid, double& side)
    {
        mid = midWeight.tick();
        side = sideWeight.tick();
    }

    // After the EQ: `eqLeft`/`eqRight` hold the EQ output and are replaced by the result
    // focused with weights `m` (mid) and `s` (side).
    static void applyWeights(float inLeft, float inRight, float& eqLeft, float& eqRight, int channels,
                             double m, double s)
    {
        const double dl = static_cast<double>(eqLeft) - inLeft;
        if (channels < 2)
        {
            eqLeft = static_cast<float>(inLeft + dl * m);
            return;
        }
        const double dr = static_cast<double>(eqRight) - inRight;
        const double dm = (dl + dr) * 0.5;
        const double ds = (dl - dr) * 0.5;
        eqLeft = static_cast<float>(inLeft + dm * m + ds * s);
        eqRight = static_cast<float>(inRight + dm * m - ds * s);
    }

    // Per sample: advances the weights and focuses with them.
    void apply(float inLeft, float inRight, float& eqLeft, float& eqRight, int channels)
    {
        double m, s;
        tick(m, s);
        applyWeights(inLeft, inRight, eqLeft, eqRight, channels, m, s);
    }

    bool isSettled() const { return midWeight.isSettled() && sideWeight.isSettled(); }

    double midWeightValue() const { return midWeight.current; }
    double sideWeightValue() const { return sideWeight.current; }

private:
    Fade midWeight{1.0, 1.0, 1.0};
    Fade sideWeight{1.0, 1.0, 1.0};
};
} // namespace kelvarin
