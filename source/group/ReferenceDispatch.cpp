/*
 * Shares out one audio block's references. begin resets the per-block counts and stores the own
 * record in both plain and focused form. collectReferences then feeds every chosen record to add
 * through forEachReference, and finally calls finish, which drops the EQ targets when the named
 * reference is ambiguous. The sink given to begin must outlive the block, and before the first
 * begin, add and finish do nothing.
 */
#include "group/ReferenceDispatch.h"

#include <algorithm>
#include <cstring>

namespace kelvarin
{
void ReferenceDispatch::applyFocus(Features& record, int eqSpace)
{
    // Any focus other than mid or side leaves `spectrum` unchanged.
    if (eqSpace == eqFocusMid)
        std::memcpy(record.spectrum, record.midSpectrum, sizeof(record.spectrum));
    else if (eqSpace == eqFocusSide)
        std::memcpy(record.spectrum, record.sideSpectrum, sizeof(record.spectrum));
}

void ReferenceDispatch::begin(const ReferenceContext& blockContext, const Features& own, ReferenceSink& blockSink)
{
    context = blockContext;
    sink = &blockSink;
    // The own record is copied, so the caller may change its record after begin.
    ownRecord = own;
    ownFocused = own;
    applyFocus(ownFocused, context.eqSpace);
    merged = false;
    higher = 0;
    higherVoice = false;
    named = 0;
}

void ReferenceDispatch::add(const Features& reference)
{
    if (sink == nullptr)
        return;

    const bool sameGroup = reference.group == context.group;
    // This count is taken before any mode filtering, so the higher-priority figures also cover
    // records in sidechain-only mode and with the EQ off.
    if (sameGroup && reference.priority > context.priority)
    {
        ++higher;
        higherVoice = higherVoice || reference.role >= roleVoice;
    }

    if (!context.sidechainOnly)
        sink->addBassReference(ownRecord, reference);

    if (!context.eqReferences())
        return;

    // Working on a copy keeps the priority override and the focus out of the caller's record.
    Features copy = reference;
    if (context.eqReferenceMode == eqNamedInstance)
    {
        // A key of 0 means no selection, and an empty name also keys to 0, so neither can match.
        if (context.selectedReferenceKey == 0 || context.selectedReferenceKey != reference.nameKey)
            return;
        // Only matches that would act as a reference are counted, and two of them make ambiguous()
        // true.
        if ((sameGroup && reference.priority > context.priority) || context.voiceOrInstrumentWorkflow)
            ++named;
        // In a voice or instrument workflow the chosen instance is the reference whatever its
        // own priority.
        if (context.voiceOrInstrumentWorkflow)
            copy.priority = 5;
    }

    // The merge still requires the same group, so in a voice workflow a named instance in another
    // group reaches the sink but not the merge.
    if (copy.valid && copy.group == context.group && copy.priority > context.priority)
    {
        if (!merged)
        {
            mergedRecord = copy;
            merged = true;
        }
        else
        {
            for (int j = 0; j < numSpectrumBands; ++j)
            {
                // Each band takes the larger of the two values, for example 0.2 and 0.5 give 0.5.
                // The other fields keep the values of the first merged record.
                mergedRecord.spectrum[j] = std::max(mergedRecord.spectrum[j], copy.spectrum[j]);
                mergedRecord.midSpectrum[j] = std::max(mergedRecord.midSpectrum[j], copy.midSpectrum[j]);
                mergedRecord.sideSpectrum[j] = std::max(mergedRecord.sideSpectrum[j], copy.sideSpectrum[j]);
            }
            mergedRecord.transient = std::max(mergedRecord.transient, copy.transient);
        }
    }

    // The focus is applied only after merging, so the merged record keeps its unfocused `spectrum`
    // alongside its mid and side parts.
    applyFocus(copy, context.eqSpace);
    sink->addEqReference(ownFocused, copy);
}

void ReferenceDispatch::finish()
{
    if (sink == nullptr)
        return;
    if (ambiguous())
    {
        // The sink has already received the named records by this point, so clearing is what
        // undoes them.
        sink->clearEqReferences();
        merged = false;
    }
}

int collectReferences(Registry& registry, int slotIndex, double sampleRate, std::int64_t blockStart,
                      ReferenceDispatch& dispatch)
{
    const int busy =
        forEachReference(registry, slotIndex, sampleRate, blockStart, [&](const Features& r) { dispatch.add(r); });
    // finish runs even when no record was chosen, so a stale merge from an earlier block cannot
    // survive.
    dispatch.finish();
    return busy;
}
} // namespace kelvarin
