/*
 * Checks the host-visible parameters of a fresh processor against a pipe-separated golden list,
 * then checks the defaults that the audio code reads. loadGolden turns each non-empty line of the
 * file into a GoldenParameter, using split to cut it into fields. The first test walks the golden
 * list and the host list in step, so a swap of two parameters fails as a mismatch at that index.
 * Two further tests read defaults through the live-value table and through the parameter tree for
 * the three six-point EQ families.
 */
#include "core/PluginProcessor.h"

#include "eq/EqCentres.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

// The host-visible parameter list is a contract with saved projects and automation: order,
// ID, name, kind, range, step, skew, default and version hint are checked against a golden
// list written from the product definition, not from the code.
namespace
{
struct GoldenParameter
{
    std::string id, kind, name;
    double start, end, step, skew, defaultValue;
    int version;
    std::string choices;
};

// std::getline drops a trailing empty field, so a line ending in the separator gets one more empty
// field appended; "a|b|" yields "a", "b" and "".
std::vector<std::string> split(const std::string& line, char separator)
{
    std::vector<std::string> fields;
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, separator))
        fields.push_back(field);
    if (!line.empty() && line.back() == separator)
        fields.emplace_back();
    return fields;
}

std::vector<GoldenParameter> loadGolden()
{
    // A missing file reads no lines and returns an empty list, so the failure shows at the size
    // assertion rather than here.
    std::ifstream file(KELVARIN_GOLDEN_DIR "/parameters.txt");
    std::vector<GoldenParameter> result;
    std::string line;
    while (std::getline(file, line))
    {
        if (line.empty())
            continue;
        const auto f = split(line, '|');
        // Fields 0 to 8 must exist and parse, or at() or stod/stoi throws; field 9 holds the
        // choices, and a line without it gets an empty string.
        result.push_back({f.at(0), f.at(1), f.at(2), std::stod(f.at(3)), std::stod(f.at(4)), std::stod(f.at(5)),
                          std::stod(f.at(6)), std::stod(f.at(7)), std::stoi(f.at(8)), f.size() > 9 ? f[9] : ""});
    }
    return result;
}

class ParametersTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    kelvarin::KelvarinProcessor processor;
};
} // namespace

TEST_F(ParametersTest, HostSeesTheGoldenListInOrder)
{
    const auto golden = loadGolden();
    // Both lists are pinned to 182, so a parameter added or dropped on either side fails before
    // any per-index comparison.
    ASSERT_EQ(golden.size(), 182u);
    const auto& parameters = processor.getParameters();
    ASSERT_EQ(parameters.size(), 182);

    for (size_t i = 0; i < golden.size(); ++i)
    {
        const auto& g = golden[i];
        SCOPED_TRACE("parameter " + std::to_string(i) + " " + g.id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*>(parameters[static_cast<int>(i)]);
        // A failed ASSERT returns from the whole test body, so a non-ranged parameter stops the
        // checks of every later index.
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->paramID.toStdString(), g.id);
        // A maximum length of 1000 asks for the name untruncated, so the whole golden name is
        // compared.
        EXPECT_EQ(p->getName(1000).toStdString(), g.name);
        EXPECT_EQ(p->getVersionHint(), g.version);
        EXPECT_EQ(p->getLabel(), juce::String());
        EXPECT_TRUE(p->isAutomatable());
        EXPECT_FALSE(p->isMetaParameter());

        const auto& range = p->getNormalisableRange();
        EXPECT_NEAR(range.start, g.start, 1e-6);
        EXPECT_NEAR(range.end, g.end, 1e-6);
        // The default is declared exactly (0.7071, not 1/sqrt 2); the framework's live value starts at
        // it snapped to the parameter's step, which is what the audio code reads.
        const double tolerance = 1e-6 * std::max(1.0, std::abs(g.defaultValue));
        const float declared = static_cast<float>(g.defaultValue);
        EXPECT_NEAR(p->getDefaultValue(), range.convertTo0to1(range.snapToLegalValue(declared)), 1e-6);
        EXPECT_NEAR(processor.parameters.getRawParameterValue(p->paramID)->load(), range.snapToLegalValue(declared),
                    tolerance);

        if (g.kind == "float")
        {
            ASSERT_NE(dynamic_cast<juce::AudioParameterFloat*>(p), nullptr);
            EXPECT_NEAR(range.interval, g.step, 1e-7);
            EXPECT_NEAR(range.skew, g.skew, 1e-7);
        }
        else if (g.kind == "bool")
            EXPECT_NE(dynamic_cast<juce::AudioParameterBool*>(p), nullptr);
        else if (g.kind == "int")
            EXPECT_NE(dynamic_cast<juce::AudioParameterInt*>(p), nullptr);
        else if (g.kind == "choice")
        {
            auto* choice = dynamic_cast<juce::AudioParameterChoice*>(p);
            ASSERT_NE(choice, nullptr);
            EXPECT_EQ(choice->choices.joinIntoString(";").toStdString(), g.choices);
        }
        else
            FAIL() << "unknown kind " << g.kind;
    }
}

