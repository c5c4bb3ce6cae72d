#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvarin
{
// The "disable all" switch of a group, shared by every instance of the user in every process.
// One 64-bit word per group number in a per-user POSIX shared-memory table: 0 when the group
// runs, otherwise the token of the instance holding the lease (low 32 bits) and the lease end
// in whole steady-clock seconds (high 32 bits). The holder renews the lease from its timer, so
// a crashed or frozen holder lets the group come back within three seconds. When the shared
// table cannot be used the same table lives in process memory.
class GroupControl
{
public:
    static constexpr int numEntries = 10000;
    static constexpr std::size_t tableBytes = numEntries * sizeof(std::uint64_t);
    // A shared object between tableBytes and this much more is accepted (page rounding).
    static constexpr std::size_t sizeTolerance = 16384;
    static constexpr std::int32_t leaseSeconds = 3;

    // Whole seconds of a clock that all processes of the machine share.
    using Clock = std::int32_t (*)();
    // Waits a moment for another process that has just created the table to size it.
    using Pause = void (*)();
    // Looks at an empty table this many times more, one pause apart, before falling back.
    static constexpr int creationRetries = 20; // 20 pauses of 250 us: at most about 5 ms

    // Maps the user's table ("/kelvarin_ctl024_<uid>"). Message thread: it may pause.
    GroupControl();
    // Maps the table of the given name (tests use a private one), reads time from `clock` and
    // waits for a table being created with `pause`.
    explicit GroupControl(std::string_view sharedName, Clock clock = steadySeconds,
                          Pause pause = creationPause);
    ~GroupControl();

    GroupControl(const GroupControl&) = delete;
    GroupControl& operator=(const GroupControl&) = delete;
    // Gives up this one's lease and table and takes over `other`'s (tests move an instance to
    // a private table this way). Message thread, while no audio thread reads this one.
    GroupControl& operator=(GroupControl&& other) noexcept;

    // Message thread: takes the lease of `group` (disable) or clears the group's word whoever
    // holds it (enable: enabling always wins). Any lease held before is given up first.
    // Groups outside 1..9999 are ignored.
    void setDisabled(int group, bool disabled);

    // Message thread, every 100 ms: advances the epoch and renews the held lease while the
    // instance is still in that group and still holds it; a changed group gives it up.
    void refresh(int currentGroup);

    // Any thread, no system call: the group's lease lies after the last refresh.
    bool isDisabled(int group) const noexcept;

    bool isShared() const noexcept { return shared; }
    std::uint32_t token() const noexcept { return ownToken; }
    int heldGroup() const noexcept { return held; }
    std::int32_t epoch() const noexcept { return epochSeconds.load(std::memory_order_relaxed); }

    // The in-process table used when the shared one is not available.
    static std::uint64_t* fallback() noexcept;
    static std::string defaultSharedName();
    static std::int32_t steadySeconds() noexcept;
    static void creationPause();

private:
    static bool validGroup(int group) noexcept { return group >= 1 && group < numEntries; }
    void releaseLease() noexcept;
    void unmap() noexcept;
    void now() noexcept;

    std::uint64_t* table;
    bool shared = false;
    std::uint32_t ownToken;
    int held = 0;
    std::atomic<std::int32_t> epochSeconds{0};
    Clock clock;
};
} // namespace kelvarin
