// The per-block pipeline: decide the block's controls once, follow the host timeline,
// exchange analysis with the group, run the sample loop, publish.
#include "core/PluginProcessor.h"

#include "bass/Conflict.h"
#include "core/ModuleControls.h"
#include "dsp/SafeValues.h"
#include "eq/DynamicEnergyLoss.h"
#include "group/PublishedRecord.h"
#include "group/References.h"

namespace kelvarin
{
void KelvarinProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    BlockIo io;
    auto mainBus = getBusBuffer(buffer, false, 0);
    io.numChannels = juce::jmin(2, mainBus.getNumChannels());
    io.numSamples = buffer.getNumSamples();
    if (io.numSamples <= 0 || io.numChannels <= 0)
        return;
    for (int c = 0; c < io.numChannels; ++c)
        io.channels[c] = mainBus.getWritePointer(c);

    // A damaged input sample (not a number, or beyond any real signal) is silence to the whole
    // pipeline, so neither the dry copy nor the mono sums can carry it to the output.
    for (int c = 0; c < io.numChannels; ++c)
        for (int i = 0; i < io.numSamples; ++i)
            io.channels[c][i] = usableSample(io.channels[c][i]);

    if (getBusCount(true) > 1 && getBus(true, 1)->isEnabled())
    {
        auto sidechainBus = getBusBuffer(buffer, true, 1);
        io.sidechainChannels = juce::jmin(2, sidechainBus.getNumChannels());
        for (int c = 0; c < io.sidechainChannels; ++c)
            io.sidechain[c] = sidechainBus.getReadPointer(c);
    }

    controls.capture(live);
    block.workflow = workflow.load(std::memory_order_relaxed);

    // Keep a copy of the input for the disable-all crossfade.
    if (dryBuffer.getNumSamples() >= io.numSamples && dryBuffer.getNumChannels() >= io.numChannels)
        for (int c = 0; c < io.numChannels; ++c)
        {
            if (buffer.hasBeenCleared())
                dryBuffer.clear(c, 0, io.numSamples);
            else
                dryBuffer.copyFrom(c, 0, mainBus, c, 0, io.numSamples);
            io.dry[c] = dryBuffer.getReadPointer(c);
        }

    meterSums.clear();
    const float* const meteredRight = io.numChannels > 1 ? io.channels[1] : io.channels[0];
    meterSums.addInputBlock(io.channels[0], meteredRight, io.numSamples);

    std::int64_t position = 0;
    const bool timelineValid = readPlayHead(position);
    block.disabled = groupControl.isDisabled(controls.asInt(Live::group));
    if (timeline.advance(timelineValid, position, io.numSamples))
        resetTimeline();

    const bool stereo = io.numChannels > 1;
    inputMonoA.fade.target = stereo && controls.on(Live::inputMono) && !controls.on(Live::bypass) ? 1.0 : 0.0;
    inputMonoB.fade.target = inputMonoA.fade.target;
    inputMonoA.applyBlock(io.channels[0], io.channels[1], io.numSamples, io.numChannels);

    transportPlaying.store(timelineValid, std::memory_order_relaxed);

    decideBlock(io, timelineValid, position);
    consumeReferences();
    applyOrder();
    decideAuditions(io.numChannels);

    // The user's order runs in whole-block passes, which need the routed buffers to hold the
    // block; code 0 keeps the default loop, which needs no passes.
    const bool userOrdered =
        (appliedOrder != defaultOrderCode || userOrderForced.load(std::memory_order_relaxed)) &&
        routed.fits(io.numSamples);
    if (userOrdered != lastBlockUserOrdered)
    {
        // The path not taken in the last block holds stale delays; start it clean.
        if (userOrdered)
            clearUserOrderedChain();
        else
            for (auto* ring : {&mainLookahead, &differenceLookahead, &dryLookahead, &comparison.lookahead})
                ring->clear();
        lastBlockUserOrdered = userOrdered;
    }
    if (userOrdered)
        runUserOrder(io);
    else
        runDefaultOrder(io);

