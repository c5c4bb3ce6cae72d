#pragma once

#include "bass/Features.h"

#include <atomic>
#include <cstdint>
#include <string_view>

namespace kelvarin
{
// One entry of the process-wide table. Everything in it is plain fixed-size data guarded by
// the one-byte try-lock, so a reader or writer only ever makes a short copy while holding it.
struct alignas(64) RegistrySlot
{
    static constexpr int historyLength = 32;
    static constexpr int nameCapacity = 192; // bytes, NUL included

    std::atomic<std::uint8_t> lock;
    std::uint8_t used;
    char name[nameCapacity];
    Features current;
    Features history[historyLength];
    std::int32_t writeCount;
};

// The table through which the instances of one process exchange their analysis. It has static
// storage and a trivial constructor, so it is zero before any instance runs and nothing in it
// is ever allocated or freed.
class Registry
{
public:
    static constexpr int numSlots = 64;

    static Registry& instance();

    RegistrySlot slots[numSlots];
};

// A copy of one slot, taken under its lock for the message thread (group view, reference list).
struct SlotReading
{
    bool used;
    Features current;
    char name[RegistrySlot::nameCapacity];
};

// --- Message thread -----------------------------------------------------------------------

// Claims the lowest free slot and returns its index, or -1 when every slot is taken. A slot
// whose lock is busy at that moment is passed over, never waited for.
int claimSlot(Registry& registry);

// Gives the slot up for the next instance. The only operation that waits for a slot lock.
void releaseSlot(Registry& registry, int slotIndex);

// Copies a name into the own slot, cut at 191 bytes on a character boundary. Skipped when the
// slot is busy (the processor's timer copies the name again a moment later).
void writeSlotName(Registry& registry, int slotIndex, std::string_view utf8Name);

// Copies a slot out under its try-lock. Returns false when the slot was busy or the index is
// out of range; `out` is then left as it was.
bool readSlot(Registry& registry, int index, SlotReading& out);

// --- Audio thread: no allocation, no waiting, no system call ----------------------------------

// Forgets the own slot's records (prepare, release of resources, timeline reset). Returns
// false when the slot was busy and nothing happened.
bool clearOwnSlot(Registry& registry, int slotIndex);

// Writes the record of the block that just ended. A valid record is appended to the history;
// a non-valid one (stopped, bypassed, sidechain-only) wipes it, so nobody keeps following an
// instance that no longer plays in step. Returns false when nothing was written (no slot, or
// the slot was busy).
bool publish(Registry& registry, int slotIndex, const Features& record);

// The record another instance produced as of `blockStart`: the newest valid entry of `slot`
// at the reader's sample rate that is neither later than `blockStart` nor older than 100 ms.
// Returns false when there is none or the slot was busy; `busy`, when given, tells which.
bool selectReference(Registry& registry, int slot, double sampleRate, std::int64_t blockStart, Features& out,
                     bool* busy = nullptr);

// Visits every slot except `ownSlot` (all 64 when it is -1) and hands each chosen record,
// already copied out of the slot, to `consume(const Features&)`. Returns the number of slots
// skipped because another thread held them at that moment.
template <typename Consumer>
int forEachReference(Registry& registry, int ownSlot, double sampleRate, std::int64_t blockStart, Consumer&& consume)
{
    int busySlots = 0;
    for (int slot = 0; slot < Registry::numSlots; ++slot)
    {
        if (slot == ownSlot)
            continue;
        Features chosen;
        bool busy = false;
        if (selectReference(registry, slot, sampleRate, blockStart, chosen, &busy))
            consume(static_cast<const Features&>(chosen));
        busySlots += busy ? 1 : 0;
    }
    return busySlots;
}
} // namespace kelvarin
