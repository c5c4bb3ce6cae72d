/*
 * Keeps the process-wide table of instance slots, each guarded by a one-word flag. Most operations
 * try the flag once and return false on a busy slot so the audio thread never waits; releaseSlot
 * is the only one that spins until it gets the flag. Each slot holds a name, the latest record,
 * and a ring of valid records with a write count. publish writes both the record and the ring,
 * readSlot copies the current record and the name, and selectReference reads only the ring.
 */
#include "group/Registry.h"

#include "group/Utf8Text.h"

#include <cstring>
#include <limits>
#include <thread>

namespace kelvarin
{
namespace
{
// Constant-initialised: the table exists, zeroed, before any constructor of any instance runs.
Registry processRegistry;

bool tryLock(RegistrySlot& slot)
{
    // The exchange returns the earlier value, so 0 means this caller took the flag. Acquire pairs
    // with the release in unlock, making writes made under the flag visible to the next holder.
    return slot.lock.exchange(1, std::memory_order_acquire) == 0;
}

void unlock(RegistrySlot& slot)
{
    slot.lock.store(0, std::memory_order_release);
}

bool validIndex(int index)
{
    return index >= 0 && index < Registry::numSlots;
}

void clearRecords(RegistrySlot& slot)
{
    // Every cleared record uses the reset values at 48 kHz, and a write count of 0 marks the ring
    // as empty.
    const Features cleared = Features::resetValues(48000.0);
    slot.current = cleared;
    for (auto& entry : slot.history)
        entry = cleared;
    slot.writeCount = 0;
}

void clearName(RegistrySlot& slot)
{
    std::memset(slot.name, 0, sizeof(slot.name));
}
} // namespace

Registry& Registry::instance()
{
    return processRegistry;
}

int claimSlot(Registry& registry)
{
    // Slots are tried in index order and a busy slot is passed over, so -1 means each slot was
    // either used or locked at its moment of the scan.
    for (int index = 0; index < Registry::numSlots; ++index)
    {
        auto& slot = registry.slots[index];
        if (!tryLock(slot))
            continue;
        if (slot.used == 0)
        {
            // `used` is set while the flag is held, so two instances cannot claim the same slot.
            slot.used = 1;
            clearName(slot);
            clearRecords(slot);
            unlock(slot);
            return index;
        }
        unlock(slot);
    }
    return -1;
}

void releaseSlot(Registry& registry, int slotIndex)
{
    if (!validIndex(slotIndex))
        return;
    auto& slot = registry.slots[slotIndex];
    // This waits instead of giving up, so a released slot never stays marked as used or keeps its
    // old records.
    while (!tryLock(slot))
        std::this_thread::yield();
    slot.used = 0;
    clearName(slot);
    clearRecords(slot);
    unlock(slot);
}

void writeSlotName(Registry& registry, int slotIndex, std::string_view utf8Name)
{
    if (!validIndex(slotIndex))
        return;
    // The text is cut to capacity minus one byte, and clearName zero-fills the field first, so the
    // stored name is always terminated.
    const auto text = utf8PrefixBytes(utf8Name, RegistrySlot::nameCapacity - 1);
    auto& slot = registry.slots[slotIndex];
    // On a busy slot the name is not written, and the caller's timer copy writes it later.
    if (!tryLock(slot))
        return;
    clearName(slot);
    std::memcpy(slot.name, text.data(), text.size());
    unlock(slot);
}

bool readSlot(Registry& registry, int index, SlotReading& out)
{
    if (!validIndex(index))
        return false;
    auto& slot = registry.slots[index];
    if (!tryLock(slot))
        return false;
    out.used = slot.used != 0;
    out.current = slot.current;
    std::memcpy(out.name, slot.name, sizeof(out.name));
    unlock(slot);
    // The terminator is forced on the copy, after unlocking, so a full name buffer still reads as
    // a string.
    out.name[sizeof(out.name) - 1] = '\0';
    return true;
}

bool clearOwnSlot(Registry& registry, int slotIndex)
{
    if (!validIndex(slotIndex))
        return false;
    auto& slot = registry.slots[slotIndex];
    if (!tryLock(slot))
        return false;
    clearRecords(slot);
    unlock(slot);
    return true;
}

bool publish(Registry& registry, int slotIndex, const Features& record)
{
    if (!validIndex(slotIndex))
        return false;
    auto& slot = registry.slots[slotIndex];
    if (!tryLock(slot))
        return false;
    slot.current = record;
    // Only valid records enter the ring, while `current` takes every record.
    if (record.valid)
    {
        // Only the position in the ring matters; wrap the count before it could overflow,
        // keeping the ring order (INT32_MAX + 1 and 32 both land on entry 0).
        auto& entry = slot.history[slot.writeCount & (RegistrySlot::historyLength - 1)];
        entry = record;
        entry.valid = true;
        slot.writeCount = slot.writeCount < std::numeric_limits<std::int32_t>::max()
                              ? slot.writeCount + 1
                              : RegistrySlot::historyLength;
    }
    else
    {
        // An invalid record wipes the ring, so records from before a stop or bypass can no longer
        // be selected.
        const Features cleared = Features::resetValues(48000.0);
        for (auto& entry : slot.history)
            entry = cleared;
        slot.writeCount = 0;
    }
    unlock(slot);
    return true;
}

bool selectReference(Registry& registry, int slotIndex, double sampleRate, std::int64_t blockStart, Features& out,
                     bool* busy)
{
    if (busy != nullptr)
        *busy = false;
    if (!validIndex(slotIndex))
        return false;
    auto& slot = registry.slots[slotIndex];
    if (!tryLock(slot))
    {
        if (busy != nullptr)
            *busy = true;
        return false;
    }

    // The window is 100 ms expressed in samples, which is 4800 at 48000 Hz.
    const double window = 0.1 * sampleRate;
    int chosen = -1;
    if (slot.used != 0)
    {
        std::int64_t best = 0;
        for (int index = 0; index < RegistrySlot::historyLength; ++index)
        {
            const auto& entry = slot.history[index];
            // The sample rate must match exactly, and records stamped after the reader's block
            // start are ignored.
            if (!entry.valid || entry.sampleRate != sampleRate || entry.stamp > blockStart)
                continue;
            // The difference is taken unsigned: it is never negative here, and a host that
            // reports absurd positions must not make it overflow.
            const auto age = static_cast<std::uint64_t>(blockStart) - static_cast<std::uint64_t>(entry.stamp);
            // With blockStart 10000 at 48 kHz, a record stamped 6000 (age 4000) is kept, while one
            // stamped 5000 (age 5000) is dropped.
            if (static_cast<double>(age) > window)
                continue;
            // Strictly greater: on equal stamps the lower index stays chosen.
            if (chosen < 0 || entry.stamp > best)
            {
                chosen = index;
                best = entry.stamp;
            }
        }
        if (chosen >= 0)
            out = slot.history[chosen];
    }
    unlock(slot);
    return chosen >= 0;
}
} // namespace kelvarin
