#pragma once

#include "core/DisableCrossfade.h"
#include "core/Frame.h"
#include "core/MatchedAudition.h"
#include "dsp/Fade.h"

#include <cmath>

namespace kelvarin
{
// The end of every sample: the four listening aids in the order the user hears them
// (level-matched dry, EQ difference, module comparison, de-esser listen), then the
// disable-all crossfade to the input. Each aid glides in and out over 10 ms. An aid that is
// off and faded out costs a branch: its source is not even read.
struct OutputStage
{
    // What the aids mix in, each aligned with the processed output.
    struct Sources
    {
        Frame dry;             // the input, for the level-matched dry
        Frame difference;      // the point EQ's input minus its output
        Frame comparison;      // the chain with the compared module left out
        Frame deEssDifference; // the de-esser's input minus its output
        Frame disableDry;      // this sample's block input, delayed here by the reported latency
    };

    // Which aids run in this block (decided at its start, see beginBlock()).
    struct Running
    {
        bool listenDry = false; // wanted: the audition follows the loudness in any case
        bool delta = false;
        bool comparison = false;
        bool deEssListen = false;
    };

    MatchedAudition audition;
    Fade deltaFade;
    Fade compareFade;
    Fade deEssListenFade;
    DisableCrossfade disableAll;
    Running running;
    double differenceSum = 0.0; // squares of the difference heard, this block (both channels)

    void prepare(double sampleRate, bool disabled)
    {
        audition.prepare(sampleRate);
        const double standard = Fade::standardCoefficient(sampleRate);
        for (auto* fade : {&deltaFade, &compareFade, &deEssListenFade})
        {
            fade->coefficient = standard;
            fade->jumpTo(0.0);
        }
        disableAll.prepare(sampleRate, disabled);
        running = {};
        differenceSum = 0.0;
    }

    static bool heard(const Fade& fade) { return !(fade.current == 0.0 && fade.target == 0.0); }

    // Once the block's targets are set: an aid runs while it is wanted or still fading out.
    // The comparison runs while its chain runs (`comparisonChainRuns`). Returns which aids
    // start in this block: the delays that align their sources are skipped while they are
    // silent and must start clean.
    Running beginBlock(bool listenDryWanted, bool comparisonChainRuns)
    {
        const Running before = running;
        running.listenDry = listenDryWanted;
        running.delta = heard(deltaFade);
        running.comparison = comparisonChainRuns;
        running.deEssListen = heard(deEssListenFade);
        differenceSum = 0.0;
        Running started;
        started.delta = running.delta && !before.delta;
        started.deEssListen = running.deEssListen && !before.deEssListen;
        return started;
    }

    // `aids` false: a block in which the delta, comparison and de-esser listen are known not to
    // run (`running` says so), built without their branches.
    template <bool aids = true> void tick(Frame& out, const Sources& s, int numChannels, int reportedLatency)
    {
        out = through(out, [&](float& l, float& r)
                      { audition.tick(l, r, s.dry.l, s.dry.r, numChannels, running.listenDry); });
        if (!aids)
        {
            out = through(
                out, [&](float& l, float& r)
                { disableAll.tick(l, r, s.disableDry.l, s.disableDry.r, numChannels, reportedLatency); });
            return;
        }
        if (running.delta)
        {
            const double l = s.difference.l, r = s.difference.r; // r is 0 on a mono bus
            differenceSum += l * l + r * r;
            out.mixToward(s.difference, static_cast<float>(deltaFade.tick()));
        }
        if (running.comparison)
            out.mixToward(s.comparison, static_cast<float>(compareFade.tick()));
        if (running.deEssListen)
            out.mixToward(s.deEssDifference, static_cast<float>(deEssListenFade.tick()));
        out =
            through(out, [&](float& l, float& r)
                    { disableAll.tick(l, r, s.disableDry.l, s.disableDry.r, numChannels, reportedLatency); });
    }

    // Level of the EQ difference heard in the block, dB (-100 when the difference is not
    // heard or is silent).
    float differenceLevelDb(int numSamples, int numChannels) const
    {
        const double frames = numSamples * (numChannels > 1 ? 2.0 : 1.0);
        const double meanSquare = numSamples > 0 ? differenceSum / frames : 0.0;
        return static_cast<float>(10.0 * std::log10(meanSquare > 1e-10 ? meanSquare : 1e-10));
    }
};
} // namespace kelvarin
