#include "group/GroupControl.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>
#include <set>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using kelvarin::GroupControl;

namespace
{
std::atomic<std::int32_t> fakeNow{1000};
std::int32_t fakeClock()
{
    return fakeNow.load();
}

// Every test works on a table of its own, never on the user's real one, and removes it.
struct GroupControlFixture : ::testing::Test
{
    std::string name;

    void SetUp() override
    {
        static int counter = 0;
        name = "/kelvarin_test_gc_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
        shm_unlink(name.c_str());
        fakeNow = 1000;
    }

    void TearDown() override { shm_unlink(name.c_str()); }

    std::unique_ptr<GroupControl> make() { return std::make_unique<GroupControl>(name, fakeClock); }

    // An object that exists before any instance, as another program could have left it.
    void precreate(off_t size, uid_t owner = static_cast<uid_t>(-1))
    {
        const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, size), 0);
        if (owner != static_cast<uid_t>(-1))
            ASSERT_EQ(fchown(fd, owner, static_cast<gid_t>(-1)), 0);
        close(fd);
    }

    struct stat status()
    {
        struct stat st{};
        const int fd = shm_open(name.c_str(), O_RDONLY, 0);
        EXPECT_GE(fd, 0);
        fstat(fd, &st);
        close(fd);
        return st;
    }
};

using GroupControlTable = GroupControlFixture;
using GroupControlLease = GroupControlFixture;
} // namespace

TEST_F(GroupControlTable, TheFirstInstanceCreatesAPrivateTableOfTenThousandWords)
{
    auto control = make();
    EXPECT_TRUE(control->isShared());
    const auto st = status();
    EXPECT_EQ(st.st_size, 80000);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, getuid());

    // A later instance reuses it, and the object outlives both.
    auto second = make();
    EXPECT_TRUE(second->isShared());
    control.reset();
    second.reset();
    EXPECT_EQ(status().st_size, 80000);
}

TEST_F(GroupControlTable, TheDefaultTableIsNamedPerUser)
{
    EXPECT_EQ(GroupControl::defaultSharedName(), "/kelvarin_ctl024_" + std::to_string(getuid()));
}

TEST_F(GroupControlTable, AnObjectOfUnexpectedSizeIsNeverMappedNorResized)
{
    struct Case
    {
        off_t size;
        bool mapped;
    };
    for (const auto c : {Case{0, false}, Case{79999, false}, Case{80000, true}, Case{80000 + 16383, true},
                         Case{80000 + 16384, false}, Case{1 << 20, false}})
    {
        shm_unlink(name.c_str());
        precreate(c.size);
        {
            auto control = make();
            EXPECT_EQ(control->isShared(), c.mapped) << c.size;
            // Unusable or not, the switch still works among the instances of this process.
            control->setDisabled(7, true);
            auto other = make();
            EXPECT_TRUE(other->isDisabled(7)) << c.size;
            control->setDisabled(7, false);
        }
        EXPECT_EQ(status().st_size, c.size) << "an existing object is never resized";
    }
}

// Another process has just created the table (O_EXCL) and is about to size it. An instance
// that opens it in between finds it empty; it must look again rather than stay on its
// in-process table for the rest of its life. The pause stands for the creator's moment.
namespace
{
std::string creatingName;
int pausesBeforeSized = 0; // the creator sizes the object during this pause; 0: never
int pauses = 0;

void creatorFinishesDuringPause()
{
    if (++pauses != pausesBeforeSized)
        return;
    const int fd = shm_open(creatingName.c_str(), O_RDWR, 0);
    if (fd >= 0)
    {
        if (ftruncate(fd, 80000) != 0)
            ADD_FAILURE() << "cannot size the test object";
        close(fd);
    }
}
} // namespace

