/*
 * Packs the editor's bass-learning status into one 32-bit atomic word plus an atomic float, so the
 * audio thread can publish it and any thread can read it without locks. The word holds capturing
 * in bit 0, usingProfile in bit 1 and the three lane masks in bits 4..6, 8..10 and 12..14.
 */
#include "bass/BassLearningExchange.h"

namespace kelvarin
{
namespace
{
constexpr std::uint32_t capturingBit = 1u << 0;
constexpr std::uint32_t usingProfileBit = 1u << 1;
constexpr int liveShift = 4;
constexpr int longLiveShift = 8;
constexpr int presentShift = 12;
// Three bits per mask, one per lane; higher bits passed in are dropped.
constexpr std::uint32_t laneBits = 7u;
} // namespace

BassLearningStatus BassLearningExchange::status() const
{
    // The flags word and progress are loaded separately, so one read may mix two publishes.
    const std::uint32_t bits = statusBits.load(std::memory_order_relaxed);
    BassLearningStatus s;
    s.capturing = (bits & capturingBit) != 0;
    s.usingProfile = (bits & usingProfileBit) != 0;
    s.liveMask = (bits >> liveShift) & laneBits;
    s.longLiveMask = (bits >> longLiveShift) & laneBits;
    s.presentMask = (bits >> presentShift) & laneBits;
    s.progress = statusProgress.load(std::memory_order_relaxed);
    return s;
}

void BassLearningExchange::publishStatus(const BassLearningStatus& s)
{
    std::uint32_t bits = (s.capturing ? capturingBit : 0u) | (s.usingProfile ? usingProfileBit : 0u);
    // A liveMask of 5 (kick and subkick) becomes 5 << 4 = 0x50.
    bits |= (s.liveMask & laneBits) << liveShift;
    bits |= (s.longLiveMask & laneBits) << longLiveShift;
    bits |= (s.presentMask & laneBits) << presentShift;
    statusBits.store(bits, std::memory_order_relaxed);
    statusProgress.store(s.progress, std::memory_order_relaxed);
}
} // namespace kelvarin
