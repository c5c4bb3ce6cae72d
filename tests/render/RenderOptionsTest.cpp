/*
 * Checks the render tool's command-line parser and its per-block call order without running any
 * audio. parseCommandLine turns an argument list into a ParseResult: either ok() with options
 * holding the host settings and one entry per --track, whose following key=value words become that
 * track's parameters, routing or naming, or an error text that the tests match by fragment.
 * BlockSchedule hands out, block by block, the order in which a given number of instances is
 * called: fixed and reversed repeat one order, shuffled draws a new permutation each block from
 * its seed. A golden parameter list guards the track keys against clashing with parameter IDs.
 */
#include "render/Options.h"
#include "render/Schedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

using namespace kelvarin::render;

namespace
{
// Takes the list by value so a test can pass a braced list of string literals.
ParseResult parse(std::vector<std::string> arguments)
{
    return parseCommandLine(arguments);
}
} // namespace

TEST(RenderOptions, ReadsTracksWithTheirSettingsAndTheHostOptions)
{
    // Both the "--option value" and "--option=value" forms are used, and each key=value word binds
    // to the latest --track, so kick gets role to name and bass gets role to externalTrim.
    const auto result = parse({"--out",
                               "mix",
                               "--block",
                               "256",
                               "--order",
                               "shuffled",
                               "--seed",
                               "42",
                               "--threads=2",
                               "--track",
                               "kick.wav",
                               "role=0",
                               "group=1",
                               "cut=6.5",
                               "bypass=off",
                               "name=Kick A",
                               "--track=bass.wav",
                               "role=1",
                               "sidechainFrom=Kick A",
                               "sidechainBus=mono",
                               "externalTrim=-12"});
    ASSERT_TRUE(result.ok()) << result.error;
    const auto& o = result.options;
    EXPECT_FALSE(o.isDemo());
    EXPECT_EQ(o.outputDirectory, "mix");
    EXPECT_EQ(o.blockSize, 256);
    EXPECT_EQ(o.order, ProcessingOrder::shuffled);
    EXPECT_EQ(o.seed, 42u);
    EXPECT_EQ(o.threads, 2);
    ASSERT_EQ(o.tracks.size(), 2u);

    const auto& kick = o.tracks[0];
    EXPECT_EQ(kick.path, "kick.wav");
    EXPECT_EQ(kick.name, "Kick A");
    EXPECT_TRUE(kick.sidechainFrom.empty());
    // Only four of kick's six words become parameters: name= fills kick.name and never reaches the
    // list, and bypass=off is expected with the value 0.
    ASSERT_EQ(kick.parameters.size(), 4u);
    const std::vector<std::pair<std::string, double>> expected = {
        {"role", 0}, {"group", 1}, {"cut", 6.5}, {"bypass", 0}};
    // Parameters keep the order in which they appear on the command line.
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(kick.parameters[i].id, expected[i].first);
        EXPECT_DOUBLE_EQ(kick.parameters[i].value, expected[i].second);
    }

    const auto& bass = o.tracks[1];
    EXPECT_EQ(bass.path, "bass.wav");
    EXPECT_TRUE(bass.name.empty());
    EXPECT_EQ(bass.sidechainFrom, "Kick A");
    EXPECT_EQ(bass.sidechainBus, SidechainBus::mono);
    // bass has role and externalTrim as parameters while sidechainFrom= and sidechainBus= are kept
    // as routing, so index 1 is externalTrim at -12.
    ASSERT_EQ(bass.parameters.size(), 2u);
    EXPECT_DOUBLE_EQ(bass.parameters[1].value, -12.0);
}

