/*
 * Runs the dynamic EQ's control side per block and per control step. beginBlock stores the block's
 * decisions, redesigns the point coverage only when the shape, limit or rate changed, and steers
 * learning. addReference merges reference records, and refreshConflict rebuilds either the
 * adaptive conflict spectrum or the per-point targets. step moves zones or envelopes and derives
 * one scale that holds the EQ and corrector cuts within a shared limit. The costlier energy
 * budgets and the relief are renewed only on steps with refreshBudgets and reused in between.
 */
#include "eq/DynamicEqControl.h"

#include "eq/BassEqRelief.h"
#include "eq/EnergyBudgets.h"

#include <algorithm>
#include <cmath>

namespace kelvarin
{
namespace
{
// Gain is not compared, so gain-only changes never force a coverage redesign. A NaN frequency or Q
// never compares equal, which forces a redesign.
bool sameShape(const EqCurve& a, const EqCurve& b)
{
    for (int i = 0; i < numEqPoints; ++i)
        if (!(a[i].frequency == b[i].frequency && a[i].q == b[i].q))
            return false;
    return true;
}

// Below this an envelope cuts less than a thousandth of a dB even at 12 dB: it is at rest.
constexpr float envelopeRest = 1e-6f;
} // namespace

void DynamicEqControl::prepare(double newSampleRate)
{
    // A non-positive rate falls back to 48 kHz.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    // No block limit matches -1, so the next non-adaptive block always redesigns its coverage.
    coverageLimit = -1.0f;
    adaptiveWas = false;
    learning.cancel();
    resetMemory();
}

void DynamicEqControl::resetMemory()
{
    targets.reset();
    conflict.reset();
    envelope.reset();
    zones.reset();
    haveReference = false;
    received = false;
    // The refreshed reference restarts at the current sample rate.
    refreshedReference = Features::resetValues(sampleRate);
    cooperativeTerm = 1.0f;
    characterTerm = 1.0f;
    // A learning capture keeps what it gathered: its clock only runs while both tracks sound,
    // so a stop or a jump is a pause, not a reason to listen again from the start.
}

void DynamicEqControl::beginBlock(const DynamicEqBlock& decided)
{
    block = decided;
    haveReference = false;
    // The threshold in dB becomes a power, for example -60 dB gives 1e-6. refreshConflict compares
    // the reference's summed spectrum against it.
    thresholdPower = std::pow(10.0, block.settings.threshold / 10.0);

    // Only the non-adaptive path uses the coverage, through targets.add.
    if (!block.adaptiveOn && (!sameShape(block.curve, coverageCurve) ||
                              block.frequencyLimit != coverageLimit || sampleRate != coverageRate))
    {
        coverage.design(block.curve, sampleRate, block.frequencyLimit);
        coverageCurve = block.curve;
        coverageLimit = block.frequencyLimit;
        coverageRate = sampleRate;
    }

    // The zones start from scratch whenever the adaptive mode comes or goes.
    if (block.adaptiveOn != adaptiveWas)
        zones.reset();
    adaptiveWas = block.adaptiveOn;

    // Precedence: without learned zones any run is cancelled. An explicit request restarts a run.
    // Otherwise the adaptive mode starts a run only when no stored profile is valid and no run is
    // active or finished.
    if (!block.useLearnedZones)
        learning.cancel();
    else if (block.startLearning)
        learning.start();
    else if (block.adaptiveOn && !block.learnedProfileValid && !learning.active && !learning.done)
        learning.start();
}

void DynamicEqControl::addReference(const Features& r)
{
    // Records that fail isHigherReference under the block's settings are dropped.
    if (!isHigherReference(r, block.settings))
        return;
    if (!haveReference)
    {
        // The first record is copied whole, so its fields that are not merged below come from it
        // alone.
        reference = r;
        haveReference = true;
        return;
    }
    for (int j = 0; j < numSpectrumBands; ++j)
    {
        // Element-wise maximum: each band keeps the loudest reference seen this block.
        reference.spectrum[j] = std::max(reference.spectrum[j], r.spectrum[j]);
        reference.midSpectrum[j] = std::max(reference.midSpectrum[j], r.midSpectrum[j]);
        reference.sideSpectrum[j] = std::max(reference.sideSpectrum[j], r.sideSpectrum[j]);
    }
    reference.transient = std::max(reference.transient, r.transient);
}

void DynamicEqControl::refreshConflict(const Features& own, const Features* r)
{
    // Set only for a qualifying reference whose summed spectrum exceeds the threshold power.
    received = false;
    if (r != nullptr && isHigherReference(*r, block.settings))
    {
        refreshedReference = *r;
        double sum = 0.0;
        for (float power : r->spectrum)
            sum += power;
        received = sum > thresholdPower;
    }
    else
        refreshedReference.valid = false;

    if (block.adaptiveOn)
    {
        // Rebuilt from scratch at each refresh; with a null reference it stays empty.
        conflict.reset();
        if (r != nullptr)
            conflict.add(own, *r, block.settings);
    }
    else
    {
        targets.reset();
        if (r != nullptr)
            targets.add(own, *r, block.settings, coverage);
    }
}

DynamicEqStep DynamicEqControl::step(const Features& own, int sampleCount, const DynamicEqDepths& depths,
                                     bool refreshBudgets)
{
    DynamicEqStep out;
    // n / sampleRate below is the step's length in seconds.
    const int n = std::clamp(sampleCount, 1, controlInterval);
    const float cut = block.settings.cut;

    if (block.adaptiveOn)
    {
        if (learning.active)
            learning.tick(conflict, own, refreshedReference, n / sampleRate, block.frequencyLimit);
        Settings s = block.settings;
        const float* frequencies = nullptr;
        const float* weights = nullptr;
        // A run finished here takes precedence over the stored profile, and both bring their own
        // attack and release. With neither, the pointers stay null and the zones search the peaks.
        if (block.useLearnedZones && learning.done)
        {
            frequencies = learning.zoneFrequency;
            weights = learning.zoneWeight;
            s.attack = learning.attack;
            s.release = learning.release;
        }
        else if (block.useLearnedZones && block.learnedProfileValid)
        {
            frequencies = block.learnedFrequency;
            weights = block.learnedWeight;
            s.attack = block.learnedAttack;
            s.release = block.learnedRelease;
        }
        out.curve = zones.update(conflict, s, sampleRate, n, block.eqActive, block.frequencyLimit,
                                 frequencies, weights);
    }
    else
    {
        out.curve =
            envelope.update(block.curve, targets, block.dynamicOn && block.eqActive, sampleRate, n, cut);
    }

    // One budget for the dynamic EQ and the corrector.
    const double d = std::clamp(static_cast<double>(depths.eq), 0.0, 1.0);
    const double m = std::clamp(static_cast<double>(depths.corrector), 0.0, 1.0);
    double total = 0.0;
    // Every EQ point's cut weighted by the EQ depth, plus every lane's cut weighted by the
    // corrector depth. For example, EQ cuts of 3 and 2 dB at depth 1 and a corrector cut of 4 dB
    // at 0.5 give 7 dB. With 6 dB allowed, the scale is 6/7, about 0.857.
    for (const EqPoint& p : out.curve)
        total += std::max(-static_cast<double>(p.gain), 0.0) * d;
    double budget = 0.0;
    for (int k = 0; k < numLaneBands; ++k)
    {
        total += std::max(static_cast<double>(depths.correctorCutsDb[k]), 0.0) * m;
        budget += std::max(static_cast<double>(depths.correctorBudgetsDb[k]), 0.0) * m;
    }
    // The block's cut setting bounds the total. In cooperative mode the total is also held within
    // the corrector's own budgets at its depth.
    double allowed = std::max(static_cast<double>(cut), 0.0);
    if (block.cooperative)
        allowed = std::min(allowed, budget);
    // A total near zero, or one within the allowance, leaves the scale at 1.
    double scale = total > 1e-08 && allowed < total ? allowed / total : 1.0;

    // The terms are kept between refreshes, so steps in between reuse the last values.
    if (refreshBudgets)
    {
        cooperativeTerm =
            block.cooperative
                ? cooperativeEnergyBudget(own, out.curve, depths.correctorCutsDb, depths.correctorBudgetsDb,
                                          depths.eq, depths.corrector, depths.midWeight, depths.sideWeight)
                : 1.0f;
        // The interval is judged with the depths as they are, so its result is a scale of
        // its own and the smaller of the limits holds them all.
        characterTerm = block.protect ? characterBudget(sampleRate, out.curve, depths.correctorCutsDb,
                                                        depths.eq, depths.corrector, block.protectLowHz,
                                                        block.protectHighHz, block.protectMaxDb)
                                      : 1.0f;
    }
    // The smallest of the linear scale and the energy limits wins.
    if (block.cooperative)
        scale = std::min(scale, static_cast<double>(cooperativeTerm));
    if (block.protect)
        scale = std::min(scale, static_cast<double>(characterTerm));
    // A non-finite scale falls back to 1, leaving the signals unscaled.
    out.scale = std::isfinite(scale) ? static_cast<float>(std::clamp(scale, 0.0, 1.0)) : 1.0f;

    if (refreshBudgets)
    {
        // Without the corrector there is nothing to relieve.
        out.reliefRefreshed = true;
        // Relief is judged at the EQ depth times the final scale, as the wet signal is scaled.
        // Without the corrector it stays all zeros but is still flagged as refreshed.
        if (m > 0.0)
            out.relief = bassEqRelief(own, out.curve, static_cast<float>(d * out.scale), depths.midWeight,
                                      depths.sideWeight);
    }
    return out;
}

bool DynamicEqControl::isIdle() const
{
    // In the dynamic mode the control is never idle.
    if (block.dynamicOn)
        return false;
    for (const auto& lane : envelope.envelope)
        for (float e : lane)
            if (e >= envelopeRest)
                return false;
    for (float depth : zones.zoneDepth)
        if (depth > 0.0f)
            return false;
    return true;
}
} // namespace kelvarin
