/*
 * Tests the group registry: slots claimed lowest-free-first (-1 once all are taken) and released,
 * busy slots skipped rather than waited on, slot names cut at a character boundary, and which
 * record selectReference picks from a slot's history by stamp, sample rate and age. Later tests
 * cover clearing, the audio path making no allocations, the process-wide instance, and how
 * completeRecord fills a record's publish fields. record() derives every checked field from slot
 * and stamp, so consistent() catches a torn or misplaced copy. Several tests write registry->slots
 * directly (lock, history, writeCount) to force busy or wrapping states.
 */
#include "group/Registry.h"
#include "group/PublishedRecord.h"
#include "group/ReferenceDispatch.h"
#include "group/References.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace kelvarin;

namespace
{
// A record's stamp marks the end of the block it describes, so block b publishes stamp (b + 1) *
// 512.
constexpr int blockSize = 512;

// A record whose every analysis field is derived from (slot, stamp), so a torn or misplaced
// copy shows up as an inconsistent record.
Features record(int slot, std::int64_t stamp, double sampleRate = 48000.0, bool valid = true)
{
    // The sample rate reaches the record only through resetValues; the sample-rate test below
    // depends on it.
    Features f = Features::resetValues(sampleRate);
    for (int b = 0; b < numLaneBands; ++b)
        f.bandPower[b] = static_cast<float>(slot * 10 + b);
    for (int j = 0; j < numSpectrumBands; ++j)
        f.spectrum[j] = static_cast<float>(stamp % 65536) + static_cast<float>(j);
    f.group = 1;
    f.priority = 4;
    // Binds slot and stamp into one key, e.g. slot 2 at stamp 512 gives 2 * 1000003 + 512 =
    // 2000518.
    f.nameKey = static_cast<std::uint64_t>(slot) * 1000003u + static_cast<std::uint64_t>(stamp);
    f.stamp = stamp;
    f.valid = valid;
    return f;
}

// Every field is checked against the record's own stamp, so a copy mixing fields of two records,
// or coming from another slot, returns false.
bool consistent(const Features& f, int slot)
{
    if (f.nameKey != static_cast<std::uint64_t>(slot) * 1000003u + static_cast<std::uint64_t>(f.stamp))
        return false;
    for (int b = 0; b < numLaneBands; ++b)
        if (f.bandPower[b] != static_cast<float>(slot * 10 + b))
            return false;
    for (int j = 0; j < numSpectrumBands; ++j)
        if (f.spectrum[j] != static_cast<float>(f.stamp % 65536) + static_cast<float>(j))
            return false;
    return true;
}

struct Fixture : ::testing::Test
{
    // Held by pointer so a test can swap in a fresh registry between cases.
    std::unique_ptr<Registry> registry = std::make_unique<Registry>();

    // The stamp of the record `reader` takes from `slot` at `blockStart`, or -1 for none.
    std::int64_t chosenStamp(int slot, std::int64_t blockStart, double sampleRate = 48000.0)
    {
        Features chosen;
        // -1 reports that selectReference found no usable record.
        if (!selectReference(*registry, slot, sampleRate, blockStart, chosen))
            return -1;
        // EXPECT rather than ASSERT because this helper returns a value.
        EXPECT_TRUE(consistent(chosen, slot));
        return chosen.stamp;
    }
};

using RegistrySlots = Fixture;
using RegistryTimeline = Fixture;
} // namespace

