// The saved state: a complete round trip, the repairs that let earlier releases' states load,
// and damaged or hostile blocks, which must never crash, produce NaN or store a value a
// parameter cannot hold.
#include "StateTestSupport.h"

#include <cstdlib>
#include <map>
#include <optional>

using namespace kelvarin;
using namespace kelvarin::test;

namespace
{
// Fixture that keeps a GUI-level JUCE initialiser alive for each test, so framework singletons
// exist while processors are built, loaded and destroyed.
class SavedState : public ::testing::Test
{
protected:
    // A member, so it is constructed before the test body runs and destroyed only after every
    // processor the body created has gone.
    juce::ScopedJuceInitialiser_GUI juce;
};

// An instance used in every workflow, each left with its own settings, every parameter away
// from its default, named, following a named reference, and left in workflow 3.
std::unique_ptr<KelvarinProcessor> makeWellUsedInstance()
{
    // The 2 is the channel count; SessionRender passes its track's channel count in this position.
    auto processor = makeProcessor(2);
    // Seed 100 sets a shared baseline. Each later per-workflow seed (200 + workflow) differs from
    // it and from the others, so every workflow snapshot holds values of its own.
    moveEveryParameter(*processor, 100);
    processor->setInstanceName("Bajo principal");
    processor->setSelectedReferenceName("Kick A");
    // The list ends on 3, so 3 is the workflow active at save time. 1, 2, 4 and 0 are left behind
    // as snapshots.
    for (const int workflow : {1, 2, 4, 0, 3})
    {
        processor->selectWorkflow(workflow);
        // The listed IDs are not moved again for each workflow, so they keep the values from seed
        // 100.
        moveEveryParameter(*processor, 200 + static_cast<std::uint32_t>(workflow),
                           {"group", "bypass", "inputMono", "monoBassEnabled", "monoBassFrequency"});
        // Gives "Ref 1", "Ref 2", "Ref 4", "Ref 0" and finally "Ref 3", which the round trip
        // expects back per workflow.
        processor->setSelectedReferenceName("Ref " + juce::String(workflow));
    }
    return processor;
}

// One expected raw value for one parameter ID.
struct Expected
{
    const char* id;
    double value;
};

// The tolerance is relative with a floor: 1e-4 times the larger of 1 and |value|. For 12000 it
// allows ±1.2, for 0.3 it allows ±1e-4. The ID is streamed into any failure message.
void expectValues(KelvarinProcessor& processor, const std::vector<Expected>& expected)
{
    for (const auto& e : expected)
        EXPECT_NEAR(raw(processor, e.id), e.value, 1.0e-4 * std::max(1.0, std::abs(e.value))) << e.id;
}
} // namespace

TEST_F(SavedState, RoundTripIntoAFreshInstanceRestoresEverythingAndSavesTheSameBytes)
{
    auto source = makeWellUsedInstance();
    // Bytes saved from the fully used instance. They are loaded into a fresh one and compared byte
    // for byte afterwards.
    const auto saved = stateBytes(*source);

    auto restored = makeProcessor(2);
    loadState(*restored, saved);
    // Saving again must give identical bytes, so a load neither drops, adds nor reorders anything
    // it saves.
    EXPECT_EQ(stateBytes(*restored), saved);

    EXPECT_EQ(restored->getWorkflow(), 3);
    EXPECT_EQ(restored->getInstanceName(), "Bajo principal");
    EXPECT_EQ(restored->getSelectedReferenceName(), "Ref 3");
    // The loop pairs before[i] and after[i] with getParameters()[i], relying on rawValues listing
    // values in parameter order.
    const auto before = rawValues(*source), after = rawValues(*restored);
    const auto& parameters = source->getParameters();
    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*>(parameters[i])->paramID;
        // Auditions never come back with a state.
        const float expected = id == "delta" || id == "listenDry" ? 0.0f : before[static_cast<size_t>(i)];
        EXPECT_EQ(after[static_cast<size_t>(i)], expected) << id;
    }

    // Every workflow left behind comes back with its own settings and reference.
    for (const int workflow : {1, 0, 4, 2})
    {
        source->selectWorkflow(workflow);
        restored->selectWorkflow(workflow);
        EXPECT_EQ(rawValues(*restored), rawValues(*source)) << "workflow " << workflow;
        EXPECT_EQ(restored->getSelectedReferenceName(), "Ref " + juce::String(workflow));
    }
}

