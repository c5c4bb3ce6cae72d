// The listening aids' decisions at the start and end of a block, and what the block offers to
// the editor's held maxima.
#include "core/PluginProcessor.h"

#include "core/ModuleControls.h"
#include "group/PublishedRecord.h"

namespace kelvarin
{
bool KelvarinProcessor::isComparable(int module) const
{
    switch (module)
    {
    case compareConsole:
        return controls.on(Live::consoleEnabled);
    case comparePointEq:
        return block.eqActive;
    case compareCompressor:
        return controls.on(Live::compEnabled) && !controls.on(Live::compBypass);
    case compareBassCorrector:
        return block.workflow == 0 && !controls.on(Live::bassBypass);
    default:
        return false;
    }
}

void KelvarinProcessor::decideAuditions(int numChannels)
{
    const bool bypass = block.bypass;
    const bool delta = controls.on(Live::delta);
    const bool listenDry = controls.on(Live::listenDry);
    output.deltaFade.target = delta && !bypass ? 1.0 : 0.0;

    // Any aid that replaces the whole output excludes the ones after it: hearing the
    // difference or the dry leaves nothing to compare or to listen into.
    const bool quietElsewhere = !bypass && !block.disabled && !delta && !listenDry;
    const bool deEssListen =
        deEssListenHeld.load(std::memory_order_relaxed) && controls.on(Live::deEssEnabled) && quietElsewhere;
    output.deEssListenFade.target = deEssListen ? 1.0 : 0.0;

    for (int module = 0; module < numComparableModules; ++module)
    {
        const bool comparable = isComparable(module);
        if (comparable && !tracking[static_cast<std::size_t>(module)])
            trackers[static_cast<std::size_t>(module)].reset();
        tracking[static_cast<std::size_t>(module)] = comparable;
    }

    const int held = comparedModule.load(std::memory_order_relaxed);
    bool compare = quietElsewhere && !deEssListen && isComparable(held);
    if (compare && held != comparison.compared)
    {
        // Another module while the last comparison is still heard: that one fades out first,
        // so the switch never jumps from one compared chain to the other.
        if (comparison.compared == compareNone || output.compareFade.current < 1e-6)
            startComparison(held);
        else
            compare = false;
    }
    output.compareFade.target = compare ? 1.0 : 0.0;

    if (comparison.compared != compareNone)
    {
        comparison.compressor.setSettings(compressorSettings(controls));
        comparison.deEsser.setSettings(deEsserSettings(controls));
        comparison.monoBass.setSettings(monoBassSettings(controls, numChannels > 1, false));
        comparison.staticEq.setPoints(staticCurve());
    }
    const auto started = output.beginBlock(listenDry && !bypass, comparison.compared != compareNone);
    if (started.delta)
        for (auto* ring : {&differenceLookahead, &routed.eqDifferenceDelay})
            ring->clear();
    if (started.deEssListen)
        routed.deEssDifferenceDelay.clear();
}

void KelvarinProcessor::startComparison(int module)
{
    comparison.staticEq = staticEq;
    comparison.dynamicEq = dynamicEq;
    comparison.engine = engine;
    comparison.compressor = compressor;
    comparison.deEsser = deEsser;
    comparison.monoBass = monoBass;
    comparison.lookahead = mainLookahead;
    routed.comparisonConsole.continueFrom(console);
    comparison.compared = module;
}

void KelvarinProcessor::finishAuditions(const BlockIo& io)
{
    differenceLevelDb.store(output.differenceLevelDb(io.numSamples, io.numChannels),
                            std::memory_order_relaxed);

    // A released comparison stops once it is no longer heard.
    auto& fade = output.compareFade;
    if (comparison.compared != compareNone && fade.target == 0.0 && fade.current < 1e-6)
    {
        fade.jumpTo(0.0);
        comparison.compared = compareNone;
    }
    runningComparison.store(comparison.compared, std::memory_order_relaxed);
}

void KelvarinProcessor::offerDisplayPeaks()
{
    using R = DisplayPeakRegisters;
    const float compMix = static_cast<float>(compMixFade.current);
    const float compressorCut = compressorCutAfterMix(compressor.gainReductionDb(), compMix);
    displayPeaks.offer(R::compressor, compressorCut);
    displayPeaks.offer(R::deEsser, static_cast<float>(deEsser.reductionDb()));
    moduleGraphs.moderationDb.store(0.0f, std::memory_order_relaxed);
    if (block.bypass || block.disabled)
        return;

    // The lanes weighted as the published total is (Features::correctorCutDb).
    const float correctorWet = engine.wet * static_cast<float>(groupMixFade.current * bassWetFade.current);
    displayPeaks.offer(R::totalReduction, correctorCutDb.load(std::memory_order_relaxed));
    const int laneRegisters[numLanes][2] = {
        {laneKick, R::kickLane}, {laneBass, R::bassLane}, {laneSubkick, R::subkickLane}};
    for (const auto& [lane, index] : laneRegisters)
    {
        float cut = 0.0f;
        for (int b = 0; b < numLaneBands; ++b)
            cut += engine.laneShownDb[lane][b];
        displayPeaks.offer(index, cut * correctorWet);
    }
    displayPeaks.offer(R::dynamicEq, eqCutDb.load(std::memory_order_relaxed));

    // The analysis compressor never receives the moderation source: what it reduces beyond
    // the main compressor is what the moderation gave back.
    const float unmoderated = compressorCutAfterMix(analysisCompressor.gainReductionDb(), compMix);
    const float moderation = std::max(unmoderated - compressorCut, 0.0f);
    displayPeaks.offer(R::moderation, moderation);
    moduleGraphs.moderationDb.store(moderation, std::memory_order_relaxed);
    if (controls.on(Live::consoleEnabled))
        displayPeaks.offer(R::consoleMeter, console.autoGainDb());
}

void KelvarinProcessor::publishModuleStatus()
{
    auto& g = moduleGraphs;
    g.consoleDriveDb.store(console.driveLevelDb(), std::memory_order_relaxed);
    g.consoleAutoGainDb.store(console.autoGainDb(), std::memory_order_relaxed);
    g.deEsserReductionDb.store(static_cast<float>(deEsser.reductionDb()), std::memory_order_relaxed);
    g.deEsserDetectorDb.store(static_cast<float>(deEsser.detectorLevelDb()), std::memory_order_relaxed);
    g.deEsserCrossoverHz.store(static_cast<float>(deEsser.crossoverHz()), std::memory_order_relaxed);
}
} // namespace kelvarin
