#pragma once

#include "core/Frame.h"
#include "core/GraphFifo.h"
#include "eq/SpectrumRing.h"
#include "modules/Compressor.h"
#include "modules/DeEsser.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

namespace kelvarin
{
// One compressor graph entry: detector level and output level after `compMix` (dB), and the
// displayed gain reduction after `compMix` (positive dB).
struct CompressorGraphEntry
{
    float detectorDb = -100.0f;
    float outputDb = -100.0f;
    float reductionDb = 0.0f;
};

// One de-esser level entry: the detector's high-band level (dB) and the applied reduction (dB).
struct DeEsserLevelEntry
{
    float detectorDb = -100.0f;
    float reductionDb = 0.0f;
};

// What the module editors draw that only the audio thread knows: the graph rings it feeds while
// an editor wants graphs, and the status words it publishes at the end of every block.
class ModuleGraphs
{
public:
    using CompressorFifo = GraphFifo<CompressorGraphEntry, 1024>;
    // Per sample: the de-esser's input and output, both channels (before = input).
    using DeEsserSampleFifo = GraphFifo<SpectrumEntry, 16384>;
    using DeEsserLevelFifo = GraphFifo<DeEsserLevelEntry, 1024>;

    // One level entry every 10 ms.
    static int intervalFor(double sampleRate)
    {
        return std::max(1, static_cast<int>(std::lround(0.01 * sampleRate)));
    }

    // Audio thread, at preparation: the level entries' spacing; both countdowns restart.
    void prepare(double sampleRate)
    {
        interval = intervalFor(sampleRate);
        compressorCountdown = interval;
        deEsserCountdown = interval;
    }

    // Audio thread, once per block: which graphs are fed in this block.
    void beginBlock(bool graphsWanted, bool deEsserShown)
    {
        compressorFed = graphsWanted;
        deEsserFed = graphsWanted && deEsserShown;
    }
    bool feedsCompressor() const { return compressorFed; }
    bool feedsDeEsser() const { return deEsserFed; }

    // Audio thread, after the compressor's sample, while `feedsCompressor()`.
    void afterCompressor(const Compressor& compressor, float compMix)
    {
        if (--compressorCountdown > 0)
            return;
        compressorCountdown = interval;
        const float d = compressor.detectorLevelDb();
        const float o = compressor.outputLevelDb();
        const float mixed = (std::pow(10.0f, (o - d) / 20.0f) - 1.0f) * compMix + 1.0f;
        const float cut = (std::pow(10.0f, -compressor.gainReductionDb() / 20.0f) - 1.0f) * compMix + 1.0f;
        compressorGraph.push({d, d + 20.0f * std::log10(std::max(mixed, 1.0e-5f)),
                              -20.0f * std::log10(std::max(cut, 1.0e-5f))});
    }

    // Audio thread, after the de-esser's sample, while `feedsDeEsser()`.
    void afterDeEsser(const DeEsser& deEsser, const Frame& in, const Frame& out, bool stereo)
    {
        deEsserSamples.push({in.l, stereo ? in.r : in.l, out.l, stereo ? out.r : out.l});
        if (--deEsserCountdown > 0)
            return;
        deEsserCountdown = interval;
        deEsserLevels.push({static_cast<float>(deEsser.detectorLevelDb()),
                            static_cast<float>(std::max(deEsser.reductionDb(), 0.0))});
    }

    CompressorFifo compressorGraph;
    DeEsserSampleFifo deEsserSamples;
    DeEsserLevelFifo deEsserLevels;

    // Status words published at the end of every block (relaxed atomics).
    std::atomic<float> consoleDriveDb{-100.0f};
    std::atomic<float> consoleAutoGainDb{0.0f};
    std::atomic<float> moderationDb{0.0f}; // the compressor's give-back (display peak register 7)
    std::atomic<float> deEsserReductionDb{0.0f};
    std::atomic<float> deEsserDetectorDb{-100.0f};
    std::atomic<float> deEsserCrossoverHz{5500.0f};

private:
    int interval = 480;
    int compressorCountdown = 480;
    int deEsserCountdown = 480;
    bool compressorFed = false;
    bool deEsserFed = false;
};
} // namespace kelvarin