TEST_F(SavedState, EarlierReleasesStatesLoadWithTheirFeaturesMigrated)
{
    struct Case
    {
        const char* what;
        std::string document;
        std::vector<Expected> expected;
        int workflow;
    };
    // Each case has a document in an earlier layout, the raw values it must end with and the
    // workflow that must be active. In the second case every listed ID is absent from the
    // document, so its numbers are the values such IDs take on load.
    const Case cases[] = {
        {"difference and dry auditions saved on",
         R"(<KELVARIN><PARAM id="delta" value="1"/><PARAM id="listenDry" value="1"/></KELVARIN>)",
         {{"delta", 0}, {"listenDry", 0}},
         0},
        {"no console valve, learned bass, order or de-esser parameters",
         R"(<KELVARIN><PARAM id="amount" value="0.3"/></KELVARIN>)",
         {{"amount", 0.3},
          {"consoleDualValve", 0},
          {"consolePentode", 0.35},
          {"consoleValveHP", 120},
          {"consoleValveLP", 12000},
          {"consoleValveAir", 0},
          {"bassLearned", 0},
          {"bassLearn2Rise", 4},
          {"bassLearn3Duration", 120},
          {"bassLearn1Band3", 0},
          {"chainOrder", 0},
          {"deEssEnabled", 0},
          {"deEssFrequency", 5500},
          {"deEssRange", 6},
          {"protectArticulation", 0},
          {"eqAdaptive", 0},
          {"role", 1},
          {"group", 1}},
         0},
        {"old dynamic EQ with a point at 1 kHz, -2 dB: an unmask profile",
         R"(<KELVARIN><PARAM id="eqDynamic" value="1"/><PARAM id="eq3Freq" value="1000"/>
            <PARAM id="eq3Gain" value="-2"/><PARAM id="eq3Q" value="2"/><PARAM id="eq1Gain" value="-1"/></KELVARIN>)",
         {{"eqProfile", 1},
          {"maskEqInitialized", 1},
          {"dynEqInitialized", 0},
          {"maskEq3Freq", 1000},
          {"maskEq3Gain", -2},
          {"maskEq3Q", 2},
          {"maskEq1Gain", -1},
          {"maskEq1Freq", 45},
          {"dynEq3Freq", 300},
          {"dynEq3Gain", 0},
          {"dynEq3Q", 0.71},
          {"dynEq1Gain", 0},
          {"eq3Freq", 1000},
          {"eq3Gain", 0},
          {"eq1Gain", 0},
          {"eqDynamic", 1}},
         0},
        {"old dynamic EQ acting up to 300 Hz only stays dynamic",
         R"(<KELVARIN><PARAM id="eqDynamic" value="1"/><PARAM id="eq2Freq" value="100"/>
            <PARAM id="eq2Gain" value="-3"/><PARAM id="eq3Gain" value="-1.5"/><PARAM id="eq5Gain" value="0"/></KELVARIN>)",
         {{"eqProfile", 0},
          {"dynEqInitialized", 1},
          {"maskEqInitialized", 0},
          {"dynEq2Freq", 100},
          {"dynEq2Gain", -3},
          {"dynEq3Gain", -1.5},
          {"maskEq2Gain", 0},
          {"eq2Gain", 0},
          {"eq3Gain", 0}},
         0},
        {"old sidechain with eqReferenceMode 0 follows the external sidechain",
         R"(<KELVARIN><PARAM id="sidechain" value="1"/><PARAM id="eqReferenceMode" value="0"/></KELVARIN>)",
         {{"eqReferenceMode", 2}, {"sidechain", 1}},
         0},
        {"old sidechain without eqReferenceMode",
         R"(<KELVARIN><PARAM id="sidechain" value="1"/></KELVARIN>)",
         {{"eqReferenceMode", 2}},
         0},
        {"a state that has compDetector keeps its EQ reference",
         R"(<KELVARIN><PARAM id="sidechain" value="1"/><PARAM id="eqReferenceMode" value="0"/>
            <PARAM id="compDetector" value="0"/></KELVARIN>)",
         {{"eqReferenceMode", 0}},
         0},
        {"workflowMode 7 is workflow 4, whose missing eqAdaptive is on",
         R"(<KELVARIN workflowMode="7"><PARAM id="amount" value="0.5"/></KELVARIN>)",
         {{"eqAdaptive", 1}},
         4},
        {"a workflowMode that is no number is workflow 0",
         R"(<KELVARIN workflowMode="nan"><PARAM id="eqAdaptive" value="1"/></KELVARIN>)",
         {{"eqAdaptive", 1}},
         0},
    };

    // Each case gets a fresh processor. Moving every parameter first means an expected value can
    // only come from the document or its repair.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto processor = makeProcessor(2);
        moveEveryParameter(*processor, 7); // a load must not keep anything from before
        loadStateText(*processor, c.document);
        expectValues(*processor, c.expected);
        // The workflow is read from the root's workflowMode attribute: absent or "nan" gives 0,
        // "7" gives 4.
        EXPECT_EQ(processor->getWorkflow(), c.workflow);
    }
}

