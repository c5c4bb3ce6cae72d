// Loads the built VST3 and LV2 binaries through JUCE's hosting classes, as a host would,
// with no display: they must load, describe themselves, process audio and restore state.

#include "support/Signals.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace
{
using kelvarin::test::allFinite;
using kelvarin::test::rms;

constexpr int expectedParameters = 182;
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

enum class Format
{
    vst3,
    lv2
};

std::string formatName(const testing::TestParamInfo<Format>& info)
{
    return info.param == Format::vst3 ? "VST3" : "LV2";
}

juce::File vst3Bundle()
{
    // <bundle>.vst3/Contents/<arch>/<binary>.so
    return juce::File(KELVARIN_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

juce::File lv2Bundle()
{
    return juce::File(KELVARIN_LV2_BINARY).getParentDirectory();
}

std::string resolvedPath(const char* path)
{
    char resolved[PATH_MAX];
    return realpath(path, resolved) != nullptr ? resolved : path;
}

// Every file mapped into this process whose bundle and file name are those of `binary`.
std::set<std::string> loadedCopiesOf(const char* binary)
{
    const auto path = resolvedPath(binary);
    const auto bundleAndName = path.substr(path.rfind('/', path.rfind('/') - 1));

    std::set<std::string> copies;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
    {
        const auto start = line.find('/');
        if (start == std::string::npos)
            continue;
        const auto mapped = line.substr(start);
        if (mapped.size() >= bundleAndName.size() &&
            mapped.compare(mapped.size() - bundleAndName.size(), bundleAndName.size(), bundleAndName) == 0)
            copies.insert(mapped);
    }
    return copies;
}

// Every channel of the main bus carries its own signal, so a swapped or dropped channel shows.
struct StereoSignal
{
    std::vector<float> channel[2];
    int numSamples() const { return static_cast<int>(channel[0].size()); }
};

StereoSignal testSignal(int numSamples)
{
    StereoSignal signal;
    const auto kick = kelvarin::test::kickPattern(sampleRate, numSamples, 2.0, 0.7);
    const auto bass = kelvarin::test::bassTone(55.0, sampleRate, numSamples, 0.3);
    const auto noise = kelvarin::test::whiteNoise(numSamples, 0.05, 7);
    const auto tone = kelvarin::test::sine(1000.0, sampleRate, numSamples, 0.2);
    signal.channel[0].resize(static_cast<size_t>(numSamples));
    signal.channel[1].resize(static_cast<size_t>(numSamples));
    for (size_t i = 0; i < static_cast<size_t>(numSamples); ++i)
    {
        signal.channel[0][i] = kick[i] + bass[i] + noise[i];
        signal.channel[1][i] = 0.5f * kick[i] + tone[i] - noise[i];
    }
    return signal;
}

juce::AudioProcessor::BusesLayout layoutFor(const juce::AudioPluginInstance& plugin, int mainChannels,
                                            bool sidechain)
{
    auto layout = plugin.getBusesLayout();
    const auto main = juce::AudioChannelSet::canonicalChannelSet(mainChannels);
    layout.inputBuses.getReference(0) = main;
    layout.outputBuses.getReference(0) = main;
    if (layout.inputBuses.size() > 1)
        layout.inputBuses.getReference(1) =
            sidechain ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled();
    return layout;
}

// Plays the signal through the plug-in in fixed blocks, the sidechain (when enabled) carrying
// silence, and returns the main output.
StereoSignal render(juce::AudioPluginInstance& plugin, const StereoSignal& input)
{
    const int mainChannels = plugin.getMainBusNumInputChannels();
    plugin.prepareToPlay(sampleRate, blockSize);

    const int totalChannels =
        juce::jmax(plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer(totalChannels, blockSize);
    juce::MidiBuffer midi;
    StereoSignal output;
    for (int c = 0; c < mainChannels; ++c)
        output.channel[c].resize(static_cast<size_t>(input.numSamples()));

    for (int start = 0; start + blockSize <= input.numSamples(); start += blockSize)
    {
        buffer.clear();
        for (int c = 0; c < mainChannels; ++c)
            buffer.copyFrom(c, 0, input.channel[c].data() + start, blockSize);
        plugin.processBlock(buffer, midi);
        midi.clear();
        for (int c = 0; c < mainChannels; ++c)
            std::copy(buffer.getReadPointer(c), buffer.getReadPointer(c) + blockSize,
                      output.channel[c].begin() + start);
    }
    plugin.releaseResources();
    return output;
}

juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName(1024) == name)
            return parameter;
    return nullptr;
}

// Parameter names as the host shows them, without the bypass control the wrapper adds on its own
// (VST3 bypass parameter, LV2 "enabled" port).
// Every parameter of the plug-in. In VST3 the plug-in names its own "Bypass" as the host's
// bypass switch, so the list stays exactly ours; JUCE's LV2 host adds a bypass of its own,
// which is the host's and not the plug-in's.
juce::StringArray pluginParameterNames(juce::AudioPluginInstance& plugin, bool hostAddsBypass)
{
    juce::StringArray names;
    for (auto* parameter : plugin.getParameters())
        if (!(hostAddsBypass && parameter == plugin.getBypassParameter()))
            names.add(parameter->getName(1024));
    return names;
}

juce::StringArray goldenParameterNames()
{
    juce::StringArray names;
    std::ifstream file(KELVARIN_GOLDEN_DIR "/parameters.txt");
    for (std::string line; std::getline(file, line);)
        names.add(juce::StringArray::fromTokens(juce::String(line), "|", "")[2]);
    return names;
}

std::unique_ptr<juce::AudioPluginFormat> makeFormat(Format kind)
{
    if (kind == Format::vst3)
        return std::make_unique<juce::VST3PluginFormat>();
    return std::make_unique<juce::LV2PluginFormat>();
}

// The format object must outlive the instances it creates.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin(Format kind, juce::AudioPluginFormat& format)
{
    juce::OwnedArray<juce::PluginDescription> found;
    if (kind == Format::vst3)
    {
        format.findAllTypesForFile(found, vst3Bundle().getFullPathName());
    }
    else
    {
        // LV2 hosts find plug-ins by URI in the bundles under their search path.
        format.findAllTypesForFile(found, KELVARIN_LV2_URI);
        if (found.isEmpty())
        {
            format.searchPathsForPlugins(
                juce::FileSearchPath(lv2Bundle().getParentDirectory().getFullPathName()), false, false);
            format.findAllTypesForFile(found, KELVARIN_LV2_URI);
        }
    }
    if (found.isEmpty())
    {
        ADD_FAILURE() << "plug-in not found: "
                      << (kind == Format::vst3 ? vst3Bundle() : lv2Bundle()).getFullPathName();
        return {};
    }

    juce::String error;
    auto plugin = format.createInstanceFromDescription(*found[0], sampleRate, blockSize, error);
    EXPECT_NE(plugin, nullptr) << error;

    // JUCE's LV2 host also scans ~/.lv2 and the system folders, where an installed bundle with the
    // same URI would shadow the one just built: make sure the build tree's binary is the one used.
    const char* binary = kind == Format::vst3 ? KELVARIN_VST3_BINARY : KELVARIN_LV2_BINARY;
    EXPECT_EQ(loadedCopiesOf(binary), std::set<std::string>{resolvedPath(binary)})
        << "another copy of the plug-in was loaded (run through ctest, which hides ~/.lv2)";
    return plugin;
}

void runSilentBlocks(juce::AudioPluginInstance& plugin, int blocks)
{
    juce::AudioBuffer<float> buffer(
        juce::jmax(plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()), blockSize);
    juce::MidiBuffer midi;
    for (int i = 0; i < blocks; ++i)
    {
        buffer.clear();
        plugin.processBlock(buffer, midi);
    }
}

class HostedPlugin : public testing::TestWithParam<Format>
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> load() { return loadPlugin(GetParam(), *format); }

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    std::unique_ptr<juce::AudioPluginFormat> format = makeFormat(GetParam());
};

TEST_P(HostedPlugin, DescribesItselfAsKelvarin)
{
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);

    EXPECT_EQ(plugin->getName(), "KELVARIN");
    const auto names = pluginParameterNames(*plugin, GetParam() == Format::lv2);
    const auto golden = goldenParameterNames();
    ASSERT_EQ(golden.size(), expectedParameters);
    EXPECT_EQ(names.size(), expectedParameters);
    if (GetParam() == Format::vst3)
    {
        EXPECT_EQ(names, golden);
        ASSERT_NE(plugin->getBypassParameter(), nullptr);
        EXPECT_EQ(plugin->getBypassParameter()->getName(1024), "Bypass");
    }
    else
    {
        // JUCE's LV2 host lists the parameters in its own order.
        auto sortedNames = names, sortedGolden = golden;
        sortedNames.sort(false);
        sortedGolden.sort(false);
        EXPECT_EQ(sortedNames, sortedGolden);
    }
    EXPECT_FALSE(plugin->acceptsMidi());
    EXPECT_FALSE(plugin->producesMidi());

    ASSERT_EQ(plugin->getBusCount(true), 2);
    ASSERT_EQ(plugin->getBusCount(false), 1);
    EXPECT_EQ(plugin->getBus(true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ(plugin->getBus(false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    // The sidechain is offered but off until the host asks for it.
    EXPECT_EQ(plugin->getBus(true, 1)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_FALSE(plugin->getBus(true, 1)->isEnabledByDefault());
}

// Both formats wrap one processor: fed the same audio they must return the same samples, for
// either state of the sidechain bus. With the sidechain off, JUCE's LV2 host leaves the sidechain
// ports unconnected, which the patched LV2 client reads as silence.
TEST_P(HostedPlugin, ProcessesAudioLikeTheOtherFormat)
{
    const auto input = testSignal(static_cast<int>(sampleRate));

    for (const bool sidechain : {false, true})
    {
        SCOPED_TRACE(sidechain ? "sidechain enabled" : "sidechain disabled");
        auto plugin = load();
        ASSERT_NE(plugin, nullptr);
        ASSERT_TRUE(plugin->setBusesLayout(layoutFor(*plugin, 2, sidechain)));
        const auto output = render(*plugin, input);

        for (int c = 0; c < 2; ++c)
        {
            ASSERT_TRUE(allFinite(output.channel[c])) << "channel " << c;
            // Default settings shape the sound but never silence or blow up the track.
            const double gain = rms(output.channel[c]) / rms(input.channel[c]);
            EXPECT_GT(gain, 0.3) << "channel " << c;
            EXPECT_LT(gain, 3.0) << "channel " << c;
        }

        // The other format, sidechain disabled, is the reference.
        const auto otherKind = GetParam() == Format::vst3 ? Format::lv2 : Format::vst3;
        auto otherFormat = makeFormat(otherKind);
        auto other = loadPlugin(otherKind, *otherFormat);
        ASSERT_NE(other, nullptr);
        ASSERT_TRUE(other->setBusesLayout(layoutFor(*other, 2, false)));
        const auto expected = render(*other, input);
        other.reset();

        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(output.channel[c], expected.channel[c]) << "channel " << c;
    }
}

// A parameter of each kind, set by the host, must survive a save and a load into a fresh instance.
TEST_P(HostedPlugin, StateRestoresParametersInAFreshInstance)
{
    struct Change
    {
        const char* name;
        float normalised;
    };
    const Change changes[] = {
        {"Activity threshold dBFS", 0.25f},                             // float
        {"Session group (choose unique per project)", 41.0f / 9998.0f}, // int: group 42
        {"Use external higher-priority sidechain ONLY", 1.0f},          // bool
        {"Role (sets priority unless Override enabled)", 1.0f},         // choice: Sub / other
    };

    juce::MemoryBlock state;
    std::vector<float> savedValues;
    {
        auto source = load();
        ASSERT_NE(source, nullptr);
        source->prepareToPlay(sampleRate, blockSize);
        for (const auto& change : changes)
        {
            auto* parameter = findParameter(*source, change.name);
            ASSERT_NE(parameter, nullptr) << change.name;
            parameter->setValueNotifyingHost(change.normalised);
        }

        // Hosts hand parameter changes to the plug-in with the next block.
        runSilentBlocks(*source, 4);

        for (const auto& change : changes)
        {
            auto* parameter = findParameter(*source, change.name);
            EXPECT_NEAR(parameter->getValue(), change.normalised, 1.0e-4f) << change.name;
            savedValues.push_back(parameter->getValue());
        }
        source->getStateInformation(state);
        source->releaseResources();
    }
    ASSERT_GT(state.getSize(), 0u);

    auto restored = load();
    ASSERT_NE(restored, nullptr);
    for (size_t k = 0; k < std::size(changes); ++k)
    {
        auto* parameter = findParameter(*restored, changes[k].name);
        ASSERT_NE(parameter, nullptr);
        EXPECT_GT(std::abs(parameter->getValue() - savedValues[k]), 1.0e-3f)
            << changes[k].name << " already holds the saved value before loading";
    }

    restored->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    // An LV2 host learns the restored values from the plug-in's next blocks.
    restored->prepareToPlay(sampleRate, blockSize);
    runSilentBlocks(*restored, 4);

    for (size_t k = 0; k < std::size(changes); ++k)
        EXPECT_NEAR(findParameter(*restored, changes[k].name)->getValue(), savedValues[k], 1.0e-5f)
            << changes[k].name;
    restored->releaseResources();
}

// A project saved with any parameter values reloads with exactly those values. Hosts write
// arbitrary normalised values (automation, a generic editor), many of them between a stepped
// parameter's steps: what the host shows and saves before the reload must be what the plug-in
// runs, and comes back unchanged.
TEST_P(HostedPlugin, SaveAndRestoreKeepEveryValueAHostWrote)
{
    juce::MemoryBlock state;
    std::vector<std::pair<juce::String, float>> saved;
    {
        auto source = load();
        ASSERT_NE(source, nullptr);
        source->prepareToPlay(sampleRate, blockSize);
        juce::Random random(20240613);
        for (auto* parameter : source->getParameters())
            if (parameter != source->getBypassParameter() || GetParam() == Format::vst3)
                parameter->setValueNotifyingHost(random.nextFloat());
        runSilentBlocks(*source, 4);
        for (auto* parameter : source->getParameters())
            saved.emplace_back(parameter->getName(1024), parameter->getValue());
        source->getStateInformation(state);
        source->releaseResources();
    }

    auto restored = load();
    ASSERT_NE(restored, nullptr);
    restored->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    restored->prepareToPlay(sampleRate, blockSize);
    runSilentBlocks(*restored, 4);

    // By index: in LV2 the host's own bypass switch and the plug-in's carry the same name.
    const auto& parameters = restored->getParameters();
    ASSERT_EQ(static_cast<size_t>(parameters.size()), saved.size());
    int changed = 0;
    for (size_t k = 0; k < saved.size(); ++k)
    {
        auto [name, value] = saved[k];
        auto* parameter = parameters[static_cast<int>(k)];
        ASSERT_EQ(parameter->getName(1024), name);
        // The two auditions are momentary: they never come back with a state.
        if (name == "Audition EQ difference" || name == "Audition RMS-matched dry reference")
            value = 0.0f;
        // An LV2 host holds the plain values themselves. A VST3 host holds the normalised value it
        // wrote, which the plug-in reads as the nearest step; after the reload it holds the step's
        // own normalised value: the plug-in's reading of both (its text) must be the same.
        const bool same = GetParam() == Format::lv2 ? parameter->getValue() == value
                                                    : parameter->getText(parameter->getValue(), 1024) ==
                                                          parameter->getText(value, 1024);
        if (!same)
        {
            ++changed;
            ADD_FAILURE() << name << ": " << parameter->getText(value, 64) << " (" << value << ") saved, "
                          << parameter->getText(parameter->getValue(), 64) << " (" << parameter->getValue()
                          << ") restored";
        }
    }
    EXPECT_EQ(changed, 0) << "of " << saved.size() << " parameters";
    restored->releaseResources();
}

INSTANTIATE_TEST_SUITE_P(Formats, HostedPlugin, testing::Values(Format::vst3, Format::lv2), formatName);

// A VST3 host may put the plug-in on a mono track: the main bus then has one channel each way.
TEST(HostedVst3, AcceptsAndProcessesAMonoTrack)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    auto format = makeFormat(Format::vst3);
    auto plugin = loadPlugin(Format::vst3, *format);
    ASSERT_NE(plugin, nullptr);

    for (const bool sidechain : {false, true})
    {
        SCOPED_TRACE(sidechain ? "sidechain enabled" : "sidechain disabled");
        ASSERT_TRUE(plugin->setBusesLayout(layoutFor(*plugin, 1, sidechain)));
        ASSERT_EQ(plugin->getMainBusNumInputChannels(), 1);
        ASSERT_EQ(plugin->getMainBusNumOutputChannels(), 1);

        const auto input = testSignal(static_cast<int>(sampleRate) / 2);
        const auto output = render(*plugin, input);
        ASSERT_TRUE(allFinite(output.channel[0]));
        const double gain = rms(output.channel[0]) / rms(input.channel[0]);
        EXPECT_GT(gain, 0.3);
        EXPECT_LT(gain, 3.0);
    }
}

// Hosts call IAudioProcessor::process with buffers of their own, and not all of them size a bus's
// buffers to its negotiated layout: Ardour with strict I/O negotiates mono buses on a mono track,
// then hands stereo-width buffers. These drive the plug-in's audio processor directly, as such a
// host does, below JUCE's hosting classes (which always size the buffers to the layout).
struct HostBuffers
{
    int layout; // main bus channels, input and output
    int inputWidth;
    int outputWidth;
};

constexpr int maxHostChannels = 3;
// What the host leaves in its output buffers: no result of the plug-in equals it.
constexpr float untouched = 1234.5f;

using Channels = std::vector<std::vector<float>>;

// Every host channel carries a signal of its own, so reading the wrong one shows.
Channels hostInputs(int numSamples)
{
    const auto signal = testSignal(numSamples);
    return {signal.channel[0], signal.channel[1], kelvarin::test::sine(300.0, sampleRate, numSamples, 0.3)};
}

// Plays `inputs` through a fresh VST3 instance whose main buses have `layout` channels, in host
// buffers of the given widths, the sidechain bus inactive. Each bus has one more channel behind
// its width, NaN on the input side and `untouched` on the output side: reading past the width
// poisons the result, writing past it shows in `strayWrites`.
Channels processRaw(const HostBuffers& buffers, const Channels& inputs, int& strayWrites)
{
    namespace vst = Steinberg::Vst;
    auto format = makeFormat(Format::vst3);
    auto plugin = loadPlugin(Format::vst3, *format);
    if (plugin == nullptr)
        return {};
    EXPECT_TRUE(plugin->setBusesLayout(layoutFor(*plugin, buffers.layout, false)));
    plugin->prepareToPlay(sampleRate, blockSize);

    struct ComponentOf : juce::ExtensionsVisitor
    {
        void visitVST3Client(const VST3Client& client) override { component = client.getIComponentPtr(); }
        vst::IComponent* component = nullptr;
    } visitor;
    plugin->getExtensions(visitor);
    Steinberg::FUnknownPtr<vst::IAudioProcessor> processor(visitor.component);
    if (processor == nullptr)
    {
        ADD_FAILURE() << "the VST3 component has no IAudioProcessor";
        return {};
    }

    const auto blockOf = [](int channels)
    { return Channels(static_cast<size_t>(channels), std::vector<float>(blockSize)); };
    auto hostIn = blockOf(buffers.inputWidth + 1), hostOut = blockOf(buffers.outputWidth + 1);
    std::vector<float*> inPointers, outPointers;
    for (auto& channel : hostIn)
        inPointers.push_back(channel.data());
    for (auto& channel : hostOut)
        outPointers.push_back(channel.data());
    std::fill(hostIn.back().begin(), hostIn.back().end(), std::numeric_limits<float>::quiet_NaN());

    // Hosts pass every bus, inactive ones included.
    vst::AudioBusBuffers inputBuses[2], outputBus;
    inputBuses[0].numChannels = buffers.inputWidth;
    inputBuses[0].channelBuffers32 = inPointers.data();
    outputBus.numChannels = buffers.outputWidth;
    outputBus.channelBuffers32 = outPointers.data();

    vst::ProcessData data;
    data.processMode = vst::kRealtime;
    data.symbolicSampleSize = vst::kSample32;
    data.numSamples = blockSize;
    data.numInputs = 2;
    data.inputs = inputBuses;
    data.numOutputs = 1;
    data.outputs = &outputBus;

    const auto numSamples = static_cast<int>(inputs[0].size());
    Channels output(static_cast<size_t>(buffers.outputWidth), std::vector<float>(inputs[0].size()));
    strayWrites = 0;
    for (int start = 0; start + blockSize <= numSamples; start += blockSize)
    {
        for (int c = 0; c < buffers.inputWidth; ++c)
            std::copy_n(inputs[static_cast<size_t>(c)].begin() + start, blockSize,
                        hostIn[static_cast<size_t>(c)].begin());
        for (auto& channel : hostOut)
            std::fill(channel.begin(), channel.end(), untouched);

        EXPECT_EQ(processor->process(data), Steinberg::kResultTrue);

        for (int c = 0; c < buffers.outputWidth; ++c)
            std::copy_n(hostOut[static_cast<size_t>(c)].begin(), blockSize,
                        output[static_cast<size_t>(c)].begin() + start);
        strayWrites +=
            static_cast<int>(blockSize - std::count(hostOut.back().begin(), hostOut.back().end(), untouched));
    }
    plugin->releaseResources();
    return output;
}

// Index of the first sample that differs, -1 if none (vectors of thousands of samples make
// unreadable failure messages).
long firstDifference(const std::vector<float>& actual, const std::vector<float>& expected)
{
    if (actual.size() != expected.size())
        return 0;
    const auto mismatch = std::mismatch(actual.begin(), actual.end(), expected.begin());
    return mismatch.first == actual.end() ? -1 : static_cast<long>(mismatch.first - actual.begin());
}

// The plug-in processes the layout's channels of whatever the host passes: missing input channels
// read as silence, extra ones are ignored. A mono result fills every channel of a wider output
// buffer (the track is mono, every channel of it is that signal); extra channels of a stereo
// layout have no counterpart and are silent. Nothing is read or written past the host's buffers.
TEST(HostedVst3, ProcessesHostBuffersWiderOrNarrowerThanTheLayout)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    const int numSamples = static_cast<int>(sampleRate) / 4;
    const auto inputs = hostInputs(numSamples);

    // Buffers matching the layout, with the channels a case's host lacks silent, are the reference.
    std::map<std::pair<int, int>, Channels> references;
    const auto referenceFor = [&](int layout, int presentInputs) -> const Channels&
    {
        auto& reference = references[{layout, presentInputs}];
        if (reference.empty())
        {
            auto silenced = inputs;
            for (int c = presentInputs; c < maxHostChannels; ++c)
                std::fill(silenced[static_cast<size_t>(c)].begin(), silenced[static_cast<size_t>(c)].end(),
                          0.0f);
            int strayWrites = 0;
            reference = processRaw({layout, layout, layout}, silenced, strayWrites);
            EXPECT_EQ(strayWrites, 0);
        }
        return reference;
    };

    const HostBuffers cases[] = {
        {1, 2, 2}, // a mono track in Ardour with strict I/O
        {1, 1, 2}, {1, 2, 1}, {1, 3, 3}, {2, 1, 1}, {2, 1, 2}, {2, 2, 1}, {2, 3, 3},
    };
    for (const auto& buffers : cases)
    {
        SCOPED_TRACE(testing::Message() << buffers.layout << "-channel layout, host buffers of "
                                        << buffers.inputWidth << " in, " << buffers.outputWidth << " out");
        const auto& reference = referenceFor(buffers.layout, std::min(buffers.layout, buffers.inputWidth));
        ASSERT_EQ(reference.size(), static_cast<size_t>(buffers.layout));
        ASSERT_TRUE(allFinite(reference[0]));
        // The reference is the plug-in's sound, not a silence that anything would match.
        ASSERT_GT(rms(reference[0]) / rms(inputs[0]), 0.3);

        int strayWrites = 0;
        const auto output = processRaw(buffers, inputs, strayWrites);
        ASSERT_EQ(output.size(), static_cast<size_t>(buffers.outputWidth));
        EXPECT_EQ(strayWrites, 0);

        const std::vector<float> silence(static_cast<size_t>(numSamples), 0.0f);
        for (int c = 0; c < buffers.outputWidth; ++c)
        {
            const auto& expected = c < buffers.layout    ? reference[static_cast<size_t>(c)]
                                   : buffers.layout == 1 ? reference[0]
                                                         : silence;
            const auto at = firstDifference(output[static_cast<size_t>(c)], expected);
            EXPECT_EQ(at, -1) << "output channel " << c << ": "
                              << output[static_cast<size_t>(c)][static_cast<size_t>(std::max(at, 0L))]
                              << " instead of " << expected[static_cast<size_t>(std::max(at, 0L))];
        }
    }
}
} // namespace
