#pragma once

#include <atomic>
#include <cstdint>

namespace kelvarin
{
// A lock-free ring of graph entries from the audio thread to one editor: single producer,
// single consumer, each index written by one side only. An entry is dropped when the editor
// has not yet read `Capacity` earlier ones, so a closed or stalled editor never blocks or slows
// the audio thread.
template <typename Entry, std::uint32_t Capacity> class GraphFifo
{
    static_assert((Capacity & (Capacity - 1)) == 0, "the free-running counters need a power of two");

public:
    static constexpr std::uint32_t capacity = Capacity;

    // Audio thread. False when the entry was dropped because the ring is full.
    bool push(const Entry& entry)
    {
        const std::uint32_t write = writeCount.load(std::memory_order_relaxed);
        if (write - readCount.load(std::memory_order_acquire) >= Capacity)
            return false;
        entries[write % Capacity] = entry;
        writeCount.store(write + 1, std::memory_order_release);
        return true;
    }

    // Editor: forgets everything written so far (an editor starts with fresh entries).
    void skipToEnd()
    {
        readCount.store(writeCount.load(std::memory_order_acquire), std::memory_order_release);
    }

    // Editor: hands the entries written since the last drain, oldest first, to `consume`, at
    // most `maxEntries` of them. Each entry is copied and its slot handed back before use.
    // Returns how many were read.
    template <typename Consumer> int drain(Consumer&& consume, std::uint32_t maxEntries = Capacity)
    {
        const std::uint32_t write = writeCount.load(std::memory_order_acquire);
        std::uint32_t read = readCount.load(std::memory_order_relaxed);
        int count = 0;
        while (read != write && static_cast<std::uint32_t>(count) < maxEntries)
        {
            const Entry entry = entries[read % Capacity];
            ++read;
            ++count;
            readCount.store(read, std::memory_order_release);
            consume(entry);
        }
        return count;
    }

    // Entries written and not yet read.
    std::uint32_t pending() const
    {
        return writeCount.load(std::memory_order_acquire) - readCount.load(std::memory_order_acquire);
    }
    // Entries ever written (wraps at 2^32).
    std::uint32_t written() const { return writeCount.load(std::memory_order_acquire); }

private:
    Entry entries[Capacity]{};
    alignas(64) std::atomic<std::uint32_t> writeCount{0};
    alignas(64) std::atomic<std::uint32_t> readCount{0};
};
} // namespace kelvarin
