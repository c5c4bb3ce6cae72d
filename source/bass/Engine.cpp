#include "bass/Engine.h"

#include "bass/AnalysisBands.h"
#include "dsp/SafeValues.h"
#include "dsp/TimeConstant.h"
#include "eq/EqPoint.h"
#include "eq/PassThrough.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kelvarin
{
namespace
{
// Peaking section on lane band `band` cutting `cutDb`; one design shared with the point EQ.
void designCut(Biquad& section, double sampleRate, int band, double cutDb)
{
    const EqPoint point{static_cast<float>(centres[band]), static_cast<float>(-cutDb),
                        static_cast<float>(Engine::sectionQ)};
    configureEq(section, sampleRate, point, 1);
}

// Both channels carry the same curve; each keeps its own state.
void copyCoefficients(Biquad& to, const Biquad& from)
{
    to.b0 = from.b0;
    to.b1 = from.b1;
    to.b2 = from.b2;
    to.a1 = from.a1;
    to.a2 = from.a2;
}

bool finite(float v)
{
    return std::isfinite(v);
}

// The bits of `count` values or-ed together: 0 when every value is +0; 0 but for the sign bit
// when every value is a zero of either sign.
template <int count> std::uint32_t orOfBits(const float* values)
{
    std::uint32_t bits = 0;
    for (int k = 0; k < count; ++k)
    {
        std::uint32_t b;
        std::memcpy(&b, &values[k], sizeof b);
        bits |= b;
    }
    return bits;
}
} // namespace

void Engine::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;
    analyzer.prepare(newSampleRate);
    for (int b = 0; b < numLaneBands; ++b)
    {
        bandCutDb[b] = 0.0f;
        reliefDb[b] = 0.0f;
        appliedCutDb[b] = 0.0f;
        designedCutDb[b] = 0.0;
        for (int l = 0; l < numLanes; ++l)
        {
            laneShownDb[l][b] = 0.0f;
            laneCutDb[l][b] = 0.0f;
            targetCutDb[l][b] = 0.0f;
        }
        for (auto& channel : filters)
        {
            designCut(channel[b], sampleRate, b, 0.0);
            channel[b].resetState();
        }
    }
    for (int l = 0; l < numLanes; ++l)
    {
        targetAttackMs[l] = 12.0f;
        targetReleaseMs[l] = 160.0f;
    }
    targetsGiven = false;
    for (int l = 0; l < numLanes; ++l)
    {
        attackMemo[l] = {};
        releaseMemo[l] = {};
    }
    manualReleaseMemo = {};
    wet = 1.0f;
    counter = 0;
    wetCoefficient = glideCoefficient(0.01, sampleRate);
    updateIdle();
}

void Engine::updateIdle()
{
    sectionsIdle = passesThrough(filters[0], numLaneBands) && passesThrough(filters[1], numLaneBands);
}

void Engine::setTargets(const LaneTargets& targets)
{
    // Records from other instances are trusted only as far as they are numbers: a stray NaN
    // would otherwise reach the filter coefficients and silence the track until the next reset.
    for (int l = 0; l < numLanes; ++l)
    {
        for (int b = 0; b < numLaneBands; ++b)
            targetCutDb[l][b] = finite(targets.cutDb[l][b]) ? targets.cutDb[l][b] : 0.0f;
        if (targets.active[l])
        {
            if (finite(targets.attackMs[l]))
                targetAttackMs[l] = targets.attackMs[l];
            if (finite(targets.releaseMs[l]))
                targetReleaseMs[l] = targets.releaseMs[l];
        }
    }
    targetsGiven = true;
}

void Engine::setRelief(const BandCuts& relief)
{
    for (int b = 0; b < numLaneBands; ++b)
        reliefDb[b] = finite(relief[static_cast<size_t>(b)]) ? relief[static_cast<size_t>(b)] : 0.0f;
}

double Engine::smoothing(double timeMs) const
{
    // A zero (or missing) time means "jump"; it must not become exp(+inf).
    if (!(timeMs > 0.0))
        return 0.0;
    return decayCoefficient(timeMs * 0.001, sampleRate, static_cast<double>(controlInterval));
}

double Engine::smoothing(SmoothingMemo& memo, float timeMs)
{
    if (!(timeMs == memo.timeMs))
    {
        memo.timeMs = timeMs;
        memo.coefficient = smoothing(timeMs);
    }
    return memo.coefficient;
}

