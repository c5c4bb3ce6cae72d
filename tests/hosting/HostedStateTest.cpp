// The saved state through the built VST3 and LV2, loaded by JUCE's hosts: a state that uses every
// parameter away from its default, a name, a reference name and all five workflows restores into
// a fresh instance exactly (the host saves the same bytes again).

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

// One row of parameters.txt, split at '|': id from column 0, kind from 1, range and step from 3 to
// 5, default from 7. numChoices is the number of ';'-separated entries in column 9.
struct GoldenParameter
{
    juce::String id, kind;
    double start, end, step, defaultValue;
    int numChoices;
};

// A missing or unreadable file gives an empty list, which the test's size assertion of 182 then
// rejects.
std::vector<GoldenParameter> goldenParameters()
{
    std::vector<GoldenParameter> parameters;
    std::ifstream file(KELVARIN_GOLDEN_DIR "/parameters.txt");
    for (std::string line; std::getline(file, line);)
    {
        const auto f = juce::StringArray::fromTokens(juce::String(line), "|", "");
        parameters.push_back({f[0], f[1], f[3].getDoubleValue(), f[4].getDoubleValue(), f[5].getDoubleValue(),
                              f[7].getDoubleValue(), juce::StringArray::fromTokens(f[9], ";", "").size()});
    }
    return parameters;
}

// A value of `p` away from its default, different for every parameter and workflow.
double awayFromDefault(const GoldenParameter& p, int index, int workflow)
{
    // A bool simply takes the opposite of its default.
    if (p.kind == "bool")
        return p.defaultValue > 0.5 ? 0.0 : 1.0;
    if (p.kind == "choice" || p.kind == "int")
    {
        // Counts the values the parameter can take: the number of choices, or the inclusive
        // integer range (start 1, end 10 gives 10). The offset runs from 1 to count - 1, so the
        // wrapped result never lands back on the default. For example, 4 choices, default 2, index
        // 5, workflow 3 gives offset 1 + 8 % 3 = 3 and value fmod(2 + 3, 4) = 1.
        const int count = p.kind == "choice" ? p.numChoices : static_cast<int>(p.end - p.start) + 1;
        const int offset = 1 + (index + workflow) % (count - 1);
        return p.start + std::fmod(p.defaultValue - p.start + offset, count);
    }
    // Spreads continuous values over the range by index and workflow, always within 0.05 to 0.95
    // of it. For example, index 0, workflow 3: fmod(0.137 + 0.211 + 0.865, 0.9) + 0.05 = 0.363.
    double fraction = std::fmod(0.137 + 0.211 * (index + 1) + 0.173 * (workflow + 2), 0.9) + 0.05;
    auto valueAt = [&](double f)
    {
        const double value = p.start + f * (p.end - p.start);
        // Snaps to the step grid counted from start, so the value is one the parameter can hold
        // exactly.
        return p.step > 0.0 ? p.start + std::round((value - p.start) / p.step) * p.step : value;
    };
    // A value within 1% of the range from the default is moved once by 0.3 of the range: 0.363
    // becomes fmod(0.663, 0.9) + 0.05 = 0.713.
    if (std::abs(valueAt(fraction) - p.defaultValue) < 0.01 * (p.end - p.start))
        fraction = std::fmod(fraction + 0.3, 0.9) + 0.05;
    return valueAt(fraction);
}

// Writes one PARAM element per golden parameter, each value printed with 9 decimal places so the
// round trip can be compared tightly.
std::string params(const std::vector<GoldenParameter>& parameters, int workflow)
{
    std::string text;
    for (size_t i = 0; i < parameters.size(); ++i)
        text += "<PARAM id=\"" + parameters[i].id.toStdString() + "\" value=\"" +
                juce::String(awayFromDefault(parameters[i], static_cast<int>(i), workflow), 9).toStdString() +
                "\"/>";
    return text;
}

