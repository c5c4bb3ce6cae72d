#pragma once

#include "dsp/TimeConstant.h"

#include <cmath>

namespace kelvarin
{
// A one-pole glide toward a target, advanced once per sample. Used for every switch, mix
// and crossfade so that control changes never click.
struct Fade
{
    double current = 0.0;
    double target = 0.0;
    double coefficient = 1.0;

    // The standard 10 ms glide.
    static double standardCoefficient(double sampleRate) { return glideCoefficient(0.01, sampleRate); }

    void jumpTo(double value)
    {
        current = value;
        target = value;
    }

    double tick()
    {
        current += (target - current) * coefficient;
        if (std::abs(current - target) < 1e-12)
            current = target;
        return current;
    }

    bool isSettled() const { return current == target; }
};
} // namespace kelvarin
