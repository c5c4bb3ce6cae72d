#pragma once

#include "bass/BassProfile.h"
#include "dsp/LearningHandOver.h"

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

// Bass learning's side of the hand-over between the message thread (requests, writing the
// result into the parameters, the editor's status) and the audio thread (the learning itself):
// the shared request/result exchange, plus the status the editor shows.
class BassLearningExchange
{
public:
    using Request = LearningHandOver<bassProfileValueCount>::Request;

    // Message thread.
    void requestStart() { handOver.requestStart(); }
    // Cancels a running capture and any result not yet written.
    void cancel() { handOver.cancel(); }
    // The finished result of the current generation, if one waits; a stale one is dropped.
    // The result stays waiting until `resultWritten`.
    std::optional<BassProfileValues> waitingResult() { return handOver.waitingResult(); }
    void resultWritten() { handOver.resultWritten(); }

    // Any thread.
    BassLearningStatus status() const;

    // Audio thread: the latest request since the last call (a start and a cancel in between
    // leave only the last one).
    Request takeRequest() { return handOver.takeRequest(); }
    // Hands a finished result over, stamped with the generation seen last.
    void offerResult(const BassProfile& profile) { handOver.offerResult(bassProfileValues(profile)); }
    void publishStatus(const BassLearningStatus& status);

private:
    LearningHandOver<bassProfileValueCount> handOver;
    std::atomic<std::uint32_t> statusBits{0};
    std::atomic<float> statusProgress{0.0f};
};
} // namespace kelvarin
