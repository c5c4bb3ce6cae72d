// The five workflows and the A/B comparison: what a switch keeps, brings back and sets up,
// and that every change reaches the host as a gesture.
#include "StateTestSupport.h"

using namespace kelvarin;
using namespace kelvarin::test;

namespace
{
// Each test gets a fresh processor from makeProcessor(2); value and set read and write one
// parameter by ID in plain units through the shared helpers raw and setParameter.
class Workflows : public ::testing::Test
{
protected:
    // Declared before processor, so JUCE is set up before the processor is built and, since
    // members are destroyed in reverse order, torn down only after it.
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<KelvarinProcessor> processor = makeProcessor(2);

    float value(const char* id) { return raw(*processor, id); }
    void set(const char* id, float plain) { setParameter(*processor, id, plain); }
};

// Parameters a workflow switch never writes: on a return they keep whatever was set in the other
// workflow, and a switch must send the host no change for any of them.
const std::set<juce::String> neverSwitched{"group", "bypass", "inputMono", "monoBassEnabled",
                                           "monoBassFrequency"};

// Gathers paramID in getParameters() order, which the round-trip test pairs index by index with
// the entries of rawValues.
std::vector<juce::String> parameterIds(juce::AudioProcessor& processor)
{
    std::vector<juce::String> ids;
    for (auto* parameter : processor.getParameters())
        ids.push_back(dynamic_cast<juce::RangedAudioParameter*>(parameter)->paramID);
    return ids;
}
} // namespace

TEST_F(Workflows, SelectingTheActiveWorkflowChangesNothingButStillStopsTheDeEsserListen)
{
    moveEveryParameter(*processor, 3);
    const auto before = stateBytes(*processor);
    processor->setDeEssListenHeld(true);
    processor->setComparedModule(1);
    // Attached only after the setup calls, so changes and stateChanges count just what the two
    // selectWorkflow calls send.
    GestureRecorder host(*processor);

    // The processor is already in workflow 0, so this reselects the active workflow rather than
    // switching to another one.
    processor->selectWorkflow(0);
    processor->selectWorkflow(-3); // clamped to 0

    EXPECT_EQ(host.changes, 0);
    EXPECT_EQ(host.stateChanges, 0);
    EXPECT_EQ(stateBytes(*processor), before);
    EXPECT_FALSE(processor->isDeEssListenHeld());
    EXPECT_EQ(processor->getComparedModule(), 1) << "a switch leaves the module comparison alone";
}

TEST_F(Workflows, LeavingAndComingBackRestoresTheWorkflowExceptTheTrackParameters)
{
    moveEveryParameter(*processor, 11);
    processor->setSelectedReferenceName("Kick A");
    // Snapshot of workflow 0 after the seed-11 move, taken with the reference name set, to compare
    // against after the round trip.
    const auto inZero = rawValues(*processor);

    processor->selectWorkflow(1);
    EXPECT_EQ(processor->getWorkflow(), 1);
    EXPECT_EQ(processor->getSelectedReferenceName(), "") << "workflow 1 starts without a named reference";
    // A different seed moves every parameter again, so what workflow 0 gets back can be told apart
    // from what workflow 1 left behind.
    moveEveryParameter(*processor, 12);
    const auto inOne = rawValues(*processor);

    processor->selectWorkflow(0);
    EXPECT_EQ(processor->getWorkflow(), 0);
    EXPECT_EQ(processor->getSelectedReferenceName(), "Kick A");
    const auto ids = parameterIds(*processor);
    const auto back = rawValues(*processor);
    for (size_t i = 0; i < ids.size(); ++i)
    {
        const bool auditions = ids[i] == "delta" || ids[i] == "listenDry"; // never stored switched on
        // Three outcomes per parameter: a neverSwitched ID keeps its workflow-1 value, delta and
        // listenDry come back at 0 whatever seed 11 gave them, and every other ID returns to the
        // workflow-0 snapshot.
        const float expected = neverSwitched.count(ids[i]) > 0 ? inOne[i] : auditions ? 0.0f : inZero[i];
        EXPECT_EQ(back[i], expected) << ids[i];
    }
}

