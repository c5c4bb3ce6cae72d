/*
 * Holds the instance's name and its selected reference name as strings under `nameLock`, and
 * publishes each one's key as an atomic word for the audio thread. The registry slot receives a
 * longer byte-limited copy of the name.
 */
#include "group/InstanceNames.h"

#include "group/References.h"
#include "group/Utf8Text.h"

namespace kelvarin
{
void InstanceNames::setInstanceName(std::string_view utf8Name, Registry& registry, int slotIndex)
{
    // The kept and keyed text is limited to 40 characters, while the slot copy is limited to the
    // slot capacity minus one byte to leave room for the terminator.
    const auto stored = utf8PrefixCharacters(utf8Name, maxNameCharacters);
    const auto shown = utf8PrefixBytes(utf8Name, RegistrySlot::nameCapacity - 1);
    {
        std::lock_guard<std::mutex> guard(nameLock);
        name.assign(stored);
        slotName.assign(shown);
        key.store(kelvarin::nameKey(stored), std::memory_order_relaxed);
    }
    // The slot is written after the lock is released. writeSlotName gives up on a busy slot, and
    // copyNameToSlot later repeats the write from `slotName`.
    writeSlotName(registry, slotIndex, shown);
}

void InstanceNames::copyNameToSlot(Registry& registry, int slotIndex) const
{
    std::lock_guard<std::mutex> guard(nameLock);
    // The lock is held during the write so `slotName` cannot change halfway through the copy.
    writeSlotName(registry, slotIndex, slotName);
}

std::string InstanceNames::instanceName() const
{
    std::lock_guard<std::mutex> guard(nameLock);
    return name;
}

void InstanceNames::setSelectedReferenceName(std::string_view utf8Name)
{
    const auto stored = utf8PrefixCharacters(utf8Name, maxNameCharacters);
    std::lock_guard<std::mutex> guard(nameLock);
    referenceName.assign(stored);
    referenceKey.store(kelvarin::nameKey(stored), std::memory_order_relaxed);
}

std::string InstanceNames::selectedReferenceName() const
{
    std::lock_guard<std::mutex> guard(nameLock);
    return referenceName;
}
} // namespace kelvarin
