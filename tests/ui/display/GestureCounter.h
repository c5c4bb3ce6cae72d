/*
 * Listens to one processor for the counter's whole lifetime and counts each parameter's gesture
 * begins and ends in two public maps, so a test can check that every begin had a matching end.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>

namespace kelvarin::test
{
// Counts the change gestures the host sees, per parameter ID.
class GestureCounter : public juce::AudioProcessorListener
{
public:
    explicit GestureCounter(juce::AudioProcessor& p) : processor(p) { processor.addListener(this); }
    ~GestureCounter() override { processor.removeListener(this); }

    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        ++begins[idOf(index)];
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        ++ends[idOf(index)];
    }

    // Indexing an ID that was never counted inserts it with 0, so a test reads 0 rather than
    // failing.
    std::map<juce::String, int> begins, ends;

private:
    juce::String idOf(int index) const
    {
        auto* parameter =
            dynamic_cast<juce::AudioProcessorParameterWithID*>(processor.getParameters()[index]);
        // A parameter without an ID is keyed by its index as text, so index 3 becomes "3".
        return parameter != nullptr ? parameter->paramID : juce::String(index);
    }
    juce::AudioProcessor& processor;
};
} // namespace kelvarin::test
