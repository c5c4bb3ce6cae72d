#pragma once

#include "dsp/TimeConstant.h"

#include <cmath>

namespace kelvarin
{
// The value a fade glides toward. Assigning anything but a finite number keeps the previous
// target: a broken control value must not turn a fade, and everything it scales, into NaN for
// good.
class FadeTarget
{
public:
    FadeTarget(double value = 0.0) : target(std::isfinite(value) ? value : 0.0) {}

    FadeTarget& operator=(double value)
    {
        if (std::isfinite(value))
            target = value;
        return *this;
    }

    operator double() const { return target; }

private:
    double target;
};

// A one-pole glide toward a target, advanced once per sample. Used for every switch, mix
// and crossfade so that control changes never click.
struct Fade
{
    double current = 0.0;
    FadeTarget target = 0.0;
    double coefficient = 1.0;

    // The standard 10 ms glide.
    static double standardCoefficient(double sampleRate) { return glideCoefficient(0.01, sampleRate); }

    // A value that is not a finite number leaves the fade as it is.
    void jumpTo(double value)
    {
        if (!std::isfinite(value))
            return;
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
