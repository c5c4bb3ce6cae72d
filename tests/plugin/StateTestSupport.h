#pragma once

// Helpers for the tests of the saved state, the workflows and the settings text.
#include "ProcessorFixture.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace kelvarin::test
{
inline juce::RangedAudioParameter& parameterById(juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            if (ranged->paramID == id)
                return *ranged;
    throw std::runtime_error("unknown parameter " + id.toStdString());
}

// What the audio code reads.
inline float raw(KelvarinProcessor& processor, const juce::String& id)
{
    return processor.parameters.getRawParameterValue(id)->load();
}

inline std::vector<float> rawValues(KelvarinProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.getParameters())
        values.push_back(raw(processor, dynamic_cast<juce::RangedAudioParameter*>(parameter)->paramID));
    return values;
}

inline std::string stateBytes(juce::AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return std::string(static_cast<const char*>(block.getData()), block.getSize());
}

// A state block holding `text` exactly as the framework wraps a document (marker, length, text,
// a closing zero), whether or not the text is a sound document.
inline std::string wrapStateText(const std::string& text)
{
    std::string block(8, '\0');
    const std::uint32_t magic = 0x21324356, length = static_cast<std::uint32_t>(text.size());
    for (int i = 0; i < 4; ++i)
    {
        block[static_cast<size_t>(i)] = static_cast<char>((magic >> (8 * i)) & 0xFF);
        block[static_cast<size_t>(4 + i)] = static_cast<char>((length >> (8 * i)) & 0xFF);
    }
    return block + text + '\0';
}

inline void loadState(juce::AudioProcessor& processor, const std::string& block)
{
    processor.setStateInformation(block.data(), static_cast<int>(block.size()));
}

inline void loadStateText(juce::AudioProcessor& processor, const std::string& text)
{
    loadState(processor, wrapStateText(text));
}

inline std::unique_ptr<juce::XmlElement> savedDocument(juce::AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
}

// Moves every parameter away from its current value (discrete ones to another step, continuous
// ones to a random point of their travel), as a host or a user would, without gestures.
inline void moveEveryParameter(juce::AudioProcessor& processor, std::uint32_t seed,
                               const std::set<juce::String>& leave = {})
{
    std::mt19937 random(seed);
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        if (leave.count(ranged->paramID) > 0)
            continue;
        const float current = ranged->getValue();
        float next = current;
        const int steps = ranged->getNumSteps();
        while (std::abs(ranged->convertFrom0to1(next) - ranged->convertFrom0to1(current)) <
               1.0e-3f * (ranged->getNormalisableRange().end - ranged->getNormalisableRange().start))
        {
            if (ranged->isDiscrete() || ranged->isBoolean())
                next = static_cast<float>(random() % static_cast<unsigned>(steps)) /
                       static_cast<float>(steps - 1);
            else
                next = std::uniform_real_distribution<float>(0.05f, 0.95f)(random);
        }
        ranged->setValueNotifyingHost(next);
    }
}

// Records what the host hears of parameter changes: every change must come inside a gesture of
// its own parameter, and every gesture must end.
class GestureRecorder : public juce::AudioProcessorListener
{
public:
    explicit GestureRecorder(juce::AudioProcessor& processor) : processor(processor)
    {
        processor.addListener(this);
    }
    ~GestureRecorder() override { processor.removeListener(this); }

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override
    {
        ++changes;
        changed.insert(index);
        if (open.count(index) == 0)
            ++changesOutsideGestures;
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            ++stateChanges;
    }
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        ++begins;
        if (!open.insert(index).second)
            ++badGestures;
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        ++ends;
        if (open.erase(index) == 0)
            ++badGestures;
    }

    // Every change was one whole gesture: begin, set, end.
    void expectOnlyWholeGestures() const
    {
        EXPECT_EQ(begins, ends);
        EXPECT_EQ(begins, changes);
        EXPECT_EQ(changesOutsideGestures, 0);
        EXPECT_EQ(badGestures, 0);
        EXPECT_TRUE(open.empty());
    }

    int begins = 0, ends = 0, changes = 0, changesOutsideGestures = 0, badGestures = 0, stateChanges = 0;
    std::set<int> changed, open;

private:
    juce::AudioProcessor& processor;
};

// Every parameter holds a finite value inside its range, and so does every value of the saved
// document, workflow snapshots included.
inline void expectEverythingFiniteAndInRange(KelvarinProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        const auto& range = ranged->getNormalisableRange();
        const float value = raw(processor, ranged->paramID);
        EXPECT_TRUE(std::isfinite(value) && value >= range.start && value <= range.end)
            << ranged->paramID << " holds " << value;
        EXPECT_TRUE(std::isfinite(ranged->getValue()) && ranged->getValue() >= 0.0f &&
                    ranged->getValue() <= 1.0f)
            << ranged->paramID;
    }
    const auto document = savedDocument(processor);
    ASSERT_NE(document, nullptr);
    std::vector<const juce::XmlElement*> pending{document.get()};
    while (!pending.empty())
    {
        const auto* element = pending.back();
        pending.pop_back();
        for (const auto* child : element->getChildIterator())
            pending.push_back(child);
        if (!element->hasTagName("PARAM"))
            continue;
        const auto id = element->getStringAttribute("id");
        const auto& range = parameterById(processor, id).getNormalisableRange();
        const double value = element->getDoubleAttribute("value", std::nan(""));
        EXPECT_TRUE(std::isfinite(value) && value >= range.start && value <= range.end)
            << "saved " << id << " = " << element->getStringAttribute("value");
    }
}

// Plays one block of a loud stereo tone and tells whether everything that came out was finite.
inline bool playsFinite(juce::AudioProcessor& processor, int blockSize = 64)
{
    juce::AudioBuffer<float> buffer(processor.getTotalNumInputChannels(), blockSize);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample(c, i, 0.5f * std::sin(0.07f * static_cast<float>(i + 11 * c)));
    juce::MidiBuffer midi;
    processor.processBlock(buffer, midi);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < blockSize; ++i)
            if (!std::isfinite(buffer.getSample(c, i)))
                return false;
    return true;
}
} // namespace kelvarin::test
