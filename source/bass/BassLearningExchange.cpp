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
constexpr std::uint32_t laneBits = 7u;

std::uint32_t generationOf(std::uint32_t word)
{
    return word >> 1;
}
} // namespace

void BassLearningExchange::advance(bool start)
{
    const std::uint32_t next = generationOf(request.load(std::memory_order_relaxed)) + 1u;
    // 31 bits of generation: it wraps after two billion requests, never to the same word
    // within any realistic time between two blocks.
    request.store(((next & 0x7fffffffu) << 1) | (start ? 1u : 0u), std::memory_order_release);
}

std::optional<BassProfileValues> BassLearningExchange::waitingResult()
{
    std::uint32_t stamp = pending.load(std::memory_order_acquire);
    if (stamp == 0)
        return std::nullopt;
    if (stamp != generationOf(request.load(std::memory_order_relaxed)) + 1u)
    {
        pending.compare_exchange_strong(stamp, 0, std::memory_order_acq_rel);
        return std::nullopt;
    }
    BassProfileValues result{};
    for (size_t k = 0; k < result.size(); ++k)
        result[k] = values[k].load(std::memory_order_relaxed);
    return result;
}

BassLearningStatus BassLearningExchange::status() const
{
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

BassLearningExchange::Request BassLearningExchange::takeRequest()
{
    const std::uint32_t word = request.load(std::memory_order_acquire);
    if (word == seen)
        return Request::none;
    seen = word;
    return (word & 1u) != 0 ? Request::start : Request::cancel;
}

void BassLearningExchange::offerResult(const BassProfile& profile)
{
    const BassProfileValues v = bassProfileValues(profile);
    for (size_t k = 0; k < v.size(); ++k)
        values[k].store(v[k], std::memory_order_relaxed);
    pending.store(generationOf(seen) + 1u, std::memory_order_release);
}

void BassLearningExchange::publishStatus(const BassLearningStatus& s)
{
    std::uint32_t bits = (s.capturing ? capturingBit : 0u) | (s.usingProfile ? usingProfileBit : 0u);
    bits |= (s.liveMask & laneBits) << liveShift;
    bits |= (s.longLiveMask & laneBits) << longLiveShift;
    bits |= (s.presentMask & laneBits) << presentShift;
    statusBits.store(bits, std::memory_order_relaxed);
    statusProgress.store(s.progress, std::memory_order_relaxed);
}
} // namespace kelvarin