// Words that are no number stay as written: the session resolves them as choice labels.
TEST(RenderOptions, ReadsWorkflowsSettingsFilesLabelsAndTheStateDirectory)
{
    // workflow=2 goes to the track's workflow field rather than the parameter list, and each value
    // that is not a number, even "nan", is kept as its text.
    const auto result = parse({"--save-state", "states", "--track", "pad.wav", "workflow=2", "role=Kick",
                               "eqReferenceMode=External Logic sidechain", "consoleOversampling=4x",
                               "cut=nan", "--track", "lead.wav", "settings=lead.settings.xml"});
    ASSERT_TRUE(result.ok()) << result.error;
    const auto& o = result.options;
    EXPECT_EQ(o.saveStateDirectory, "states");
    ASSERT_EQ(o.tracks.size(), 2u);
    EXPECT_EQ(o.tracks[0].workflow, 2);
    EXPECT_TRUE(o.tracks[0].settingsPath.empty());
    const std::vector<std::pair<std::string, std::string>> labels = {
        {"role", "Kick"},
        {"eqReferenceMode", "External Logic sidechain"},
        {"consoleOversampling", "4x"},
        {"cut", "nan"}};
    // Four entries: workflow= is not counted among the parameters.
    ASSERT_EQ(o.tracks[0].parameters.size(), labels.size());
    for (size_t i = 0; i < labels.size(); ++i)
    {
        EXPECT_EQ(o.tracks[0].parameters[i].id, labels[i].first);
        EXPECT_EQ(o.tracks[0].parameters[i].label, labels[i].second);
    }
    // A track without workflow= reads -1, and one without settings= has an empty settingsPath.
    EXPECT_EQ(o.tracks[1].workflow, -1);
    EXPECT_EQ(o.tracks[1].settingsPath, "lead.settings.xml");
}

TEST(RenderOptions, NoTrackMeansTheDemoWithDefaults)
{
    // An empty argument list names no track, which selects the demo.
    const auto defaults = parse({});
    ASSERT_TRUE(defaults.ok());
    EXPECT_TRUE(defaults.options.isDemo());
    EXPECT_EQ(defaults.options.blockSize, 512);
    EXPECT_EQ(defaults.options.order, ProcessingOrder::fixed);
    EXPECT_EQ(defaults.options.threads, 1);
    EXPECT_DOUBLE_EQ(defaults.options.demoSeconds, 20.0);
    EXPECT_FALSE(defaults.options.showHelp);
    EXPECT_FALSE(defaults.options.plot);

    const auto shortDemo = parse({"--demo-seconds", "2", "--order", "reversed"});
    ASSERT_TRUE(shortDemo.ok()) << shortDemo.error;
    EXPECT_DOUBLE_EQ(shortDemo.options.demoSeconds, 2.0);
    EXPECT_EQ(shortDemo.options.order, ProcessingOrder::reversed);

    // Each flag on its own still parses to a result whose matching option is set.
    EXPECT_TRUE(parse({"--help"}).options.showHelp);
    EXPECT_TRUE(parse({"-h"}).options.showHelp);
    EXPECT_TRUE(parse({"--list-parameters"}).options.listParameters);
    EXPECT_TRUE(parse({"--plot"}).options.plot);
}

TEST(RenderOptions, RejectsBadCommandLinesWithAClearMessage)
{
    struct Case
    {
        std::vector<std::string> arguments;
        std::string fragment;
    };
    // Among these: a following option word counts as a missing value ("--block --track"), "cut="
    // with an empty value is refused although other words are kept as labels, track errors name
    // the 1-based track number and its file, workflow= and settings= exclude each other, and
    // sidechainBus= needs sidechainFrom=.
    const Case cases[] = {
        {{"--block", "0"}, "--block needs a whole number from 1 to 65536, got '0'"},
        {{"--block", "65537"}, "--block needs a whole number"},
        {{"--block", "12x"}, "got '12x'"},
        {{"--block", "-5"}, "--block needs a whole number"},
        {{"--block"}, "--block needs a value"},
        {{"--block", "--track", "a.wav"}, "--block needs a value"},
        {{"--threads", "0"}, "--threads needs a whole number from 1 to 16"},
        {{"--order", "sideways"}, "--order is fixed, reversed or shuffled"},
        {{"--seed", "-1"}, "--seed needs a whole number"},
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
        {{"-x"}, "unknown option '-x'"},
        {{"kick.wav"}, "unexpected argument 'kick.wav'"},
        {{"--track", "a.wav", "loose"}, "unexpected argument 'loose'"},
        {{"--track"}, "--track needs a value"},
        {{"--track", "a.wav", "cut="}, "value '' of parameter cut on track 1 (a.wav) is not a number"},
        {{"--track", "a.wav", "role=Kick", "role=0"}, "parameter role is set twice"},
        {{"--track", "a.wav", "workflow=5"},
         "workflow= of track 1 (a.wav) is a whole number from 0 to 4, got '5'"},
        {{"--track", "a.wav", "workflow=one"}, "workflow= of track 1 (a.wav) is a whole number"},
        {{"--track", "a.wav", "settings="}, "settings= of track 1 (a.wav) needs a file"},
        {{"--track", "a.wav", "workflow=1", "settings=s.xml"},
         "workflow= and settings= of track 1 (a.wav) both"},
        {{"--save-state"}, "--save-state needs a value"},
        {{"--save-state", ""}, "--save-state needs a directory"},
        {{"--track", "a.wav", "=3"}, "has no name"},
        {{"--track", "a.wav", "role=0", "role=1"}, "parameter role is set twice on track 1"},
        {{"--track", "a.wav", "name="}, "name= of track 1 (a.wav) is empty"},
        {{"--track", "a.wav", "sidechainFrom="}, "sidechainFrom= of track 1 (a.wav) needs a track"},
        {{"--track", "a.wav", "--track", "b.wav", "sidechainFrom=1", "sidechainBus=quad"},
         "sidechainBus= of track 2 (b.wav) is mono or stereo"},
        {{"--track", "a.wav", "sidechainBus=mono"}, "needs sidechainFrom="},
        {{"--track", "a.wav", "--demo-seconds", "2"}, "--demo-seconds applies only to the built-in demo"},
        {{"--demo-seconds", "0"}, "--demo-seconds needs a duration"},
        {{"--demo-seconds", "inf"}, "--demo-seconds needs a duration"},
        {{"--out", ""}, "--out needs a directory"},
    };
    for (const auto& c : cases)
    {
        const auto result = parseCommandLine(c.arguments);
        // Joined arguments, used only in the failure message.
        std::string line;
        for (const auto& a : c.arguments)
            line += a + " ";
        EXPECT_FALSE(result.ok()) << line;
        // Only a fragment must appear, so the rest of each message may change without failing the
        // test.
        EXPECT_NE(result.error.find(c.fragment), std::string::npos)
            << line << "\n  error: " << result.error << "\n  expected: " << c.fragment;
    }
}

