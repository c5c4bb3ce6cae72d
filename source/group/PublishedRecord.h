#pragma once

#include "bass/Features.h"

#include <cstdint>

namespace kelvarin
{
// The identity and state a processor stamps on its analysis record at the end of a block,
// before the record goes into its registry slot.
struct PublishContext
{
    std::int32_t role = roleMainBass;
    std::int32_t group = 1;    // `group` parameter, truncated
    std::int32_t priority = 2; // effective priority of the block
    std::uint64_t nameKey = 0;
    std::int64_t blockStart = 0;
    int numSamples = 0;
    bool timelineValid = false;
    bool sidechainOnly = false;
    bool bypass = false;
    bool groupDisabled = false;
    std::int32_t workflow = 0;

    float correctorBandReductionDb[numLaneBands] = {}; // current reduction of each corrector band
    float correctorWet = 0.0f;                         // corrector's current effective wet amount
    float eqPointGainDb[6] = {};                       // current gains of the six EQ points
    float eqWet = 0.0f;                                // EQ's current effective wet amount
    float compReductionDb = 0.0f;
    float compMix = 1.0f;
    float deEssReductionDb = 0.0f;
    float deEssMix = 1.0f;
};

// The compressor's reduction as heard after its dry/wet mix.
float compressorCutAfterMix(float reductionDb, float mix);

// Replaces every field of `record` that is not a finite number with its reset value (0 for
// powers and reductions, the neutral note), so nothing that is not a number ever reaches the
// registry and the instances that read it.
void keepFinite(Features& record);

// Fills the publisher's fields of `record` (everything but the analysis) and keeps the whole
// record finite. Only a record of a playing, non-bypassed instance that is not in
// sidechain-only mode is valid.
void completeRecord(Features& record, const PublishContext& context);
} // namespace kelvarin
