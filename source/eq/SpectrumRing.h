#pragma once

#include <atomic>
#include <cstdint>

namespace kelvarin
{
// One sample frame around the EQ stage: its input and output, both channels.
struct SpectrumEntry
{
    float beforeLeft = 0.0f;
    float beforeRight = 0.0f;
    float afterLeft = 0.0f;
    float afterRight = 0.0f;
};

// The processor's ring of EQ frames for the editor: the audio thread pushes, the editor
// drains. Single producer, single consumer, no locks. An entry is dropped when the editor
// has not yet read `capacity` earlier ones, so a closed or stalled editor never blocks or
// slows the audio thread.
class SpectrumRing
{
public:
    static constexpr std::uint32_t capacity = 16384;

    // Audio thread. False when the entry was dropped because the ring is full.
    bool push(const SpectrumEntry& entry)
    {
        const std::uint32_t write = writeCount.load(std::memory_order_relaxed);
        if (write - readCount.load(std::memory_order_acquire) >= capacity)
            return false;
        entries[write % capacity] = entry;
        writeCount.store(write + 1, std::memory_order_release);
        return true;
    }

    // Editor: forgets everything written so far (a new editor starts with fresh samples).
    void skipToEnd()
    {
        readCount.store(writeCount.load(std::memory_order_acquire), std::memory_order_release);
    }

    // Editor: hands every entry written since the last drain, oldest first, to `consume`,
    // at most `maxEntries` of them. Returns how many were read.
    template <typename Consumer> int drain(Consumer&& consume, std::uint32_t maxEntries = capacity)
    {
        const std::uint32_t write = writeCount.load(std::memory_order_acquire);
        std::uint32_t read = readCount.load(std::memory_order_relaxed);
        int count = 0;
        while (read != write && static_cast<std::uint32_t>(count) < maxEntries)
        {
            const SpectrumEntry entry = entries[read % capacity];
            ++read;
            ++count;
            // Hand the slot back before using the copy.
            readCount.store(read, std::memory_order_release);
            consume(entry);
        }
        return count;
    }

    // Entries written since construction (wrapping at 2^32): tells whether the audio thread
    // fed the ring at all.
    std::uint32_t written() const { return writeCount.load(std::memory_order_acquire); }

    // Entries written and not yet read.
    std::uint32_t pending() const
    {
        return writeCount.load(std::memory_order_acquire) - readCount.load(std::memory_order_acquire);
    }

private:
    SpectrumEntry entries[capacity];
    // Free-running counters; their difference is the fill level (unsigned wrap is fine
    // because capacity divides 2^32).
    alignas(64) std::atomic<std::uint32_t> writeCount{0};
    alignas(64) std::atomic<std::uint32_t> readCount{0};
};
} // namespace kelvarin