TEST_F(RegistrySlots, SixtyFourInstancesGetTheirOwnSlotsAndTheNextOneNone)
{
    // Claims hand out indices 0, 1, 2 ... in order until the table is full.
    for (int expected = 0; expected < Registry::numSlots; ++expected)
        ASSERT_EQ(claimSlot(*registry), expected);
    const int full = claimSlot(*registry);
    EXPECT_EQ(full, -1);
    // Names are the index plus one, so the failed claim's -1 yields "KELVARIN 0".
    EXPECT_EQ(defaultInstanceName(full), "KELVARIN 0");
    EXPECT_EQ(defaultInstanceName(0), "KELVARIN 1");
    EXPECT_EQ(defaultInstanceName(63), "KELVARIN 64");

    // The instance without a slot publishes nothing but still hears all 64 others.
    EXPECT_FALSE(publish(*registry, full, record(0, blockSize)));
    for (int slot = 0; slot < Registry::numSlots; ++slot)
        ASSERT_TRUE(publish(*registry, slot, record(slot, blockSize)));
    int heard = 0;
    // Reader start equals each record's stamp, so every slot offers its exact record.
    forEachReference(*registry, full, 48000.0, blockSize, [&](const Features&) { ++heard; });
    EXPECT_EQ(heard, Registry::numSlots);

    // A member hears the other 63, never itself.
    heard = 0;
    forEachReference(*registry, 17, 48000.0, blockSize, [&](const Features& f) {
        ++heard;
        // The member's own record never reaches the callback.
        EXPECT_NE(f.nameKey, record(17, blockSize).nameKey);
    });
    EXPECT_EQ(heard, Registry::numSlots - 1);
}

TEST_F(RegistrySlots, AReleasedSlotGoesToTheNextInstanceLowestIndexFirst)
{
    for (int i = 0; i < Registry::numSlots; ++i)
        claimSlot(*registry);
    writeSlotName(*registry, 40, "Bajo principal");
    ASSERT_TRUE(publish(*registry, 40, record(40, blockSize)));

    // Released in the order 40 then 7, yet the next claim returns 7, showing the lowest free index
    // is taken first.
    releaseSlot(*registry, 40);
    releaseSlot(*registry, 7);

    SlotReading reading;
    ASSERT_TRUE(readSlot(*registry, 40, reading));
    EXPECT_FALSE(reading.used);
    EXPECT_STREQ(reading.name, "");
    EXPECT_EQ(chosenStamp(40, blockSize), -1) << "a released slot keeps no history";

    EXPECT_EQ(claimSlot(*registry), 7);
    EXPECT_EQ(claimSlot(*registry), 40);
    EXPECT_EQ(claimSlot(*registry), -1);
}

