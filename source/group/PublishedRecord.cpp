/*
 * Finishes an analysis record before it is published. completeRecord stamps the identity fields
 * and derives the four cut figures from the block's processing state. It then calls keepFinite
 * last, so that any non-finite value, whether it came from the analysis or from these derivations,
 * is replaced before the record reaches the registry.
 */
#include "group/PublishedRecord.h"

#include <algorithm>
#include <cmath>

namespace kelvarin
{
float compressorCutAfterMix(float reductionDb, float mix)
{
    // This is the linear gain of the compressed signal blended with the dry one. A 6 dB reduction
    // gives 0.501; at mix 0.5 the gain is 1 + (0.501 - 1) * 0.5 ≈ 0.75, which is a heard cut of
    // about 2.5 dB.
    const double gain = 1.0 + (std::pow(10.0, -static_cast<double>(reductionDb) / 20.0) - 1.0) * mix;
    // The gain is floored at 1e-5 so the logarithm stays finite, which caps the reported cut at
    // 100 dB.
    return static_cast<float>(-20.0 * std::log10(std::max(gain, 1.0e-5)));
}

namespace
{
float finiteOr(float value, float fallback)
{
    return std::isfinite(value) ? value : fallback;
}

// Both arrays share the template count, so a size mismatch fails to compile instead of reading out
// of bounds.
template <int count> void keepFinite(float (&values)[count], const float (&fallback)[count])
{
    for (int i = 0; i < count; ++i)
        values[i] = finiteOr(values[i], fallback[i]);
}
} // namespace

void keepFinite(Features& record)
{
    const Features reset = Features::resetValues();
    keepFinite(record.bandPower, reset.bandPower);
    keepFinite(record.spectrum, reset.spectrum);
    keepFinite(record.midSpectrum, reset.midSpectrum);
    keepFinite(record.sideSpectrum, reset.sideSpectrum);
    record.transient = finiteOr(record.transient, reset.transient);
    record.noteLevel = finiteOr(record.noteLevel, reset.noteLevel);
    record.noteDurationMs = finiteOr(record.noteDurationMs, reset.noteDurationMs);
    record.noteRiseMs = finiteOr(record.noteRiseMs, reset.noteRiseMs);
    if (!std::isfinite(record.sampleRate))
        record.sampleRate = reset.sampleRate;
    // The four reductions fall back to 0 instead of to values from the reset record.
    record.correctorCutDb = finiteOr(record.correctorCutDb, 0.0f);
    record.eqCutDb = finiteOr(record.eqCutDb, 0.0f);
    record.compCutDb = finiteOr(record.compCutDb, 0.0f);
    record.deEssCutDb = finiteOr(record.deEssCutDb, 0.0f);
}

void completeRecord(Features& record, const PublishContext& c)
{
    record.role = c.role;
    record.group = c.group;
    record.priority = c.priority;
    record.nameKey = c.nameKey;
    // The stamp is the sample position at the end of the block, which selectReference compares
    // against the reader's block start.
    record.stamp = c.blockStart + c.numSamples;
    record.valid = !c.sidechainOnly && !c.bypass && c.timelineValid;

    float eqCut = 0.0f;
    for (const float gain : c.eqPointGainDb)
        eqCut += std::max(0.0f, -gain) * c.eqWet;
    float correctorCut = 0.0f;
    for (const float reduction : c.correctorBandReductionDb)
        correctorCut += reduction * c.correctorWet;

    record.eqCutDb = eqCut;
    // The corrector figure includes the EQ cut, so `eqCutDb` is a part of `correctorCutDb`, not an
    // addition to it.
    record.correctorCutDb = correctorCut + eqCut;
    record.compCutDb = compressorCutAfterMix(c.compReductionDb, c.compMix);
    record.deEssCutDb = c.deEssReductionDb * c.deEssMix;
    record.disabled = c.groupDisabled || c.bypass;
    record.workflow = c.workflow;
    keepFinite(record);
}
} // namespace kelvarin
