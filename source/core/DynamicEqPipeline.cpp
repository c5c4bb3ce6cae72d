// The dynamic EQ's part of the pipeline: its block decisions, its 16-sample control step with
// the budget it shares with the corrector, the compressor's moderation source, the values
// published for the editor, and EQ learning's hand-over to the message thread.
#include "core/PluginProcessor.h"

#include "bass/Conflict.h"
#include "core/HostGesture.h"
#include "eq/DynamicEnergyLoss.h"
#include "eq/EqCentres.h"

#include <cmath>

namespace kelvarin
{
namespace
{
// Whether a control step's start sample is a multiple of this interval decides both the sidechain
// conflict refresh and the last argument of dynamicControl.step.
constexpr int budgetInterval = DynamicEqControl::budgetInterval;

// Keeps the display's promise that every published value is finite: a NaN or infinity is replaced
// by the fallback, here always 0.
float finiteOr(float value, float fallback)
{
    return std::isfinite(value) ? value : fallback;
}
} // namespace

// Gathers the block's controls into a DynamicEqBlock for dynamicControl, then sets
// block.dynamicRuns. runDefaultOrder reads that flag to pick the loop with the dynamic EQ stage.
void KelvarinProcessor::beginDynamicBlock()
{
    // The profile is clamped to 0 (bass) or 1 (full range); it selects point family 1 or 2 of
    // pointValues, and family 0 is left to the static EQ.
    const int profile = juce::jlimit(0, 1, controls.asInt(Live::eqProfile));
    const int mode = controls.asInt(Live::eqReferenceMode);
    const bool sidechainMode = controls.on(Live::sidechain);

    DynamicEqBlock b;
    b.dynamicOn = block.dynamicOn;
    b.adaptiveOn = block.adaptiveOn;
    b.eqActive = block.eqActive;
    b.frequencyLimit = profile == 0 ? bassProfileLimitHz : fullRangeLimitHz;
    const auto& family = pointValues[static_cast<size_t>(profile == 0 ? 1 : 2)];
    for (int n = 0; n < numEqPoints; ++n)
    {
        const auto& p = family[static_cast<size_t>(n)];
        b.curve[static_cast<size_t>(n)] = {p.frequency.get(), p.gain.get(), p.q.get()};
    }
    // Cooperative sharing needs the bass workflow, the dynamic EQ on, the bass profile and the
    // corrector not bypassed. The EQ reference must also match the sidechain switch: following the
    // upper track without sidechain, or the external sidechain with it.
    b.settings = block.settings;
    // The bass profile in the bass workflow, with the corrector on and both following the same
    // reference, shares the corrector's own budget.
    b.cooperative =
        block.workflow == 0 && block.dynamicOn && profile == 0 && !controls.on(Live::bassBypass) &&
        ((mode == eqFollowUpper && !sidechainMode) || (mode == eqExternalSidechain && sidechainMode));
    b.protect = controls.on(Live::protectEnabled);
    // min/max keep the protected range ordered even if the user crosses the two handles, e.g. low
    // 300 Hz and high 120 Hz give 120..300 Hz.
    b.protectLowHz = std::min(controls[Live::protectLow], controls[Live::protectHigh]);
    b.protectHighHz = std::max(controls[Live::protectLow], controls[Live::protectHigh]);
    b.protectMaxDb = controls[Live::protectMax];

    b.useLearnedZones = controls.on(Live::eqLearned);
    b.learnedProfileValid = controls.on(Live::eqLearnValid);
    const Live frequencies[4] = {Live::eqLearnFreq1, Live::eqLearnFreq2, Live::eqLearnFreq3,
                                 Live::eqLearnFreq4};
    const Live weights[4] = {Live::eqLearnWeight1, Live::eqLearnWeight2, Live::eqLearnWeight3,
                             Live::eqLearnWeight4};
    for (int z = 0; z < EqLearning::numZones; ++z)
    {
        b.learnedFrequency[z] = controls[frequencies[z]];
        b.learnedWeight[z] = controls[weights[z]];
    }
    b.learnedAttack = controls[Live::eqLearnAttack];
    b.learnedRelease = controls[Live::eqLearnRelease];

    // A cancel forgets the run; a start request begins a new one.
    switch (eqLearningExchange.takeRequest())
    {
    case EqLearningExchange::Request::start:
        b.startLearning = true;
        break;
    case EqLearningExchange::Request::cancel:
        dynamicControl.cancelLearning();
        break;
    case EqLearningExchange::Request::none:
        break;
    }
    dynamicControl.beginBlock(b);

    dynamicActiveFade.target = block.dynamicOn ? 1.0 : 0.0;
    const bool wasRunning = block.dynamicRuns;
    // The stage keeps running while either the control or the EQ itself has not gone idle. After
    // the dynamic EQ is switched off, it therefore runs until its fade and points have settled.
    block.dynamicRuns = !dynamicControl.isIdle() || !dynamicEq.isIdle();
    if (!block.dynamicRuns)
    {
        // Once idle, the fade is snapped to its target and the budget returns to 1, so the
        // corrector is no longer held back. The relief is cleared only on the running-to-idle
        // transition, so the corrector stops subtracting the EQ's cut once.
        dynamicActiveFade.jumpTo(dynamicActiveFade.target);
        dynamicBudget = 1.0f;
        if (wasRunning)
            engine.setRelief(BandCuts{});
    }
}

// Both loops reach this through controlStep: the default loop at the step's first sample, the
// user-ordered chain while it analyses the whole block before its main pass. The corrector's
// cuts it weighs are those of that moment: current in the default loop, as of the previous
// block's end in the user-ordered chain.
void KelvarinProcessor::dynamicControlStep(int start, int count, const SampleControl& c,
                                           ControlRecord& record)
{
    // The own features, weighted by the block's focus, are used both for the conflict and for the
    // step itself.
    Features own = ownRecord();
    ReferenceDispatch::applyFocus(own, block.eqFocus);

    // The host sidechain is analysed sample by sample: its conflict is renewed every 128
    // samples. The registry's reference is the block's, measured against the own record now.
    if (block.externalEq)
    {
        // With an external EQ reference the conflict is refreshed only at interval boundaries. If
        // the sidechain analyzer is not running, the refresh gets no reference.
        if (start % budgetInterval == 0)
        {
            if (block.sidechainAnalyzerRuns)
            {
                Features external =
                    externalReference(sidechainAnalyzer.features(), block.settings.group, block.externalRole);
                ReferenceDispatch::applyFocus(external, block.eqFocus);
                dynamicControl.refreshConflict(own, &external);
            }
            else
                dynamicControl.refreshConflict(own, nullptr);
        }
    }
    else
        dynamicControl.refreshConflict(
            own, dynamicControl.hasBlockReference() ? &dynamicControl.blockReference() : nullptr);

    DynamicEqDepths depths;
    // The EQ's depth is the product of its own mix and the sample's mixes, e.g. 1 × 0.8 × 1 × 1 =
    // 0.8. The corrector's depth ignores the EQ mix.
    depths.eq = dynamicEq.mixAmount() * c.eqMix * c.groupMix * c.dynamicActive;
    depths.corrector = c.groupMix * c.bassWet;
    depths.midWeight = static_cast<float>(c.midWeight);
    depths.sideWeight = static_cast<float>(c.sideWeight);
    // The corrector's applied cuts and its band budgets are copied as they stand now, so the
    // shared budget weighs what the corrector is actually doing.
    for (int b = 0; b < numLaneBands; ++b)
    {
        depths.correctorCutsDb[b] = engine.appliedCutDb[b];
        depths.correctorBudgetsDb[b] = engine.bandCutDb[b];
    }

    const auto step = dynamicControl.step(own, count, depths, start % budgetInterval == 0);
    // Points and budget are handed over at every step. Relief is handed over only when refreshed,
    // so the corrector otherwise keeps its previous relief.
    record.pointsGiven = true;
    record.dynamicPoints = step.curve;
    record.budget = step.scale;
    record.reliefGiven = step.reliefRefreshed;
    if (step.reliefRefreshed)
        record.relief = step.relief;
}

// Uses the fades' current values rather than a per-sample ramp, e.g. mix 1, EQ mix 0.8, group mix
// 1 and budget 0.5 give 0.4.
float KelvarinProcessor::dynamicWet() const
{
    return dynamicEq.mixAmount() * static_cast<float>(eqMixFade.current * groupMixFade.current) *
           dynamicBudget;
}

// Returns 0 when the compressor is off, the block is bypassed or moderation is disabled. Otherwise
// it is the energy the EQ and corrector cuts remove from the own record at their current depths.
float KelvarinProcessor::moderationSource() const
{
    if (!controls.on(Live::compEnabled) || block.bypass || !moderationEnabled.load(std::memory_order_relaxed))
        return 0.0f;
    const float groupMix = static_cast<float>(groupMixFade.current);
    // A dynamic EQ that is not running contributes no depth, even if its points still hold cuts.
    const float eqDepth = block.dynamicRuns ? dynamicWet() : 0.0f;
    const float correctorDepth = static_cast<float>(bassWetFade.current) * groupMix * dynamicBudget;
    return dynamicEnergyLoss(ownRecord(), dynamicEq.currentPoints(), eqDepth, engine.appliedCutDb,
                             correctorDepth, static_cast<float>(focus.midWeightValue()),
                             static_cast<float>(focus.sideWeightValue()));
}

void KelvarinProcessor::publishDynamicEq()
{
    auto& d = dynamicDisplay;
    const auto relaxed = std::memory_order_relaxed;

    // At rest the dynamic EQ's values stay as last published (flat, nothing received).
    const bool publishCurve = block.dynamicRuns || !dynamicDisplayAtRest;
    // The first block at rest still publishes, with wet 0, and sets the flag; later blocks at rest
    // skip the curve until the EQ runs again.
    dynamicDisplayAtRest = !block.dynamicRuns;
    if (publishCurve)
    {
        float eqCut = 0.0f;
        const float wet = block.dynamicRuns ? dynamicWet() : 0.0f;
        const auto& points = dynamicEq.currentPoints();
        for (int n = 0; n < numEqPoints; ++n)
        {
            const auto& p = points[static_cast<size_t>(n)];
            // Only cuts count: gains -3, -2 and +4 dB at wet 0.5 sum to 2.5 dB.
            eqCut += std::max(0.0f, -p.gain) * wet;
            d.points[static_cast<size_t>(n * 3)].store(p.frequency, relaxed);
            d.points[static_cast<size_t>(n * 3 + 1)].store(p.gain, relaxed);
            d.points[static_cast<size_t>(n * 3 + 2)].store(p.q, relaxed);
        }
        d.eqCutDb.store(finiteOr(eqCut, 0.0f), relaxed);
        d.wet.store(finiteOr(wet, 0.0f), relaxed);
        d.budget.store(dynamicBudget, relaxed);
    }

    const auto& lanes = dynamicControl.envelopes().laneReduction;
    // The corrector's wet is published for every block, since the corrector runs whether or not
    // the dynamic EQ does.
    const float correctorWet =
        engine.wet * static_cast<float>(bassWetFade.current * groupMixFade.current) * dynamicBudget;
    for (int l = 0; l < numLanes; ++l)
    {
        d.laneReductionDb[static_cast<size_t>(l)].store(block.dynamicRuns ? finiteOr(lanes[l], 0.0f) : 0.0f,
                                                        relaxed);
        // A lane's shown cut is summed over all lane bands before it is scaled by the corrector's
        // wet.
        float lane = 0.0f;
        for (int b = 0; b < numLaneBands; ++b)
            lane += engine.laneShownDb[l][b];
        d.correctorLaneCutDb[static_cast<size_t>(l)].store(finiteOr(lane * correctorWet, 0.0f), relaxed);
    }
    for (int b = 0; b < numLaneBands; ++b)
        d.correctorBandCutDb[static_cast<size_t>(b)].store(finiteOr(engine.appliedCutDb[b], 0.0f), relaxed);
    d.correctorWet.store(finiteOr(correctorWet, 0.0f), relaxed);

    if (publishCurve)
    {
        // The spectrum is shown only when a reference was received, so a stale reference is not
        // drawn; the conflict is shown only while adaptive mode is on.
        const bool received = block.dynamicRuns && dynamicControl.referenceReceived();
        d.referenceReceived.store(received, relaxed);
        const auto& conflict = dynamicControl.conflictSpectrum().value;
        const auto& reference = dynamicControl.conflictReference().spectrum;
        for (int j = 0; j < numSpectrumBands; ++j)
        {
            d.conflict[static_cast<size_t>(j)].store(block.adaptiveOn ? conflict[j] : 0.0f, relaxed);
            d.referenceEnergy[static_cast<size_t>(j)].store(received ? finiteOr(reference[j], 0.0f) : 0.0f,
                                                            relaxed);
        }
    }

    // EQ learning: progress for the editor, and a finished profile handed over once.
    const auto& learning = dynamicControl.learningState();
    const bool learnedZones = controls.on(Live::eqLearned);
    d.learningActive.store(learning.active, relaxed);
    d.learningProgress.store(learnedZones ? learning.progress : 0.0f, relaxed);
    // The flag resets while no run is finished, so each finished run is offered exactly once.
    if (!learning.done)
        eqLearningHandedOver = false;
    else if (!eqLearningHandedOver)
    {
        eqLearningExchange.offerResult(eqLearningValues(learning));
        eqLearningHandedOver = true;
    }
}

// An unknown id is ignored; a known one is set as a host gesture so hosts can record the change.
void KelvarinProcessor::setParameterAsHost(const juce::String& id, float plainValue)
{
    if (auto* parameter = parameters.getParameter(id))
        setAsHostGesture(*parameter, plainValue);
}

// Result layout, with n zones: frequencies at 0..n-1, weights at n..2n-1, attack at 2n, release at
// 2n+1. resultWritten is called only after every parameter is set.
void KelvarinProcessor::deliverEqLearningResult()
{
    // A result from before the latest request or cancel is dropped by the exchange.
    const auto result = eqLearningExchange.waitingResult();
    if (!result)
        return;
    constexpr int zones = EqLearning::numZones;
    for (int z = 0; z < zones; ++z)
    {
        const auto zone = juce::String(z + 1);
        setParameterAsHost("eqLearnFreq" + zone, (*result)[static_cast<size_t>(z)]);
        setParameterAsHost("eqLearnWeight" + zone, (*result)[static_cast<size_t>(zones + z)]);
    }
    setParameterAsHost("eqLearnAttack", (*result)[2 * zones]);
    setParameterAsHost("eqLearnRelease", (*result)[2 * zones + 1]);
    setParameterAsHost("eqLearnValid", 1.0f);
    eqLearningExchange.resultWritten();
}

void KelvarinProcessor::setWorkflowIndexWithoutSwitch(int index)
{
    stopAuditionsAndLearning();
    // Auditions and learning stop before the index changes; the index is clamped to 0..4.
    workflow.store(juce::jlimit(0, 4, index));
}

bool KelvarinProcessor::proposeDynamicCurveIfFlat()
{
    ControlSnapshot snapshot;
    snapshot.capture(live);
    const bool unmask = snapshot.asInt(Live::eqProfile) >= 1;
    const juce::String family = unmask ? "maskEq" : "dynEq";
    const juce::String flag = unmask ? "maskEqInitialized" : "dynEqInitialized";
    if (snapshot.on(unmask ? Live::maskEqInitialized : Live::dynEqInitialized))
        return false;
    // The flag is set before the flatness check, so a curve that already has gain is also marked
    // initialized and is never proposed later.
    setParameterAsHost(flag, 1.0f);

    const auto& points = pointValues[static_cast<size_t>(unmask ? 2 : 1)];
    for (const auto& p : points)
        if (std::abs(p.gain.get()) > 0.0001f)
            return false;

    // Three bells where the profile usually needs room: the bass conflicts, or the presence
    // range of a voice or instrument.
    struct Proposal
    {
        int point; // 0-based
        float frequency, gain;
    };
    const Proposal bass[3] = {{0, 60.0f, -3.0f}, {1, 100.0f, -3.0f}, {2, 180.0f, -2.0f}};
    const Proposal presence[3] = {{2, 500.0f, -3.0f}, {3, 1500.0f, -3.0f}, {4, 3500.0f, -2.0f}};
    for (const auto& proposal : unmask ? presence : bass)
    {
        const auto& p = points[static_cast<size_t>(proposal.point)];
        // Parameter names are 1-based, e.g. point 2 of the bass family gives "dynEq3Freq".
        const auto stem = family + juce::String(proposal.point + 1);
        // A point the user has already moved keeps its place and shape.
        if (std::abs(p.frequency.get() - static_cast<float>(eqCentres[proposal.point])) <= 1.0f)
            setParameterAsHost(stem + "Freq", proposal.frequency);
        // Point 0 keeps its Q; the others get 1.4 only while they still sit at the default Q.
        if (proposal.point != 0 && std::abs(p.q.get() - 0.7071f) <= 0.02f)
            setParameterAsHost(stem + "Q", 1.4f);
        // The gain is always set, even on a point whose frequency the user has moved.
        setParameterAsHost(stem + "Gain", proposal.gain);
    }
    return true;
}

KelvarinProcessor::ActiveBand KelvarinProcessor::firstActiveEqBand() const
{
    ControlSnapshot snapshot;
    snapshot.capture(live);
    // Outside dynamic mode (workflow above 2, or the dynamic EQ off) the static family 0 is
    // searched.
    const bool dynamicMode = workflow.load() <= 2 && snapshot.on(Live::eqDynamic);
    const int family = !dynamicMode ? 0 : (snapshot.asInt(Live::eqProfile) >= 1 ? 2 : 1);
    const auto& points = pointValues[static_cast<size_t>(family)];
    for (int n = 0; n < numEqPoints; ++n)
    {
        const float gain = points[static_cast<size_t>(n)].gain.get();
        if (std::abs(gain) > 0.0001f)
            return {n, gain};
    }
    // With every gain flat, point 0 is returned with its gain of about 0.
    return {0, points[0].gain.get()};
}
} // namespace kelvarin
