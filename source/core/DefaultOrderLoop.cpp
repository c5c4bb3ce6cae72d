// The sample loop in the default module order: console, point EQ, bass corrector,
// compressor, de-esser, mono bass, with the analysis branch feeding the analyzers before the corrector
// acts, and the output stage ending every sample.
#include "core/PluginProcessor.h"

namespace kelvarin
{
namespace
{
constexpr int controlInterval = 16;

struct Frame
{
    float l = 0.0f, r = 0.0f;

    void mixToward(const Frame& wet, float amount)
    {
        l += (wet.l - l) * amount;
        r += (wet.r - r) * amount;
    }
};

// The modules take their samples by reference and store them one float at a time. Read back
// as one 8-byte pair, as the compiler likes to do with a Frame in memory, the load stalls on
// those two stores; so a module works on two separate variables and a Frame never has its
// address taken.
template <typename Process> Frame through(const Frame& f, Process&& process)
{
    float l = f.l, r = f.r;
    process(l, r);
    return {l, r};
}
} // namespace

void KelvarinProcessor::runDefaultOrder(const BlockIo& io)
{
    const int channels = io.numChannels;
    const bool stereo = channels > 1;
    const auto& settings = block.settings;
    const float dynamicBudget = 1.0f; // no cooperation between the dynamic EQ and the corrector yet
    const int consoleChunk = std::max(1, console.chunkSize());
    int nextConsoleChunk = 0;

    for (int i = 0; i < io.numSamples; ++i)
    {
        // The console runs ahead on whole chunks so its oversampling works on blocks.
        if (i == nextConsoleChunk)
        {
            console.process(io.channels, channels, i, std::min(consoleChunk, io.numSamples - i));
            nextConsoleChunk += consoleChunk;
        }

        Frame main{io.channels[0][i], stereo ? io.channels[1][i] : 0.0f};

        const auto eqMix = static_cast<float>(eqMixFade.tick());
        const auto compMix = static_cast<float>(compMixFade.tick());
        const auto groupMix = static_cast<float>(groupMixFade.tick());
        const auto bassWet = static_cast<float>(bassWetFade.tick());

        // Static point EQ, focused on mid and/or side.
        {
            const Frame in = main;
            const Frame eq = through(main,
                                     [&](float& l, float& r)
                                     {
                                         staticEq.tick(l, r, channels, block.eqActive);
                                         focus.apply(in.l, in.r, l, r, channels);
                                     });
            main.mixToward(eq, eqMix);
            if (block.graphsWanted)
                eqGraphRing.push({in.l, stereo ? in.r : in.l, main.l, stereo ? main.r : main.l});
        }

        // Detector of the compressors: the host sidechain or, with -1, their own input.
        float detector = -1.0f;
        if (block.externalDetector)
        {
            detector = 0.0f;
            for (int c = 0; c < io.sidechainChannels; ++c)
                detector = std::max(detector, std::abs(io.sidechain[c][i]));
        }

        // Analysis branch: what the group hears of this track, before the corrector acts.
        {
            Frame analysis = main;
            const Frame compressed =
                through(analysis, [&](float& l, float& r)
                        { analysisCompressor.tick(l, r, channels, block.bypass, 0.0f, detector); });
            analysis.mixToward(compressed, compMix);
            analysis = through(analysis, [&](float& l, float& r) { analysisDeEsser.tick(l, r, channels); });
            const float trim = block.referenceTrimGain;
            const float left = analysis.l * trim;
            const float right = stereo ? analysis.r * trim : left;
            engine.analyzer.tick(left, right, channels, settings.threshold);
        }

        if (block.sidechainAnalyzerRuns)
        {
            const float trim = block.externalTrimGain;
            const float left = io.sidechain[0][i] * trim;
            const float right = io.sidechainChannels > 1 ? io.sidechain[1][i] * trim : left;
            sidechainAnalyzer.tick(left, right, io.sidechainChannels, settings.threshold);
        }
        if (i % controlInterval == 0)
            refreshSidechainTargets();

        // With the sidechain lookahead, everything after this point runs 2 ms late, so the
        // corrector acts on the sidechain's future.
        main = through(main, [&](float& l, float& r) { mainLookahead.tick(l, r, channels, block.lookahead); });

        // Bass corrector.
        {
            const float w = groupMix * bassWet * dynamicBudget;
            const Frame corrected =
                through(main, [&](float& l, float& r) { engine.tick(l, r, channels, settings, false, w); });
            main.mixToward(corrected, w);
        }

        // Compressor.
        {
            const Frame compressed =
                through(main, [&](float& l, float& r)
                        { compressor.tick(l, r, channels, block.bypass, 0.0f, detector); });
            main.mixToward(compressed, compMix);
        }

        main = through(main, [&](float& l, float& r) { deEsser.tick(l, r, channels); });

        // Output stage.
        main = through(main,
                       [&](float& l, float& r)
                       {
                           inputMonoB.apply(l, r, channels);
                           monoBass.tick(l, r, channels, inputMonoB.isFullyMono());
                       });

        // Without a dry copy (a block larger than prepared) the processed sample stands in.
        const float dryLeft = io.dry[0] != nullptr ? io.dry[0][i] : main.l;
        const float dryRight = stereo && io.dry[1] != nullptr ? io.dry[1][i] : main.r;
        main = through(main, [&](float& l, float& r)
                       { disableAll.tick(l, r, dryLeft, dryRight, channels, block.reportedLatency); });

        meterSums.addOutput(main.l, stereo ? main.r : main.l);
        io.channels[0][i] = main.l;
        if (stereo)
            io.channels[1][i] = main.r;
    }
}
} // namespace kelvarin