TEST_F(GroupControlTable, ATableFoundEmptyWhileItsCreatorSizesItIsUsedOnceSized)
{
    struct Case
    {
        int sizedAtPause; // 0: the creator never finishes
        bool shared;
        int pauses;
    };
    for (const auto c :
         {Case{1, true, 1}, Case{GroupControl::creationRetries, true, GroupControl::creationRetries},
          Case{0, false, GroupControl::creationRetries}})
    {
        shm_unlink(name.c_str());
        precreate(0);
        creatingName = name;
        pausesBeforeSized = c.sizedAtPause;
        pauses = 0;
        GroupControl control(name, fakeClock, creatorFinishesDuringPause);
        EXPECT_EQ(control.isShared(), c.shared) << c.sizedAtPause;
        EXPECT_EQ(pauses, c.pauses) << "bounded: a table that stays empty is given up";
        EXPECT_EQ(status().st_size, c.shared ? 80000 : 0) << "the creator's table is never sized by another";

        if (c.shared)
        {
            // It is the same table as everybody else's.
            auto other = make();
            control.setDisabled(11, true);
            EXPECT_TRUE(other->isDisabled(11));
            EXPECT_EQ(GroupControl::fallback()[11], 0u);
            control.setDisabled(11, false);
        }
    }
}

TEST_F(GroupControlTable, MovingAControlToAnotherTableTakesItsLeaseAlong)
{
    auto watcher = make();
    GroupControl control("no_shared_table", fakeClock); // the in-process table
    ASSERT_FALSE(control.isShared());
    control.setDisabled(21, true);
    ASSERT_TRUE(GroupControl::fallback()[21] != 0);

    GroupControl moved(name, fakeClock);
    const auto token = moved.token();
    control = std::move(moved);
    EXPECT_EQ(GroupControl::fallback()[21], 0u) << "the old table's lease is given up";
    EXPECT_TRUE(control.isShared());
    EXPECT_EQ(control.token(), token);
    control.setDisabled(21, true);
    EXPECT_TRUE(watcher->isDisabled(21));
    moved = GroupControl("no_shared_table", fakeClock); // the moved-from one holds nothing
    EXPECT_TRUE(watcher->isDisabled(21));
    control.setDisabled(21, false);
    EXPECT_FALSE(watcher->isDisabled(21));
}

TEST_F(GroupControlTable, AnObjectOfAnotherUserIsNeverMapped)
{
    if (getuid() != 0)
        GTEST_SKIP() << "giving the object to another user needs root";
    precreate(80000, 65534);
    auto control = make();
    EXPECT_FALSE(control->isShared());
    control->setDisabled(3, true);
    EXPECT_TRUE(control->isDisabled(3));
    EXPECT_EQ(GroupControl::fallback()[3] & 0xffffffffu, control->token()) << "the lease went to the in-process table";
    control->setDisabled(3, false);
}

TEST_F(GroupControlTable, AnUnusableNameFallsBackToTheProcessTable)
{
    for (const std::string bad : {std::string("no_leading_slash"), "/" + std::string(70, 'x')})
    {
        GroupControl a(bad, fakeClock);
        GroupControl b(bad, fakeClock);
        EXPECT_FALSE(a.isShared());
        a.setDisabled(12, true);
        EXPECT_TRUE(b.isDisabled(12));
        b.setDisabled(12, false);
        EXPECT_FALSE(a.isDisabled(12));
    }
}

TEST_F(GroupControlLease, ADisableIsSeenByEveryInstanceAndEnablingAlwaysWins)
{
    auto a = make();
    auto b = make();
    a->setDisabled(5, true);
    EXPECT_TRUE(a->isDisabled(5));
    EXPECT_TRUE(b->isDisabled(5));
    EXPECT_FALSE(b->isDisabled(4));
    EXPECT_FALSE(b->isDisabled(6));
    EXPECT_EQ(a->heldGroup(), 5);

    // B presses the button although A holds the lease: the group runs again for everyone and
    // A's timer does not take it back.
    b->setDisabled(5, false);
    EXPECT_FALSE(a->isDisabled(5));
    for (int tick = 0; tick < 30; ++tick)
    {
        fakeNow += tick % 10 == 0 ? 1 : 0;
        a->refresh(5);
        b->refresh(5);
        ASSERT_FALSE(b->isDisabled(5));
    }
}