TEST_F(SavedState, WorkflowSnapshotsOfADocumentAreReadByIndexAndRepairedWhenEntered)
{
    auto processor = makeProcessor(2);
    // From this document only the later MODE index="1" survives. The others are dropped for index
    // 5, a missing index, index "1.5", or a MODE whose child is not KELVARIN. The nested WORKFLOWS
    // inside the surviving snapshot is not kept.
    loadStateText(*processor, R"(<KELVARIN workflowMode="4"><PARAM id="amount" value="0.5"/>
        <WORKFLOWS>
          <MODE index="5"><KELVARIN><PARAM id="amount" value="0.15"/></KELVARIN></MODE>
          <MODE><KELVARIN><PARAM id="amount" value="0.16"/></KELVARIN></MODE>
          <MODE index="1.5"><KELVARIN><PARAM id="amount" value="0.17"/></KELVARIN></MODE>
          <MODE index="2"><SOMETHING/></MODE>
          <MODE index="1"><KELVARIN referenceName="Voz"><PARAM id="amount" value="0.2"/></KELVARIN></MODE>
          <MODE index="1"><KELVARIN referenceName="Voz 2"><PARAM id="amount" value="0.25"/>
            <WORKFLOWS><MODE index="3"><KELVARIN><PARAM id="amount" value="0.3"/></KELVARIN></MODE></WORKFLOWS>
          </KELVARIN></MODE>
        </WORKFLOWS></KELVARIN>)");
    // ASSERT, because every later step assumes workflow 4 is the active one.
    ASSERT_EQ(processor->getWorkflow(), 4);

    // Saved again: the active workflow and the one valid snapshot (the later MODE 1), without
    // the nested memories.
    const auto document = savedDocument(*processor);
    ASSERT_NE(document, nullptr);
    std::vector<int> indices;
    // Each MODE in the re-saved document is checked. The expected vector also fixes the order:
    // snapshot 1 before active workflow 4.
    for (const auto* mode : document->getChildByName("WORKFLOWS")->getChildWithTagNameIterator("MODE"))
    {
        indices.push_back(mode->getIntAttribute("index"));
        // Snapshots are saved flat, without their own WORKFLOWS list or workflowMode attribute.
        EXPECT_EQ(mode->getFirstChildElement()->getChildByName("WORKFLOWS"), nullptr);
        EXPECT_FALSE(mode->getFirstChildElement()->hasAttribute("workflowMode"));
    }
    EXPECT_EQ(indices, (std::vector<int>{1, 4}));

    // Entering workflow 1 brings its snapshot, repaired like a state (eqAdaptive missing: on).
    processor->selectWorkflow(1);
    // 0.25 comes from the second MODE 1, so a later duplicate index replaces an earlier one.
    EXPECT_NEAR(raw(*processor, "amount"), 0.25f, 1e-6f);
    EXPECT_EQ(raw(*processor, "eqAdaptive"), 1.0f);
    EXPECT_EQ(processor->getSelectedReferenceName(), "Voz 2");
    // Workflow 3 has no snapshot: it starts from its initial setup.
    processor->selectWorkflow(3);
    // The document never mentions workflow 3, so instrument holds the 1 of that workflow's initial
    // setup.
    EXPECT_EQ(raw(*processor, "instrument"), 1.0f);
}

