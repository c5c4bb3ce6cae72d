#pragma once

#include "bass/Features.h"
#include "group/Registry.h"

#include <cstdint>

namespace kelvarin
{
// Where the references chosen for a block go. The processor implements it on top of the
// corrector's lane targets and bass frame and the dynamic EQ's conflict targets; the calls
// arrive on the audio thread and must neither allocate nor wait.
class ReferenceSink
{
public:
    virtual ~ReferenceSink() = default;

    // A record for the bass lanes (LaneTargets::add, plus BassFrame::add while bass learning
    // captures). Never called in sidechain-only mode.
    virtual void addBassReference(const Features& own, const Features& reference) = 0;

    // A record for the dynamic EQ (AdaptiveConflict::add with adaptive unmask, otherwise
    // PointConflictTargets::add). Both records already carry the stereo focus in `spectrum`.
    virtual void addEqReference(const Features& own, const Features& reference) = 0;

    // The named EQ reference turned out ambiguous: forget this block's EQ conflict targets.
    virtual void clearEqReferences() = 0;
};

enum EqReferenceMode : int
{
    eqFollowUpper = 0,
    eqNamedInstance = 1,
    eqExternalSidechain = 2,
};

enum EqFocus : int
{
    eqFocusStereo = 0,
    eqFocusMid = 1,
    eqFocusSide = 2,
};

// What a block needs to know to share its references out.
struct ReferenceContext
{
    std::int32_t group = 1;    // Settings group
    std::int32_t priority = 2; // Settings priority (effective)
    bool sidechainOnly = false;
    bool dynamicOn = false;   // the dynamic EQ runs in this workflow
    int eqReferenceMode = eqFollowUpper;
    std::uint64_t selectedReferenceKey = 0;
    bool voiceOrInstrumentWorkflow = false; // workflows 1 and 2
    int eqSpace = eqFocusStereo;

    bool eqReferences() const { return dynamicOn && eqReferenceMode != eqExternalSidechain; }

    // The registry is read only along a valid timeline, and in sidechain-only mode only when
    // the dynamic EQ still looks for instance references.
    bool wantsReferences(bool timelineValid) const { return timelineValid && (!sidechainOnly || eqReferences()); }
};

// Shares the records chosen from the registry in one block out to the bass lanes and the
// dynamic EQ, counts the higher-priority references, merges the EQ references and applies the
// rule that a named reference matched twice is as good as none. Fixed-size, audio thread.
class ReferenceDispatch
{
public:
    // Starts a block. `own` is the conflict analyzer's record; it is copied. Called every block,
    // also when the registry is not read, so the counts never carry over from an earlier block.
    void begin(const ReferenceContext& context, const Features& own, ReferenceSink& sink);

    // One chosen record.
    void add(const Features& reference);

    // Ends the block: an ambiguous named reference clears the EQ targets and the merge.
    void finish();

    // Same group, higher priority: the count the panel shows.
    int higherCount() const { return higher; }
    // One of them is a voice or an instrument.
    bool higherVoiceOrInstrument() const { return higherVoice; }
    int namedMatches() const { return named; }
    bool ambiguous() const { return context.eqReferenceMode == eqNamedInstance && named >= 2; }

    // Element-wise maximum of the EQ references of the block, for EQ learning and the shown
    // conflict measure.
    bool hasMergedReference() const { return merged; }
    const Features& mergedReference() const { return mergedRecord; }

    // Replaces the record's `spectrum` by its mid or side part for the EQ stereo focus.
    static void applyFocus(Features& record, int eqSpace);

private:
    ReferenceContext context;
    ReferenceSink* sink = nullptr;
    Features ownRecord{};
    Features ownFocused{};
    Features mergedRecord{};
    bool merged = false;
    int higher = 0;
    bool higherVoice = false;
    int named = 0;
};

// The block's reference step: every record chosen from the other slots as of `blockStart`
// (Registry: newest valid, same rate, not later, at most 100 ms old) goes through `dispatch`,
// which must have been begun for this block; then the dispatch is finished. Returns the number
// of slots skipped because they were busy.
int collectReferences(Registry& registry, int slotIndex, double sampleRate, std::int64_t blockStart,
                       ReferenceDispatch& dispatch);
} // namespace kelvarin
