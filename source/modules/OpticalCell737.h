#pragma once

#include <type_traits>

namespace kelvarin
{
// Model of an optical gain element: an RMS detector drives a light source whose glow is
// followed by two "light" states. The fast state is the cell's immediate response; the slow
// one is its memory, which both adds a little reduction and stretches the fast release after
// long or heavy compression. In the steady state the cell reduces by exactly the reduction the
// static curve asks for.
class OpticalCell737
{
public:
    void prepare(double sampleRate);

    // Back to a dark cell: no power, no light, level -100 dB. The next tick recomputes the
    // time coefficients. Inline: the compressor keeps its cell dark this way on every sample
    // while the optical model is off.
    void reset()
    {
        power = 0.0;
        fast = 0.0;
        slow = 0.0;
        counter = 0;
        level = -100.0f;
    }

    // One sample of the detector signal `x`; returns the gain change in dB (<= 0). An `x` that
    // is not finite, or beyond maxSampleMagnitude, is taken as silence.
    float tick(double x, float thresholdDb, float ratio, float kneeDb, float attackMs, float releaseMs);

    // RMS level seen by the cell's detector, dB.
    float levelDb() const { return level; }

private:
    void updateTimes(float attackMs, float releaseMs);

    double sampleRate = 48000.0;
    double power = 0.0;
    double fast = 0.0;
    double slow = 0.0;
    double powerCoefficient = 0.0;
    double fastAttack = 0.0;
    double fastRelease = 0.0;
    double slowAttack = 0.0;
    double slowRelease = 0.0;
    int counter = 0;
    float level = -100.0f;
};

static_assert(std::is_trivially_copyable_v<OpticalCell737>);
} // namespace kelvarin
