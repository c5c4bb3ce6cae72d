// Copy and paste of settings between instances: what a text carries, every check made before
// anything changes, and what a paste never touches.
#include "StateTestSupport.h"

using namespace kelvarin;
using namespace kelvarin::test;

namespace
{
// Fixture that keeps a GUI-level JUCE initialiser alive for each test.
class SettingsText : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};

// Builds a settings text with an XML declaration. The root attributes default to schema 1 and
// workflow 0, and the refused cases replace them.
std::string settingsDocument(const std::string& params,
                             const std::string& root = "schema=\"1\" workflow=\"0\"")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KELVARIN_SETTINGS " + root + ">" + params +
           "</KELVARIN_SETTINGS>";
}

// The value is inserted verbatim, so spaces, letters and entity references reach the parser as
// written.
std::string param(const std::string& id, const std::string& value)
{
    return "<PARAM id=\"" + id + "\" value=\"" + value + "\"/>";
}

// 14 IDs that a paste never changes. The settings text leaves them out, which is why the element
// count below is the parameter count minus 14.
const std::vector<juce::String> keptOnPaste{
    "group",     "bypass",        "sidechain",    "referenceRole",   "externalSubkick", "externalInstrument",
    "lookahead", "referenceTrim", "externalTrim", "eqReferenceMode", "compDetector",    "consoleChannel",
    "delta",     "listenDry"};
} // namespace

TEST_F(SettingsText, APasteGivesTheDestinationTheSourcesSoundButKeepsItsIdentity)
{
    auto source = makeProcessor(2);
    // Workflow 0 gets seed 21 and workflow 2 seed 22, so the two hold different settings.
    moveEveryParameter(*source, 21);
    source->selectWorkflow(2);
    moveEveryParameter(*source, 22, {"group", "bypass", "inputMono", "monoBassEnabled", "monoBassFrequency"});
    // Taken while workflow 2 is active, so the text's workflow attribute reads "2".
    const auto text = source->settingsText();

    const auto document = juce::parseXML(text);
    ASSERT_NE(document, nullptr);
    EXPECT_TRUE(document->hasTagName("KELVARIN_SETTINGS"));
    EXPECT_EQ(document->getStringAttribute("schema"), "1");
    EXPECT_EQ(document->getStringAttribute("workflow"), "2");
    EXPECT_EQ(document->getNumChildElements(), source->getParameters().size() - 14);
    for (const auto& id : keptOnPaste)
    {
        EXPECT_TRUE(KelvarinProcessor::preserveOnPaste(id)) << id;
        EXPECT_EQ(document->getChildByAttribute("id", id), nullptr) << id;
    }
    // Role and inputMono are not kept, so a paste does change them.
    EXPECT_FALSE(KelvarinProcessor::preserveOnPaste("role"));
    EXPECT_FALSE(KelvarinProcessor::preserveOnPaste("inputMono"));

    auto destination = makeProcessor(2);
    moveEveryParameter(*destination, 23);
    destination->setSelectedReferenceName("Voz");
    // Puts the destination into comparison B, so the test can show the paste clears the A/B
    // memory.
    destination->switchComparison();
    std::map<juce::String, float> identity;
    for (const auto& id : keptOnPaste)
        identity[id] = raw(*destination, id);

    // Records what the host is told during the paste.
    GestureRecorder host(*destination);
    ASSERT_TRUE(destination->pasteSettingsText(text));
    host.expectOnlyWholeGestures();
    EXPECT_GE(host.stateChanges, 1);

    EXPECT_EQ(destination->getWorkflow(), 2);
    // Pasting reproduces the source's text exactly, so every carried value arrived unchanged.
    EXPECT_EQ(destination->settingsText(), text);
    for (const auto& [id, value] : identity)
        EXPECT_EQ(raw(*destination, id), value) << id << " changed by a paste";
    EXPECT_EQ(destination->getSelectedReferenceName(), "Voz");
    EXPECT_FALSE(destination->isComparisonB()) << "a paste empties the A/B memory";

    // The destination's own workflow 0 was saved by the switch.
    destination->selectWorkflow(0);
    // Back in workflow 0 the text differs, so the destination's own workflow 0 settings were kept
    // rather than overwritten.
    EXPECT_NE(destination->settingsText(), text);
}

