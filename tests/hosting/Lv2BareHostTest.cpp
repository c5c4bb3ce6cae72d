// A bare LV2 host: dlopen the bundle's binary, offer only the features the plug-in declares as
// required, connect only the ports it must and run it. The sidechain ports are
// lv2:connectionOptional, so a host may leave them unconnected (or disconnect them later); the
// plug-in must then read silence there instead of dereferencing a null buffer.

#include "support/Signals.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using kelvarin::test::allFinite;
using kelvarin::test::rms;

constexpr double sampleRate = 48000.0;
constexpr std::int32_t maxBlockLength = 512;
// Hosts with bounded block lengths still vary the length from run to run.
const std::vector<int> blockLengths = {512, 256, 100, 1, 37, 512, 480};

std::string bundleDirectory()
{
    const std::string binary = KELVARIN_LV2_BINARY;
    return binary.substr(0, binary.find_last_of('/'));
}

// ---------------------------------------------------------------------------------------------
// Ports as the bundle's dsp.ttl declares them.

struct PortInfo
{
    std::uint32_t index = 0;
    std::string symbol;
    std::string group;
    bool input = false;
    bool audio = false;
    bool atom = false;
    bool control = false;
    bool optional = false;
    bool sideChain = false;
};

std::vector<PortInfo> readPorts()
{
    std::ifstream file(bundleDirectory() + "/dsp.ttl");
    std::stringstream text;
    text << file.rdbuf();
    const std::string ttl = text.str();

    std::vector<PortInfo> ports;
    const auto first = ttl.find("lv2:port [");
    if (first == std::string::npos)
        return ports;

    const std::regex indexPattern(R"re(lv2:index (\d+))re");
    const std::regex symbolPattern(R"re(lv2:symbol "([^"]+)")re");
    const std::regex groupPattern(R"re(pg:group plug:(\w+))re");
    std::size_t start = first + std::strlen("lv2:port [");
    while (start < ttl.size())
    {
        auto end = ttl.find("] , [", start);
        const bool last = end == std::string::npos;
        if (last)
            end = ttl.find("] ;", start);
        const std::string block = ttl.substr(start, end - start);

        PortInfo port;
        std::smatch match;
        if (std::regex_search(block, match, indexPattern))
            port.index = static_cast<std::uint32_t>(std::stoul(match[1]));
        if (std::regex_search(block, match, symbolPattern))
            port.symbol = match[1];
        if (std::regex_search(block, match, groupPattern))
            port.group = match[1];
        port.input = block.find("lv2:InputPort") != std::string::npos;
        port.audio = block.find("lv2:AudioPort") != std::string::npos;
        port.atom = block.find("atom:AtomPort") != std::string::npos;
        port.control = block.find("lv2:ControlPort") != std::string::npos;
        port.optional = block.find("lv2:connectionOptional") != std::string::npos;
        port.sideChain = block.find("lv2:isSideChain") != std::string::npos;
        ports.push_back(port);

        if (last)
            break;
        start = end + std::strlen("] , [");
    }
    return ports;
}

// ---------------------------------------------------------------------------------------------
// Host features.

class UridMap
{
public:
    LV2_URID map(const char* uri)
    {
        for (std::size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return static_cast<LV2_URID>(i + 1);
        uris.emplace_back(uri);
        return static_cast<LV2_URID>(uris.size());
    }

    const char* unmap(LV2_URID urid) const
    {
        return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
    }

    LV2_URID_Map mapFeatureData{this, [](LV2_URID_Map_Handle self, const char* uri)
                                { return static_cast<UridMap*>(self)->map(uri); }};
    LV2_URID_Unmap unmapFeatureData{this, [](LV2_URID_Unmap_Handle self, LV2_URID urid)
                                    { return static_cast<UridMap*>(self)->unmap(urid); }};

private:
    std::vector<std::string> uris;
};

const LV2_Descriptor* loadDescriptor()
{
    // Loaded once and never unloaded: the plug-in keeps process-wide state (its message thread).
    static void* library = dlopen(KELVARIN_LV2_BINARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return nullptr;
    auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(library, "lv2_descriptor"));
    if (entry == nullptr)
        return nullptr;
    for (std::uint32_t i = 0;; ++i)
    {
        const auto* descriptor = entry(i);
        if (descriptor == nullptr || std::strcmp(descriptor->URI, KELVARIN_LV2_URI) == 0)
            return descriptor;
    }
}

// How the host treats the optional ports during a run.
enum class Sidechain
{
    // Like hosts that connect every port: silent sidechain, control ports at their defaults.
    connectedToSilence,
    // Only the required ports are connected.
    neverConnected,
    // Connected to silence for the first half, then set back to NULL as the LV2 API allows.
    disconnectedHalfway,
};

struct Stereo
{
    std::vector<float> channel[2];
};

Stereo testSignal(int numSamples)
{
    Stereo signal;
    const auto kick = kelvarin::test::kickPattern(sampleRate, numSamples, 2.0, 0.7);
    const auto bass = kelvarin::test::bassTone(48.0, sampleRate, numSamples, 0.3);
    const auto tone = kelvarin::test::sine(700.0, sampleRate, numSamples, 0.25);
    for (auto& channel : signal.channel)
        channel.resize(static_cast<std::size_t>(numSamples));
    for (std::size_t i = 0; i < static_cast<std::size_t>(numSamples); ++i)
    {
        signal.channel[0][i] = kick[i] + bass[i];
        signal.channel[1][i] = 0.4f * kick[i] + tone[i];
    }
    return signal;
}

class BareLv2Host
{
public:
    BareLv2Host(const LV2_Descriptor& descriptorIn, std::vector<PortInfo> portsIn)
        : descriptor(descriptorIn), ports(std::move(portsIn))
    {
        const LV2_URID intType = urids.map(LV2_ATOM__Int);
        options = {
            {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__maxBlockLength), sizeof(std::int32_t), intType,
             &maxBlock},
            {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__minBlockLength), sizeof(std::int32_t), intType,
             &minBlock},
            {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
        };
        mapFeature = {LV2_URID__map, &urids.mapFeatureData};
        unmapFeature = {LV2_URID__unmap, &urids.unmapFeatureData};
        optionsFeature = {LV2_OPTIONS__options, options.data()};
        boundedFeature = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
        features = {&mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr};

        sequenceType = urids.map(LV2_ATOM__Sequence);
        chunkType = urids.map(LV2_ATOM__Chunk);
        handle = descriptor.instantiate(&descriptor, sampleRate, bundlePath.c_str(), features.data());
    }

    ~BareLv2Host()
    {
        if (handle != nullptr)
            descriptor.cleanup(handle);
    }

    bool instantiated() const { return handle != nullptr; }

    bool hasStereoMainPorts() const
    {
        return audioPorts(true, "input_group_1").size() == 2 &&
               audioPorts(false, "output_group_1").size() == 2;
    }

    Stereo run(const Stereo& input, Sidechain sidechain)
    {
        const PortInfo* mainIn[2] = {findAudio(true, "input_group_1", 0),
                                     findAudio(true, "input_group_1", 1)};
        const PortInfo* mainOut[2] = {findAudio(false, "output_group_1", 0),
                                      findAudio(false, "output_group_1", 1)};
        const auto sidechainPorts = audioPorts(true, "input_group_2");

        // The atom ports carry parameter changes and are required; everything else is optional.
        std::vector<std::uint64_t> inputAtoms(64, 0);
        std::vector<std::uint64_t> outputAtoms(64 * 1024 / sizeof(std::uint64_t), 0);
        auto* inSequence = reinterpret_cast<LV2_Atom_Sequence*>(inputAtoms.data());
        auto* outSequence = reinterpret_cast<LV2_Atom_Sequence*>(outputAtoms.data());
        for (const auto& port : ports)
            if (port.atom)
                descriptor.connect_port(handle, port.index,
                                        port.input ? static_cast<void*>(inSequence)
                                                   : static_cast<void*>(outSequence));

        std::vector<float> inBuffers[2], outBuffers[2];
        std::vector<float> silence(static_cast<std::size_t>(maxBlock), 0.0f);
        for (int c = 0; c < 2; ++c)
        {
            inBuffers[c].assign(static_cast<std::size_t>(maxBlock), 0.0f);
            outBuffers[c].assign(static_cast<std::size_t>(maxBlock), 0.0f);
            descriptor.connect_port(handle, mainIn[c]->index, inBuffers[c].data());
            descriptor.connect_port(handle, mainOut[c]->index, outBuffers[c].data());
        }
        for (const auto* port : sidechainPorts)
            descriptor.connect_port(handle, port->index,
                                    sidechain == Sidechain::neverConnected ? nullptr : silence.data());
        float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
        if (sidechain == Sidechain::connectedToSilence)
            for (const auto& port : ports)
                if (port.control)
                    descriptor.connect_port(handle, port.index,
                                            port.symbol == "latency"        ? &latency
                                            : port.symbol == "freeWheeling" ? &freeWheeling
                                                                            : &enabled);

        if (descriptor.activate != nullptr)
            descriptor.activate(handle);

        const auto total = input.channel[0].size();
        Stereo output;
        output.channel[0].reserve(total);
        output.channel[1].reserve(total);
        std::size_t position = 0;
        for (std::size_t block = 0; position < total; ++block)
        {
            const auto length = std::min<std::size_t>(
                static_cast<std::size_t>(blockLengths[block % blockLengths.size()]), total - position);
            if (sidechain == Sidechain::disconnectedHalfway && position >= total / 2)
                for (const auto* port : sidechainPorts)
                    descriptor.connect_port(handle, port->index, nullptr);

            inSequence->atom.type = sequenceType;
            inSequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
            inSequence->body.unit = 0;
            inSequence->body.pad = 0;
            outSequence->atom.type = chunkType;
            outSequence->atom.size =
                static_cast<std::uint32_t>(outputAtoms.size() * sizeof(std::uint64_t) - sizeof(LV2_Atom));

            for (int c = 0; c < 2; ++c)
                std::copy_n(input.channel[c].begin() + static_cast<std::ptrdiff_t>(position), length,
                            inBuffers[c].begin());
            descriptor.run(handle, static_cast<std::uint32_t>(length));
            for (int c = 0; c < 2; ++c)
                output.channel[c].insert(output.channel[c].end(), outBuffers[c].begin(),
                                         outBuffers[c].begin() + static_cast<std::ptrdiff_t>(length));
            position += length;
        }

        if (descriptor.deactivate != nullptr)
            descriptor.deactivate(handle);
        return output;
    }

private:
    std::vector<const PortInfo*> audioPorts(bool input, const std::string& group) const
    {
        std::vector<const PortInfo*> found;
        for (const auto& port : ports)
            if (port.audio && port.input == input && port.group == group)
                found.push_back(&port);
        return found;
    }

    const PortInfo* findAudio(bool input, const std::string& group, std::size_t channel) const
    {
        const auto found = audioPorts(input, group);
        return channel < found.size() ? found[channel] : nullptr;
    }

    const LV2_Descriptor& descriptor;
    std::vector<PortInfo> ports;
    const std::string bundlePath = bundleDirectory() + "/";
    UridMap urids;
    std::int32_t maxBlock = maxBlockLength;
    std::int32_t minBlock = 1;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature{}, unmapFeature{}, optionsFeature{}, boundedFeature{};
    std::vector<const LV2_Feature*> features;
    LV2_URID sequenceType = 0, chunkType = 0;
    LV2_Handle handle = nullptr;
};

class Lv2BareHost : public testing::Test
{
protected:
    void SetUp() override
    {
        descriptor = loadDescriptor();
        ASSERT_NE(descriptor, nullptr) << "cannot load " << KELVARIN_LV2_BINARY << ": " << dlerror();
        ports = readPorts();
        ASSERT_FALSE(ports.empty()) << "no ports in " << bundleDirectory() << "/dsp.ttl";
    }

    const LV2_Descriptor* descriptor = nullptr;
    std::vector<PortInfo> ports;
};

TEST_F(Lv2BareHost, TurtleOffersOnlyTheSidechainPortsAsOptionalSidechains)
{
    int mainInputs = 0, sidechainInputs = 0, outputs = 0, atomPorts = 0;
    for (const auto& port : ports)
    {
        SCOPED_TRACE(port.symbol);
        if (port.atom)
        {
            ++atomPorts;
            EXPECT_FALSE(port.optional);
        }
        if (!port.audio)
            continue;
        if (!port.input)
        {
            ++outputs;
            EXPECT_EQ(port.group, "output_group_1");
            EXPECT_FALSE(port.optional);
            EXPECT_FALSE(port.sideChain);
        }
        else if (port.group == "input_group_1")
        {
            ++mainInputs;
            EXPECT_FALSE(port.optional);
            EXPECT_FALSE(port.sideChain);
        }
        else
        {
            ++sidechainInputs;
            EXPECT_EQ(port.group, "input_group_2");
            EXPECT_TRUE(port.optional);
            EXPECT_TRUE(port.sideChain);
        }
    }
    EXPECT_EQ(mainInputs, 2);
    EXPECT_EQ(sidechainInputs, 2);
    EXPECT_EQ(outputs, 2);
    EXPECT_EQ(atomPorts, 2);
}

// Whatever the host does with the sidechain ports, a silent sidechain and an absent one must give
// the same processed audio.
TEST_F(Lv2BareHost, UnconnectedSidechainReadsAsSilence)
{
    const auto input = testSignal(static_cast<int>(sampleRate));

    std::map<Sidechain, Stereo> outputs;
    for (const auto plan :
         {Sidechain::connectedToSilence, Sidechain::neverConnected, Sidechain::disconnectedHalfway})
    {
        BareLv2Host host(*descriptor, ports);
        ASSERT_TRUE(host.instantiated());
        ASSERT_TRUE(host.hasStereoMainPorts());
        outputs[plan] = host.run(input, plan);
    }

    const auto& reference = outputs[Sidechain::connectedToSilence];
    for (int c = 0; c < 2; ++c)
    {
        SCOPED_TRACE("channel " + std::to_string(c));
        ASSERT_EQ(reference.channel[c].size(), input.channel[c].size());
        ASSERT_TRUE(allFinite(reference.channel[c]));
        const double gain = rms(reference.channel[c]) / rms(input.channel[c]);
        EXPECT_GT(gain, 0.3);
        EXPECT_LT(gain, 3.0);

        EXPECT_EQ(outputs[Sidechain::neverConnected].channel[c], reference.channel[c]);
        EXPECT_EQ(outputs[Sidechain::disconnectedHalfway].channel[c], reference.channel[c]);
    }
}
} // namespace