// A step that would compute zeros into zeros: nothing cuts (every lane, band and shown cut is
// +0, the sections are flat and at rest), no lane asks for a cut and the EQ relieves nothing.
// Every value the step writes would come out as it is: c * 0 + (1 - c) * 0 and c * 0 are +0
// for the coefficients in 0..1 (a target of -0 adds -0 to +0, which is +0), the total 0 never
// exceeds the limit, the relief stays out at r = 0, the share of a 0 band is 0, and an
// unchanged cut is not redesigned. Only the smoothing memos would be refreshed; they are caches
// and are refreshed on the next full step. A -0 lane value would not survive (c * -0 + 0 is
// +0), hence the check on the bits.
bool Engine::restsThisStep(const Settings& s) const
{
    if (!restShortcut || !sectionsIdle)
        return false;
    constexpr int lanesByBands = numLanes * numLaneBands;
    if ((orOfBits<numLaneBands>(bandCutDb) | orOfBits<numLaneBands>(appliedCutDb) |
         orOfBits<lanesByBands>(&laneCutDb[0][0]) | orOfBits<lanesByBands>(&laneShownDb[0][0])) != 0)
        return false;
    for (int b = 0; b < numLaneBands; ++b)
        if (designedCutDb[b] != 0.0 || !(reliefDb[b] <= 0.0f))
            return false;
    return !targetsGiven || s.bypass || (orOfBits<lanesByBands>(&targetCutDb[0][0]) & 0x7fffffffu) == 0;
    return true;
}

void Engine::updateControl(const Settings& s, float depth)
{
    if (restsThisStep(s))
        return;

    // 1. Lane smoothing.
    if (targetsGiven)
    {
        for (int l = 0; l < numLanes; ++l)
        {
            const double attack = smoothing(attackMemo[l], targetAttackMs[l]);
            const double release = smoothing(releaseMemo[l], targetReleaseMs[l]);
            for (int b = 0; b < numLaneBands; ++b)
            {
                const double target = s.bypass ? 0.0 : static_cast<double>(targetCutDb[l][b]);
                const double v = laneCutDb[l][b];
                const double c = v < target ? attack : release;
                laneCutDb[l][b] = static_cast<float>(c * v + (1.0 - c) * target);
            }
        }
        for (int b = 0; b < numLaneBands; ++b)
        {
            double sum = 0.0;
            for (int l = 0; l < numLanes; ++l)
                sum += laneCutDb[l][b];
            bandCutDb[b] = static_cast<float>(sum);
        }
    }
    else
    {
        const double c = smoothing(manualReleaseMemo, s.release);
        for (float& band : bandCutDb)
            band = static_cast<float>(c * band);
    }

    // 2. One limit for the whole correction: every band and lane is scaled alike.
    const double limit = std::max(0.0, static_cast<double>(s.cut));
    double total = 0.0;
    for (float band : bandCutDb)
        total += band;
    if (total > limit)
    {
        const double scale = limit / total;
        for (float& band : bandCutDb)
            band = static_cast<float>(band * scale);
        if (targetsGiven)
            for (auto& lane : laneCutDb)
                for (float& v : lane)
                    v = static_cast<float>(v * scale);
    }

    // 3. Relief and design.
    bool redesigned = false;
    const double m = std::clamp(static_cast<double>(depth), 0.0, 1.0);
    for (int b = 0; b < numLaneBands; ++b)
    {
        double cut = std::max(static_cast<double>(bandCutDb[b]), 0.0);
        const double r = std::max(static_cast<double>(reliefDb[b]), 0.0);
        if (m >= 1e-05 && r != 0.0)
        {
            // What the corrector removes at depth m, less what the EQ already removes there,
            // turned back into the section gain that removes just the remainder.
            const double g = std::max(std::pow(10.0, -cut / 20.0) * m + (1.0 - m), 1e-08);
            const double e = std::max(-20.0 * std::log10(g) - r, 0.0);
            const double x = (std::pow(10.0, -e / 20.0) - (1.0 - m)) / m;
            const double allowed = x < 1e-08 ? 160.0 : -20.0 * std::log10(x);
            cut = std::min(cut, allowed);
        }

        appliedCutDb[b] = static_cast<float>(cut);
        const double share = bandCutDb[b] > 1e-08f ? cut / bandCutDb[b] : 0.0;
        for (int l = 0; l < numLanes; ++l)
            laneShownDb[l][b] = static_cast<float>(laneCutDb[l][b] * share);

        if (cut != designedCutDb[b])
        {
            designedCutDb[b] = cut;
            designCut(filters[0][b], sampleRate, b, cut);
            copyCoefficients(filters[1][b], filters[0][b]);
            redesigned = true;
        }
    }
    // Idle sections stay at rest; busy ones are checked in case they have rung out.
    if (redesigned || !sectionsIdle)
        updateIdle();
}

void Engine::filterSections(float& left, float& right, int channels)
{
    for (auto& cut : filters[0])
        left = cut.tick(left);
    if (channels > 1)
        for (auto& cut : filters[1])
            right = cut.tick(right);
}

float Engine::totalAppliedCutDb() const
{
    float sum = 0.0f;
    for (float c : appliedCutDb)
        sum += c;
    return sum;
}
} // namespace kelvarin
