#include "eq/AdaptiveUnmask.h"

#include "bass/AnalysisBands.h"
#include "dsp/TimeConstant.h"

#include <algorithm>
#include <cmath>

namespace kelvarin
{
namespace
{
constexpr float peakFloor = 0.04f;
constexpr double followOctaves = 0.65;
// Centre of the top band: it is a candidate only when the limit reaches it.
constexpr double topBandCentre = 19401.17;

constexpr double log2Of25 = 4.643856189774724; // the grid starts at 25 Hz

// Octave position (log2 of the frequency) of a possibly fractional band position.
double bandOctave(double band)
{
    return log2Of25 + band / 2.5;
}

int nearestBand(double frequency)
{
    const long band = std::lround(2.5 * std::log2(frequency / 25.0));
    return static_cast<int>(std::clamp(band, 0L, static_cast<long>(numSpectrumBands - 1)));
}

// The peak's position refined by a parabola through it and its neighbours, in bands.
double refinedBand(const float* c, int b)
{
    if (b < 1 || b > numSpectrumBands - 2)
        return b;
    const double den = static_cast<double>(c[b - 1]) - 2.0 * c[b] + c[b + 1];
    if (!(den < -0.0001))
        return b;
    return b + std::clamp((static_cast<double>(c[b - 1]) - c[b + 1]) * 0.5 / den, -0.5, 0.5);
}
} // namespace

ConflictPeaks pickConflictPeaks(const AdaptiveConflict& conflict, double topFrequency)
{
    const float* c = conflict.value;
    constexpr int last = numSpectrumBands - 1;

    // The local maxima within the limit do not change between picks; only suppression does.
    int candidates[numSpectrumBands];
    int count = 0;
    for (int j = 0; j < numSpectrumBands; ++j)
    {
        bool candidate;
        if (j == 0)
            candidate = topFrequency >= 25.0 && c[0] > peakFloor && c[0] >= c[1];
        else if (j == last)
            candidate = topFrequency >= topBandCentre && c[last - 1] <= c[last];
        else
            candidate = spectrumBandCentre(j) <= topFrequency && c[j - 1] <= c[j] && c[j] >= c[j + 1];
        if (candidate && c[j] > peakFloor)
            candidates[count++] = j;
    }

    bool suppressed[numSpectrumBands] = {};
    ConflictPeaks peaks;
    for (int& peak : peaks.band)
    {
        float best = peakFloor;
        int winner = -1;
        for (int k = 0; k < count; ++k)
        {
            const int j = candidates[k];
            if (!suppressed[j] && c[j] > best)
            {
                best = c[j];
                winner = j;
            }
        }
        peak = winner;
        if (winner < 0)
            break; // nothing above the floor is left for the later picks either
        for (int j = std::max(0, winner - 2); j <= std::min(last, winner + 2); ++j)
            suppressed[j] = true;
    }
    return peaks;
}

EqCurve AdaptiveUnmask::update(const AdaptiveConflict& conflict, const Settings& s, double sampleRate,
                               int sampleCount, bool active, float frequencyLimit,
                               const float* learnedFrequency, const float* learnedWeight)
{
    const double top = std::min(static_cast<double>(frequencyLimit), 0.45 * sampleRate);
    const double fMax = 0.44 * sampleRate;
    const float* c = conflict.value;

    bool wasBusy[numZones];
    for (int z = 0; z < numZones; ++z)
        wasBusy[z] = busy(z);

    // Which zone follows which peak (-1: none).
    int zonePeak[numZones] = {-1, -1, -1, -1};
    ConflictPeaks peaks;
    if (learnedFrequency == nullptr)
    {
        peaks = pickConflictPeaks(conflict, top);
        bool used[numPeaks] = {};
        for (int k = 0; k < numPeaks; ++k)
            used[k] = peaks.band[k] < 0;

        // Busy zones keep the nearest peak within 0.65 octave, closest pairs first.
        double peakOctave[numPeaks] = {};
        double zoneOctave[numZones] = {};
        for (int k = 0; k < numPeaks; ++k)
            if (peaks.band[k] >= 0)
                peakOctave[k] = bandOctave(peaks.band[k]);
        for (int z = 0; z < numZones; ++z)
            if (wasBusy[z])
                zoneOctave[z] = std::log2(static_cast<double>(zoneFrequency[z]));
        for (int pass = 0; pass < numZones; ++pass)
        {
            double closest = followOctaves;
            int bestZone = -1, bestPeak = -1;
            for (int z = 0; z < numZones; ++z)
            {
                if (!wasBusy[z] || zonePeak[z] >= 0)
                    continue;
                for (int k = 0; k < numPeaks; ++k)
                {
                    if (used[k])
                        continue;
                    const double distance = std::abs(peakOctave[k] - zoneOctave[z]);
                    if (distance < closest)
                    {
                        closest = distance;
                        bestZone = z;
                        bestPeak = k;
                    }
                }
            }
            if (bestZone < 0)
                break;
            zonePeak[bestZone] = bestPeak;
            used[bestPeak] = true;
        }

        // New peaks take free zones; with none left they are dropped.
        for (int k = 0; k < numPeaks; ++k)
        {
            if (used[k])
                continue;
            for (int z = 0; z < numZones; ++z)
                if (zonePeak[z] < 0 && !wasBusy[z])
                {
                    zonePeak[z] = k;
                    break;
                }
        }
    }

    const double glide = decayCoefficient(0.03, sampleRate, sampleCount);
    // A free zone jumps to its new frequency, a busy one glides there in log frequency.
    auto moveTo = [&](int z, double octave)
    {
        const double next =
            wasBusy[z]
                ? std::exp2((1.0 - glide) * octave + glide * std::log2(static_cast<double>(zoneFrequency[z])))
                : std::exp2(octave);
        zoneFrequency[z] = static_cast<float>(next);
    };
    // fmax: a time that is not a number takes the shortest allowed.
    const double attack =
        decayCoefficient(std::fmax(static_cast<double>(s.attack), 2.0) * 0.001, sampleRate, sampleCount);
    const double release =
        decayCoefficient(std::fmax(static_cast<double>(s.release), 15.0) * 0.001, sampleRate, sampleCount);

    const double cut = std::max(static_cast<double>(s.cut), 0.0);
    EqCurve out;
    out[0] = {45.0f, 0.0f, 0.7071f};
    out[numEqPoints - 1] = {10000.0f, 0.0f, 0.7071f};
    for (int z = 0; z < numZones; ++z)
    {
        double target = 0.0;
        if (learnedFrequency == nullptr)
        {
            if (active && zonePeak[z] >= 0)
            {
                const int b = peaks.band[zonePeak[z]];
                moveTo(z, bandOctave(refinedBand(c, b)));
                target = cut * c[b];
            }
        }
        else
        {
            double f =
                std::min(static_cast<double>(learnedFrequency[z]), std::min<double>(frequencyLimit, fMax));
            if (!(f >= 25.0))
                f = 25.0; // also a learned value that is not a number
            const int b = nearestBand(f);
            moveTo(z, std::log2(f));
            const double weight = learnedWeight != nullptr ? learnedWeight[z] : 1.0;
            target = active ? cut * c[b] * (std::isfinite(weight) ? weight : 0.0) : 0.0;
        }

        const double depth = zoneDepth[z];
        const double k = target > depth ? attack : release;
        double next = k * depth + (1.0 - k) * target;
        if (!(next >= 1e-05))
            next = 0.0; // also a depth that is not a number
        zoneDepth[z] = static_cast<float>(next);

        out[z + 1] = {static_cast<float>(std::clamp(static_cast<double>(zoneFrequency[z]), 25.0, fMax)),
                      -zoneDepth[z], zoneQ};
    }
    limitTotalCut(out, 1, numEqPoints - 1, s.cut);
    return out;
}
} // namespace kelvarin
