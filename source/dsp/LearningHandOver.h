#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace kelvarin
{
// How a learning run crosses between the message thread (requests, writing the result into the
// parameters) and the audio thread (the learning itself), in single atomic words. Every
// request, a start or a cancel, opens a new generation; a result carries the generation its
// audio block had seen, so one that finishes after a cancel is recognised as stale and dropped.
// Bass learning and EQ learning each own one, sized to their results.
template <std::size_t valueCount> class LearningHandOver
{
public:
    using Values = std::array<float, valueCount>;

    enum class Request
    {
        none,
        start,
        cancel,
    };

    // Message thread.
    void requestStart() { advance(true); }
    // Cancels a running capture and any result not yet written.
    void cancel()
    {
        advance(false);
        pending.store(0, std::memory_order_release);
    }
    // The finished result of the current generation, if one waits; a stale one is dropped.
    // The result stays waiting until `resultWritten`. The audio thread offers one result per
    // generation and the generation moves only on this thread, so the values cannot change
    // under a reader that found its own generation's stamp.
    std::optional<Values> waitingResult()
    {
        std::uint32_t stamp = pending.load(std::memory_order_acquire);
        if (stamp == 0)
            return std::nullopt;
        if (stamp != generationOf(request.load(std::memory_order_relaxed)) + 1u)
        {
            pending.compare_exchange_strong(stamp, 0, std::memory_order_acq_rel);
            return std::nullopt;
        }
        Values result{};
        for (std::size_t k = 0; k < valueCount; ++k)
            result[k] = values[k].load(std::memory_order_relaxed);
        return result;
    }
    void resultWritten() { pending.store(0, std::memory_order_release); }

    // Audio thread: the latest request since the last call (a start and a cancel in between
    // leave only the last one).
    Request takeRequest()
    {
        const std::uint32_t word = request.load(std::memory_order_acquire);
        if (word == seen)
            return Request::none;
        seen = word;
        return (word & 1u) != 0 ? Request::start : Request::cancel;
    }
    // Hands a finished result over, stamped with the generation seen last.
    void offerResult(const Values& v)
    {
        for (std::size_t k = 0; k < valueCount; ++k)
            values[k].store(v[k], std::memory_order_relaxed);
        pending.store(generationOf(seen) + 1u, std::memory_order_release);
    }

private:
    static std::uint32_t generationOf(std::uint32_t word) { return word >> 1; }

    void advance(bool start)
    {
        const std::uint32_t next = generationOf(request.load(std::memory_order_relaxed)) + 1u;
        // 31 bits of generation: it wraps after two billion requests, never to the same word
        // within any realistic time between two blocks.
        request.store(((next & 0x7fffffffu) << 1) | (start ? 1u : 0u), std::memory_order_release);
    }

    // Generation << 1, plus 1 for a start. Written by the message thread only.
    std::atomic<std::uint32_t> request{0};
    // 0, or the generation of the waiting result plus one.
    std::atomic<std::uint32_t> pending{0};
    std::array<std::atomic<float>, valueCount> values{};
    // Audio thread only: the request word seen last.
    std::uint32_t seen = 0;
};
} // namespace kelvarin
