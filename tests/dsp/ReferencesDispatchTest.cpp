/*
 * Drives ReferenceDispatch through collectReferences against a real Registry and records what it
 * forwards to a ReferenceSink. Each test publishes other instances' records into fresh slots. It
 * then calls run, which begins the dispatch with a ReferenceContext and the reader's own record
 * before the registry is read. Finally it inspects the sink's copies and the dispatch's counters
 * and merged reference.
 */
#include "group/ReferenceDispatch.h"
#include "group/References.h"
#include "group/Registry.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace kelvarin;

namespace
{
// Used both as the stamp of every published record and as the block start passed in run.
constexpr std::int64_t blockStart = 48000;

// Keeps a copy of every record forwarded to each lane. eqOwn holds the own record passed with each
// EQ reference, which lets the focus test see which spectrum reached the EQ. clearEqReferences
// counts its calls and empties eq, so an ambiguous name leaves nothing collected.
struct RecordingSink : ReferenceSink
{
    std::vector<Features> bass;
    std::vector<Features> eq;
    std::vector<Features> eqOwn;
    int clears = 0;

    void addBassReference(const Features&, const Features& reference) override { bass.push_back(reference); }
    void addEqReference(const Features& own, const Features& reference) override
    {
        eqOwn.push_back(own);
        eq.push_back(reference);
    }
    void clearEqReferences() override
    {
        ++clears;
        eq.clear();
    }
};

struct Reference
{
    const char* name;
    int group;
    int priority;
    int role;
    float level = 1.0f; // scales the spectra so merges can be told apart
};

struct DispatchFixture : ::testing::Test
{
    std::unique_ptr<Registry> registry = std::make_unique<Registry>();
    // Claimed before any add, so the reader holds a slot of its own. It must be claimed again
    // whenever registry is replaced.
    int own = claimSlot(*registry);
    Features ownRecord = Features::resetValues();
    RecordingSink sink;
    ReferenceDispatch dispatch;

    // The constant own spectra 1, 2 and 3 show which of the three arrays a focus handed to the EQ.
    DispatchFixture()
    {
        for (int j = 0; j < numSpectrumBands; ++j)
        {
            ownRecord.spectrum[j] = 1.0f;
            ownRecord.midSpectrum[j] = 2.0f;
            ownRecord.sideSpectrum[j] = 3.0f;
        }
    }

    // Publishes one playing instance whose record ends exactly at the reader's block start.
    void add(const Reference& r)
    {
        const int slot = claimSlot(*registry);
        Features f = Features::resetValues();
        f.group = r.group;
        f.priority = r.priority;
        f.role = r.role;
        f.nameKey = nameKey(r.name);
        f.stamp = blockStart;
        f.valid = true;
        f.transient = 0.1f * r.level;
        // At band 0 a level-1 record reads 1, 100 and 1000 in spectrum, midSpectrum and
        // sideSpectrum, and a level-3 record reads 3, 300 and 3000. A merge that takes the wrong
        // record therefore shows in every band.
        for (int j = 0; j < numSpectrumBands; ++j)
        {
            f.spectrum[j] = r.level * static_cast<float>(j + 1);
            f.midSpectrum[j] = r.level * 100.0f + static_cast<float>(j);
            f.sideSpectrum[j] = r.level * 1000.0f - static_cast<float>(j);
        }
        // A failed ASSERT here ends only this helper, not the calling test.
        ASSERT_TRUE(publish(*registry, slot, f));
    }

    void run(const ReferenceContext& context)
    {
        // begin has to come before collectReferences, which feeds each chosen record to the
        // dispatch.
        dispatch.begin(context, ownRecord, sink);
        collectReferences(*registry, own, 48000.0, blockStart, dispatch);
    }

    // Sets the reader to group 1, priority 2 with the dynamic EQ on, so priorities above 2 in
    // group 1 are higher.
    static ReferenceContext eqContext(int mode, std::uint64_t key = 0)
    {
        ReferenceContext c;
        c.group = 1;
        c.priority = 2;
        c.dynamicOn = true;
        c.eqReferenceMode = mode;
        c.selectedReferenceKey = key;
        return c;
    }
};

using ReferencesDispatch = DispatchFixture;
} // namespace

