#include "ProcessorFixture.h"

#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <map>

// A broken host, a damaged project or a broken restore can leave any float in a parameter's
// live value: NaN, an infinity, a number too large for a float ("1e39"), one outside the range.
// The audio code must read the parameter's default for a value that is not a finite number and
// the nearest end of the range for one outside it, so the track sounds exactly as it would with
// that value set properly, and nothing turns NaN or undefined (this suite also runs under
// UBSan).
using namespace kelvarin;
using namespace kelvarin::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
constexpr int blocksPerPhase = 3;

// What a bad value must read as.
enum class Expect
{
    defaultValue,
    minimum,
    maximum
};

using Range = juce::NormalisableRange<float>;

struct BadValue
{
    const char* name;
    float (*value)(const Range& range);
    Expect expect;
};

const BadValue badValues[] = {
    {"nan", [](const Range&) { return std::numeric_limits<float>::quiet_NaN(); }, Expect::defaultValue},
    {"+inf", [](const Range&) { return std::numeric_limits<float>::infinity(); }, Expect::defaultValue},
    {"-inf", [](const Range&) { return -std::numeric_limits<float>::infinity(); }, Expect::defaultValue},
    // What parsing the text "1e39" into a float gives.
    {"1e39", [](const Range&) { return std::strtof("1e39", nullptr); }, Expect::defaultValue},
    {"largest float", [](const Range&) { return std::numeric_limits<float>::max(); }, Expect::maximum},
    {"above the range", [](const Range& r) { return r.end + (r.end - r.start); }, Expect::maximum},
    {"below the range", [](const Range& r) { return r.start - (r.end - r.start); }, Expect::minimum},
};

// Floats, choices, booleans, integers, the point families, learned values and the module order.
const char* const parameterIds[] = {
    "amount", "cut", "threshold", "attack", "release", "eqMix", "compMix", "groupMix", "compThreshold",
    "compRatio", "compKnee", "compAttack", "compRelease", "compMakeup", "referenceTrim", "externalTrim",
    "consoleDrive", "consoleMix", "consoleTrim", "monoBassFrequency", "opto737Attack", "deEssFrequency",
    "deEssThreshold", "deEssRange", "consoleValveHP", "protectLow",
    // choices
    "role", "instrument", "eqSpace", "compDetector", "consoleModel", "consoleOversampling", "eqReferenceMode",
    "referenceRole",
    // booleans
    "bypass", "compEnabled", "consoleEnabled", "inputMono", "monoBassEnabled", "deEssEnabled", "sidechain",
    "lookahead", "compOpto737", "consoleDualValve", "eqDynamic",
    // integers
    "group", "priority", "consoleChannel", "chainOrder",
    // point families and learned values
    "eq1Freq", "eq1Gain", "eq2Q", "dynEq2Gain", "maskEq3Q", "bassLearn1Rise", "eqLearnFreq1"};

juce::RangedAudioParameter& parameterOf(KelvarinProcessor& processor, const char* id)
{
    auto* parameter = processor.parameters.getParameter(id);
    if (parameter == nullptr)
        throw std::runtime_error(std::string("unknown parameter ") + id);
    return *parameter;
}

// Every module on, a sidechain feeding the corrector, so that every parameter is heard.
std::unique_ptr<KelvarinProcessor> makeFullStrip()
{
    auto processor = makeProcessor(2, 2);
    for (const auto& [id, value] :
         std::initializer_list<std::pair<const char*, float>>{{"consoleEnabled", 1.0f},
                                                              {"consoleDrive", 0.6f},
                                                              {"compEnabled", 1.0f},
                                                              {"compThreshold", -30.0f},
                                                              {"deEssEnabled", 1.0f},
                                                              {"deEssThreshold", -40.0f},
                                                              {"monoBassEnabled", 1.0f},
                                                              {"eq1Gain", 6.0f},
                                                              {"eq3Gain", -6.0f},
                                                              {"sidechain", 1.0f},
                                                              {"eqMix", 0.7f},
                                                              {"compMix", 0.8f}})
        setParameter(*processor, id, value);
    return processor;
}

struct Stereo
{
    std::vector<float> channel[2];
};

// The main input and the sidechain of the whole render.
struct Input
{
    Stereo main, sidechain;
};

