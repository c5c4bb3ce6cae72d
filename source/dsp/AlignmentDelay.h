#pragma once

#include <array>
#include <cstddef>

namespace kelvarin
{
// A fixed 4096-sample delay ring per channel. Every alignment delay of the pipeline is one
// of these: no allocation, the index is masked to 12 bits, the delay clamped to 0..4095.
template <int Channels = 2> class AlignmentDelay
{
public:
    static constexpr int size = 4096;
    static constexpr int mask = size - 1;

    void clear()
    {
        for (auto& ring : rings)
            ring.fill(0.0f);
        writeIndex = 0;
    }

    // Writes one frame and returns the frame written `delay` samples earlier (0 returns the
    // frame just written).
    void tick(float* frame, int numChannels, int delay)
    {
        const int d = delay < 0 ? 0 : (delay > mask ? mask : delay);
        const int readIndex = (writeIndex - d) & mask;
        for (int c = 0; c < numChannels && c < Channels; ++c)
        {
            rings[static_cast<std::size_t>(c)][static_cast<std::size_t>(writeIndex)] = frame[c];
            frame[c] = rings[static_cast<std::size_t>(c)][static_cast<std::size_t>(readIndex)];
        }
        writeIndex = (writeIndex + 1) & mask;
    }

    // The same for a pair of channels held in two variables (no round trip through memory).
    void tick(float& left, float& right, int numChannels, int delay)
    {
        static_assert(Channels >= 2, "a pair needs two rings");
        const int d = delay < 0 ? 0 : (delay > mask ? mask : delay);
        const auto readIndex = static_cast<std::size_t>((writeIndex - d) & mask);
        const auto write = static_cast<std::size_t>(writeIndex);
        rings[0][write] = left;
        left = rings[0][readIndex];
        if (numChannels > 1)
        {
            rings[1][write] = right;
            right = rings[1][readIndex];
        }
        writeIndex = (writeIndex + 1) & mask;
    }

private:
    std::array<std::array<float, size>, Channels> rings{};
    int writeIndex = 0;
};
} // namespace kelvarin
