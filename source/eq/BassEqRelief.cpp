/*
 * Estimates, per bass lane, how many dB a mixed-in EQ curve already cuts at the lane centre, so
 * the corrector can take that off its own cut. The curve's sections are designed once, and at each
 * lane the mid and side power gains are blended by the own track's midness in the lane's spectral
 * band.
 */
#include "eq/BassEqRelief.h"

#include "bass/AnalysisBands.h"
#include "eq/CurveResponse.h"

#include <algorithm>
#include <cmath>

namespace kelvarin
{
int laneSpectrumBand(int lane)
{
    // Spectral bands sit 2.5 per octave above 25 Hz, so a centre of 100 Hz gives round(2.5 * 2) =
    // 5; the clamp keeps the index in range.
    const long band = std::lround(2.5 * std::log2(centres[lane] / 25.0));
    return static_cast<int>(std::clamp(band, 0L, static_cast<long>(numSpectrumBands - 1)));
}

BandCuts bassEqRelief(const Features& own, const EqCurve& curve, float depth, float midWeight,
                      float sideWeight)
{
    BandCuts relief{};
    // Written as a negated test so a NaN depth also returns all zeros.
    if (!(depth > 0.0f))
        return relief;
    const double sampleRate = own.sampleRate > 0.0 ? own.sampleRate : 48000.0;
    const CurveSections sections = curveSections(curve, sampleRate);
    const double midDepth = static_cast<double>(depth) * midWeight;
    const double sideDepth = static_cast<double>(depth) * sideWeight;
    for (int k = 0; k < numLaneBands; ++k)
    {
        // Lanes above 0.45 of the sample rate keep 0 dB, the range where configureEq stops
        // following the frequency.
        if (centres[k] > 0.45 * sampleRate)
            continue;
        const auto h = sections.at(centres[k]);
        const double w = midness(own, laneSpectrumBand(k));
        const double g = mixedPower(h, midDepth) * w + mixedPower(h, sideDepth) * (1.0 - w);
        // A power gain above 1 (a boost) gives a negative cut, which the clamp turns into 0.
        const double cut = -10.0 * std::log10(std::max(g, 1e-12));
        relief[static_cast<size_t>(k)] =
            static_cast<float>(std::isfinite(cut) ? std::clamp(cut, 0.0, 12.0) : 0.0);
    }
    return relief;
}
} // namespace kelvarin