const Input& input()
{
    static const Input signals = []
    {
        const int n = 3 * blocksPerPhase * blockSize;
        Input in;
        const auto kick = kickPattern(rate, n, 8.0, 0.8);
        const auto bass = bassTone(55.0, rate, n, 0.4);
        const auto hiss = whiteNoise(n, 0.1, 3);
        const auto tone = sine(2000.0, rate, n, 0.3);
        for (auto* s : {&in.main, &in.sidechain})
            for (auto& c : s->channel)
                c.resize(static_cast<size_t>(n));
        for (size_t i = 0; i < static_cast<size_t>(n); ++i)
        {
            in.main.channel[0][i] = bass[i] + hiss[i];
            in.main.channel[1][i] = 0.5f * bass[i] + tone[i];
            in.sidechain.channel[0][i] = kick[i];
            in.sidechain.channel[1][i] = 0.8f * kick[i];
        }
        return in;
    }();
    return signals;
}

// Three phases: the parameter at `atStart` from before prepareToPlay, then at a valid value set
// by the host, then at `atEnd` again, with the housekeeping (which also reads parameters) and
// the message-thread readers in between. `atStart`/`atEnd` go straight into the live value, as a
// broken restore or host leaves them.
Stereo render(const char* id, float atStart, float atEnd)
{
    auto processor = makeFullStrip();
    auto& parameter = parameterOf(*processor, id);
    auto* live = processor->parameters.getRawParameterValue(id);
    live->store(atStart);
    processor->prepareToPlay(rate, blockSize);

    juce::AudioBuffer<float> buffer(4, blockSize);
    juce::MidiBuffer midi;
    Stereo out;
    const auto& in = input();
    int position = 0;
    for (int phase = 0; phase < 3; ++phase)
    {
        if (phase == 1)
            parameter.setValueNotifyingHost(0.5f);
        if (phase == 2)
            live->store(atEnd);
        for (int b = 0; b < blocksPerPhase; ++b, position += blockSize)
        {
            for (int c = 0; c < 2; ++c)
            {
                buffer.copyFrom(c, 0, in.main.channel[c].data() + position, blockSize);
                buffer.copyFrom(2 + c, 0, in.sidechain.channel[c].data() + position, blockSize);
            }
            processor->processBlock(buffer, midi);
            for (int c = 0; c < 2; ++c)
                out.channel[c].insert(out.channel[c].end(), buffer.getReadPointer(c),
                                      buffer.getReadPointer(c) + blockSize);
        }
        processor->runHousekeeping();
        processor->getGroupDescription();
        processor->getOfferedReferenceNames();
    }
    return out;
}

// The value a bad one must read as, as the host would set it.
float expectedValue(Expect expect, const juce::RangedAudioParameter& parameter)
{
    switch (expect)
    {
    case Expect::minimum:
        return parameter.convertFrom0to1(0.0f);
    case Expect::maximum:
        return parameter.convertFrom0to1(1.0f);
    case Expect::defaultValue:
        break;
    }
    return parameter.convertFrom0to1(parameter.getDefaultValue());
}
} // namespace

TEST(HostileParameterValues, ReadAsTheDefaultOrTheNearestEndOfTheRange)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    KelvarinProcessor layout;

    for (const char* id : parameterIds)
    {
        SCOPED_TRACE(id);
        const auto& parameter = parameterOf(layout, id);
        std::map<Expect, Stereo> references;
        for (const auto& bad : badValues)
        {
            SCOPED_TRACE(bad.name);
            const float expected = expectedValue(bad.expect, parameter);
            auto& reference = references[bad.expect];
            if (reference.channel[0].empty())
            {
                reference = render(id, expected, expected);
                ASSERT_TRUE(allFinite(reference.channel[0]) && allFinite(reference.channel[1]));
                ASSERT_GT(rms(reference.channel[0]), 0.01);
            }

            const float value = bad.value(parameter.getNormalisableRange());
            const auto output = render(id, value, value);
            for (int c = 0; c < 2; ++c)
            {
                EXPECT_TRUE(allFinite(output.channel[c])) << "channel " << c;
                const auto mismatch = std::mismatch(output.channel[c].begin(), output.channel[c].end(),
                                                    reference.channel[c].begin());
                EXPECT_TRUE(mismatch.first == output.channel[c].end())
                    << "channel " << c << " differs from the parameter at " << expected << " from sample "
                    << (mismatch.first - output.channel[c].begin());
            }
        }
    }
}
