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
// Such a pair is worked once. The analysis instance ticks as always; at the main instance's
// own stage, the frame it gets is compared with the one the analysis instance got: the same
// bits, and it takes the analysis instance's output (its state follows, see SharedPair);
// different bits, and it ticks on its own state, brought to where both were before the sample,
// so the pair splits exactly. A split pair stays split for the rest of the block; the next
// block compares the states again.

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

// The main instance's side of a shared pair. While the pair is shared the main instance is
// left behind: instead of taking a copy of the analysis instance every sample, it keeps the
// arguments the analysis instance ticked on since it was last brought up to date (`Ticked`, at
// most `capacity` of them). When the pair splits, the main instance first replays those ticks
// on its own state -- the same ticks on the same state give the same bits as the copies would
// have -- and then ticks its own frame. A full record, the block's end (catchUp) or a reader of
// the main state in the middle of the block brings it up to date with one copy instead.
template <typename Module, typename Ticked, int capacity = 32> class SharedPair
{
public:
    // At the block's start: whether the pair starts shared (the states are equal bit for bit).
    explicit SharedPair(bool sharedAtStart) : shared(sharedAtStart) {}

    bool isShared() const { return shared; }

    // The main stage of one sample. `in`: the main instance's frame; `analysisIn`/`analysisOut`:
    // the frame the analysis instance got and what its stage made of it; `ticked`: the analysis
    // tick's arguments. `replay(main, ticked)` runs the analysis stage's tick on the main
    // instance; `stage(in)` runs the main instance's own stage.
    template <typename Replay, typename Stage>
    Frame stage(Module& main, const Module& analysis, const Frame& in, const Frame& analysisIn,
                const Frame& analysisOut, const Ticked& ticked, Replay&& replay, Stage&& stage)
    {
        if (shared && sameFrame(in, analysisIn))
        {
            if (behind == capacity)
            {
                main = analysis; // up to date, this sample included
                behind = 0;
            }
            else
                pending[behind++] = ticked;
            return analysisOut;
        }
        if (shared)
        {
            for (int k = 0; k < behind; ++k)
                replay(main, pending[k]);
            behind = 0;
            shared = false;
        }
        return stage(in);
    }

    // Brings a main instance left behind up to date (before its state is read).
    void catchUp(Module& main, const Module& analysis)
    {
        if (shared && behind > 0)
            main = analysis;
        behind = 0;
    }

private:
    bool shared;
    int behind = 0; // analysis ticks the main instance has not had
    Ticked pending[capacity];
};
// The same sharing when the analysis instance has already worked the whole run ahead of the
// main chain (AnalysisBranchRun). The main instance is then still where both were at the run's
// start; a split at frame k replays the analysis ticks of frames 0 .. k-1 on it, and a run that
// ends shared hands it the analysis instance's state with one copy.
template <typename Module> class RunSharedPair
{
public:
    // At the run's start, before the analysis instance works it.
    explicit RunSharedPair(bool sharedAtStart) : shared(sharedAtStart) {}

    bool isShared() const { return shared; }

    // The main stage of frame k. `replay(main, j)` runs the analysis tick of frame j on the main
    // instance; `stage(in)` runs the main instance's own stage.
    template <typename Replay, typename Stage>
    Frame stage(Module& main, int k, const Frame& in, const Frame& analysisIn, const Frame& analysisOut,
                Replay&& replay, Stage&& stage)
    {
        if (shared && sameFrame(in, analysisIn))
            return analysisOut;
        if (shared)
        {
            for (int j = 0; j < k; ++j)
                replay(main, j);
            shared = false;
        }
        return stage(in);
    }

    // At the run's end.
    void finish(Module& main, const Module& analysis)
    {
        if (shared)
            main = analysis;
    }

private:
    bool shared;
};

} // namespace kelvarin
