// A bare LV2 host: dlopen the bundle's binary, offer only the features the plug-in declares as
// required, connect only the ports it must and run it. The sidechain ports are
// lv2:connectionOptional, so a host may leave them unconnected (or disconnect them later); the
// plug-in must then read silence there instead of dereferencing a null buffer.

#include "support/Signals.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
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
    std::string name;
    std::string group;
    bool input = false;
    bool audio = false;
    bool atom = false;
    bool control = false;
    bool optional = false;
    bool sideChain = false;
};

std::string readTurtle()
{
    std::ifstream file(bundleDirectory() + "/dsp.ttl");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<PortInfo> readPorts()
{
    const std::string ttl = readTurtle();

    std::vector<PortInfo> ports;
    const auto first = ttl.find("lv2:port [");
    if (first == std::string::npos)
        return ports;

    const std::regex indexPattern(R"re(lv2:index (\d+))re");
    const std::regex symbolPattern(R"re(lv2:symbol "([^"]+)")re");
    const std::regex namePattern(R"re(lv2:name "([^"]+)")re");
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
        if (std::regex_search(block, match, namePattern))
            port.name = match[1];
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

// The parameter IDs travel as URIs: the plug-in's URI, a colon and the ID.
std::string parameterUri(const std::string& id)
{
    return std::string(KELVARIN_LV2_URI) + ":" + id;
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

        lv2_atom_forge_init(&forge, &urids.mapFeatureData);
        sequenceType = urids.map(LV2_ATOM__Sequence);
        chunkType = urids.map(LV2_ATOM__Chunk);
        floatType = urids.map(LV2_ATOM__Float);
        patchSet = urids.map(LV2_PATCH__Set);
        patchProperty = urids.map(LV2_PATCH__property);
        patchValue = urids.map(LV2_PATCH__value);
        handle = descriptor.instantiate(&descriptor, sampleRate, bundlePath.c_str(), features.data());
    }

    ~BareLv2Host()
    {
        if (handle != nullptr)
        {
            if (active && descriptor.deactivate != nullptr)
                descriptor.deactivate(handle);
            descriptor.cleanup(handle);
        }
    }

    bool instantiated() const { return handle != nullptr; }

    bool hasStereoMainPorts() const
    {
        return audioPorts(true, "input_group_1").size() == 2 &&
               audioPorts(false, "output_group_1").size() == 2;
    }

    // Connects the atom ports (which carry parameter changes and are required) and the main audio
    // ports; the sidechain ports to silence or to nothing; the control ports (latency, free
    // wheeling, the host's enabled switch) or not, and activates the plug-in.
    void start(Sidechain sidechain, bool controlPorts)
    {
        for (const auto& port : ports)
            if (port.atom)
                descriptor.connect_port(handle, port.index,
                                        port.input ? static_cast<void*>(inputAtoms.data())
                                                   : static_cast<void*>(outputAtoms.data()));
        for (int c = 0; c < 2; ++c)
        {
            descriptor.connect_port(handle, findAudio(true, "input_group_1", c)->index, inBuffers[c].data());
            descriptor.connect_port(handle, findAudio(false, "output_group_1", c)->index,
                                    outBuffers[c].data());
        }
        for (const auto* port : audioPorts(true, "input_group_2"))
            descriptor.connect_port(handle, port->index,
                                    sidechain == Sidechain::neverConnected ? nullptr : silence.data());
        if (controlPorts)
            for (const auto& port : ports)
                if (port.control)
                    descriptor.connect_port(handle, port.index,
                                            port.symbol == "latency"        ? &latency
                                            : port.symbol == "freeWheeling" ? &freeWheeling
                                                                            : &enabled);
        if (descriptor.activate != nullptr)
            descriptor.activate(handle);
        active = true;
    }

    void disconnectSidechain()
    {
        for (const auto* port : audioPorts(true, "input_group_2"))
            descriptor.connect_port(handle, port->index, nullptr);
    }

    // Sent as a patch:Set with the next block, as hosts send automation and property changes.
    void setParameter(const std::string& id, float value) { pendingSets.emplace_back(id, value); }

    // The value of the lv2:enabled port when it is connected: 1 plays, 0 is the host's bypass.
    float enabled = 1.0f;

    // Runs one block of `input` from `position` and appends it to `output`.
    void runBlock(const Stereo& input, std::size_t position, std::size_t length, Stereo& output)
    {
        writeInputEvents();
        auto* outSequence = reinterpret_cast<LV2_Atom_Sequence*>(outputAtoms.data());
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
        readOutputEvents();
    }

    Stereo run(const Stereo& input, Sidechain sidechain)
    {
        start(sidechain, sidechain == Sidechain::connectedToSilence);
        const auto total = input.channel[0].size();
        Stereo output;
        std::size_t position = 0;
        for (std::size_t block = 0; position < total; ++block)
        {
            const auto length = std::min<std::size_t>(
                static_cast<std::size_t>(blockLengths[block % blockLengths.size()]), total - position);
            if (sidechain == Sidechain::disconnectedHalfway && position >= total / 2)
                disconnectSidechain();
            runBlock(input, position, length, output);
            position += length;
        }
        return output;
    }

    // Every value the plug-in sent back (patch:Set on its output), by parameter ID, in order.
    std::vector<std::pair<std::string, float>> reported;

    // The plug-in's state through the LV2 state interface, as a host saves and restores it.
    using State = std::map<std::string, std::pair<LV2_URID, std::string>>;

    State saveState()
    {
        State state;
        const auto* interface =
            static_cast<const LV2_State_Interface*>(descriptor.extension_data(LV2_STATE__interface));
        if (interface == nullptr)
            return state;
        std::pair<BareLv2Host*, State*> target{this, &state};
        interface->save(
            handle,
            [](LV2_State_Handle target, std::uint32_t key, const void* value, std::size_t size,
               std::uint32_t type, std::uint32_t) -> LV2_State_Status
            {
                auto& self = *static_cast<std::pair<BareLv2Host*, State*>*>(target);
                (*self.second)[self.first->urids.unmap(key)] = {
                    type, std::string(static_cast<const char*>(value), size)};
                return LV2_STATE_SUCCESS;
            },
            &target, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());
        return state;
    }

    bool restoreState(const State& state)
    {
        const auto* interface =
            static_cast<const LV2_State_Interface*>(descriptor.extension_data(LV2_STATE__interface));
        if (interface == nullptr)
            return false;
        std::pair<BareLv2Host*, const State*> source{this, &state};
        return interface->restore(
                   handle,
                   [](LV2_State_Handle source, std::uint32_t key, std::size_t* size, std::uint32_t* type,
                      std::uint32_t* flags) -> const void*
                   {
                       auto& self = *static_cast<std::pair<BareLv2Host*, const State*>*>(source);
                       const auto found = self.second->find(self.first->urids.unmap(key));
                       if (found == self.second->end())
                           return nullptr;
                       *size = found->second.second.size();
                       *type = found->second.first;
                       *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
                       return found->second.second.data();
                   },
                   &source, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data()) == LV2_STATE_SUCCESS;
    }

private:
    void writeInputEvents()
    {
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<std::uint8_t*>(inputAtoms.data()),
                                  inputAtoms.size() * sizeof(std::uint64_t));
        LV2_Atom_Forge_Frame sequenceFrame;
        lv2_atom_forge_sequence_head(&forge, &sequenceFrame, 0);
        for (const auto& [id, value] : pendingSets)
        {
            lv2_atom_forge_frame_time(&forge, 0);
            LV2_Atom_Forge_Frame objectFrame;
            lv2_atom_forge_object(&forge, &objectFrame, 0, patchSet);
            lv2_atom_forge_key(&forge, patchProperty);
            lv2_atom_forge_urid(&forge, urids.map(parameterUri(id).c_str()));
            lv2_atom_forge_key(&forge, patchValue);
            lv2_atom_forge_float(&forge, value);
            lv2_atom_forge_pop(&forge, &objectFrame);
        }
        lv2_atom_forge_pop(&forge, &sequenceFrame);
        pendingSets.clear();
    }

    void readOutputEvents()
    {
        const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*>(outputAtoms.data());
        if (sequence->atom.type != sequenceType)
            return;
        const std::string prefix = parameterUri("");
        LV2_ATOM_SEQUENCE_FOREACH(sequence, event)
        {
            if (!lv2_atom_forge_is_object_type(&forge, event->body.type))
                continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
            if (object->body.otype != patchSet)
                continue;
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get(object, patchProperty, &property, patchValue, &value, 0);
            if (property == nullptr || value == nullptr || value->type != floatType)
                continue;
            const std::string uri = urids.unmap(reinterpret_cast<const LV2_Atom_URID*>(property)->body);
            if (uri.rfind(prefix, 0) == 0)
                reported.emplace_back(uri.substr(prefix.size()),
                                      reinterpret_cast<const LV2_Atom_Float*>(value)->body);
        }
    }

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
    LV2_Atom_Forge forge{};
    LV2_URID sequenceType = 0, chunkType = 0, floatType = 0, patchSet = 0, patchProperty = 0, patchValue = 0;
    LV2_Handle handle = nullptr;
    bool active = false;

    std::vector<std::uint64_t> inputAtoms = std::vector<std::uint64_t>(4096, 0);
    std::vector<std::uint64_t> outputAtoms = std::vector<std::uint64_t>(64 * 1024 / sizeof(std::uint64_t), 0);
    std::vector<float> inBuffers[2] = {std::vector<float>(maxBlockLength),
                                       std::vector<float>(maxBlockLength)};
    std::vector<float> outBuffers[2] = {std::vector<float>(maxBlockLength),
                                        std::vector<float>(maxBlockLength)};
    std::vector<float> silence = std::vector<float>(maxBlockLength, 0.0f);
    float latency = 0.0f, freeWheeling = 0.0f;
    std::vector<std::pair<std::string, float>> pendingSets;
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

// Hosts list the audio ports by name: they carry the names of their buses, the ones the VST3
// shows, and sit in groups named after the buses.
TEST_F(Lv2BareHost, TurtleNamesTheAudioPortsAfterTheirBuses)
{
    std::vector<std::string> names;
    for (const auto& port : ports)
        if (port.audio)
            names.push_back(port.name);
    const std::vector<std::string> expected = {
        "Input L", "Input R", "Priority reference L", "Priority reference R", "Output L", "Output R"};
    EXPECT_EQ(names, expected);

    const std::string ttl = readTurtle();
    for (const auto& [group, name] :
         std::map<std::string, std::string>{{"input_group_1", "Input"},
                                            {"input_group_2", "Priority reference"},
                                            {"output_group_1", "Output"}})
    {
        const std::regex definition("plug:" + group + R"re(\s+a pg:\w+Group ;\s+lv2:name "([^"]+)")re");
        std::smatch match;
        ASSERT_TRUE(std::regex_search(ttl, match, definition)) << group;
        EXPECT_EQ(match[1], name) << group;
    }
}

// A host offers a stepped parameter's scale points as a menu and sends the chosen point's value,
// in the parameter's own range like lv2:minimum and lv2:maximum: a choice's points are its
// indices.
TEST_F(Lv2BareHost, TurtleScalePointsAreValuesInTheParameterRange)
{
    const std::string ttl = readTurtle();
    const std::regex parameterPattern(R"re(plug:(\w+)\s+a lv2:Parameter ;([^.]*(?:\.\d[^.]*)*)\.\n)re");
    const std::regex numberPattern(R"re(lv2:(minimum|maximum) (-?[0-9.e+-]+))re");
    const std::regex pointPattern(R"re(rdfs:label "([^"]*)" ;\s+rdf:value (-?[0-9.e+-]+))re");

    int checked = 0;
    std::map<std::string, float> roleMenu;
    for (auto it = std::sregex_iterator(ttl.begin(), ttl.end(), parameterPattern);
         it != std::sregex_iterator(); ++it)
    {
        const std::string id = (*it)[1];
        const std::string body = (*it)[2];
        float minimum = 0.0f, maximum = 0.0f;
        for (auto n = std::sregex_iterator(body.begin(), body.end(), numberPattern);
             n != std::sregex_iterator(); ++n)
            ((*n)[1] == "minimum" ? minimum : maximum) = std::stof((*n)[2]);

        std::vector<float> points;
        for (auto p = std::sregex_iterator(body.begin(), body.end(), pointPattern);
             p != std::sregex_iterator(); ++p)
        {
            points.push_back(std::stof((*p)[2]));
            if (id == "role")
                roleMenu[(*p)[1]] = points.back();
        }
        if (points.empty())
            continue;
        SCOPED_TRACE(id);
        ++checked;
        // Evenly spread over the whole range, one step apart.
        ASSERT_GE(points.size(), 2u);
        EXPECT_FLOAT_EQ(points.front(), minimum);
        EXPECT_FLOAT_EQ(points.back(), maximum);
        const float step = (maximum - minimum) / static_cast<float>(points.size() - 1);
        for (std::size_t k = 0; k < points.size(); ++k)
            EXPECT_NEAR(points[k], minimum + step * static_cast<float>(k), 1e-4f * (maximum - minimum));
    }
    EXPECT_EQ(checked, 11 + 34); // the choices and the switches
    EXPECT_EQ(roleMenu,
              (std::map<std::string, float>{{"Kick", 0.0f}, {"Main bass", 1.0f}, {"Sub / other", 2.0f}}));
}

namespace
{
constexpr std::size_t bypassBlock = 512;
constexpr double toneHz = 1000.0;

// +12 dB at 1 kHz from the second point of the EQ, a bell, centred on the tone: heard as long as
// the plug-in is not bypassed.
void boostTheTone(BareLv2Host& host)
{
    host.setParameter("eq2Freq", static_cast<float>(toneHz));
    host.setParameter("eq2Gain", 12.0f);
    host.setParameter("eq2Q", 1.0f);
}

// Level change of the tone over `blocks` blocks, in dB, measured over the last three quarters
// (after the 10 ms switch fades).
double gainOverBlocks(BareLv2Host& host, int blocks)
{
    const int length = blocks * static_cast<int>(bypassBlock);
    Stereo input;
    input.channel[0] = kelvarin::test::sine(toneHz, sampleRate, length, 0.1);
    input.channel[1] = input.channel[0];
    Stereo output;
    for (int b = 0; b < blocks; ++b)
        host.runBlock(input, static_cast<std::size_t>(b) * bypassBlock, bypassBlock, output);
    const int from = length / 4;
    return 20.0 * std::log10(kelvarin::test::toneAmplitude(output.channel[0], toneHz, sampleRate, from) /
                             kelvarin::test::toneAmplitude(input.channel[0], toneHz, sampleRate, from));
}

std::vector<float> reportedValues(const BareLv2Host& host, const std::string& id)
{
    std::vector<float> values;
    for (const auto& [reportedId, value] : host.reported)
        if (reportedId == id)
            values.push_back(value);
    return values;
}

struct BypassCase
{
    const char* name;
    bool enabledPortConnected;
    bool fromSavedState; // otherwise automation switches the bypass on
};
} // namespace

// The plug-in's `bypass` and the host's lv2:enabled port are one switch. Automation of `bypass`
// and a restored "bypass on" hold for as long as the host leaves its switch alone, whether the
// host connects the port (at "enabled") or not; the user's and the host's moves both still work.
TEST_F(Lv2BareHost, BypassAutomationAndSavedBypassHoldWhileTheHostLeavesItsSwitchAlone)
{
    const BypassCase cases[] = {{"automation, port unconnected", false, false},
                                {"automation, port connected", true, false},
                                {"saved state, port unconnected", false, true},
                                {"saved state, port connected", true, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        BareLv2Host host(*descriptor, ports);
        ASSERT_TRUE(host.instantiated());
        if (c.fromSavedState)
        {
            BareLv2Host source(*descriptor, ports);
            source.start(Sidechain::connectedToSilence, false);
            boostTheTone(source);
            source.setParameter("bypass", 1.0f);
            gainOverBlocks(source, 2);
            ASSERT_TRUE(host.restoreState(source.saveState()));
            host.start(Sidechain::connectedToSilence, c.enabledPortConnected);
        }
        else
        {
            host.start(Sidechain::connectedToSilence, c.enabledPortConnected);
            boostTheTone(host);
            host.setParameter("bypass", 1.0f);
        }

        // 100 blocks: still bypassed, and the plug-in never tells the host otherwise.
        EXPECT_NEAR(gainOverBlocks(host, 100), 0.0, 0.5);
        for (const float value : reportedValues(host, "bypass"))
            EXPECT_EQ(value, 1.0f);

        // The user switches it off: the boost is heard.
        host.setParameter("bypass", 0.0f);
        EXPECT_NEAR(gainOverBlocks(host, 20), 12.0, 1.0);

        if (c.enabledPortConnected)
        {
            // The host's switch moves the same bypass, and the host hears where it went.
            host.reported.clear();
            host.enabled = 0.0f;
            EXPECT_NEAR(gainOverBlocks(host, 20), 0.0, 0.5);
            EXPECT_EQ(reportedValues(host, "bypass"), std::vector<float>{1.0f});
            host.enabled = 1.0f;
            EXPECT_NEAR(gainOverBlocks(host, 20), 12.0, 1.0);
            EXPECT_EQ(reportedValues(host, "bypass"), (std::vector<float>{1.0f, 0.0f}));
        }
    }
}

// A host may write any float into a stepped parameter (or one outside the range, or not a
// number). The parameter runs the value snapped to its steps and clamped to its range; the host
// hears that value back, and a restored project runs it again.
TEST_F(Lv2BareHost, HostHearsTheValueThatRunsAndARestoreRunsItAgain)
{
    struct Write
    {
        const char* id;
        float written;
        float runs; // on the parameter's grid: -12 dB + 0.1 dB steps, whole numbers, the range ends
        bool isDefault = false;
    };
    const Write writes[] = {
        {"eq1Gain", -8.873f, -8.9f},   {"chainOrder", 37.7f, 38.0f},
        {"role", 1.6f, 2.0f},          {"cut", 50.0f, 9.0f},
        {"consoleTrim", 0.349f, 0.3f}, {"threshold", std::numeric_limits<float>::quiet_NaN(), -45.0f, true},
    };

    BareLv2Host host(*descriptor, ports);
    ASSERT_TRUE(host.instantiated());
    host.start(Sidechain::connectedToSilence, true);
    for (const auto& write : writes)
        host.setParameter(write.id, write.written);
    gainOverBlocks(host, 2);
    for (const auto& write : writes)
    {
        SCOPED_TRACE(write.id);
        const auto values = reportedValues(host, write.id);
        ASSERT_FALSE(values.empty()) << "the host never heard the value that runs";
        EXPECT_NEAR(values.back(), write.runs, 1e-5f);
    }

    // A fresh instance restored from the saved state reports what it runs: the same values.
    BareLv2Host restored(*descriptor, ports);
    ASSERT_TRUE(restored.restoreState(host.saveState()));
    restored.start(Sidechain::connectedToSilence, true);
    gainOverBlocks(restored, 2);
    for (const auto& write : writes)
    {
        SCOPED_TRACE(write.id);
        const auto values = reportedValues(restored, write.id);
        const auto before = reportedValues(host, write.id).back();
        if (write.isDefault) // nothing changed, nothing to report
            EXPECT_TRUE(values.empty() || values.back() == before);
        else
        {
            ASSERT_FALSE(values.empty());
            EXPECT_EQ(values.back(), before);
        }
    }
}
} // namespace
