#pragma once

#include "core/Frame.h"
#include "core/SampleControl.h"
#include "eq/ParametricEQ.h"
#include "eq/StereoFocus.h"
#include "modules/Compressor.h"
#include "modules/DeEsser.h"

#include <algorithm>
#include <vector>

namespace kelvarin
{
// The analysis branch of a run of frames -- static point EQ, compressor, de-esser -- worked
// module by module instead of frame by frame. Nothing in that branch depends on what comes
// after it in the sample loop, so while the sample controls stay where they are (one
// SampleControl for the whole run) each module can take the whole run at once: the same
// operations on every frame in the same order, so the same bits as the frame-by-frame stages
// (staticEqStage, compressorStage, deEsserStage). A module's block method can then keep its
// running state in locals over the run, and the work of neighbouring frames can overlap.
//
// The loop then reads, for each frame k of the run, the EQ's output (`eqOut`, the main chain's
// signal and the compressor's input), the compressor's (`compressed`) and the de-esser's
// (`deEssed`, what the analyzer hears), and the detector sample the compressor got.
class AnalysisBranchRun
{
public:
    // Allocates for runs of up to `maximumFrames`.
    void prepare(int maximumFrames)
    {
        const auto n = static_cast<size_t>(std::max(1, maximumFrames));
        for (auto* v : {&eqL, &eqR, &compL, &compR, &deEssL, &deEssR, &wetL, &wetR, &detector})
            v->assign(n, 0.0f);
    }

    int capacity() const { return static_cast<int>(detector.size()); }

    // Room for the run's sidechain detector samples, to be passed to run() as externalDetector.
    float* detectorScratch() { return detector.data(); }

    // Frames [0, numFrames) of `left`/`right` (right ignored for mono) through the branch.
    // `externalDetector`: one sidechain sample per frame, or nullptr for the own signal.
    template <bool stereo>
    void run(const float* left, const float* right, int numFrames, const SampleControl& c, bool eqActive,
             bool bypass, const float* externalDetector, ParametricEQ& eq, Compressor& compressor,
             DeEsser& deEsser)
    {
        const int channels = stereo ? 2 : 1;
        float* const wl = wetL.data();
        float* const wr = wetR.data();

        // Point EQ, static stage: the EQ on a copy, then focus and mix where it changed the frame.
        std::copy(left, left + numFrames, wl);
        if (stereo)
            std::copy(right, right + numFrames, wr);
        else
            std::fill(wr, wr + numFrames, 0.0f);
        eq.process(wl, wr, numFrames, channels, eqActive);
        for (int k = 0; k < numFrames; ++k)
        {
            const Frame in{left[k], stereo ? right[k] : 0.0f};
            Frame out = in;
            if (!(wl[k] == in.l && wr[k] == in.r))
            {
                float l = wl[k], r = wr[k];
                StereoFocus::applyWeights(in.l, in.r, l, r, channels, c.midWeight, c.sideWeight);
                out.mixToward({l, r}, c.eqMix);
            }
            eqL[k] = out.l;
            eqR[k] = out.r;
        }

        // Compressor, mixed by compMix (moderation 0: the analysis branch has nothing before it).
        if (externalDetector != nullptr && externalDetector != detector.data())
            std::copy(externalDetector, externalDetector + numFrames, detector.data());
        std::copy(eqL.data(), eqL.data() + numFrames, wl);
        std::copy(eqR.data(), eqR.data() + numFrames, wr);
        compressor.process(wl, wr, numFrames, channels, bypass, 0.0f,
                           externalDetector != nullptr ? detector.data() : nullptr);
        for (int k = 0; k < numFrames; ++k)
        {
            Frame out{eqL[k], eqR[k]};
            out.mixToward({wl[k], wr[k]}, c.compMix);
            compL[k] = out.l;
            compR[k] = out.r;
        }

        // De-esser.
        std::copy(compL.data(), compL.data() + numFrames, deEssL.data());
        std::copy(compR.data(), compR.data() + numFrames, deEssR.data());
        deEsser.process(deEssL.data(), deEssR.data(), numFrames, channels);
        externalDetectorUsed = externalDetector != nullptr;
    }

    Frame eqOut(int k) const { return {eqL[static_cast<size_t>(k)], eqR[static_cast<size_t>(k)]}; }
    Frame compressed(int k) const { return {compL[static_cast<size_t>(k)], compR[static_cast<size_t>(k)]}; }
    Frame deEssed(int k) const { return {deEssL[static_cast<size_t>(k)], deEssR[static_cast<size_t>(k)]}; }
    // The detector argument the compressor ticked on at frame k (-1: its own signal).
    float detectorAt(int k) const { return externalDetectorUsed ? detector[static_cast<size_t>(k)] : -1.0f; }

private:
    std::vector<float> eqL, eqR, compL, compR, deEssL, deEssR, wetL, wetR, detector;
    bool externalDetectorUsed = false;
};
} // namespace kelvarin
