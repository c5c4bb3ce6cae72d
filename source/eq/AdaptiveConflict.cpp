#include "eq/AdaptiveConflict.h"

#include "bass/AnalysisBands.h"
#include "bass/Conflict.h"
#include "eq/UnitRange.h"

#include <algorithm>
#include <cmath>

namespace kelvarin
{
namespace
{
// Largest band power, not below 0; bands that are not numbers are ignored.
double loudestBand(const float* spectrum)
{
    double peak = 0.0;
    for (int j = 0; j < numSpectrumBands; ++j)
        if (spectrum[j] > peak && std::isfinite(spectrum[j]))
            peak = spectrum[j];
    return peak;
}
} // namespace

void AdaptiveConflict::add(const Features& own, const Features& ref, const Settings& s)
{
    if (!isHigherReference(ref, s))
        return;

    const double peakRef = loudestBand(ref.spectrum);
    const double peakOwn = loudestBand(own.spectrum);
    // In the records' own precision, so a band exactly at the threshold does not count.
    const double threshold = static_cast<float>(std::pow(10.0, s.threshold / 10.0));
    const double floorRef = std::max(0.06 * peakRef, threshold);
    const double floorOwn = std::max(0.06 * peakOwn, threshold);
    const double limit = 0.45 * own.sampleRate;
    const double amount = s.amount;

    // Articulation protection: where the own track clearly dominates a band above 300 Hz, its
    // attacks keep up to half of what they would lose, unless the reference is a clearly
    // percussive kick.
    const bool protect = s.protectArticulation && !(ref.role == roleKick && ref.transient > 0.25f);
    const double articulation =
        own.transient < 0.0f ? 1.0 : 1.0 - 0.5 * std::min(1.0, static_cast<double>(own.transient));

    // Per band only one division is left: the floors and peaks are the same for every band.
    const double perFloorRef = 1.0 / floorRef, perFloorOwn = 1.0 / floorOwn;
    const double perPeakRef = 1.0 / (peakRef + 1e-12), perPeakOwn = 1.0 / (peakOwn + 1e-12);
    for (int j = 0; j < numSpectrumBands; ++j)
    {
        const double fj = spectrumBandCentre(j);
        if (fj > limit)
            break;
        const double e = own.spectrum[j];
        const double r = ref.spectrum[j];
        if (!(e > floorOwn && r > floorRef) || !std::isfinite(e) || !std::isfinite(r))
            continue;
        const double level = clamp01(std::min(r * perFloorRef, e * perFloorOwn) - 1.0);
        const double share = clamp01((r / (e + r + 1e-12) - 0.15) / 0.65);
        const double presence = std::sqrt(clamp01(std::min(r * perPeakRef, e * perPeakOwn)));
        double v = share * level * presence * amount;
        if (protect && fj > 300.0 && e > 1.5 * r)
            v *= articulation;
        value[j] = std::max(value[j], static_cast<float>(clamp01(v)));
    }
}
} // namespace kelvarin