// Routing and naming keys share the key=value syntax with parameters, so none may ever be
// a parameter ID.
TEST(RenderOptions, TrackKeysNeverShadowAParameter)
{
    // Each golden line starts with a parameter ID followed by '|'; substr up to find('|') keeps
    // the ID, or the whole line when there is no '|'.
    std::ifstream golden(KELVARIN_GOLDEN_DIR "/parameters.txt");
    ASSERT_TRUE(golden.good());
    std::set<std::string> ids;
    for (std::string line; std::getline(golden, line);)
        ids.insert(line.substr(0, line.find('|')));
    // Pins the count at 182, so a missing or truncated golden file fails here instead of letting
    // the check below pass with nothing to compare.
    ASSERT_EQ(ids.size(), 182u);
    for (const char* key : {nameKey, sidechainFromKey, sidechainBusKey, workflowKey, settingsKey})
        EXPECT_EQ(ids.count(key), 0u) << key;
}

TEST(BlockSchedule, FixedAndReversedStayShuffledChangesEveryBlockButRepeatsPerSeed)
{
    // Five instances in each schedule; fixed and reversed must give the same order on each of the
    // three blocks.
    BlockSchedule fixed(ProcessingOrder::fixed, 5, 1);
    BlockSchedule reversed(ProcessingOrder::reversed, 5, 1);
    for (int block = 0; block < 3; ++block)
    {
        EXPECT_EQ(fixed.next(), (std::vector<int>{0, 1, 2, 3, 4}));
        EXPECT_EQ(reversed.next(), (std::vector<int>{4, 3, 2, 1, 0}));
    }

    auto sequence = [](std::uint64_t seed)
    {
        BlockSchedule schedule(ProcessingOrder::shuffled, 5, seed);
        std::vector<std::vector<int>> orders;
        for (int block = 0; block < 50; ++block)
            orders.push_back(schedule.next());
        return orders;
    };
    // The same seed gives the same 50 orders, a different seed a different sequence.
    const auto first = sequence(7);
    EXPECT_EQ(first, sequence(7));
    EXPECT_NE(first, sequence(8));

    std::set<std::vector<int>> distinct;
    // Copies each order so sorting it leaves first intact; every sorted order must be 0 to 4,
    // which makes each block a permutation with no index missing or doubled.
    for (auto order : first)
    {
        distinct.insert(order);
        std::sort(order.begin(), order.end());
        EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    }
    // Over 50 blocks more than 20 distinct orders must appear, so the shuffle changes from block
    // to block rather than cycling through a few.
    EXPECT_GT(distinct.size(), 20u) << "a shuffled schedule should visit many of the 120 orders";
}
