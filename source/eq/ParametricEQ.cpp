#include "eq/ParametricEQ.h"

#include "dsp/SafeValues.h"
#include "dsp/TimeConstant.h"
#include "eq/EqCentres.h"
#include "eq/PassThrough.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace kelvarin
{
namespace
{
// Clamps to [lo, hi]; a NaN takes the fallback so a damaged value cannot poison the filters.
float clampOr(float value, double lo, double hi, double fallback)
{
    if (std::isnan(value))
        return static_cast<float>(fallback);
    return static_cast<float>(std::clamp(static_cast<double>(value), lo, hi));
}

bool samePoint(const EqPoint& a, const EqPoint& b)
{
    return a.frequency == b.frequency && a.gain == b.gain && a.q == b.q;
}

float glide(float currentValue, float targetValue, double coefficient)
{
    return static_cast<float>(currentValue * coefficient + targetValue * (1.0 - coefficient));
}
} // namespace

void ParametricEQ::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;
    glidePole = decayCoefficient(0.02, sampleRate, static_cast<double>(glideInterval));
    mixCoefficient = glideCoefficient(0.01, sampleRate);
    sampleCounter = 0;
    mix = 1.0f;
    mixStalled = false;
    for (int band = 0; band < numEqPoints; ++band)
    {
        current[band] = {static_cast<float>(eqCentres[band]), 0.0f, 0.7071f};
        target[band] = current[band];
    }
    for (auto& s : sections)
        s.resetState();
    for (int band = 0; band < numEqPoints; ++band)
        design(band);
    updateIdle();
    updateCurveSettled();
}

void ParametricEQ::setPoints(const EqCurve& curve)
{
    const double maxFrequency = std::min(0.45 * sampleRate, 20000.0);
    for (int band = 0; band < numEqPoints; ++band)
    {
        const EqPoint& p = curve[band];
        EqPoint& t = target[band];
        t.frequency = clampOr(p.frequency, 20.0, maxFrequency, eqCentres[band]);
        t.gain = std::abs(p.gain) < 1e-05f ? 0.0f : clampOr(p.gain, -12.0, 12.0, 0.0);
        t.q = clampOr(p.q, 0.3, 4.0, 0.7071);
    }
    updateCurveSettled();
}

void ParametricEQ::snapToTargets()
{
    current = target;
    for (auto& s : sections)
        s.resetState();
    for (int band = 0; band < numEqPoints; ++band)
        design(band);
    updateIdle();
    updateCurveSettled();
}

void ParametricEQ::updateIdle()
{
    activeBands = 0;
    for (int band = 0; band < numEqPoints; ++band)
    {
        const Biquad& first = sections[band];
        const Biquad& second = sections[numEqPoints + band];
        if (!(isIdentity(first) && isAtRest(first) && isAtRest(second)))
            activeBands |= 1u << band;
    }
}

void ParametricEQ::design(int band)
{
    Biquad& first = sections[band];
    configureEq(first, sampleRate, current[band], band);
    Biquad& second = sections[numEqPoints + band];
    second.b0 = first.b0;
    second.b1 = first.b1;
    second.b2 = first.b2;
    second.a1 = first.a1;
    second.a2 = first.a2;
    designed[band] = current[band];
}

void ParametricEQ::updateCurveSettled()
{
    static_assert(std::is_trivially_copyable_v<EqCurve> &&
                  sizeof(EqCurve) == numEqPoints * 3 * sizeof(float));
    curveSettled = std::memcmp(&current, &target, sizeof(EqCurve)) == 0;
}

void ParametricEQ::tickMoving(float& left, float& right, int channels, bool active)
{
    const bool glideNow = sampleCounter == 0;
    sampleCounter = (sampleCounter + 1) % glideInterval;
    if (glideNow)
    {
        bool redesigned = false;
        for (int band = 0; band < numEqPoints; ++band)
        {
            EqPoint& c = current[band];
            const EqPoint& t = target[band];
            c.frequency = glide(c.frequency, t.frequency, glidePole);
            c.gain = glide(c.gain, t.gain, glidePole);
            c.q = glide(c.q, t.q, glidePole);
            if (!samePoint(c, designed[band]))
            {
                design(band);
                redesigned = true;
            }
        }
        // Idle sections stay at rest; busy ones are checked in case they have rung out.
        if (redesigned || activeBands != 0)
            updateIdle();
        updateCurveSettled();
    }

    const double mixTarget = active ? 1.0 : 0.0;
    const float previousMix = mix;
    mix = static_cast<float>(mix + (mixTarget - mix) * mixCoefficient);
    // Fading out, the mix lands on 0 once it is below 1e-7 instead of creeping through
    // denormals. Fading in, the float steps stall short of 1 (about 240 float steps, 1.4e-5,
    // at 48 kHz: the step becomes smaller than half a float step), so an EQ switched on
    // mid-stream stays at a mix a hair below 1; only prepare starts it at exactly 1.
    if (std::abs(mix - mixTarget) < 1e-7)
        mix = static_cast<float>(mixTarget);
    // A step that leaves the mix as it was leaves it there for as long as the target stays.
    mixStalled = std::memcmp(&mix, &previousMix, sizeof mix) == 0;
    mixStalledActive = active;

    // A damaged sample is silence to the sections (and the idle cascade passes it on as such).
    float inputs[numChannels] = {left, right};
    makeUsable(inputs[0], inputs[1]);
    // Locals: the samples are written through references the compiler must assume could alias
    // the members.
    const float m = mix;
    const unsigned bands = activeBands;
    auto process = [&](float& sample, float input, Biquad* bank)
    {
        float x = input;
        if (bands != 0)
        {
            for (int band = 0; band < numEqPoints; ++band)
                if (bands & (1u << band))
                    x = bank[band].tick(x);
        }
        sample = input + (x - input) * m;
    };
    if (channels > 0)
        process(left, inputs[0], sections);
    if (channels > 1)
        process(right, inputs[1], sections + numEqPoints);
}

void ParametricEQ::clearState()
{
    for (auto& section : sections)
        section.resetState();
    updateIdle();
}
} // namespace kelvarin