// What the plug-in itself would write after being used in all five workflows and left in 3.
juce::MemoryBlock wellUsedPluginState(const std::vector<GoldenParameter>& parameters)
{
    // The top level carries workflow 3's values and names. WORKFLOWS holds five MODE entries, each
    // with a nested KELVARIN snapshot holding its own referenceName and that workflow's values.
    std::string document =
        R"(<KELVARIN workflowMode="3" displayName="Bajo principal" referenceName="Kick A">)" +
        params(parameters, 3) + "<WORKFLOWS>";
    for (int workflow = 0; workflow < 5; ++workflow)
        document += "<MODE index=\"" + std::to_string(workflow) + "\"><KELVARIN referenceName=\"Ref " +
                    std::to_string(workflow) + "\">" + params(parameters, workflow) + "</KELVARIN></MODE>";
    document += "</WORKFLOWS></KELVARIN>";
    // copyXmlToBinary stores the document in JUCE's binary XML block, the form getXmlFromBinary
    // reads back in pluginStateIn.
    const auto xml = juce::parseXML(document);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(*xml, block);
    return block;
}

enum class Format
{
    vst3,
    lv2
};

std::unique_ptr<juce::AudioPluginFormat> makeFormat(Format kind)
{
    if (kind == Format::vst3)
        return std::make_unique<juce::VST3PluginFormat>();
    return std::make_unique<juce::LV2PluginFormat>();
}

// Returns an empty pointer when no description is found or creation fails. The format object must
// outlive the instance.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin(Format kind, juce::AudioPluginFormat& format)
{
    juce::OwnedArray<juce::PluginDescription> found;
    if (kind == Format::vst3)
    {
        // <bundle>.vst3/Contents/<arch>/<binary>.so
        const auto bundle =
            juce::File(KELVARIN_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
        format.findAllTypesForFile(found, bundle.getFullPathName());
    }
    else
    {
        // LV2 hosts find plug-ins by URI in the bundles under their search path.
        format.findAllTypesForFile(found, KELVARIN_LV2_URI);
        if (found.isEmpty())
        {
            // This is the folder that holds the LV2 bundle, searched as an LV2 host's search path
            // would be.
            const auto bundles = juce::File(KELVARIN_LV2_BINARY).getParentDirectory().getParentDirectory();
            format.searchPathsForPlugins(juce::FileSearchPath(bundles.getFullPathName()), false, false);
            format.findAllTypesForFile(found, KELVARIN_LV2_URI);
        }
    }
    if (found.isEmpty())
        return {};
    juce::String error;
    return format.createInstanceFromDescription(*found[0], sampleRate, blockSize, error);
}

// The host's own state format around the plug-in's block. VST3: JUCE's host keeps the
// component's state in base64 inside an XML block. LV2: the state is Turtle text, the plug-in's
// block a base64 literal in it.
std::string base64Of(const juce::MemoryBlock& block)
{
    return block.toBase64Encoding().toStdString();
}

juce::MemoryBlock vst3HostState(const juce::MemoryBlock& pluginState)
{
    juce::XmlElement state("VST3PluginState");
    state.createNewChildElement("IComponent")->addTextElement(pluginState.toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(state, block);
    return block;
}

// The literal in a Turtle state that holds the plug-in's block: (start, length).
std::pair<size_t, size_t> lv2StateLiteral(const std::string& turtle)
{
    // Base64 text holds no quote character, so the literal runs from the first quote after the key
    // to the next one. A missing key yields npos, which callers check.
    const auto key = turtle.find("StateString>");
    if (key == std::string::npos)
        return {std::string::npos, 0};
    const auto start = turtle.find('"', key) + 1;
    return {start, turtle.find('"', start) - start};
}

// Undoes the two host wrappers. When the expected structure is absent it returns an empty block,
// which then parses to null and fails the test's assertion.
juce::MemoryBlock pluginStateIn(Format kind, const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock block;
    if (kind == Format::vst3)
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(),
                                                                static_cast<int>(hostState.getSize()));
        if (xml != nullptr && xml->getChildByName("IComponent") != nullptr)
            block.fromBase64Encoding(xml->getChildByName("IComponent")->getAllSubText());
        return block;
    }
    const auto turtle = hostState.toString().toStdString();
    const auto [start, length] = lv2StateLiteral(turtle);
    if (start != std::string::npos)
        block.fromBase64Encoding(turtle.substr(start, length));
    return block;
}