    bassLearning.endBlock(block.sidechainOnly && block.sidechainAnalyzerRuns, block.seconds,
                          bassLearningExchange);
    meterSums.addOutputBlock(io.channels[0], meteredRight, io.numSamples);
    meters.publish(meterSums.peaks, meterSums.sumsOfSquares, io.numSamples, currentSampleRate.load());
    publishDynamicEq();
    compressorReductionDb.store(
        compressorCutAfterMix(compressor.gainReductionDb(), static_cast<float>(compMixFade.current)),
        std::memory_order_relaxed);
    deEsserReductionDb.store(static_cast<float>(deEsser.reductionDb()), std::memory_order_relaxed);
    publishModuleStatus();
    finishAuditions(io);
    publishRecord(io);
    offerDisplayPeaks();
}

bool KelvarinProcessor::readPlayHead(std::int64_t& position)
{
    position = 0;
    auto* head = getPlayHead();
    if (head == nullptr)
        return false;
    const auto info = head->getPosition();
    if (!info.hasValue())
        return false;
    const auto samples = info->getTimeInSamples();
    if (!samples.hasValue())
        return false;
    position = *samples;
    return info->getIsPlaying() || isNonRealtime();
}

void KelvarinProcessor::resetTimeline()
{
    const double fs = currentSampleRate.load();
    // A user-ordered chain that is not running is cleared when it takes over (see applyOrder).
    if (lastBlockUserOrdered)
        clearUserOrderedChain();
    deEsser.reset();
    analysisDeEsser = deEsser; // equal states, as the default-order loop shares them
    console.reset();
    engine.prepare(fs);
    bassLearning.forgetTimeline();
    for (auto* eq : {&staticEq, &dynamicEq})
        eq->clearState();
    dynamicControl.resetMemory();
    dynamicBudget = 1.0f;
    sidechainAnalyzer.prepare(fs);
    output.audition.reset();
    // A running comparison continues from the chain as it is now.
    if (comparison.compared != compareNone)
        startComparison(comparison.compared);
    clearOwnSlot(*registry, slotIndex);
    timelineResets.fetch_add(1, std::memory_order_relaxed);
}

EqCurve KelvarinProcessor::staticCurve() const
{
    // While the dynamic mode is in force the static curve is flat; its stored gains return
    // when the dynamic mode is switched off.
    const bool dynamicOn = controls.on(Live::eqDynamic) && block.workflow < 3;
    EqCurve curve{};
    for (int n = 0; n < numEqPoints; ++n)
    {
        const auto& p = pointValues[0][static_cast<size_t>(n)];
        curve[static_cast<size_t>(n)] = {p.frequency.get(), dynamicOn ? 0.0f : p.gain.get(), p.q.get()};
    }
    return curve;
}

