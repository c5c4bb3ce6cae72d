// The sample loop in the default module order: console, point EQ (static, then dynamic),
// bass corrector, compressor, de-esser, mono bass, with the analysis branch feeding the
// analyzers before the dynamic EQ and the corrector act, the comparison chain while a module
// is compared, and the output stage ending every sample.
#include "core/ModuleStages.h"
#include "core/PluginProcessor.h"
#include "core/SharedBranchStage.h"

namespace kelvarin
{
void KelvarinProcessor::runDefaultOrder(const BlockIo& io)
{
    const int channels = io.numChannels;
    const bool stereo = channels > 1;
    const auto& settings = block.settings;
    const int consoleChunk = std::max(1, console.chunkSize());
    int chunkStart = 0;
    int nextConsoleChunk = 0;

    const int compared = comparison.compared;
    const bool comparing = compared != compareNone;
    // The comparison signal leaves the main signal before the lookahead when the console or
    // the point EQ is left out; it then needs its own lookahead.
    const bool comparedBeforeLookahead = compared == compareConsole || compared == comparePointEq;
    // A block without dynamic EQ work leaves the dynamic stage out.
    const bool dynamicStage = block.dynamicRuns;
    const auto& running = output.running;
    // Settled controls are the same for every sample; so is an output mono sum that is off.
    const bool controlSettled = sampleControlSettled();
    const SampleControl settledControl = advanceSampleControl();
    const bool monoSumOff = inputMonoB.isOff();
    // The analysis branch's compressor and de-esser and the main chain's are worked once while
    // they agree. The main compressor's moderation must then act as the analysis one's 0 does.
    bool compressorShared = !(block.dynamicEnergyLoss > 0.0f) && sameBits(compressor, analysisCompressor);
    bool deEsserShared = sameBits(deEsser, analysisDeEsser);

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
        if (block.graphsWanted)
            eqGraphRing.push({eqIn.l, stereo ? eqIn.r : eqIn.l, main.l, stereo ? main.r : main.l});

        // The EQ difference, kept aligned with the main signal through the same lookahead.
        Frame difference;
        if (running.delta)
            difference = through(eqIn - main, [&](float& l, float& r)
                                 { differenceLookahead.tick(l, r, channels, block.lookahead); });

        // With the sidechain lookahead, everything after this point runs 2 ms late, so the
        // corrector acts on the sidechain's future.
        if (block.lookahead > 0)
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
            main = sharedStage(compressorShared, compressor, analysisCompressor, main, analysisIn, compressed,
                               [&](const Frame& f)
                               {
                                   return compressorStage(compressor, f, channels, block.bypass,
                                                          block.dynamicEnergyLoss, detector, c.compMix);
                               });
            if (moduleGraphs.feedsCompressor())
                moduleGraphs.afterCompressor(compressor, c.compMix);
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
            main = sharedStage(deEsserShared, deEsser, analysisDeEsser, main, compressed, deEssed,
                               [&](const Frame& f) { return deEsserStage(deEsser, f, channels); });
            if (moduleGraphs.feedsDeEsser())
                moduleGraphs.afterDeEsser(deEsser, in, main, stereo);
            if (running.deEssListen)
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
        sources.dry = block.lookahead > 0 ? through(consoleIn, [&](float& l, float& r)
                                                    { dryLookahead.tick(l, r, channels, block.lookahead); })
                                          : consoleIn;
        sources.difference = difference;
        sources.comparison = compare;
        sources.deEssDifference = deEssDifference;
        finishSample(io, i, main, sources);
    }
}
} // namespace kelvarin