// Bombo and Voz have priority 4 in group 1, above the reader's 2. Pad is lower and Bombo B is in
// group 2. All four reach the bass lanes, but only the first two are counted, and Voz's voice role
// sets higherVoiceOrInstrument.
TEST_F(ReferencesDispatch, EveryChosenRecordFeedsTheBassLanesAndOnlyHigherOnesOfTheGroupAreCounted)
{
    add({"Bombo", 1, 4, roleKick});
    add({"Voz", 1, 4, roleVoice});
    add({"Pad", 1, 1, roleAccompaniment});
    add({"Bombo B", 2, 4, roleKick});

    ReferenceContext context;
    context.group = 1;
    context.priority = 2;
    run(context);
    EXPECT_EQ(sink.bass.size(), 4u) << "the lanes apply their own guard";
    EXPECT_TRUE(sink.eq.empty()) << "the dynamic EQ is off";
    EXPECT_EQ(dispatch.higherCount(), 2);
    EXPECT_TRUE(dispatch.higherVoiceOrInstrument());
    EXPECT_FALSE(dispatch.hasMergedReference());
}

// With sidechainOnly set, references are wanted for the EQ (argument true) but not otherwise. The
// bass lanes get nothing while the EQ still gets the record. An external sidechain mode wants no
// references until sidechainOnly is cleared.
TEST_F(ReferencesDispatch, SidechainOnlyModeReadsTheRegistryOnlyForTheDynamicEq)
{
    add({"Bombo", 1, 4, roleKick});
    ReferenceContext context = eqContext(eqFollowUpper);
    context.sidechainOnly = true;
    EXPECT_TRUE(context.wantsReferences(true));
    EXPECT_FALSE(context.wantsReferences(false));
    run(context);
    EXPECT_TRUE(sink.bass.empty());
    EXPECT_EQ(sink.eq.size(), 1u);

    context.eqReferenceMode = eqExternalSidechain;
    EXPECT_FALSE(context.wantsReferences(true));
    context.sidechainOnly = false;
    EXPECT_TRUE(context.wantsReferences(true));
}

// Bombo (level 1) and Subbombo (level 3) are both above priority 2, so they are merged. Taking the
// larger value of each band gives spectrum 3(j+1), sideSpectrum 3000-j and transient 0.3. The
// level-9 Bajo 2 would dominate every band if it were merged.
TEST_F(ReferencesDispatch, FollowingUpperReferencesMergesThemByTheirLoudestBands)
{
    add({"Bombo", 1, 4, roleKick, 1.0f});
    add({"Subbombo", 1, 3, roleSubkick, 3.0f});
    add({"Bajo 2", 1, 2, roleMainBass, 9.0f}); // not higher: passed on, not merged
    run(eqContext(eqFollowUpper));

    EXPECT_EQ(sink.eq.size(), 3u);
    ASSERT_TRUE(dispatch.hasMergedReference());
    const auto& merged = dispatch.mergedReference();
    for (int j = 0; j < numSpectrumBands; ++j)
    {
        EXPECT_FLOAT_EQ(merged.spectrum[j], 3.0f * static_cast<float>(j + 1));
        EXPECT_FLOAT_EQ(merged.sideSpectrum[j], 3000.0f - static_cast<float>(j));
    }
    EXPECT_FLOAT_EQ(merged.transient, 0.3f);
    EXPECT_EQ(merged.priority, 4) << "the first record is copied whole";
}

TEST_F(ReferencesDispatch, TheStereoFocusReplacesTheSpectrumOfBothRecords)
{
    add({"Voz", 1, 4, roleVoice, 1.0f});
    // Per focus, band 0 of own and reference reads 1 and 1 in stereo, 2 and 100 in mid, and 3 and
    // 1000 in side. The sink is reset each pass so index 0 is this pass's record.
    for (const int focus : {eqFocusStereo, eqFocusMid, eqFocusSide})
    {
        sink = RecordingSink{};
        auto context = eqContext(eqFollowUpper);
        context.eqSpace = focus;
        run(context);
        ASSERT_EQ(sink.eq.size(), 1u);
        const float expectOwn = focus == eqFocusMid ? 2.0f : focus == eqFocusSide ? 3.0f : 1.0f;
        const float expectRef = focus == eqFocusMid ? 100.0f : focus == eqFocusSide ? 1000.0f : 1.0f;
        EXPECT_EQ(sink.eqOwn[0].spectrum[0], expectOwn) << focus;
        EXPECT_EQ(sink.eq[0].spectrum[0], expectRef) << focus;
        // The merge and the bass lanes keep the full spectrum.
        EXPECT_EQ(dispatch.mergedReference().spectrum[0], 1.0f);
        EXPECT_EQ(sink.bass[0].spectrum[0], 1.0f);
    }
}

