#include "group/PublishedRecord.h"

#include <algorithm>
#include <cmath>

namespace kelvarin
{
float compressorCutAfterMix(float reductionDb, float mix)
{
    const double gain = 1.0 + (std::pow(10.0, -static_cast<double>(reductionDb) / 20.0) - 1.0) * mix;
    return static_cast<float>(-20.0 * std::log10(std::max(gain, 1.0e-5)));
}

void completeRecord(Features& record, const PublishContext& c)
{
    record.role = c.role;
    record.group = c.group;
    record.priority = c.priority;
    record.nameKey = c.nameKey;
    record.stamp = c.blockStart + c.numSamples;
    record.valid = !c.sidechainOnly && !c.bypass && c.timelineValid;

    float eqCut = 0.0f;
    for (const float gain : c.eqPointGainDb)
        eqCut += std::max(0.0f, -gain) * c.eqWet;
    float correctorCut = 0.0f;
    for (const float reduction : c.correctorBandReductionDb)
        correctorCut += reduction * c.correctorWet;

    record.eqCutDb = eqCut;
    record.correctorCutDb = correctorCut + eqCut;
    record.compCutDb = compressorCutAfterMix(c.compReductionDb, c.compMix);
    record.deEssCutDb = c.deEssReductionDb * c.deEssMix;
    record.disabled = c.groupDisabled || c.bypass;
    record.workflow = c.workflow;
}
} // namespace kelvarin