TEST_F(SettingsText, ATextThatChangesNothingIsStillAccepted)
{
    auto processor = makeProcessor(2);
    moveEveryParameter(*processor, 31);
    GestureRecorder host(*processor);
    // A paste of the instance's own text is accepted yet reports zero parameter changes.
    EXPECT_TRUE(processor->pasteSettingsText(processor->settingsText()));
    EXPECT_EQ(host.changes, 0);

    // A partial text holding the current value, written with spaces around it.
    auto fresh = makeProcessor(2);
    setParameter(*fresh, "amount", 0.25f);
    GestureRecorder freshHost(*fresh);
    // " 0.25 " equals the current value once the spaces are read past, so nothing changes.
    EXPECT_TRUE(fresh->pasteSettingsText(settingsDocument(param("amount", " 0.25 "))));
    EXPECT_EQ(freshHost.changes, 0);
}

TEST_F(SettingsText, RefusedTextsChangeNothingAtAll)
{
    const std::string tooLong = settingsDocument(param("amount", "0.5"));
    std::string longest = tooLong;
    // Spaces before the first PARAM pad the text to exactly 131072 characters; oneMore is one
    // character longer.
    longest.insert(longest.find("<PARAM"), static_cast<size_t>(131072) - longest.size(), ' ');
    const std::string oneMore = " " + longest;

    struct Case
    {
        const char* what;
        std::string text;
        bool accepted;
    };
    // Beyond the length limit, a text is refused for: any document type, in any letter case;
    // schema other than exactly "1"; workflow outside 0..4 or written "01"; any repeated ID; a
    // foreign element; or a value that is not a plain finite number or lies outside range.
    // 1.000001 passes and lands on 1, while 1.0001 is refused.
    const Case cases[] = {
        {"131072 characters", longest, true},
        {"131073 characters", oneMore, false},
        {"a document type", "<!DOCTYPE KELVARIN_SETTINGS>" + settingsDocument(param("amount", "0.5")), false},
        {"an entity in another letter case",
         R"(<!doctype x [<!eNtItY e "0.5">]>)" + settingsDocument(param("amount", "&e;")), false},
        {"not XML", "amount=0.5", false},
        {"another root", "<KELVARIN>" + param("amount", "0.5") + "</KELVARIN>", false},
        {"schema 2", settingsDocument(param("amount", "0.5"), R"(schema="2" workflow="0")"), false},
        {"schema with a space", settingsDocument(param("amount", "0.5"), R"(schema=" 1" workflow="0")"),
         false},
        {"no schema", settingsDocument(param("amount", "0.5"), R"(workflow="0")"), false},
        {"workflow 5", settingsDocument(param("amount", "0.5"), R"(schema="1" workflow="5")"), false},
        {"workflow 01", settingsDocument(param("amount", "0.5"), R"(schema="1" workflow="01")"), false},
        {"amount given twice", settingsDocument(param("amount", "0.5") + param("amount", "0.5")), false},
        {"a kept parameter given twice",
         settingsDocument(param("amount", "0.5") + param("group", "2") + param("group", "3")), false},
        {"an element that is no PARAM", settingsDocument(param("amount", "0.5") + "<NOTE/>"), false},
        {"trailing letters", settingsDocument(param("amount", "0.5dB")), false},
        {"not a number", settingsDocument(param("amount", "half")), false},
        {"an empty value", settingsDocument(param("amount", "")), false},
        {"nan", settingsDocument(param("amount", "nan")), false},
        {"inf", settingsDocument(param("cut", "inf")), false},
        {"too large for a double", settingsDocument(param("cut", "1e999")), false},
        {"1e-04 above the maximum", settingsDocument(param("amount", "1.0001")), false},
        {"1e-04 below the minimum", settingsDocument(param("cut", "-0.0001")), false},
        {"1e-06 above the maximum", settingsDocument(param("amount", "1.000001")), true},
        {"a bad value after good ones", settingsDocument(param("cut", "2") + param("amount", "x")), false},
        {"only unknown and kept parameters",
         settingsDocument(param("noSuchThing", "1") + param("group", "5")), false},
        {"no parameters", settingsDocument(""), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto processor = makeProcessor(2);
        moveEveryParameter(*processor, 41);
        // Switching into B first lets a refusal be checked against the A/B state as well.
        processor->switchComparison();
        const auto before = stateBytes(*processor);
        const bool wasB = processor->isComparisonB();
        GestureRecorder host(*processor);
        juce::String why;
        // On refusal, why carries the reason, which is streamed into the failure message.
        EXPECT_EQ(processor->pasteSettingsText(c.text, &why), c.accepted) << why;
        if (!c.accepted)
        {
            EXPECT_TRUE(why.isNotEmpty());
            EXPECT_EQ(host.changes, 0);
            EXPECT_EQ(host.stateChanges, 0);
            EXPECT_EQ(stateBytes(*processor), before);
            EXPECT_EQ(processor->isComparisonB(), wasB);
        }
        else
            EXPECT_NEAR(raw(*processor, "amount"), c.text == longest ? 0.5f : 1.0f, 1e-6f);
    }
}

TEST_F(SettingsText, UnknownAndKeptParametersAreIgnoredAndAbsentSetupsReturnToDefaults)
{
    auto processor = makeProcessor(2);
    setParameter(*processor, "consoleDualValve", 1.0f);
    setParameter(*processor, "consolePentode", 0.9f);
    setParameter(*processor, "consoleValveHP", 500.0f);
    setParameter(*processor, "bassLearn1Valid", 1.0f);
    setParameter(*processor, "bassLearn2Rise", 30.0f);
    setParameter(*processor, "chainOrder", 100.0f);
    setParameter(*processor, "group", 5.0f);
    setParameter(*processor, "sidechain", 1.0f);
    setParameter(*processor, "referenceTrim", -6.0f);
    setParameter(*processor, "consoleDrive", 0.9f);

    // group, sidechain and referenceTrim are kept parameters and fromTheFuture is unknown: all
    // four are skipped. Only amount and consoleTriode are applied.
    ASSERT_TRUE(processor->pasteSettingsText(settingsDocument(
        param("amount", "0.4") + param("group", "77") + param("sidechain", "0") +
        param("referenceTrim", "3") + param("fromTheFuture", "12") + param("consoleTriode", "0.6"))));

    EXPECT_NEAR(raw(*processor, "amount"), 0.4f, 1e-6f);
    // Identity and wiring stay.
    EXPECT_EQ(raw(*processor, "group"), 5.0f);
    EXPECT_EQ(raw(*processor, "sidechain"), 1.0f);
    EXPECT_NEAR(raw(*processor, "referenceTrim"), -6.0f, 1e-6f);
    // What the text mentions is applied, the rest of the Dual Valve setup, the learned bass
    // profile and the module order return to their defaults; other parameters stay.
    EXPECT_NEAR(raw(*processor, "consoleTriode"), 0.6f, 1e-6f);
    EXPECT_EQ(raw(*processor, "consoleDualValve"), 0.0f);
    // 0.35 and 120 match the values the migration test expects when these IDs are absent from a
    // state. consoleDrive is not part of those reset setups, so it keeps 0.9.
    EXPECT_NEAR(raw(*processor, "consolePentode"), 0.35f, 1e-6f);
    EXPECT_NEAR(raw(*processor, "consoleValveHP"), 120.0f, 1e-3f);
    EXPECT_EQ(raw(*processor, "bassLearn1Valid"), 0.0f);
    EXPECT_NEAR(raw(*processor, "bassLearn2Rise"), 4.0f, 1e-6f);
    EXPECT_EQ(raw(*processor, "chainOrder"), 0.0f);
    EXPECT_NEAR(raw(*processor, "consoleDrive"), 0.9f, 1e-6f);
}
