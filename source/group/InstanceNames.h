#pragma once

#include "group/Registry.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace kelvarin
{
// The instance's own name and the name of the instance its EQ follows. The texts are guarded
// by the name lock and touched on the message thread only; the audio thread reads just the
// two keys, which are single atomic words.
class InstanceNames
{
public:
    // Keeps the first 40 characters as the name and keys them; the slot gets the whole text
    // (up to 191 bytes), so others see the full name while the key stays that of the 40.
    void setInstanceName(std::string_view utf8Name, Registry& registry, int slotIndex);

    // Copies the name into the slot again (timer): a copy skipped on a busy slot catches up.
    void copyNameToSlot(Registry& registry, int slotIndex) const;

    std::string instanceName() const;

    void setSelectedReferenceName(std::string_view utf8Name);
    std::string selectedReferenceName() const;

    // Any thread.
    std::uint64_t nameKey() const noexcept { return key.load(std::memory_order_relaxed); }
    std::uint64_t selectedReferenceKey() const noexcept { return referenceKey.load(std::memory_order_relaxed); }

private:
    mutable std::mutex nameLock;
    std::string name;
    std::string slotName;
    std::string referenceName;
    std::atomic<std::uint64_t> key{0};
    std::atomic<std::uint64_t> referenceKey{0};
};
} // namespace kelvarin
