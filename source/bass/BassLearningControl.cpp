#include "bass/BassLearningControl.h"

namespace kelvarin
{
void BassLearningControl::beginBlock(bool engaged, const BassProfile& stored, BassLearningExchange& exchange)
{
    isEngaged = engaged;
    frame.reset();

    switch (exchange.takeRequest())
    {
    case BassLearningExchange::Request::start:
        learning.startCapture();
        delivered = false;
        break;
    case BassLearningExchange::Request::cancel:
        learning.reset();
        delivered = false;
        break;
    case BassLearningExchange::Request::none:
        break;
    }

    // A fresh result is used at once; the parameters catch up when the timer writes them.
    profile = learning.resultReady() ? learning.result() : stored;
    if (isEngaged && !profile.anyValid() && !learning.capturing())
        learning.startCapture();
    useLearned = isEngaged && profile.anyValid() && !learning.capturing();
}

void BassLearningControl::addReference(const Features& own, const Features& ref, const Settings& s)
{
    if (isEngaged)
        frame.add(own, ref, s);
}

void BassLearningControl::finishReferences(LaneTargets& targets, double blockSeconds)
{
    if (!isEngaged)
        return;
    learning.tick(frame, profile, blockSeconds, useLearned);
    learning.apply(targets, frame, profile, useLearned);
}

void BassLearningControl::applyToStep(LaneTargets& step, const Features& own, const Features& external,
                                      const Settings& s)
{
    if (!isEngaged)
        return;
    frame.add(own, external, s);
    // A frame of this step's external reference alone. Only the flags need clearing: a lane's
    // record is read only while the lane is present, and `add` copies it in when it was not.
    for (bool& present : stepFrame.present)
        present = false;
    stepFrame.ownActive = false;
    stepFrame.add(own, external, s);
    learning.apply(step, stepFrame, profile, useLearned);
}

void BassLearningControl::endBlock(bool learnedFromSidechain, double blockSeconds,
                                   BassLearningExchange& exchange)
{
    if (isEngaged && learnedFromSidechain)
        learning.tick(frame, profile, blockSeconds, useLearned);

    BassLearningStatus status;
    status.capturing = learning.capturing();
    status.usingProfile = useLearned;
    status.progress = learning.progress();
    status.liveMask = useLearned ? learning.liveMask() : 0u;
    status.longLiveMask = useLearned ? learning.longLiveMask() : 0u;
    status.presentMask = learning.presentMask();
    exchange.publishStatus(status);

    if (learning.resultReady() && !delivered)
    {
        exchange.offerResult(learning.result());
        delivered = true;
    }
}
} // namespace kelvarin
