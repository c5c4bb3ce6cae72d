/*
 * Estimates the broadband dB that the dynamic EQ and the bass corrector remove together. For each
 * spectral band below 0.45 of the sample rate that has power, the corrector's mixed power gain is
 * multiplied by a midness-weighted blend of the EQ's mid and side mixed gains. The power-weighted
 * output is then compared with the input.
 */
#include "eq/DynamicEnergyLoss.h"

#include "bass/AnalysisBands.h"
#include "eq/CurveResponse.h"
#include "eq/UnitRange.h"

#include <algorithm>
#include <cmath>

namespace kelvarin
{
float dynamicEnergyLoss(const Features& own, const EqCurve& curve, float eqDepth, const float laneCutsDb[5],
                        float correctorDepth, float midWeight, float sideWeight)
{
    const double d = clamp01(eqDepth);
    const double m = clamp01(correctorDepth);
    // With both depths at zero nothing is removed, so no sections are designed.
    if (d == 0.0 && m == 0.0)
        return 0.0f;

    const double sampleRate = own.sampleRate > 0.0 ? own.sampleRate : 48000.0;
    const CurveSections eq = curveSections(curve, sampleRate);
    const LaneBells corrector = laneBells(laneCutsDb, sampleRate);
    const double midDepth = d * midWeight;
    const double sideDepth = d * sideWeight;

    double input = 0.0;
    double output = 0.0;
    for (int j = 0; j < numSpectrumBands; ++j)
    {
        const double fj = spectrumBandCentre(j);
        const double e = own.spectrum[j];
        if (fj > 0.45 * sampleRate || !(e > 0.0))
            continue;
        // A zero depth skips the evaluation; mixedPower at depth 0 would give 1 anyway.
        const std::complex<double> he = d > 0.0 ? eq.at(fj) : 1.0;
        const std::complex<double> hb = m > 0.0 ? corrector.at(fj) : 1.0;
        const double w = midness(own, j);
        input += e;
        output +=
            e * mixedPower(hb, m) * (w * mixedPower(he, midDepth) + (1.0 - w) * mixedPower(he, sideDepth));
    }
    // Silence or non-finite sums report no loss.
    if (!(input >= 1e-9) || !std::isfinite(input) || !std::isfinite(output))
        return 0.0f;
    // For example, output at half the input gives 10 * log10(2), about 3.01 dB. A net boost comes
    // out negative and clamps to 0.
    return static_cast<float>(std::clamp(10.0 * std::log10(input / std::max(output, 1e-12)), 0.0, 12.0));
}
} // namespace kelvarin
