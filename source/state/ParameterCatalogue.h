#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace kelvarin
{
// The processor's parameters in creation order, found by ID: what the saved state, the
// workflows and the settings text need to read and write values by ID in plain units.
class ParameterCatalogue
{
public:
    void build(const juce::Array<juce::AudioProcessorParameter*>& parameters);

    const std::vector<juce::RangedAudioParameter*>& all() const { return ordered; }
    // nullptr for an ID the processor does not have.
    juce::RangedAudioParameter* find(const juce::String& id) const;
    // Position in creation order, -1 for an unknown ID.
    int indexOf(const juce::String& id) const;

private:
    std::vector<juce::RangedAudioParameter*> ordered;
    juce::HashMap<juce::String, int> indexById;
};

// The default in plain units, as the parameter holds it (snapped to its step).
float plainDefault(const juce::RangedAudioParameter& parameter);

// The current value in plain units: the value the audio code reads.
float plainValue(const juce::RangedAudioParameter& parameter);

// What a restored value may be: a finite number inside the parameter's range. A number out of
// range is clamped (in double, so 1e39 is the maximum, not an infinite float, and so is a
// written number too large for a double); a value that is no finite number ("nan", "inf", an
// empty or unreadable text, a non-finite number in a tree) gives the default.
// Switches, choices and whole numbers come back as the step the parameter will take.
float restoredValue(const juce::RangedAudioParameter& parameter, const juce::var& stored);

// A stored value read as a number: finite numbers as they are, texts through parsePlainNumber
// after trimming spaces (a written number too large for a double is an infinity of its sign).
// Empty when the value is no number at all.
std::optional<double> storedNumber(const juce::var& stored);
} // namespace kelvarin
