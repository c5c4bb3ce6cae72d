/*
 * Builds fixed cascades of sections, either an EQ curve's six points or the corrector's five lane
 * bells, and evaluates their product response at any frequency. It also gives the mid share of a
 * spectral band, which callers use to weight mid and side depths. Each cascade is designed per
 * call for the sample rate passed in.
 */
#include "eq/CurveResponse.h"

#include "bass/AnalysisBands.h"
#include "bass/Engine.h"
#include "dsp/Constants.h"
#include "eq/PassThrough.h"

#include <cmath>

namespace kelvarin
{
template <int Count> std::complex<double> SectionProduct<Count>::at(double frequencyHz) const
{
    const double w = twoPi * frequencyHz / sampleRate;
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    // Starting at 1 means a cascade made only of identity sections returns exactly 1.
    std::complex<double> h = 1.0;
    for (const Biquad& s : sections)
        if (!isIdentity(s))
            h *= (s.b0 + s.b1 * z1 + s.b2 * z2) / (1.0 + s.a1 * z1 + s.a2 * z2);
    return h;
}

// Explicit instantiations for both sizes, since the template body is defined only in this file.
template struct SectionProduct<numEqPoints>;
template struct SectionProduct<numLaneBands>;

CurveSections curveSections(const EqCurve& curve, double sampleRate)
{
    CurveSections product;
    product.sampleRate = sampleRate;
    for (int band = 0; band < numEqPoints; ++band)
        configureEq(product.sections[band], sampleRate, curve[band], band);
    return product;
}

LaneBells laneBells(const float cutDb[numLaneBands], double sampleRate)
{
    LaneBells product;
    product.sampleRate = sampleRate;
    for (int k = 0; k < numLaneBands; ++k)
    {
        // NaN fails the > 0 test as well, so a NaN cut also counts as none.
        const float cut = cutDb[k] > 0.0f ? cutDb[k] : 0.0f;
        // Band 1 makes every lane a bell; the gain is the negated cut.
        const EqPoint bell{static_cast<float>(centres[k]), -cut, static_cast<float>(Engine::sectionQ)};
        configureEq(product.sections[k], sampleRate, bell, 1);
    }
    return product;
}

double midness(const Features& own, int band)
{
    const double mid = own.midSpectrum[band];
    const double side = own.sideSpectrum[band];
    const double sum = mid + side;
    // Also catches a sum that is not a number: such a band counts as centred.
    if (!(sum > 1e-15) || !std::isfinite(sum))
        return 0.5;
    // For example, mid power 3 and side power 1 give 0.75.
    return mid / sum;
}
} // namespace kelvarin
