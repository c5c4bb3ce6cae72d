#pragma once

#include "core/Frame.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace kelvarin
{
// The default-order loop runs a compressor and a de-esser twice per sample: once in the
// analysis branch (what the group hears of this track) and once in the main chain. While the
// corrector's wet is 0, the dynamic EQ leaves the signal as it is and no lookahead delays the
// main path -- every track that is not yielding -- both instances of a module get the same
// frame with the same arguments; with bit-identical states they compute bit-identical results.
//
// Such a pair is worked once. The analysis instance ticks as always; the main instance is not
// touched until its own stage, where the frame it gets is compared with the one the analysis
// instance got: the same bits, and it takes over the analysis instance's new state and output
// (a copy of a few hundred bytes instead of a tick); different bits, and it ticks on its own
// state, which is still the state both shared before the sample, so the pair splits exactly.
// A split pair stays split for the rest of the block; the next block compares the states again.

// Whether two module states (or frames) are the same bit for bit. Equal bits give equal
// futures, so this never shares what must not be shared; padding that happens to differ only
// costs a missed sharing.
template <typename T> inline bool sameBits(const T& a, const T& b)
{
    static_assert(std::is_trivially_copyable_v<T>);
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

inline bool sameFrame(const Frame& a, const Frame& b)
{
    std::uint32_t al, ar, bl, br;
    std::memcpy(&al, &a.l, 4);
    std::memcpy(&ar, &a.r, 4);
    std::memcpy(&bl, &b.l, 4);
    std::memcpy(&br, &b.r, 4);
    return al == bl && ar == br;
}

// The main instance's stage of a shared pair. `shared`: the pair is still shared this block;
// `analysisIn`/`analysisOut`: the frame the analysis instance got and what its stage made of
// it; `stage` runs the main instance's own stage on `in`.
template <typename Module, typename Stage>
inline Frame sharedStage(bool& shared, Module& main, const Module& analysis, const Frame& in,
                         const Frame& analysisIn, const Frame& analysisOut, Stage&& stage)
{
    if (shared && sameFrame(in, analysisIn))
    {
        main = analysis;
        return analysisOut;
    }
    shared = false;
    return stage(in);
}
} // namespace kelvarin
