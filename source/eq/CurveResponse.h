#pragma once

#include "bass/Features.h"
#include "eq/Biquad.h"
#include "eq/EqPoint.h"

#include <complex>

namespace kelvarin
{
// A fixed set of sections designed for one sample rate and evaluated as one product: how
// every estimator sees a whole curve (the six EQ points) or the corrector (five lane bells).
template <int Count> struct SectionProduct
{
    Biquad sections[Count];
    double sampleRate = 48000.0;

    // Complex response of the cascade at `frequencyHz`. Identity sections are skipped, so a
    // flat curve costs no evaluation at all.
    std::complex<double> at(double frequencyHz) const;
};

using CurveSections = SectionProduct<numEqPoints>;
using LaneBells = SectionProduct<numLaneBands>;

// The six sections of `curve` (low shelf, four bells, high shelf) as the EQ designs them.
CurveSections curveSections(const EqCurve& curve, double sampleRate);

// The corrector's five peaking sections at the lane centres (Q 1.4), cutting `cutDb[k]` dB
// at lane k; negative cuts count as none.
LaneBells laneBells(const float cutDb[numLaneBands], double sampleRate);

// |1 + (h - 1) * depth|^2: the power gain of a section product mixed with the dry signal
// at `depth` (the parallel wet/dry of the pipeline).
inline double mixedPower(std::complex<double> h, double depth)
{
    return std::norm(1.0 + (h - 1.0) * depth);
}

// Share of the mid signal in the own power of spectral band `band`, 0.5 when both are silent.
double midness(const Features& own, int band);
} // namespace kelvarin
