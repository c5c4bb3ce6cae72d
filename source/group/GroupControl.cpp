/*
 * Keeps a disabled flag per group in a table of 64-bit words that the user's processes share
 * through a POSIX shared-memory object, or in a table local to the process when mapping fails.
 * Each word holds an owner token in its low half and a lease end, in clock seconds, in its high
 * half. A group counts as disabled until that end passes. setDisabled takes the lease and
 * remembers its group in held, and refresh has to be called again and again to extend it.
 * releaseLease clears the word only while it still carries this instance's token. Times come from
 * the clock value cached by now().
 */
#include "group/GroupControl.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kelvarin
{
namespace
{
// Every instance in this process without a mapping uses this one table.
std::uint64_t fallbackTable[GroupControl::numEntries];
// Makes the tokens of instances within one process differ.
std::atomic<std::uint32_t> serial{0};

std::uint64_t load(const std::uint64_t* word) noexcept
{
    return __atomic_load_n(word, __ATOMIC_ACQUIRE);
}

void store(std::uint64_t* word, std::uint64_t value) noexcept
{
    __atomic_store_n(word, value, __ATOMIC_RELEASE);
}

bool compareAndSwap(std::uint64_t* word, std::uint64_t expected, std::uint64_t desired) noexcept
{
    return __atomic_compare_exchange_n(word, &expected, desired, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

std::uint64_t leaseWord(std::uint32_t token, std::int32_t nowSeconds) noexcept
{
    const auto end =
        static_cast<std::uint32_t>(nowSeconds) + static_cast<std::uint32_t>(GroupControl::leaseSeconds);
    // With token 5 and end E, the word is 5 | (E << 32); the end wraps in 32 bits, which
    // isDisabled tolerates.
    return static_cast<std::uint64_t>(token) | (static_cast<std::uint64_t>(end) << 32);
}

std::uint32_t makeToken() noexcept
{
    const std::uint32_t s = serial.fetch_add(1, std::memory_order_relaxed) + 1;
    const std::uint32_t token = (static_cast<std::uint32_t>(getpid()) * 2654435761u) ^ s;
    // A token of 0 would match the low half of a cleared word, so it is replaced by 1.
    return token == 0 ? 1 : token;
}

bool usableSize(off_t size) noexcept
{
    // Accepts sizes from tableBytes up to, but not including, tableBytes + sizeTolerance.
    return size >= static_cast<off_t>(GroupControl::tableBytes) &&
           size < static_cast<off_t>(GroupControl::tableBytes + GroupControl::sizeTolerance);
}

// Opens (creating when absent) and checks the shared object; nullptr when it cannot be used.
// The process that creates the object sizes it a moment later, so another process can find
// it still empty: an empty object is looked at again after short pauses before giving up.
std::uint64_t* mapSharedTable(const std::string& name, GroupControl::Pause pause)
{
    if (name.size() > 63 || name.empty() || name.front() != '/')
        return nullptr;

    for (int attempt = 0;; ++attempt)
    {
        const bool mayWait = attempt < GroupControl::creationRetries;
        // O_EXCL tells whether this call created the object; only its creator sizes it.
        int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd >= 0)
        {
            if (ftruncate(fd, static_cast<off_t>(GroupControl::tableBytes)) != 0)
            {
                // A table we created but could not size would turn every later process of the
                // user away; take it back instead of leaving it behind.
                close(fd);
                shm_unlink(name.c_str());
                return nullptr;
            }
        }
        else
        {
            if (errno != EEXIST)
                return nullptr;
            fd = shm_open(name.c_str(), O_RDWR, 0);
            if (fd < 0)
            {
                // Gone between the two calls: its creator could not size it and took it back.
                if (errno != ENOENT || !mayWait)
                    return nullptr;
                pause();
                continue;
            }
        }

        struct stat status
        {
        };
        // An object owned by another user is refused.
        if (fstat(fd, &status) != 0 || status.st_uid != getuid())
        {
            close(fd);
            return nullptr;
        }
        // Once the retries are spent, an object that is still empty fails usableSize and yields
        // nullptr.
        if (status.st_size == 0 && mayWait)
        {
            close(fd);
            pause();
            continue;
        }

        std::uint64_t* mapped = nullptr;
        if (usableSize(status.st_size))
        {
            void* memory = mmap(nullptr, GroupControl::tableBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (memory != MAP_FAILED)
                mapped = static_cast<std::uint64_t*>(memory);
        }
        // The mapping stays valid after the descriptor is closed.
        close(fd);
        return mapped;
    }
}
} // namespace

GroupControl::GroupControl() : GroupControl(defaultSharedName()) {}

GroupControl::GroupControl(std::string_view sharedName, Clock clockSource, Pause pause)
    : table(fallbackTable), ownToken(makeToken()), clock(clockSource != nullptr ? clockSource : steadySeconds)
{
    if (auto* mapped = mapSharedTable(std::string(sharedName), pause != nullptr ? pause : creationPause))
    {
        table = mapped;
        shared = true;
    }
    // Caches the clock so epoch() is meaningful before any other call.
    now();
}

GroupControl::~GroupControl()
{
    releaseLease();
    unmap();
}

GroupControl& GroupControl::operator=(GroupControl&& other) noexcept
{
    if (this == &other)
        return *this;
    // This instance gives back its own lease and mapping before taking over the other's.
    releaseLease();
    unmap();
    table = other.table;
    shared = other.shared;
    ownToken = other.ownToken;
    held = other.held;
    epochSeconds.store(other.epoch(), std::memory_order_relaxed);
    clock = other.clock;
    // The other one keeps nothing to give back: no mapping, no lease.
    other.table = fallbackTable;
    other.shared = false;
    other.held = 0;
    return *this;
}

void GroupControl::unmap() noexcept
{
    // The local fallback table is never unmapped.
    if (shared)
        munmap(table, tableBytes);
    table = fallbackTable;
    shared = false;
}

void GroupControl::creationPause()
{
    std::this_thread::sleep_for(std::chrono::microseconds(250));
}

std::uint64_t* GroupControl::fallback() noexcept
{
    return fallbackTable;
}

std::string GroupControl::defaultSharedName()
{
    char name[64];
    std::snprintf(name, sizeof(name), "/kelvarin_ctl024_%u", static_cast<unsigned>(getuid()));
    return name;
}

std::int32_t GroupControl::steadySeconds() noexcept
{
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::int32_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

void GroupControl::now() noexcept
{
    epochSeconds.store(clock(), std::memory_order_relaxed);
}

void GroupControl::releaseLease() noexcept
{
    if (held == 0)
        return;
    auto* word = &table[held];
    const std::uint64_t entry = load(word);
    // The compare-and-swap leaves the word alone if another instance has replaced it since the
    // load.
    if (static_cast<std::uint32_t>(entry) == ownToken)
        compareAndSwap(word, entry, 0);
    held = 0;
}

void GroupControl::setDisabled(int group, bool disabled)
{
    if (!validGroup(group))
        return;
    now();
    releaseLease();
    // Enabling clears the word whoever holds it, which also ends a lease held by another instance.
    if (disabled)
    {
        held = group;
        store(&table[group], leaseWord(ownToken, epoch()));
    }
    else
    {
        store(&table[group], 0);
    }
}

void GroupControl::refresh(int currentGroup)
{
    now();
    if (held == 0)
        return;
    // Moving to another group gives up the lease on the old one.
    if (currentGroup != held)
    {
        releaseLease();
        return;
    }
    auto* word = &table[held];
    const std::uint64_t entry = load(word);
    // Extends the lease only while the word is still ours; a cleared word or another instance's
    // lease stays as it is.
    if (static_cast<std::uint32_t>(entry) == ownToken)
        compareAndSwap(word, entry, leaseWord(ownToken, epoch()));
}

bool GroupControl::isDisabled(int group) const noexcept
{
    if (!validGroup(group))
        return false;
    const std::uint64_t entry = load(&table[group]);
    if (entry == 0)
        return false;
    const auto end = static_cast<std::uint32_t>(entry >> 32);
    // Compares with wrap-around in mind: with end 105, epoch 100 gives 5, so the group is
    // disabled, and epoch 105 gives 0, so it is not.
    return static_cast<std::int32_t>(end - static_cast<std::uint32_t>(epoch())) > 0;
}
} // namespace kelvarin