TEST_F(ParametersTest, FreshInstanceReadsTheDefaultsThroughTheLiveTable)
{
    const auto& liveValues = processor.getLiveValues();
    // The live table holds 100 entries, fewer than the host list; IDs outside it read 0, as
    // checked below.
    EXPECT_EQ(liveValues.size(), 100u);
    EXPECT_EQ(liveValues.readInt("role"), 1);
    EXPECT_EQ(liveValues.readInt("group"), 1);
    EXPECT_EQ(liveValues.readInt("priority"), 2);
    for (const char* on : {"eqEnabled", "adaptive", "consoleAutoGain", "protectArticulation"})
        EXPECT_TRUE(liveValues.readBool(on)) << on;
    for (const char* off : {"bypass", "sidechain", "lookahead", "compEnabled", "inputMono", "consoleEnabled",
                            "deEssEnabled", "monoBassEnabled", "eqDynamic", "delta", "listenDry"})
        EXPECT_FALSE(liveValues.readBool(off)) << off;
    for (const char* mix : {"groupMix", "eqMix", "compMix", "consoleMix"})
        EXPECT_FLOAT_EQ(liveValues.read(mix), 1.0f) << mix;

    // Read through their own tables, not by ID; an unknown ID reads 0.
    EXPECT_EQ(liveValues.read("chainOrder"), 0.0f);
    EXPECT_EQ(liveValues.read("eq1Freq"), 0.0f);
    EXPECT_EQ(liveValues.read("noSuchParameter"), 0.0f);
    EXPECT_EQ(processor.parameters.getRawParameterValue("chainOrder")->load(), 0.0f);
}

TEST_F(ParametersTest, PointFamiliesShareTheCentresAndTheSkewPutsOneKilohertzMidTravel)
{
    for (const char* prefix : {"eq", "dynEq", "maskEq"})
        for (int n = 1; n <= 6; ++n)
        {
            const auto stem = juce::String(prefix) + juce::String(n);
            auto* frequency = processor.parameters.getParameter(stem + "Freq");
            ASSERT_NE(frequency, nullptr);
            // The tolerance is relative to each centre: one part in a million of that frequency.
            EXPECT_NEAR(processor.parameters.getRawParameterValue(stem + "Freq")->load(), kelvarin::eqCentres[n - 1],
                        1e-6 * kelvarin::eqCentres[n - 1]);
            EXPECT_NEAR(frequency->convertFrom0to1(0.5f), 1000.0f, 0.5f);
            auto* q = dynamic_cast<juce::AudioParameterFloat*>(processor.parameters.getParameter(stem + "Q"));
            ASSERT_NE(q, nullptr);
            // The Q is compared exactly, not within a margin, so any snapping that moved the
            // declared 0.7071 would fail here.
            EXPECT_EQ(q->get(), 0.7071f);
        }
}