TEST_F(SavedState, NamesComeFromTheDocumentWhenItHasThem)
{
    auto processor = makeProcessor(2);
    processor->setInstanceName("Pista 7");
    processor->setSelectedReferenceName("Kick A");

    // A missing displayName and a missing referenceName are treated differently: the instance name
    // stays, the reference is cleared.
    loadStateText(*processor, R"(<KELVARIN><PARAM id="amount" value="0.5"/></KELVARIN>)");
    EXPECT_EQ(processor->getInstanceName(), "Pista 7") << "no displayName: the name stays";
    EXPECT_EQ(processor->getSelectedReferenceName(), "") << "no referenceName: no reference";

    // A root with attributes and no PARAM children still loads its names.
    loadStateText(*processor, R"(<KELVARIN displayName="Voz lider" referenceName="Bombo"/>)");
    EXPECT_EQ(processor->getInstanceName(), "Voz lider");
    EXPECT_EQ(processor->getSelectedReferenceName(), "Bombo");
}

// Values no parameter can hold. A value that is not a finite number gives the default; a
// number out of range is clamped, in double precision (1e39 is no infinite float).
TEST_F(SavedState, HostileValuesFallBackToTheDefaultOrClamp)
{
    struct Case
    {
        const char* id;
        const char* value;
        double expected;
    };
    // Cases: "nan", "NaN", "inf" and "Infinity" give the default. 1e39, -1e39 and even 1e999 clamp
    // to the nearest end. An empty value, trailing letters and the hex form "0x1p-2" give amount's
    // 0.65. Surrounding spaces, "+.5" and "25E-2" parse. Role "1.4" lands on 1, group is held
    // within 1..9999, and eq2Q "-0" ends at 0.3.
    const Case cases[] = {
        {"eqMix", "nan", 1},
        {"eqMix", "NaN", 1},
        {"compThreshold", "inf", -18},
        {"compThreshold", "-inf", -18},
        {"compMakeup", "Infinity", 0},
        {"cut", "1e39", 9},
        {"cut", "-1e39", 0},
        {"cut", "1e999", 9},
        {"amount", "", 0.65},
        {"amount", "loud", 0.65},
        {"amount", "0.5abc", 0.65},
        {"amount", "0x1p-2", 0.65},
        {"amount", " 0.25 ", 0.25},
        {"threshold", "-100", -72},
        {"role", "7", 2},
        {"role", "-1", 0},
        {"role", "1.4", 1},
        {"group", "0", 1},
        {"group", "20000", 9999},
        {"bypass", "5", 1},
        {"bypass", "-3", 0},
        {"consoleOversampling", "nan", 0},
        {"chainOrder", "1e39", 719},
        {"eq1Freq", "1e-300", 20},
        {"eq2Q", "-0", 0.3},
        {"amount", "+.5", 0.5},
        {"amount", "25E-2", 0.25},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.id) + "=\"" + c.value + "\"");
        auto processor = makeProcessor(2);
        // Prepared at 48 kHz with 64-sample blocks, so playsFinite can render after the load.
        processor->prepareToPlay(48000.0, 64);
        loadStateText(*processor, std::string("<KELVARIN><PARAM id=\"") + c.id + "\" value=\"" + c.value +
                                      "\"/></KELVARIN>");
        expectValues(*processor, {{c.id, c.expected}});
        // Beyond the one ID under test, every parameter must stay finite and in range, and
        // rendering must give finite audio.
        expectEverythingFiniteAndInRange(*processor);
        EXPECT_TRUE(playsFinite(*processor));
    }
}

