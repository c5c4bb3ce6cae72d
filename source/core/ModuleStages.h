#pragma once

#include "bass/Engine.h"
#include "core/Frame.h"
#include "core/SampleControl.h"
#include "eq/ParametricEQ.h"
#include "eq/StereoFocus.h"
#include "modules/Compressor.h"
#include "modules/DeEsser.h"
#include "modules/MonoBass.h"

namespace kelvarin
{
// One frame through one module with its mix, as every loop runs it: the default-order loop,
// and the analysis, main and comparison passes of the user-ordered chain. Each takes the
// module instance of its chain and the sample's control values.

// One EQ of the point EQ module: focused through the stereo-focus weights, mixed by `mix`.
// An EQ that passes the frame unchanged (flat, or switched off) leaves nothing to focus or mix.
inline Frame eqStage(ParametricEQ& eq, const Frame& in, const SampleControl& c, int channels, bool active,
                     float mix)
{
    Frame wet = through(in, [&](float& l, float& r) { eq.tick(l, r, channels, active); });
    if (wet.l == in.l && wet.r == in.r)
        return in;
    wet = through(wet, [&](float& l, float& r)
                  { StereoFocus::applyWeights(in.l, in.r, l, r, channels, c.midWeight, c.sideWeight); });
    Frame out = in;
    out.mixToward(wet, mix);
    return out;
}

// Point EQ, static stage: focused on mid and/or side, mixed by `eqMix`.
inline Frame staticEqStage(ParametricEQ& eq, const Frame& in, const SampleControl& c, int channels,
                           bool active)
{
    return eqStage(eq, in, c, channels, active, c.eqMix);
}

// Point EQ, dynamic stage: focused like the static stage, mixed by its depth
// (`eqMix` x `groupMix` x budget).
inline Frame dynamicEqStage(ParametricEQ& eq, const Frame& in, const SampleControl& c, int channels,
                            bool active)
{
    return eqStage(eq, in, c, channels, active, c.dynamicEqDepth());
}

// Bass corrector at depth `w` (`groupMix` x bass wet x budget).
inline Frame correctorStage(Engine& engine, const Frame& in, int channels, const Settings& settings, float w)
{
    const Frame wet =
        through(in, [&](float& l, float& r) { engine.tick(l, r, channels, settings, false, w); });
    Frame out = in;
    out.mixToward(wet, w);
    return out;
}

// Compressor mixed by `compMix`. `moderationDb`: what the dynamic EQ and the corrector already
// take out before it; `detector`: the external detector sample, or -1 for its own input.
inline Frame compressorStage(Compressor& compressor, const Frame& in, int channels, bool bypass,
                             float moderationDb, float detector, float compMix)
{
    const Frame wet = through(in, [&](float& l, float& r)
                              { compressor.tick(l, r, channels, bypass, moderationDb, detector); });
    Frame out = in;
    out.mixToward(wet, compMix);
    return out;
}

inline Frame deEsserStage(DeEsser& deEsser, const Frame& in, int channels)
{
    return through(in, [&](float& l, float& r) { deEsser.tick(l, r, channels); });
}

inline Frame monoBassStage(MonoBass& monoBass, const Frame& in, int channels, bool monoInput)
{
    return through(in, [&](float& l, float& r) { monoBass.tick(l, r, channels, monoInput); });
}
} // namespace kelvarin
