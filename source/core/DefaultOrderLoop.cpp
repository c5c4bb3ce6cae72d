// The sample loop in the default module order: console, point EQ (static, then dynamic),
// bass corrector, compressor, de-esser, mono bass, with the analysis branch feeding the
// analyzers before the dynamic EQ and the corrector act, the comparison chain while a module
// is compared, and the output stage ending every sample.
#include "core/AnalysisBranchRun.h"
#include "core/ModuleStages.h"
#include "core/PluginProcessor.h"
#include "core/SharedBranchStage.h"

namespace kelvarin
{
void KelvarinProcessor::runDefaultOrder(const BlockIo& io)
{
    // Most blocks need none of the aids and side paths: no comparison, no dynamic EQ work, no
    // lookahead, no graphs, no EQ difference or de-esser listen heard, the output mono sum off.
    // They run a loop built without them (the same code with those branches known not taken).
    const auto& running = output.running;
    const bool extras = comparison.compared != compareNone || block.dynamicRuns || block.graphsWanted ||
                        block.lookahead > 0 || running.delta || running.deEssListen || running.comparison ||
                        !inputMonoB.isOff();
    const bool stereo = io.numChannels > 1;
    if (extras)
        stereo ? runDefaultOrderWith<true, true>(io) : runDefaultOrderWith<false, true>(io);
    else if (analysisRunsEnabled && sampleControlSettled() && analysisRun.capacity() > 0)
        stereo ? runDefaultOrderInRuns<true>(io) : runDefaultOrderInRuns<false>(io);
    else
        stereo ? runDefaultOrderWith<true, false>(io) : runDefaultOrderWith<false, false>(io);
}

// The common block -- none of the aids, the sample controls settled -- with the analysis
// branch worked a run at a time: the console takes a run (its chunk), the static EQ, the
// analysis compressor and the analysis de-esser each take the whole run (AnalysisBranchRun),
// then the frames go on one at a time through the analyzer, the control steps, the corrector,
// the main compressor and de-esser (shared with the analysis ones while their frames agree,
// RunSharedPair), the mono bass and the output stage. Every module sees the same frames in
// the same order as in runDefaultOrderWith, so the output has the same bits.
template <bool stereo> void KelvarinProcessor::runDefaultOrderInRuns(const BlockIo& io)
{
    const int channels = stereo ? 2 : 1;
    const auto& settings = block.settings;
    const int runLength = std::min(std::max(1, console.chunkSize()), analysisRun.capacity());
    // Settled controls: the one step the block takes gives every frame's values.
    const SampleControl settledControl = advanceSampleControl();
    const bool monoBassAsleep = monoBass.isAsleep();
    if (monoBassAsleep)
        monoBass.skipAsleep(io.numSamples);

    for (int start = 0; start < io.numSamples; start += runLength)
    {
        const int n = std::min(runLength, io.numSamples - start);
        console.process(io.channels, channels, start, n);

        // Whether the main compressor and de-esser can follow the analysis ones is decided
        // before those work the run.
        RunSharedPair<Compressor> compressorPair(!(block.dynamicEnergyLoss > 0.0f) &&
                                                 sameBits(compressor, analysisCompressor));
        RunSharedPair<DeEsser> deEsserPair(sameBits(deEsser, analysisDeEsser));
        float* const detector = block.externalDetector ? analysisRun.detectorScratch() : nullptr;
        if (detector != nullptr)
            for (int k = 0; k < n; ++k)
                detector[k] = io.sidechainPeak(start + k);
        float* const left = io.channels[0] + start;
        analysisRun.run<stereo>(left, stereo ? io.channels[1] + start : left, n, settledControl,
                                block.eqActive, block.bypass, detector, staticEq, analysisCompressor,
                                analysisDeEsser);

        for (int k = 0; k < n; ++k)
        {
            const int i = start + k;
            SampleControl c = settledControl;
            const Frame consoleOut{io.channels[0][i], stereo ? io.channels[1][i] : 0.0f};
            const Frame consoleIn{console.alignedInput(0, k), stereo ? console.alignedInput(1, k) : 0.0f};
            if (tracking[compareConsole])
                trackers[compareConsole].tick(consoleIn.l, consoleIn.r, consoleOut.l, consoleOut.r, channels);
            Frame main = analysisRun.eqOut(k);
            if (tracking[comparePointEq])
                trackers[comparePointEq].tick(consoleOut.l, consoleOut.r, main.l, main.r, channels);

            analyse(analysisRun.deEssed(k), io, i);
            if (i % ControlRecord::interval == 0)
            {
                controlStep(i, std::min(ControlRecord::interval, io.numSamples - i), c, stepRecord);
                stepRecord.handToCorrector(engine);
                stepRecord.handToDynamicEq(dynamicEq);
                dynamicBudget = stepRecord.budget;
            }
            c.budget = dynamicBudget;

            {
                const Frame in = main;
                main = correctorStage(engine, main, channels, settings, c.correctorDepth());
                if (tracking[compareBassCorrector])
                    trackers[compareBassCorrector].tick(in.l, in.r, main.l, main.r, channels);
            }
            {
                const Frame in = main;
                main = compressorPair.stage(
                    compressor, k, main, analysisRun.eqOut(k), analysisRun.compressed(k),
                    [&](Compressor& m, int j)
                    {
                        compressorStage(m, analysisRun.eqOut(j), channels, block.bypass, 0.0f,
                                        analysisRun.detectorAt(j), settledControl.compMix);
                    },
                    [&](const Frame& f)
                    {
                        return compressorStage(compressor, f, channels, block.bypass, block.dynamicEnergyLoss,
                                               analysisRun.detectorAt(k), c.compMix);
                    });
                if (tracking[compareCompressor])
                    trackers[compareCompressor].tick(in.l, in.r, main.l, main.r, channels);
            }
            main = deEsserPair.stage(
                deEsser, k, main, analysisRun.compressed(k), analysisRun.deEssed(k),
                [&](DeEsser& m, int j) { deEsserStage(m, analysisRun.compressed(j), channels); },
                [&](const Frame& f) { return deEsserStage(deEsser, f, channels); });
            if (!monoBassAsleep)
                main = monoBassStage(monoBass, main, channels, inputMonoB.isFullyMono());

            OutputStage::Sources sources;
            sources.dry = consoleIn;
            finishSample<stereo, false>(io, i, main, sources);
        }
        compressorPair.finish(compressor, analysisCompressor);
        deEsserPair.finish(deEsser, analysisDeEsser);
    }
}

template <bool stereo, bool extras> void KelvarinProcessor::runDefaultOrderWith(const BlockIo& io)
{
    const int channels = stereo ? 2 : 1;
    const auto& settings = block.settings;
    const int consoleChunk = std::max(1, console.chunkSize());
    int chunkStart = 0;
    int nextConsoleChunk = 0;

    const int compared = extras ? comparison.compared : compareNone;
    const bool comparing = compared != compareNone;
    // The comparison signal leaves the main signal before the lookahead when the console or
    // the point EQ is left out; it then needs its own lookahead.
    const bool comparedBeforeLookahead = compared == compareConsole || compared == comparePointEq;
    // A block without dynamic EQ work leaves the dynamic stage out.
    const bool dynamicStage = extras && block.dynamicRuns;
    const bool graphs = extras && block.graphsWanted;
    const bool lookahead = extras && block.lookahead > 0;
    const bool delta = extras && output.running.delta;
    const bool deEssListen = extras && output.running.deEssListen;
    // Settled controls are the same for every sample; so is an output mono sum that is off.
    const bool controlSettled = sampleControlSettled();
    const SampleControl settledControl = advanceSampleControl();
    const bool monoSumOff = !extras || inputMonoB.isOff();
    // The analysis branch's compressor and de-esser and the main chain's are worked once while
    // they agree. The main compressor's moderation must then act as the analysis one's 0 does.
    // What the analysis compressor ticked on, for the main one to replay (see SharedPair).
    struct CompressorTick
    {
        Frame in;
        float detector;
        float compMix;
    };
    SharedPair<Compressor, CompressorTick> compressorPair(!(block.dynamicEnergyLoss > 0.0f) &&
                                                          sameBits(compressor, analysisCompressor));
    SharedPair<DeEsser, Frame> deEsserPair(sameBits(deEsser, analysisDeEsser));
    // A sleeping mono bass leaves every frame alone: the block's ticks are done at once.
    const bool monoBassAsleep = monoBass.isAsleep();
    if (monoBassAsleep)
        monoBass.skipAsleep(io.numSamples);

    for (int i = 0; i < io.numSamples; ++i)
    {
        // The console runs ahead on whole chunks so its oversampling works on blocks.
        if (i == nextConsoleChunk)
        {
            console.process(io.channels, channels, i, std::min(consoleChunk, io.numSamples - i));
            chunkStart = i;
            nextConsoleChunk += consoleChunk;
        }

        Frame main{io.channels[0][i], stereo ? io.channels[1][i] : 0.0f};
        SampleControl c = controlSettled || i == 0 ? settledControl : advanceSampleControl();

        // The console's input, aligned with its output.
        const int k = i - chunkStart;
        const Frame consoleIn{console.alignedInput(0, k), stereo ? console.alignedInput(1, k) : 0.0f};
        if (tracking[compareConsole])
            trackers[compareConsole].tick(consoleIn.l, consoleIn.r, main.l, main.r, channels);
        Frame compare; // the comparison signal, while a module is compared
        if (compared == compareConsole)
            compare = consoleIn.scaled(trackers[compareConsole].ratio);

        // Point EQ, static stage.
        const Frame eqIn = main;
        main = staticEqStage(staticEq, main, c, channels, block.eqActive);
        if (compared == compareConsole)
            compare = staticEqStage(comparison.staticEq, compare, c, channels, block.eqActive);

        const float detector = compressorDetector(io, i);

        // Analysis branch: what the group hears of this track, before the corrector acts.
        const Frame analysisIn = main;
        const Frame compressed =
            compressorStage(analysisCompressor, main, channels, block.bypass, 0.0f, detector, c.compMix);
        const Frame deEssed = deEsserStage(analysisDeEsser, compressed, channels);
        analyse(deEssed, io, i);
        if (i % ControlRecord::interval == 0)
        {
            controlStep(i, std::min(ControlRecord::interval, io.numSamples - i), c, stepRecord);
            stepRecord.handToCorrector(engine);
            stepRecord.handToDynamicEq(dynamicEq);
            if (comparing)
            {
                stepRecord.handToCorrector(comparison.engine);
                stepRecord.handToDynamicEq(comparison.dynamicEq);
            }
            dynamicBudget = stepRecord.budget;
        }
        c.budget = dynamicBudget;

        // Point EQ, dynamic stage.
        if (dynamicStage)
        {
            if (compared == compareConsole)
                compare = dynamicEqStage(comparison.dynamicEq, compare, c, channels, block.eqActive);
            main = dynamicEqStage(dynamicEq, main, c, channels, block.eqActive);
        }
        if (tracking[comparePointEq])
            trackers[comparePointEq].tick(eqIn.l, eqIn.r, main.l, main.r, channels);
        if (compared == comparePointEq)
            compare = eqIn.scaled(trackers[comparePointEq].ratio);
        if (comparedBeforeLookahead)
            compare = through(compare, [&](float& l, float& r)
                              { comparison.lookahead.tick(l, r, channels, block.lookahead); });
        if (graphs)
            eqGraphRing.push({eqIn.l, stereo ? eqIn.r : eqIn.l, main.l, stereo ? main.r : main.l});

        // The EQ difference, kept aligned with the main signal through the same lookahead.
        Frame difference;
        if (delta)
            difference = through(eqIn - main, [&](float& l, float& r)
                                 { differenceLookahead.tick(l, r, channels, block.lookahead); });

        // With the sidechain lookahead, everything after this point runs 2 ms late, so the
        // corrector acts on the sidechain's future.
        if (lookahead)
            main = through(main,
                           [&](float& l, float& r) { mainLookahead.tick(l, r, channels, block.lookahead); });

        // Bass corrector.
        {
            const float w = c.correctorDepth();
            const Frame in = main;
            main = correctorStage(engine, main, channels, settings, w);
            if (tracking[compareBassCorrector])
                trackers[compareBassCorrector].tick(in.l, in.r, main.l, main.r, channels);
            if (compared == compareBassCorrector)
                compare = in.scaled(trackers[compareBassCorrector].ratio);
            else if (comparedBeforeLookahead)
                compare = correctorStage(comparison.engine, compare, channels, settings, w);
        }

        // Compressor.
        {
            const Frame in = main;
            main = compressorPair.stage(
                compressor, analysisCompressor, main, analysisIn, compressed,
                {analysisIn, detector, c.compMix},
                [&](Compressor& m, const CompressorTick& t)
                { compressorStage(m, t.in, channels, block.bypass, 0.0f, t.detector, t.compMix); },
                [&](const Frame& f)
                {
                    return compressorStage(compressor, f, channels, block.bypass, block.dynamicEnergyLoss,
                                           detector, c.compMix);
                });
            if (graphs && moduleGraphs.feedsCompressor())
            {
                compressorPair.catchUp(compressor, analysisCompressor);
                moduleGraphs.afterCompressor(compressor, c.compMix);
            }
            if (tracking[compareCompressor])
                trackers[compareCompressor].tick(in.l, in.r, main.l, main.r, channels);
            if (compared == compareCompressor)
                compare = in.scaled(trackers[compareCompressor].ratio);
            else if (comparing)
                compare = compressorStage(comparison.compressor, compare, channels, block.bypass, 0.0f,
                                          detector, c.compMix);
        }

        // De-esser.
        Frame deEssDifference;
        {
            const Frame in = main;
            main = deEsserPair.stage(
                deEsser, analysisDeEsser, main, compressed, deEssed, compressed,
                [&](DeEsser& m, const Frame& f) { deEsserStage(m, f, channels); },
                [&](const Frame& f) { return deEsserStage(deEsser, f, channels); });
            if (graphs && moduleGraphs.feedsDeEsser())
            {
                deEsserPair.catchUp(deEsser, analysisDeEsser);
                moduleGraphs.afterDeEsser(deEsser, in, main, stereo);
            }
            if (deEssListen)
                deEssDifference = in - main;
            if (comparing)
                compare = deEsserStage(comparison.deEsser, compare, channels);
        }

        // Output mono sum, then the mono bass, which has nothing to do once the sum is complete.
        {
            const auto g = monoSumOff ? 0.0f : static_cast<float>(inputMonoB.fade.tick());
            const bool fullyMono = inputMonoB.isFullyMono();
            if (!monoSumOff)
                main = through(main, [&](float& l, float& r) { MonoSumFade::mix(l, r, channels, g); });
            if (!monoBassAsleep)
                main = monoBassStage(monoBass, main, channels, fullyMono);
            if (comparing)
            {
                if (!monoSumOff)
                    compare =
                        through(compare, [&](float& l, float& r) { MonoSumFade::mix(l, r, channels, g); });
                compare = monoBassStage(comparison.monoBass, compare, channels, fullyMono);
            }
        }

        // Output stage. The dry reference: the console's aligned input, through the lookahead.
        OutputStage::Sources sources;
        sources.dry = lookahead ? through(consoleIn, [&](float& l, float& r)
                                          { dryLookahead.tick(l, r, channels, block.lookahead); })
                                : consoleIn;
        sources.difference = difference;
        sources.comparison = compare;
        sources.deEssDifference = deEssDifference;
        finishSample<stereo, extras>(io, i, main, sources);
    }
    compressorPair.catchUp(compressor, analysisCompressor);
    deEsserPair.catchUp(deEsser, analysisDeEsser);
}
} // namespace kelvarin