TEST_F(SavedState, OddDocumentsLoadWhatTheyCanAndSaveCleanly)
{
    struct Case
    {
        const char* what;
        std::string document;
        std::vector<Expected> expected;
    };
    // A 2,000,000-character displayName, then repeated groups of an unknown PARAM, amount 0.4 and
    // a JUNK element.
    std::string huge = "<KELVARIN displayName=\"" + std::string(2'000'000, 'x') + "\">";
    // Stops once the size reaches 10,000,000, so the block is just over 10 MB; the final PARAM
    // sets cut to 2.
    while (huge.size() < 10'000'000)
        huge += "<PARAM id=\"noSuchThing\" value=\"1\"/><PARAM id=\"amount\" value=\"0.4\"/><JUNK "
                "a=\"b\">text</JUNK>";
    huge += "<PARAM id=\"cut\" value=\"2\"/></KELVARIN>";
    // In the first case the nan and 0.9 after the first amount are ignored. In the second, the
    // PARAM with no value leaves cut at the fresh instance's 4, while extra attributes and text
    // inside a valid PARAM do not stop it loading.
    const Case cases[] = {
        {"a duplicated PARAM: the first one counts",
         R"(<KELVARIN><PARAM id="amount" value="0.2"/><PARAM id="amount" value="nan"/><PARAM id="amount" value="0.9"/></KELVARIN>)",
         {{"amount", 0.2}}},
        {"unknown IDs and foreign elements are ignored",
         R"(<KELVARIN><PARAM id="fromTheFuture" value="3"/><PARAM value="1"/><PARAM id="cut"/><OTHER id="amount" value="0"/>
            <PARAM id="amount" value="0.3" extra="yes">text</PARAM></KELVARIN>)",
         {{"amount", 0.3}, {"cut", 4}}},
        {"a 10 MB document", huge, {{"amount", 0.4}, {"cut", 2}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto processor = makeProcessor(2);
        processor->prepareToPlay(48000.0, 64);
        loadStateText(*processor, c.document);
        expectValues(*processor, c.expected);
        expectEverythingFiniteAndInRange(*processor);
        EXPECT_TRUE(playsFinite(*processor));

        // The re-saved state holds exactly one PARAM per parameter and nothing foreign.
        const auto saved = stateBytes(*processor);
        // Under 100,000 bytes even after the 10 MB input, so neither the junk nor the
        // 2,000,000-character displayName is saved back whole.
        EXPECT_LT(saved.size(), 100'000u);
        const auto document = savedDocument(*processor);
        std::set<juce::String> ids;
        int params = 0;
        for (const auto* child : document->getChildIterator())
            if (child->hasTagName("PARAM"))
            {
                ++params;
                ids.insert(child->getStringAttribute("id"));
            }
        // Together, equal counts of PARAM elements and of distinct IDs rule out a repeated ID in
        // the re-saved state.
        EXPECT_EQ(params, processor->getParameters().size());
        EXPECT_EQ(static_cast<int>(ids.size()), processor->getParameters().size());
    }
}

// Nothing of an unreadable block reaches the instance; only the stop of auditions and learning
// happens whatever the data.
TEST_F(SavedState, UnreadableBlocksLeaveTheInstanceUntouched)
{
    auto processor = makeWellUsedInstance();
    processor->prepareToPlay(48000.0, 64);
    const auto good = stateBytes(*processor);

    // Three nestings 200,000 deep. Two of them put "</a>" and "/>" inside attribute values,
    // comments and CDATA, where an XML parser must not read them as end tags.
    std::string deep = "<KELVARIN>", deepBehindAttributes = deep, deepBehindComments = deep;
    for (int i = 0; i < 200'000; ++i)
    {
        deep += "<a>";
        deepBehindAttributes += "<a b=\"/>\" c='</a>'>"; // end-tag text inside values
        deepBehindComments += "<a><!-- </a> --><![CDATA[</a>]]>";
    }
    // Each entity repeats the previous one ten times: a is 10 characters, b 100, up to g at
    // 10,000,000. The block must be refused whole, its amount 0.1 included.
    const std::string entityBomb = R"(<?xml version="1.0"?><!DOCTYPE KELVARIN [<!ENTITY a "aaaaaaaaaa">
        <!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">
        <!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;"><!ENTITY e "&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;">
        <!ENTITY f "&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;"><!ENTITY g "&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;">]>
        <KELVARIN displayName="&g;"><PARAM id="amount" value="0.1"/></KELVARIN>)";
    std::string wrongLength = good;
    // Byte 7 is the highest byte of the little-endian length that follows the 4-byte marker in
    // JUCE's binary XML block. Setting it to 0x80 makes that length negative as a 32-bit int.
    wrongLength[7] = static_cast<char>(0x80); // a negative length
    std::string flippedRoot = good;
    // root + 3 is the fourth character of the root's name.
    const auto root = flippedRoot.find("<KELVARIN");
    flippedRoot[root + 3] = static_cast<char>(flippedRoot[root + 3] ^ 0x04); // <KEHVARIN
    std::string flippedStructure = good;
    // The search starts a third of the way in, so the damaged "/>" sits in the middle. The '?'
    // breaks that element's self-closing syntax.
    flippedStructure[flippedStructure.find("/><PARAM", good.size() / 3)] = '?';

    struct Case
    {
        const char* what;
        std::string block;
    };
    const Case cases[] = {
        {"empty", ""},
        {"only the marker", good.substr(0, 8)},
        {"cut in the middle of the document", good.substr(0, good.size() / 2)},
        {"cut right after the root's name", good.substr(0, 18)},
        {"another marker", "XXXX" + good.substr(4)},
        {"a negative length", wrongLength},
        {"a bit flipped in the root's name", flippedRoot},
        {"a damaged element in the middle", flippedStructure},
        {"not XML", wrapStateText("this is not a state")},
        {"another root", wrapStateText(R"(<PLUGINSTATE><PARAM id="amount" value="0.1"/></PLUGINSTATE>)")},
        {"nested 200000 deep", wrapStateText(deep)},
        {"nested 200000 deep, end tags written inside attribute values", wrapStateText(deepBehindAttributes)},
        {"nested 200000 deep, end tags written inside comments and CDATA", wrapStateText(deepBehindComments)},
        {"entity declarations", wrapStateText(entityBomb)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Set before every load, so the test can show the compare and the de-ess listen stop even
        // when the block is rejected.
        processor->setComparedModule(2);
        processor->setDeEssListenHeld(true);
        loadState(*processor, c.block);
        // Byte-equal to good: nothing of the block reached the instance.
        EXPECT_EQ(stateBytes(*processor), good);
        EXPECT_EQ(processor->getComparedModule(), -1);
        EXPECT_FALSE(processor->isDeEssListenHeld());
        EXPECT_TRUE(playsFinite(*processor));
    }
    // Null data and a negative size go straight to setStateInformation, bypassing loadState. Both
    // must leave the state as it was.
    processor->setStateInformation(nullptr, 100);
    processor->setStateInformation(good.data(), -5);
    EXPECT_EQ(stateBytes(*processor), good);
}

// Seeded mutations of a real saved block (bit flips, byte changes, cuts, deletions, repeats,
// insertions and number replacements). Set KELVARIN_STATE_FUZZ_CASES for a longer run and
// KELVARIN_STATE_FUZZ_SEED for another sequence.
TEST_F(SavedState, MutatedBlocksNeverCrashStoreNonFiniteValuesOrProduceNaN)
{
    // Reads an integer from the environment. An unset variable gives the fallback; text strtol
    // cannot parse gives 0.
    const auto fromEnvironment = [](const char* name, long fallback)
    {
        const char* text = std::getenv(name);
        return text != nullptr ? std::strtol(text, nullptr, 10) : fallback;
    };
    const long numCases = fromEnvironment("KELVARIN_STATE_FUZZ_CASES", 2000);
    const auto seed = static_cast<std::uint32_t>(fromEnvironment("KELVARIN_STATE_FUZZ_SEED", 1));

    // Saved once from a fully used instance, so mutations can hit snapshots, names and every
    // PARAM.
    const auto base = stateBytes(*makeWellUsedInstance());
    auto processor = makeProcessor(2);
    processor->prepareToPlay(48000.0, 64);
    // A fixed seed makes the sequence of mutations repeatable; the seed is printed at the end.
    std::mt19937 random(seed);
    // A random index in [0, n). n == 0 returns 0 instead of taking a modulo by zero.
    const auto below = [&](size_t n) { return n == 0 ? size_t{0} : static_cast<size_t>(random() % n); };
    const char* const numbers[] = {"nan", "inf", "-inf",  "1e39", "-1e39",
                                   "",    "abc", "1e-45", "-0",   "99999999"};

    long unreadable = 0;
    for (long n = 0; n < numCases; ++n)
    {
        auto block = base;
        // One to four mutations per case; the loop stops early once a cut or erase empties the
        // block.
        const int mutations = 1 + static_cast<int>(random() % 4);
        for (int m = 0; m < mutations && !block.empty(); ++m)
        {
            const size_t at = below(block.size());
            switch (random() % 7)
            {
            case 0:
                block[at] = static_cast<char>(block[at] ^ (1 << (random() % 8)));
                break;
            case 1:
                block[at] = static_cast<char>(random());
                break;
            case 2:
                // Truncates at the chosen position; at 0 the block becomes empty.
                block.resize(at);
                break;
            case 3:
                // Removes 1 to 64 bytes. std::string::erase stops at the end of the string.
                block.erase(at, 1 + below(64));
                break;
            case 4:
                // Copies up to 256 bytes starting at at and inserts them in front of themselves,
                // repeating a stretch of the block.
                block.insert(at, block.substr(at, 1 + below(256)));
                break;
            case 5:
                block.insert(at, std::string(1 + below(8), static_cast<char>(random())));
                break;
            default:
                // Replaces the content of the first value attribute at or after at with one of the
                // listed strings. If there is none, or no closing quote, the block is left as it
                // is.
                if (const auto value = block.find("value=\"", at); value != std::string::npos)
                {
                    const auto end = block.find('"', value + 7);
                    if (end != std::string::npos)
                        block.replace(value + 7, end - value - 7, numbers[random() % std::size(numbers)]);
                }
                break;
            }
        }

        // The framework's own reader tells what is unreadable. Invalid UTF-8 it decodes into
        // other characters (it may swallow a quote), where the instance reads a '?' and keeps the
        // rest: such blocks may load.
        const auto reference =
            juce::AudioProcessor::getXmlFromBinary(block.data(), static_cast<int>(block.size()));
        const bool readable = reference != nullptr && reference->hasTagName("KELVARIN");
        // Only bytes after the 8-byte header are checked. Blocks with invalid UTF-8 there may
        // load, so they are excluded from the untouched check.
        const bool damagedText =
            block.size() > 8 &&
            !juce::CharPointer_UTF8::isValidString(block.data() + 8, static_cast<int>(block.size()) - 8);
        const bool untouched = !readable && !damagedText;
        // The state is captured only for blocks that must leave it unchanged.
        const auto before = untouched ? stateBytes(*processor) : std::string();
        loadState(*processor, block);

        if (untouched)
        {
            ++unreadable;
            ASSERT_TRUE(stateBytes(*processor) == before)
                << "case " << n << ": an unreadable block changed the state";
        }
        // Whatever the block did, each parameter must be finite and within its normalisable range.
        for (auto* parameter : processor->getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
            const float value = raw(*processor, ranged->paramID);
            const auto& range = ranged->getNormalisableRange();
            ASSERT_TRUE(std::isfinite(value) && value >= range.start && value <= range.end)
                << "case " << n << ": " << ranged->paramID << " holds " << value;
        }
        // The full check runs every 50th case to keep the run short.
        if (n % 50 == 0)
            expectEverythingFiniteAndInRange(*processor);
        ASSERT_TRUE(playsFinite(*processor)) << "case " << n;
        // Switching into a restored snapshot applies its values too.
        if (n % 10 == 0)
        {
            // Every 10th case enters a random workflow from 0 to 4, so any snapshot restored from
            // a mutated block is applied and rendered.
            processor->selectWorkflow(static_cast<int>(random() % 5));
            ASSERT_TRUE(playsFinite(*processor)) << "case " << n;
        }
    }
    std::printf("[ INFO ] %ld mutated blocks (seed %u), %ld of them unreadable\n", numCases, seed,
                unreadable);
    // Between 5% and 95% of blocks must be unreadable: with 2000 cases, more than 100 and fewer
    // than 1900.
    EXPECT_GT(unreadable, numCases / 20) << "the mutations should also break blocks";
    EXPECT_LT(unreadable, numCases - numCases / 20) << "the mutations should also leave readable blocks";
}