TEST_F(Workflows, FirstEntryStartsFromTheWorkflowsSetup)
{
    set("eq4Gain", 5.0f);
    set("maskEq2Gain", -7.0f);
    set("chainOrder", 300.0f);
    set("deEssEnabled", 1.0f);
    set("bassLearn2Valid", 1.0f);
    set("compEnabled", 1.0f);
    set("group", 9.0f);
    processor->setSelectedReferenceName("Kick A");

    // Workflow 2 has never been entered here, so its setup replaces the values set above, for
    // example eq4Gain 5 becomes 0 and chainOrder 300 becomes 0, while group keeps 9.
    processor->selectWorkflow(2);
    const struct
    {
        const char* id;
        float expected;
    } setup[] = {
        // the lead instrument's unmask points
        {"maskEq3Freq", 400},
        {"maskEq3Gain", -3},
        {"maskEq3Q", 1.4f},
        {"maskEq4Freq", 1000},
        {"maskEq4Gain", -3},
        {"maskEq4Q", 1.4f},
        {"maskEq5Freq", 2500},
        {"maskEq5Gain", -2},
        {"maskEq5Q", 1.4f},
        {"maskEq2Gain", 0},
        {"maskEq2Freq", 100},
        {"eq4Gain", 0},
        // the EQ follows the external sidechain as a lead instrument; the track is the accompaniment
        {"eqReferenceMode", 2},
        {"externalInstrument", 2},
        {"instrument", 3},
        {"eqDynamic", 1},
        {"eqAdaptive", 1},
        {"eqProfile", 1},
        {"maskEqInitialized", 1},
        {"bassBypass", 1},
        {"compBypass", 1},
        {"compEnabled", 0},
        {"chainOrder", 0},
        {"deEssEnabled", 0},
        {"bassLearn2Valid", 0},
        {"group", 9}, // never switched
    };
    for (const auto& s : setup)
        EXPECT_NEAR(value(s.id), s.expected, 1e-4f * std::max(1.0f, std::abs(s.expected))) << s.id;
    // The reference name "Kick A" set before does not carry into workflow 2's first entry.
    EXPECT_EQ(processor->getSelectedReferenceName(), "");

    // Workflow 1 is also entered for the first time, so its own setup applies: the same three
    // unmask points at 500, 1500 and 3500 Hz, and externalInstrument 1 instead of 2.
    processor->selectWorkflow(1);
    EXPECT_NEAR(value("maskEq3Freq"), 500.0f, 0.01f);
    EXPECT_NEAR(value("maskEq4Freq"), 1500.0f, 0.01f);
    EXPECT_NEAR(value("maskEq5Freq"), 3500.0f, 0.01f);
    EXPECT_EQ(value("externalInstrument"), 1.0f);

    processor->selectWorkflow(3);
    EXPECT_EQ(value("instrument"), 1.0f);
    EXPECT_EQ(value("eqDynamic"), 0.0f);
    EXPECT_EQ(value("eqProfile"), 1.0f);
    EXPECT_EQ(value("bassBypass"), 1.0f);
    processor->selectWorkflow(4);
    EXPECT_EQ(value("instrument"), 2.0f);

    // The low-end workflow, entered first from another one, keeps the reference it had.
    auto other = makeProcessor(2);
    // Loaded straight into workflow 3 with a reference name, so the selectWorkflow(0) below is
    // this processor's first entry into workflow 0.
    loadStateText(*other, R"(<KELVARIN workflowMode="3" referenceName="Bombo"/>)");
    setParameter(*other, "instrument", 2.0f);
    setParameter(*other, "sidechain", 1.0f);
    // First entry into workflow 0 brings instrument and sidechain back from the 2 and 1 set just
    // above to 0, and has bassBypass at 0.
    other->selectWorkflow(0);
    EXPECT_EQ(raw(*other, "instrument"), 0.0f);
    EXPECT_EQ(raw(*other, "sidechain"), 0.0f);
    EXPECT_EQ(raw(*other, "bassBypass"), 0.0f);
    EXPECT_EQ(other->getSelectedReferenceName(), "Bombo");
}

TEST_F(Workflows, ABShowsACopyFirstThenTogglesAndKeepsIdentityAndWiring)
{
    set("amount", 0.3f);
    set("role", 0.0f);
    EXPECT_FALSE(processor->isComparisonB());

    // Unlike selectWorkflow in the first test, switchComparison keeps both the compared module and
    // the held de-esser listen.
    processor->setComparedModule(2);
    processor->setDeEssListenHeld(true);
    GestureRecorder host(*processor);
    processor->switchComparison();
    EXPECT_TRUE(processor->isComparisonB());
    EXPECT_EQ(host.changes, 0) << "B starts as a copy of A";
    EXPECT_EQ(processor->getComparedModule(), 2) << "A/B compares settings while an audition is held";
    EXPECT_TRUE(processor->isDeEssListenHeld());

    set("amount", 0.8f); // B's sound
    set("group", 42.0f); // identity: not part of A/B
    set("role", 2.0f);
    // Back on A: amount returns to A's 0.3, while group and role keep the values set on B, since
    // neither belongs to the A/B memory.
    processor->switchComparison();
    EXPECT_FALSE(processor->isComparisonB());
    EXPECT_NEAR(value("amount"), 0.3f, 1e-6f);
    EXPECT_EQ(value("group"), 42.0f);
    EXPECT_EQ(value("role"), 2.0f);

    processor->switchComparison();
    EXPECT_NEAR(value("amount"), 0.8f, 1e-6f);

    // "Copiar A > B": the hidden version becomes the current one.
    processor->copyToComparison();
    processor->switchComparison();
    EXPECT_NEAR(value("amount"), 0.8f, 1e-6f);
}