// The key of "VOZ" matches the record published as "Voz". The louder Bombo is not sent to the EQ,
// and the merge holds Voz's level-1 spectrum.
TEST_F(ReferencesDispatch, ANamedReferenceIsFollowedAloneAndActsAsAbsentWhenTwoInstancesCarryTheName)
{
    add({"Voz", 1, 4, roleVoice, 1.0f});
    add({"Bombo", 1, 4, roleKick, 5.0f});
    run(eqContext(eqNamedInstance, nameKey("VOZ")));
    ASSERT_EQ(sink.eq.size(), 1u);
    EXPECT_EQ(sink.eq[0].nameKey, nameKey("voz"));
    EXPECT_EQ(dispatch.namedMatches(), 1);
    EXPECT_FALSE(dispatch.ambiguous());
    ASSERT_TRUE(dispatch.hasMergedReference());
    EXPECT_EQ(dispatch.mergedReference().spectrum[0], 1.0f);

    // A third instance given the same name: the reference is ambiguous for the block.
    add({"voz", 1, 3, roleLeadInstrument, 2.0f});
    sink = RecordingSink{};
    // Two records now carry the key, so the dispatch clears the EQ once and merges nothing. The
    // bass lanes still get all three records.
    run(eqContext(eqNamedInstance, nameKey("Voz")));
    EXPECT_EQ(dispatch.namedMatches(), 2);
    EXPECT_TRUE(dispatch.ambiguous());
    EXPECT_EQ(sink.clears, 1);
    EXPECT_TRUE(sink.eq.empty());
    EXPECT_FALSE(dispatch.hasMergedReference());
    EXPECT_EQ(sink.bass.size(), 3u) << "the bass lanes are not touched by the EQ's naming";

    // No name selected: nothing is followed.
    sink = RecordingSink{};
    run(eqContext(eqNamedInstance, 0));
    EXPECT_TRUE(sink.eq.empty());
    EXPECT_EQ(sink.clears, 0);
}

// The reader is priority 4, and both Guitarra records are priority 1, one in group 1 and one in
// group 6. Outside the voice or instrument workflow neither counts as a match, yet both still
// reach the sink. Inside it, both match, which makes the name ambiguous.
TEST_F(ReferencesDispatch, InAVoiceOrInstrumentWorkflowTheNamedInstanceCountsAsHigherWhateverItsPriority)
{
    add({"Guitarra", 1, 1, roleAccompaniment, 1.0f});
    add({"Guitarra", 6, 1, roleAccompaniment, 1.0f}); // same name in another group

    auto context = eqContext(eqNamedInstance, nameKey("guitarra"));
    context.priority = 4;
    run(context);
    EXPECT_EQ(dispatch.namedMatches(), 0) << "outside those workflows a lower instance is not a match";
    ASSERT_EQ(sink.eq.size(), 2u) << "both carry the name; the EQ's own guard turns them away";
    EXPECT_EQ(sink.eq[0].priority, 1);
    EXPECT_FALSE(dispatch.hasMergedReference());

    sink = RecordingSink{};
    context.voiceOrInstrumentWorkflow = true;
    run(context);
    EXPECT_EQ(dispatch.namedMatches(), 2) << "in a space workflow every record with the name matches";
    EXPECT_TRUE(dispatch.ambiguous());
    EXPECT_TRUE(sink.eq.empty());

    // With only the instance of the own group it is followed with priority 5.
    registry = std::make_unique<Registry>();
    own = claimSlot(*registry);
    add({"Guitarra", 1, 1, roleAccompaniment, 1.0f});
    sink = RecordingSink{};
    run(context);
    ASSERT_EQ(sink.eq.size(), 1u);
    EXPECT_EQ(sink.eq[0].priority, 5);
    ASSERT_TRUE(dispatch.hasMergedReference());
    // The forwarded copy carries priority 5, but higherCount reads the published priority 1, which
    // is below the reader's 4.
    EXPECT_EQ(dispatch.higherCount(), 0) << "the count for the panel uses the published priority";
}
