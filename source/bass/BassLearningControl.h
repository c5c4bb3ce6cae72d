#pragma once

#include "bass/BassFrame.h"
#include "bass/BassLearning.h"
#include "bass/BassLearningExchange.h"
#include "bass/BassProfile.h"
#include "bass/LaneTargets.h"
#include "bass/Settings.h"

namespace kelvarin
{
// Bass learning as the block pipeline runs it: takes the requests of the message thread,
// decides which profile the corrector uses, gathers the block's loudest reference per lane,
// runs the learning and hands its status and finished result back. Audio thread only, plain
// data; the exchange carries everything that crosses threads.
//
// Per block: `beginBlock` before the references, `addReference` for every registry
// reference, then either `finishReferences` on the block's targets (registry references) or,
// in sidechain mode, `applyToStep` at every control step; `endBlock` after the sample loop.
class BassLearningControl
{
public:
    // `engaged`: this instance may learn and use a learned character in this block (a bass
    // workflow track below the top priority, automatic timing on, not bypassed or disabled,
    // the corrector active and `bassLearned` on). `stored` is the profile of the parameters.
    void beginBlock(bool engaged, const BassProfile& stored, BassLearningExchange& exchange);

    // One registry reference of the block (only kick, main bass and subkick are kept).
    void addReference(const Features& own, const Features& ref, const Settings& s);

    // Registry references: learns from the block and reshapes its targets.
    void finishReferences(LaneTargets& targets, double blockSeconds);

    // Sidechain mode, every control step: the step's targets against the external reference.
    void applyToStep(LaneTargets& step, const Features& own, const Features& external, const Settings& s);

    // After the block: in sidechain mode (`learnedFromSidechain`) the learning takes the
    // block's frame now; then the status goes to the editor and a finished result, once per
    // request, to the message thread.
    void endBlock(bool learnedFromSidechain, double blockSeconds, BassLearningExchange& exchange);

    // A stop or a jump of the timeline.
    void forgetTimeline() { learning.forgetTimeline(); }

    bool engaged() const { return isEngaged; }
    bool usesLearnedProfile() const { return useLearned; }
    const BassProfile& profileInUse() const { return profile; }
    const BassLearning& state() const { return learning; }

private:
    BassLearning learning;
    BassFrame frame;
    BassFrame stepFrame;
    BassProfile profile;
    bool isEngaged = false;
    bool useLearned = false;
    bool delivered = false;
};
} // namespace kelvarin
