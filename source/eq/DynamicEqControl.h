#pragma once

#include "bass/Conflict.h"
#include "bass/Features.h"
#include "bass/Settings.h"
#include "eq/AdaptiveConflict.h"
#include "eq/AdaptiveUnmask.h"
#include "eq/EqLearning.h"
#include "eq/EqPoint.h"
#include "eq/PointConflictTargets.h"
#include "eq/PointEnvelope.h"

namespace kelvarin
{
// What one block decides for the dynamic EQ, from its parameters.
struct DynamicEqBlock
{
    bool dynamicOn = false;   // workflow 0..2 with eqDynamic
    bool adaptiveOn = false;  // dynamicOn with eqAdaptive
    bool eqActive = true;     // eqEnabled, not eqBypass, not bypass
    bool cooperative = false; // shares the corrector's budget (bass workflow, bass profile)
    float frequencyLimit = bassProfileLimitHz;
    EqCurve curve{};   // the dynamic family of the profile: maximum cut per point
    Settings settings; // the block's corrector settings (group, priority, cut, ...)

    bool protect = false; // protected character interval
    float protectLowHz = 80.0f, protectHighHz = 160.0f, protectMaxDb = 1.5f;

    bool useLearnedZones = false;     // eqLearned
    bool learnedProfileValid = false; // eqLearnValid
    float learnedFrequency[EqLearning::numZones] = {300.0f, 1000.0f, 3500.0f, 8000.0f};
    float learnedWeight[EqLearning::numZones] = {};
    float learnedAttack = 12.0f, learnedRelease = 160.0f;
    bool startLearning = false; // the editor asked for a new run
};

// The depths the dynamic EQ and the corrector act with at a control step, and what the
// corrector currently cuts: the inputs of the shared budget.
struct DynamicEqDepths
{
    float eq = 0.0f;        // dynamic EQ fade x EQ dry/wet x group dry/wet (0 outside the dynamic mode)
    float corrector = 0.0f; // corrector on x group dry/wet
    float midWeight = 1.0f, sideWeight = 1.0f;
    float correctorCutsDb[numLaneBands] = {};    // what each corrector band cuts now
    float correctorBudgetsDb[numLaneBands] = {}; // what it would cut on its own
};

// The outcome of a control step.
struct DynamicEqStep
{
    EqCurve curve{};    // the target of the dynamic EQ
    float scale = 1.0f; // multiplies the dynamic EQ's wet signal and the corrector's depth
    bool reliefRefreshed = false;
    BandCuts relief{}; // for the corrector, when refreshed
};

// The control side of the dynamic EQ: collects the block's EQ reference, measures the conflict
// (per point, or as a spectrum for the adaptive unmask), moves the envelopes or zones every 16
// samples, learns the zones, and keeps the dynamic EQ and the corrector within one budget.
// The pipeline applies the curve to a ParametricEQ and the scale to the wet signals. Plain
// data, audio thread.
class DynamicEqControl
{
public:
    static constexpr int controlInterval = 16;
    static constexpr int budgetInterval = 128;

    // Everything back to rest (envelopes, zones, learning).
    void prepare(double sampleRate);

    // After a stop or a jump of the timeline: no conflict, no envelope, no zone. A learning
    // capture and a finished result are kept.
    void resetMemory();

    // Starts a block with its decisions; forgets the previous block's references.
    void beginBlock(const DynamicEqBlock& block);

    // Cancels a learning run and its result (state load, workflow switch, A/B).
    void cancelLearning() { learning.cancel(); }

    // One reference record of the block, the focus already applied; records that are not live
    // higher references of the group are ignored, several merge by element-wise maximum.
    void addReference(const Features& reference);
    void clearReferences() { haveReference = false; }
    bool hasBlockReference() const { return haveReference; }
    const Features& blockReference() const { return reference; }

    // Conflict refresh against `reference` (null: none), both records focused. The registry's
    // block reference is refreshed at every control step, the host's sidechain every 128
    // samples.
    void refreshConflict(const Features& own, const Features* reference);

    // One control step of `sampleCount` samples (1..16). `refreshBudgets` at the steps that
    // start a 128-sample period: the energy budgets and the corrector's relief are renewed.
    DynamicEqStep step(const Features& own, int sampleCount, const DynamicEqDepths& depths,
                       bool refreshBudgets);

    // Nothing to do: outside the dynamic mode with every envelope and zone at rest.
    bool isIdle() const;

    // Read by the pipeline for display and hand-over.
    const PointEnvelope& envelopes() const { return envelope; }
    const AdaptiveUnmask& unmask() const { return zones; }
    const AdaptiveConflict& conflictSpectrum() const { return conflict; }
    const EqLearning& learningState() const { return learning; }
    // A live reference with audible audio fed the last conflict refresh.
    bool referenceReceived() const { return received; }
    const Features& conflictReference() const { return refreshedReference; }

private:
    double sampleRate = 48000.0;
    DynamicEqBlock block;
    bool adaptiveWas = false;

    PointCoverage coverage;
    EqCurve coverageCurve{};
    float coverageLimit = -1.0f;
    double coverageRate = 0.0;

    Features reference = Features::resetValues();
    bool haveReference = false;
    Features refreshedReference = Features::resetValues();
    bool received = false;
    double thresholdPower = 1.0; // the block's activity threshold as a power

    PointConflictTargets targets;
    PointEnvelope envelope;
    AdaptiveConflict conflict;
    AdaptiveUnmask zones;
    EqLearning learning;

    float cooperativeTerm = 1.0f;
    float characterTerm = 1.0f;
};
} // namespace kelvarin