void KelvarinProcessor::decideBlock(const BlockIo& io, bool timelineValid, std::int64_t position)
{
    const bool stereo = io.numChannels > 1;
    block.timelineValid = timelineValid;
    block.position = position;
    block.seconds = io.numSamples / currentSampleRate.load();
    block.bypass = controls.on(Live::bypass);
    block.selectedRole =
        selectedRole(controls[Live::instrument], controls[Live::role], controls[Live::subkick]);
    block.settings = correctorSettings(controls, block.selectedRole);
    block.sidechainOnly = controls.on(Live::sidechain);
    block.dynamicOn = controls.on(Live::eqDynamic) && block.workflow < 3;
    block.adaptiveOn = block.dynamicOn && controls.on(Live::eqAdaptive);
    block.externalEq = block.dynamicOn && controls.asInt(Live::eqReferenceMode) == eqExternalSidechain;
    block.eqFocus = stereo ? controls.asInt(Live::eqSpace) : eqFocusStereo;
    block.sidechainAnalyzerRuns = (block.sidechainOnly || block.externalEq) && io.sidechainChannels > 0;
    block.externalDetector = controls.asInt(Live::compDetector) == 1;
    block.externalRole = externalReferenceRoleFor(controls);
    block.referenceTrimGain = juce::Decibels::decibelsToGain(controls[Live::referenceTrim], -1000.0f);
    block.externalTrimGain = juce::Decibels::decibelsToGain(controls[Live::externalTrim], -1000.0f);
    block.eqActive = controls.on(Live::eqEnabled) && !controls.on(Live::eqBypass) && !block.bypass;
    block.monoInput = !stereo || inputMonoA.isFullyMono();
    block.graphsWanted = graphsWanted.load(std::memory_order_relaxed) && !block.disabled;
    moduleGraphs.beginBlock(block.graphsWanted, controls.on(Live::deEssEnabled) && !block.bypass);
    block.lookahead = juce::jlimit(0, 4095, lookaheadSamples.load(std::memory_order_relaxed));
    block.reportedLatency = juce::jlimit(0, 4095, reportedLatency.load(std::memory_order_relaxed));
    // A delay that is skipped while it is 0 holds stale audio when it comes back; a delay
    // that changes restarts from silence either way.
    if (block.lookahead != lastLookahead || block.reportedLatency != lastReportedLatency)
    {
        clearAlignmentRings();
        lastLookahead = block.lookahead;
        lastReportedLatency = block.reportedLatency;
    }

    output.disableAll.fade.target = block.disabled ? 1.0 : 0.0;
    focus.setSpace(io.numChannels, controls.asInt(Live::eqSpace));
    beginDynamicBlock();
    staticEq.setPoints(staticCurve());

    const auto comp = compressorSettings(controls);
    compressor.setSettings(comp);
    analysisCompressor.setSettings(comp);
    const auto deEss = deEsserSettings(controls);
    deEsser.setSettings(deEss);
    analysisDeEsser.setSettings(deEss);
    monoBass.setSettings(monoBassSettings(controls, stereo, false));
    block.dynamicEnergyLoss = moderationSource();
    moderationSourceDb.store(block.dynamicEnergyLoss, std::memory_order_relaxed);

    // The oversampling factor changes only while stopped (the timer publishes it then), so
    // the latency the host compensates never moves under running audio.
    console.setSettings(consoleSettings(controls), block.bypass);
    console.setOversampling(juce::jlimit(0, 2, oversamplingChoice.load(std::memory_order_relaxed)));

    eqMixFade.target = juce::jlimit(0.0f, 1.0f, controls[Live::eqMix]);
    compMixFade.target = juce::jlimit(0.0f, 1.0f, controls[Live::compMix]);
    groupMixFade.target = juce::jlimit(0.0f, 1.0f, controls[Live::groupMix]);
    bassWetFade.target = !controls.on(Live::bassBypass) && block.workflow == 0 ? 1.0 : 0.0;

    bassLearning.beginBlock(bassLearningEngaged(), storedBassProfile(), bassLearningExchange);
}

bool KelvarinProcessor::bassLearningEngaged() const
{
    // Only a track with a higher priority above it has a reference to learn: kicks and voices
    // (and a manual top priority) lead their group.
    return block.settings.priority < 4 && block.workflow == 0 && controls.on(Live::adaptive) &&
           !block.bypass && !block.disabled && controls.on(Live::bassLearned) &&
           !controls.on(Live::bassBypass);
}

BassProfile KelvarinProcessor::storedBassProfile() const
{
    BassProfileValues values{};
    for (size_t k = 0; k < values.size(); ++k)
        values[k] = learnValues[k].get();
    return bassProfileFromValues(values);
}

void KelvarinProcessor::clearAlignmentRings()
{
    for (auto* ring : {&mainLookahead, &differenceLookahead, &dryLookahead, &comparison.lookahead,
                       &output.disableAll.dryDelay, &routed.mainLookahead, &routed.dryDelay})
        ring->clear();
}