TEST_F(RegistrySlots, ABusySlotIsSkippedAndNeverWaitedFor)
{
    const int reference = claimSlot(*registry);
    const int reader = claimSlot(*registry);
    ASSERT_TRUE(publish(*registry, reference, record(reference, blockSize)));
    writeSlotName(*registry, reference, "Bombo");

    auto& slot = registry->slots[reference];
    // A nonzero lock makes the slot look mid-copy; each call below must give up at once instead of
    // spinning.
    slot.lock.store(1); // another thread is in the middle of a copy

    SlotReading reading;
    EXPECT_FALSE(publish(*registry, reference, record(reference, 2 * blockSize)));
    EXPECT_FALSE(clearOwnSlot(*registry, reference));
    EXPECT_FALSE(readSlot(*registry, reference, reading));
    EXPECT_EQ(chosenStamp(reference, blockSize), -1);
    // The rename on a busy slot is dropped, as the later read of "Bombo" shows.
    writeSlotName(*registry, reference, "Otro nombre");

    slot.lock.store(0);
    EXPECT_EQ(chosenStamp(reference, blockSize), blockSize) << "the skipped writes changed nothing";
    ASSERT_TRUE(readSlot(*registry, reference, reading));
    EXPECT_STREQ(reading.name, "Bombo");

    // A free slot that is busy at that moment is passed over, not waited for: the claim takes
    // the next free one, and the busy one goes to a later claim once it is released.
    const int freeSlot = reader + 1;
    auto& busyFree = registry->slots[freeSlot];
    ASSERT_EQ(busyFree.used, 0);
    busyFree.lock.store(1);
    // Run on another thread with a timeout so a claim that spins on the lock fails the test
    // instead of hanging it.
    auto claim = std::async(std::launch::async, [&] { return claimSlot(*registry); });
    if (claim.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
    {
        // The lock is released before failing so the blocked claim can finish and the future's
        // destructor does not wait forever.
        busyFree.lock.store(0);
        FAIL() << "claiming waited for a busy slot";
    }
    EXPECT_EQ(claim.get(), freeSlot + 1);
    busyFree.lock.store(0);
    EXPECT_EQ(claimSlot(*registry), freeSlot);
}

TEST_F(RegistrySlots, SlotNamesAreCutOnACharacterBoundary)
{
    const int slot = claimSlot(*registry);
    SlotReading reading;

    const std::string exact(191, 'x');
    // 191 bytes is the longest name kept, so "yz" is cut off.
    writeSlotName(*registry, slot, exact + "yz");
    ASSERT_TRUE(readSlot(*registry, slot, reading));
    EXPECT_EQ(std::string(reading.name), exact);

    // 190 ASCII bytes and a two-byte letter: the letter does not fit whole, so it is left out
    // rather than stored as half a character.
    const std::string ascii(190, 'a');
    // 190 bytes plus the two-byte letter would need 192, so the letter and everything after it are
    // dropped.
    writeSlotName(*registry, slot, ascii + "\xC3\xB1" + "b");
    ASSERT_TRUE(readSlot(*registry, slot, reading));
    EXPECT_EQ(std::string(reading.name), ascii);

    // A short name keeps its multi-byte letter intact.
    writeSlotName(*registry, slot, "Voz \xC3\x91");
    ASSERT_TRUE(readSlot(*registry, slot, reading));
    EXPECT_EQ(std::string(reading.name), "Voz \xC3\x91");
}

TEST_F(RegistryTimeline, ConsumerUsesTheRecordStampedAtItsBlockStartWhicheverTrackTheHostRunsFirst)
{
    const int reference = claimSlot(*registry);
    const int consumer = claimSlot(*registry);
    for (int cycle = 0; cycle < 200; ++cycle)
    {
        const std::int64_t start = static_cast<std::int64_t>(cycle) * blockSize;
        // Reference goes first on even cycles and on odd cycles with cycle % 7 == 3 (3, 17, 31
        // ...); all other odd cycles run the consumer first.
        const bool referenceFirst = (cycle % 2) == 0 || (cycle % 7) == 3;
        std::int64_t seen = -2;
        // If the reference has already published this block's record (stamp start + 512),
        // selection must still pick the earlier record stamped start.
        if (referenceFirst)
            ASSERT_TRUE(publish(*registry, reference, record(reference, start + blockSize)));
        seen = chosenStamp(reference, start);
        if (!referenceFirst)
            ASSERT_TRUE(publish(*registry, reference, record(reference, start + blockSize)));
        ASSERT_TRUE(publish(*registry, consumer, record(consumer, start + blockSize)));

        // Block 0 starts before any record of the reference ends.
        EXPECT_EQ(seen, cycle == 0 ? -1 : start) << "cycle " << cycle << (referenceFirst ? " reference first" : " consumer first");
    }
}

TEST_F(RegistryTimeline, AReferenceUpToThirtyOneBlocksAheadIsStillReadButNotThirtyTwo)
{
    const std::int64_t readerBlock = 40;
    // Reader start is 40 * 512 = 20480, the end stamp of the reference's block 39.
    const std::int64_t readerStart = readerBlock * blockSize;
    for (int ahead = 0; ahead <= 34; ++ahead)
    {
        registry = std::make_unique<Registry>();
        const int reference = claimSlot(*registry);
        // The reference has rendered its blocks 0 .. readerBlock + ahead - 1.
        for (std::int64_t block = 0; block < readerBlock + ahead; ++block)
            ASSERT_TRUE(publish(*registry, reference, record(reference, (block + 1) * blockSize)));

        const auto seen = chosenStamp(reference, readerStart);
        // The needed record is the 40th published; with 40 + ahead records written it survives in
        // the 32-entry ring only while ahead is at most 31.
        if (ahead <= 31)
            EXPECT_EQ(seen, readerStart) << ahead << " blocks ahead";
        else
            EXPECT_EQ(seen, -1) << ahead << " blocks ahead: the needed record was overwritten";
    }
}

TEST_F(RegistryTimeline, ARecordOfAnotherSampleRateIsNeverUsed)
{
    const int reference = claimSlot(*registry);
    for (int block = 0; block < 8; ++block)
        ASSERT_TRUE(publish(*registry, reference, record(reference, (block + 1) * blockSize, 44100.0)));
    for (int block = 1; block <= 8; ++block)
    {
        // Records at 44100 Hz are invisible to a 48000 Hz reader even with matching stamps.
        EXPECT_EQ(chosenStamp(reference, block * blockSize, 48000.0), -1);
        EXPECT_EQ(chosenStamp(reference, block * blockSize, 44100.0), block * blockSize);
    }
}

TEST_F(RegistryTimeline, RecordsOlderThanAHundredMillisecondsAreNotUsed)
{
    struct Case
    {
        double rate;
        // Age limit is rate * 0.1: 4800, 4410 and 9600 samples.
        std::int64_t oldestAge; // 0.1 s in samples
    };
    for (const auto c : {Case{48000.0, 4800}, Case{44100.0, 4410}, Case{96000.0, 9600}})
    {
        registry = std::make_unique<Registry>();
        const int reference = claimSlot(*registry);
        const std::int64_t stamp = 100000;
        ASSERT_TRUE(publish(*registry, reference, record(reference, stamp, c.rate)));
        EXPECT_EQ(chosenStamp(reference, stamp, c.rate), stamp);
        // A record exactly oldestAge samples old is still accepted; one sample older is rejected.
        EXPECT_EQ(chosenStamp(reference, stamp + c.oldestAge, c.rate), stamp) << c.rate;
        EXPECT_EQ(chosenStamp(reference, stamp + c.oldestAge + 1, c.rate), -1) << c.rate;
        // A stamp later than the reader's block start is never chosen.
        EXPECT_EQ(chosenStamp(reference, stamp - 1, c.rate), -1) << "a record from the reader's future";
    }
}

TEST_F(RegistryTimeline, AfterAStopOrATimelineResetNoReaderUsesOldRecords)
{
    const int reference = claimSlot(*registry);
    for (int block = 0; block < 20; ++block)
        ASSERT_TRUE(publish(*registry, reference, record(reference, (block + 1) * blockSize)));
    ASSERT_EQ(chosenStamp(reference, 20 * blockSize), 20 * blockSize);

    // Transport stopped: the first block publishes a non-valid record.
    ASSERT_TRUE(publish(*registry, reference, record(reference, 21 * blockSize, 48000.0, false)));
    // Blocks 10 to 20 had valid records before, so the non-valid record also hides the older
    // history.
    for (int block = 10; block <= 22; ++block)
        EXPECT_EQ(chosenStamp(reference, block * blockSize), -1) << block;
    SlotReading reading;
    ASSERT_TRUE(readSlot(*registry, reference, reading));
    EXPECT_FALSE(reading.current.valid) << "the current record is still published for the group view";
    EXPECT_EQ(reading.current.stamp, 21 * blockSize);

    // Playing again, then a jump: the reset clears the history as well.
    for (int block = 30; block < 40; ++block)
        ASSERT_TRUE(publish(*registry, reference, record(reference, (block + 1) * blockSize)));
    ASSERT_EQ(chosenStamp(reference, 40 * blockSize), 40 * blockSize);
    // Clearing wipes the history and leaves a reset current record with stamp 0 at 48000 Hz.
    ASSERT_TRUE(clearOwnSlot(*registry, reference));
    EXPECT_EQ(chosenStamp(reference, 40 * blockSize), -1);
    ASSERT_TRUE(readSlot(*registry, reference, reading));
    EXPECT_EQ(reading.current.stamp, 0);
    EXPECT_EQ(reading.current.sampleRate, 48000.0);
}

TEST_F(RegistryTimeline, OnEqualStampsTheLowerHistoryEntryWins)
{
    const int reference = claimSlot(*registry);
    auto& slot = registry->slots[reference];
    Features late = record(reference, 3000);
    late.transient = 0.75f;
    Features early = late;
    early.transient = 0.25f;
    // Same stamp at entries 20 and 5; the earlier entry, holding transient 0.25, must be chosen.
    slot.history[20] = late;
    slot.history[5] = early;

    Features chosen;
    ASSERT_TRUE(selectReference(*registry, reference, 48000.0, 3000, chosen));
    EXPECT_EQ(chosen.transient, 0.25f);
}

TEST_F(RegistryTimeline, TheRecordCountWrapsWithoutLeavingTheRing)
{
    const int reference = claimSlot(*registry);
    auto& slot = registry->slots[reference];
    // 2147483646 mod 32 is 30, so the three publishes land at 30, 31 and, once the count passes
    // the int32 maximum, 0.
    slot.writeCount = std::numeric_limits<std::int32_t>::max() - 1; // 30 mod 32
    for (int block = 0; block < 3; ++block)
        ASSERT_TRUE(publish(*registry, reference, record(reference, (block + 1) * blockSize)));
    EXPECT_EQ(slot.history[30].stamp, 1 * blockSize);
    EXPECT_EQ(slot.history[31].stamp, 2 * blockSize);
    EXPECT_EQ(slot.history[0].stamp, 3 * blockSize);
    EXPECT_GE(slot.writeCount, 0);
    EXPECT_EQ(chosenStamp(reference, 3 * blockSize), 3 * blockSize);
}

TEST_F(RegistryTimeline, AudioPathCallsNeitherAllocateNorWait)
{
    for (int i = 0; i < Registry::numSlots; ++i)
        claimSlot(*registry);
    struct Sink : ReferenceSink
    {
        int bass = 0;
        void addBassReference(const Features&, const Features&) override { ++bass; }
        void addEqReference(const Features&, const Features&) override {}
        void clearEqReferences() override {}
    } sink;
    ReferenceContext context;
    context.priority = 1;
    ReferenceDispatch dispatch;
    const Features own = Features::resetValues();

    // Slot 9 stays locked for the whole loop, so its publishes fail and readers skip it.
    registry->slots[9].lock.store(1); // one busy slot on the way must not hold anybody up
    // Dispatch, collection, publishing and clearOwnSlot all run inside the counting scope.
    test::AllocationScope scope;
    for (int block = 0; block < 64; ++block)
    {
        const std::int64_t start = static_cast<std::int64_t>(block) * blockSize;
        dispatch.begin(context, own, sink);
        collectReferences(*registry, 0, 48000.0, start, dispatch);
        for (int slot = 0; slot < Registry::numSlots; ++slot)
            publish(*registry, slot, record(slot, start + blockSize));
    }
    clearOwnSlot(*registry, 3);
    EXPECT_EQ(scope.allocations(), 0u);
    registry->slots[9].lock.store(0);
    // Reader 0 skips itself and busy slot 9, leaving 62 others; block 0 has no records yet, so 63
    // blocks each add 62.
    EXPECT_EQ(sink.bass, 63 * 62) << "62 readable others in every block after the first";
}

TEST(RegistryInstance, TheProcessTableStartsEmptyAndIsShared)
{
    Registry& a = Registry::instance();
    // instance() returns one object per process, so the test releases its slot to leave the table
    // as found.
    EXPECT_EQ(&a, &Registry::instance());
    const int slot = claimSlot(a);
    ASSERT_GE(slot, 0);
    SlotReading reading;
    ASSERT_TRUE(readSlot(a, slot, reading));
    EXPECT_TRUE(reading.used);
    // A freshly claimed slot's current record is not valid until something is published.
    EXPECT_FALSE(reading.current.valid);
    releaseSlot(a, slot);
}

TEST(RegistryPublish, ARecordIsValidOnlyWhenPlayingUnbypassedAndNotSidechainOnly)
{
    struct Case
    {
        bool timelineValid, sidechainOnly, bypass, groupDisabled;
        bool valid, disabled;
    };
    // Cases in order: playing, timeline invalid, sidechain only, bypassed (not valid, disabled),
    // group disabled (still valid but disabled).
    for (const auto c : {Case{true, false, false, false, true, false}, Case{false, false, false, false, false, false},
                         Case{true, true, false, false, false, false}, Case{true, false, true, false, false, true},
                         Case{true, false, false, true, true, true}})
    {
        PublishContext context;
        context.role = roleSubkick;
        context.group = 12;
        context.priority = 3;
        context.nameKey = nameKey("Sub");
        context.blockStart = 96000;
        context.numSamples = 256;
        context.timelineValid = c.timelineValid;
        context.sidechainOnly = c.sidechainOnly;
        context.bypass = c.bypass;
        context.groupDisabled = c.groupDisabled;
        context.workflow = 4;
        Features f = Features::resetValues();
        f.bandPower[2] = 0.5f; // analysis fields stay as the analyzer left them
        completeRecord(f, context);
        EXPECT_EQ(f.valid, c.valid);
        EXPECT_EQ(f.disabled, c.disabled);
        // Stamp is blockStart + numSamples = 96000 + 256.
        EXPECT_EQ(f.stamp, 96256);
        EXPECT_EQ(f.role, roleSubkick);
        EXPECT_EQ(f.group, 12);
        EXPECT_EQ(f.priority, 3);
        // nameKey("Sub") must equal nameKey("sub"), so differing case maps to one key.
        EXPECT_EQ(f.nameKey, nameKey("sub"));
        EXPECT_EQ(f.workflow, 4);
        EXPECT_EQ(f.bandPower[2], 0.5f);
    }
}

TEST(RegistryPublish, ShownReductionsFollowTheWetAmountsAndTheCompressorMix)
{
    PublishContext context;
    const float bands[numLaneBands] = {1.0f, 2.0f, 0.0f, 0.5f, 0.5f};
    const float points[6] = {-3.0f, 2.0f, 0.0f, -1.0f, 6.0f, -0.5f};
    std::copy(std::begin(bands), std::end(bands), context.correctorBandReductionDb);
    std::copy(std::begin(points), std::end(points), context.eqPointGainDb);
    context.correctorWet = 0.5f;
    context.eqWet = 0.8f;
    context.compReductionDb = 6.0f;
    context.compMix = 1.0f;
    context.deEssReductionDb = 4.0f;
    context.deEssMix = 0.25f;

    Features f = Features::resetValues();
    completeRecord(f, context);
    // Only negative point gains count: 3 + 1 + 0.5 = 4.5 dB, times eqWet 0.8 gives 3.6.
    EXPECT_FLOAT_EQ(f.eqCutDb, 4.5f * 0.8f) << "only cuts count";
    // Corrector bands sum to 4 dB, times 0.5 gives 2, plus the 3.6 EQ cut: 5.6 dB.
    EXPECT_FLOAT_EQ(f.correctorCutDb, 4.0f * 0.5f + 4.5f * 0.8f);
    EXPECT_FLOAT_EQ(f.compCutDb, 6.0f);
    // The de-esser reduction scales linearly with its mix: 4 * 0.25 = 1 dB.
    EXPECT_FLOAT_EQ(f.deEssCutDb, 1.0f);

    // Half mix of a 6 dB reduction: the gain is (1 + 0.501) / 2, about 3.53 dB down.
    EXPECT_NEAR(compressorCutAfterMix(6.0f, 0.5f), -20.0 * std::log10(0.5 * (1.0 + std::pow(10.0, -0.3))), 1e-4);
    EXPECT_FLOAT_EQ(compressorCutAfterMix(6.0f, 0.0f), 0.0f);
    // A 400 dB reduction at full mix is clamped to 100 dB.
    EXPECT_FLOAT_EQ(compressorCutAfterMix(400.0f, 1.0f), 100.0f) << "floored at -100 dB";
}