TEST_F(Workflows, EachWorkflowKeepsItsOwnABMemory)
{
    set("amount", 0.2f);
    processor->switchComparison();
    set("amount", 0.7f); // workflow 0 shows B = 0.7, A = 0.2

    processor->selectWorkflow(3);
    EXPECT_FALSE(processor->isComparisonB()) << "workflow 3 has no A/B memory yet";
    set("cut", 1.0f);
    processor->switchComparison();
    set("cut", 8.0f);
    processor->switchComparison(); // workflow 3 shows A: cut 1

    processor->selectWorkflow(0);
    // Workflow 0 comes back on B with 0.7 and its A still at 0.2, so its memory survived the visit
    // to workflow 3.
    EXPECT_TRUE(processor->isComparisonB());
    EXPECT_NEAR(value("amount"), 0.7f, 1e-6f);
    processor->switchComparison();
    EXPECT_NEAR(value("amount"), 0.2f, 1e-6f);

    processor->selectWorkflow(3);
    EXPECT_FALSE(processor->isComparisonB());
    EXPECT_NEAR(value("cut"), 1.0f, 1e-6f);
    processor->switchComparison();
    EXPECT_NEAR(value("cut"), 8.0f, 1e-6f);

    // A state load empties every A/B memory.
    const auto saved = stateBytes(*processor);
    loadState(*processor, saved);
    EXPECT_FALSE(processor->isComparisonB());
    GestureRecorder host(*processor);
    processor->switchComparison();
    // No change on the first switch after the load: B starts again as a copy of the shown side.
    EXPECT_EQ(host.changes, 0);
}

TEST_F(Workflows, EveryChangeReachesTheHostAsOneGestureAndTinyChangesAreSkipped)
{
    moveEveryParameter(*processor, 5);
    GestureRecorder host(*processor);
    processor->selectWorkflow(1);
    // Checked through the recorder: every parameter change of the switch arrives as a whole
    // gesture.
    host.expectOnlyWholeGestures();
    EXPECT_GT(host.changes, 20);
    EXPECT_EQ(host.stateChanges, 1) << "the workflow itself is state the host saves";
    // The index of each neverSwitched ID must be absent from the set of changed parameter indices.
    for (const auto& id : neverSwitched)
        EXPECT_EQ(host.changed.count(parameterById(*processor, id).getParameterIndex()), 0u) << id;

    moveEveryParameter(*processor, 6);
    {
        GestureRecorder back(*processor);
        processor->selectWorkflow(0);
        back.expectOnlyWholeGestures();
        EXPECT_GT(back.changes, 20);
    }
    // Switches to B, which starts as a copy of A, then edits two parameters on it, so returning to
    // A must send just amount and cut.
    processor->switchComparison();
    set("amount", 0.123f);
    set("cut", 2.5f);
    {
        GestureRecorder toA(*processor);
        processor->switchComparison();
        toA.expectOnlyWholeGestures();
        EXPECT_EQ(toA.changed.size(), 2u) << "only what differs between A and B is set";
    }

    // A value within 1e-07 (normalised) of the current one is not sent; 2e-07 away it is.
    auto& amount = parameterById(*processor, "amount");
    // copyToComparison makes the hidden side 0.1, the shown side is moved by the difference, and
    // the switch brings 0.1 back: 5e-8 is under the 1e-7 threshold and sends nothing, 2e-7 is over
    // it and sends one change.
    for (const float difference : {5.0e-8f, 2.0e-7f})
    {
        amount.setValueNotifyingHost(0.1f);
        processor->copyToComparison();
        amount.setValueNotifyingHost(0.1f + difference);
        GestureRecorder quiet(*processor);
        processor->switchComparison();
        EXPECT_EQ(quiet.changes, difference > 1.0e-7f ? 1 : 0) << difference;
    }
}