void KelvarinProcessor::consumeReferences()
{
    blockTargets.reset();

    ReferenceContext context;
    context.group = block.settings.group;
    context.priority = block.settings.priority;
    context.sidechainOnly = block.sidechainOnly;
    context.dynamicOn = block.dynamicOn;
    context.eqReferenceMode = controls.asInt(Live::eqReferenceMode);
    context.selectedReferenceKey = names.selectedReferenceKey();
    context.voiceOrInstrumentWorkflow = block.workflow == 1 || block.workflow == 2;
    context.eqSpace = block.eqFocus;

    dispatch.begin(context, ownRecord(), *this);
    if (context.wantsReferences(block.timelineValid))
    {
        const int busy =
            collectReferences(*registry, slotIndex, currentSampleRate.load(), block.position, dispatch);
        if (busy > 0)
            busySkips.fetch_add(1, std::memory_order_relaxed);
    }

    int higher = dispatch.higherCount();
    if (block.sidechainAnalyzerRuns)
        higher = block.sidechainOnly ? 1 : higher + 1;
    higherReferences.store(higher, std::memory_order_relaxed);

    // In sidechain mode the external reference alone drives the lanes, every 16 samples.
    if (!block.sidechainOnly)
    {
        bassLearning.finishReferences(blockTargets, block.seconds);
        engine.setTargets(blockTargets);
    }
}

void KelvarinProcessor::addBassReference(const Features& own, const Features& reference)
{
    blockTargets.add(own, reference, block.settings);
    bassLearning.addReference(own, reference, block.settings);
}

// The dynamic EQ merges the block's EQ references (element-wise maximum) and measures its
// conflict against them at every control step, with the own record of that moment.
void KelvarinProcessor::addEqReference(const Features&, const Features& reference)
{
    dynamicControl.addReference(reference);
}

void KelvarinProcessor::clearEqReferences()
{
    dynamicControl.clearReferences();
}

void KelvarinProcessor::controlStep(int start, int count, const SampleControl& c, ControlRecord& record)
{
    // Sidechain mode: the lane targets against the sidechain analyzer's record (none while
    // the sidechain analyzer does not run).
    record.laneTargetsGiven = block.sidechainOnly;
    if (block.sidechainOnly)
    {
        record.laneTargets.reset();
        if (block.sidechainAnalyzerRuns)
        {
            const auto external =
                externalReference(sidechainAnalyzer.features(), block.settings.group, block.externalRole);
            record.laneTargets.add(ownRecord(), external, block.settings);
            bassLearning.applyToStep(record.laneTargets, ownRecord(), external, block.settings);
        }
    }
    // The dynamic EQ's points, its relief of the corrector and the depth budget it shares with
    // the corrector; without dynamic EQ work its stage stays as it is and the budget is whole.
    record.pointsGiven = false;
    record.reliefGiven = false;
    record.budget = 1.0f;
    if (block.dynamicRuns)
        dynamicControlStep(start, count, c, record);
}

void KelvarinProcessor::publishRecord(const BlockIo& io)
{
    Features record = engine.analyzer.features();

    PublishContext context;
    context.role = block.selectedRole;
    context.group = block.settings.group;
    context.priority = block.settings.priority;
    context.nameKey = names.nameKey();
    context.blockStart = block.position;
    context.numSamples = io.numSamples;
    context.timelineValid = block.timelineValid;
    context.sidechainOnly = block.sidechainOnly;
    context.bypass = block.bypass;
    context.groupDisabled = block.disabled;
    context.workflow = block.workflow;
    for (int b = 0; b < numLaneBands; ++b)
        context.correctorBandReductionDb[b] = engine.appliedCutDb[b];
    context.correctorWet = engine.wet * static_cast<float>(groupMixFade.current * bassWetFade.current);
    if (block.dynamicRuns)
    {
        const auto& points = dynamicEq.currentPoints();
        for (int n = 0; n < numEqPoints; ++n)
            context.eqPointGainDb[n] = points[static_cast<size_t>(n)].gain;
        context.eqWet = dynamicWet();
    }
    context.compReductionDb = compressor.gainReductionDb();
    context.compMix = static_cast<float>(compMixFade.current);
    context.deEssReductionDb = static_cast<float>(deEsser.reductionDb());
    completeRecord(record, context);
    // The own line of the group view shows the figure the others read from this record.
    correctorCutDb.store(record.correctorCutDb, std::memory_order_relaxed);
    eqCutDb.store(record.eqCutDb, std::memory_order_relaxed);

    if (slotIndex >= 0 && !publish(*registry, slotIndex, record))
        busySkips.fetch_add(1, std::memory_order_relaxed);
}
} // namespace kelvarin
