#pragma once

#include "bass/BassProfile.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

namespace kelvarin
{
// What the editor shows of bass learning.
struct BassLearningStatus
{
    bool capturing = false;
    bool usingProfile = false; // the corrector follows a learned profile
    float progress = 0.0f;     // 0..1 of the capture
    // Lane bits (1 << lane, lanes kick, bass, subkick).
    unsigned liveMask = 0;     // forced to live detection (0 while no profile is used)
    unsigned longLiveMask = 0; // forced for 2 s or more (0 while no profile is used)
    unsigned presentMask = 0;  // a reference feeds the lane
};

// The single-word hand-over of bass learning between the message thread (requests, writing
// the result into the parameters, the editor's status) and the audio thread (the learning
// itself). Every request, a start or a cancel, opens a new generation; a result carries the
// generation its audio block had seen, so one that finishes after a cancel is recognised as
// stale and dropped.
class BassLearningExchange
{
public:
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
    std::optional<BassProfileValues> waitingResult();
    void resultWritten() { pending.store(0, std::memory_order_release); }

    // Any thread.
    BassLearningStatus status() const;

    // Audio thread: the latest request since the last call (a start and a cancel in between
    // leave only the last one).
    Request takeRequest();
    // Hands a finished result over, stamped with the generation seen last.
    void offerResult(const BassProfile& profile);
    void publishStatus(const BassLearningStatus& status);

private:
    void advance(bool start);

    // Generation << 1, plus 1 for a start. Written by the message thread only.
    std::atomic<std::uint32_t> request{0};
    // 0, or the generation of the waiting result plus one.
    std::atomic<std::uint32_t> pending{0};
    std::array<std::atomic<float>, bassProfileValueCount> values{};
    std::atomic<std::uint32_t> statusBits{0};
    std::atomic<float> statusProgress{0.0f};
    // Audio thread only: the request word seen last.
    std::uint32_t seen = 0;
};
} // namespace kelvarin