TEST_F(GroupControlLease, ALeaseThatIsNotRenewedRunsOutAfterThreeSeconds)
{
    auto holder = make();
    auto other = make();
    holder->setDisabled(9, true); // lease end 1003

    for (const auto& [now, disabled] : std::vector<std::pair<int, bool>>{{1000, true}, {1001, true}, {1002, true}, {1003, false}})
    {
        fakeNow = now;
        other->refresh(9);
        EXPECT_EQ(other->isDisabled(9), disabled) << now;
    }

    // Renewed every timer tick, it never runs out.
    holder->setDisabled(9, true);
    for (int tick = 0; tick < 100; ++tick)
    {
        if (tick % 10 == 0)
            ++fakeNow;
        holder->refresh(9);
        other->refresh(9);
        ASSERT_TRUE(other->isDisabled(9)) << tick;
    }
}

TEST_F(GroupControlLease, RemovingTheHolderEnablesTheGroupAtOnce)
{
    auto holder = make();
    auto other = make();
    holder->setDisabled(42, true);
    ASSERT_TRUE(other->isDisabled(42));
    holder.reset();
    EXPECT_FALSE(other->isDisabled(42));
}

TEST_F(GroupControlLease, ChangingTheGroupReleasesTheOldOneAtTheNextRefresh)
{
    auto holder = make();
    auto other = make();
    holder->setDisabled(2, true);
    holder->refresh(2);
    EXPECT_TRUE(other->isDisabled(2));
    holder->refresh(3); // the group parameter moved on
    EXPECT_FALSE(other->isDisabled(2));
    EXPECT_FALSE(other->isDisabled(3));
    EXPECT_EQ(holder->heldGroup(), 0);
}

TEST_F(GroupControlLease, AHolderNeverRenewsOrReleasesAnotherHoldersLease)
{
    auto a = make();
    auto b = make();
    a->setDisabled(8, true);
    b->setDisabled(8, true); // the last writer takes the lease
    fakeNow = 1002;
    a->refresh(8); // a's timer must leave b's lease alone
    a.reset();     // and so must a's removal
    EXPECT_TRUE(b->isDisabled(8));

    fakeNow = 1004;
    b->refresh(8);
    EXPECT_TRUE(b->isDisabled(8)) << "b renewed its own lease";
    b.reset();
    auto c = make();
    EXPECT_FALSE(c->isDisabled(8));
}

TEST_F(GroupControlLease, GroupsZeroAndTenThousandCanNeverBeDisabled)
{
    auto a = make();
    for (const int group : {0, 10000, -1, 123456})
    {
        a->setDisabled(group, true);
        EXPECT_FALSE(a->isDisabled(group)) << group;
        EXPECT_EQ(a->heldGroup(), 0);
    }
    // Not even when something else wrote into the unused word 0 of the table.
    const int fd = shm_open(name.c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    auto* raw = static_cast<std::uint64_t*>(mmap(nullptr, 80000, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    close(fd);
    ASSERT_NE(raw, MAP_FAILED);
    raw[0] = 0x1234ull | (static_cast<std::uint64_t>(5000) << 32);
    EXPECT_FALSE(a->isDisabled(0));
    munmap(raw, 80000);
}

TEST_F(GroupControlLease, TokensAreNonZeroAndDistinct)
{
    std::set<std::uint32_t> tokens;
    std::vector<std::unique_ptr<GroupControl>> controls;
    for (int i = 0; i < 200; ++i)
    {
        controls.push_back(make());
        EXPECT_NE(controls.back()->token(), 0u);
        tokens.insert(controls.back()->token());
    }
    EXPECT_EQ(tokens.size(), controls.size());
}

TEST_F(GroupControlLease, TheDisabledTestDoesNotAllocate)
{
    auto a = make();
    a->setDisabled(77, true);
    kelvarin::test::AllocationScope scope;
    bool disabled = true;
    for (int group = 0; group <= 10000; ++group)
        disabled = a->isDisabled(group) == (group == 77) && disabled;
    EXPECT_TRUE(disabled);
    EXPECT_EQ(scope.allocations(), 0u);
}
