#pragma once

#include <atomic>
#include <cmath>

namespace kelvarin
{
// The held maxima the editor's peak labels show. The audio thread offers values at the end of
// every block; a register keeps the value of largest magnitude offered since the editor last
// set it to 0 (a click on the label). Reductions are held as positive dB.
class DisplayPeakRegisters
{
public:
    enum Index : int
    {
        totalReduction = 0, // corrector and dynamic EQ together
        kickLane = 1,
        subkickLane = 2,
        bassLane = 3,
        dynamicEq = 4,
        compressor = 5, // after the compressor's mix
        deEsser = 6,
        moderation = 7,   // reduction the compressor gave back to the dynamic EQ and the corrector
        consoleMeter = 8, // the console's auto gain, signed dB
        count = 9
    };

    // Audio thread. A non-finite value is ignored; the editor may clear the register at any
    // moment, so the update gives up after three lost races.
    void offer(int index, float value)
    {
        if (index < 0 || index >= count || !std::isfinite(value))
            return;
        auto& r = registers[index];
        float held = r.load(std::memory_order_relaxed);
        for (int attempt = 0; attempt < 3 && std::abs(value) > std::abs(held); ++attempt)
            if (r.compare_exchange_weak(held, value, std::memory_order_relaxed))
                return;
    }

    // Editor side.
    float read(int index) const
    {
        return index >= 0 && index < count ? registers[index].load(std::memory_order_relaxed) : 0.0f;
    }
    void clear(int index)
    {
        if (index >= 0 && index < count)
            registers[index].store(0.0f, std::memory_order_relaxed);
    }

private:
    std::atomic<float> registers[count] = {};
};
} // namespace kelvarin