// juceRuntime is declared before format, so the JUCE runtime is set up first and torn down last,
// around the format and its instances.
class HostedState : public testing::TestWithParam<Format>
{
protected:
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    std::unique_ptr<juce::AudioPluginFormat> format = makeFormat(GetParam());
};

TEST_P(HostedState, AStateUsingEverythingRestoresIntoAFreshInstanceExactly)
{
    const auto parameters = goldenParameters();
    ASSERT_EQ(parameters.size(), 182u);
    const auto pluginState = wellUsedPluginState(parameters);

    auto first = loadPlugin(GetParam(), *format);
    ASSERT_NE(first, nullptr);
    juce::MemoryBlock hostState;
    // For VST3 the host state is built directly. For LV2 the host's own Turtle from a fresh
    // instance is kept, and only the plug-in's literal inside it is replaced.
    if (GetParam() == Format::vst3)
        hostState = vst3HostState(pluginState);
    else
    {
        juce::MemoryBlock fresh;
        first->getStateInformation(fresh);
        auto turtle = fresh.toString().toStdString();
        const auto [start, length] = lv2StateLiteral(turtle);
        ASSERT_NE(start, std::string::npos) << turtle;
        turtle.replace(start, length, base64Of(pluginState));
        hostState.append(turtle.data(), turtle.size());
    }
    // The first instance loads the constructed state and saves it in the host's format. That saved
    // form, not the hand-built one, is what the second instance must reproduce.
    first->setStateInformation(hostState.getData(), static_cast<int>(hostState.getSize()));
    juce::MemoryBlock saved;
    first->getStateInformation(saved);
    first.reset();

    auto second = loadPlugin(GetParam(), *format);
    ASSERT_NE(second, nullptr);
    second->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    juce::MemoryBlock savedAgain;
    second->getStateInformation(savedAgain);
    // MemoryBlock equality compares size and every byte.
    EXPECT_TRUE(savedAgain == saved) << "the host saved different bytes after a restore";

    // What went round is the whole state, not a default that any instance would save.
    const auto inner = pluginStateIn(GetParam(), savedAgain);
    const auto document =
        juce::AudioProcessor::getXmlFromBinary(inner.getData(), static_cast<int>(inner.getSize()));
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->getIntAttribute("workflowMode"), 3);
    EXPECT_EQ(document->getStringAttribute("displayName"), "Bajo principal");
    EXPECT_EQ(document->getStringAttribute("referenceName"), "Kick A");
    int modes = 0;
    // The MODE entries must appear in index order 0 to 4.
    for (const auto* mode : document->getChildByName("WORKFLOWS")->getChildWithTagNameIterator("MODE"))
    {
        const int index = mode->getIntAttribute("index");
        EXPECT_EQ(index, modes++);
        const auto* snapshot = mode->getFirstChildElement();
        if (index != 3)
            EXPECT_EQ(snapshot->getStringAttribute("referenceName"), "Ref " + juce::String(index));
        // Each snapshot must hold exactly one child per parameter, with nothing dropped or added.
        EXPECT_EQ(snapshot->getNumChildElements(), 182);
    }
    EXPECT_EQ(modes, 5);
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        const auto& p = parameters[i];
        // getChildByAttribute searches only direct children, so this reads the top-level PARAM
        // elements and not those nested in WORKFLOWS.
        const auto* param = document->getChildByAttribute("id", p.id);
        ASSERT_NE(param, nullptr) << p.id;
        // The two audition parameters come back as 0 whatever was written.
        const bool audition = p.id == "delta" || p.id == "listenDry";
        const double expected = audition ? 0.0 : awayFromDefault(p, static_cast<int>(i), 3);
        // The tolerance is 1e-4 absolute up to magnitude 1 and relative above it; an expected 2000
        // allows 0.2.
        EXPECT_NEAR(param->getDoubleAttribute("value"), expected, 1e-4 * std::max(1.0, std::abs(expected)))
            << p.id;
    }
}

// Names the two instances of each test VST3 and LV2.
INSTANTIATE_TEST_SUITE_P(Formats, HostedState, testing::Values(Format::vst3, Format::lv2),
                         [](const testing::TestParamInfo<Format>& info)
                         { return std::string(info.param == Format::vst3 ? "VST3" : "LV2"); });
} // namespace
