#pragma once

#include "state/ParameterCatalogue.h"

#include <vector>

namespace kelvarin
{
// The sound settings of an instance as text, for copy and paste between instances, projects
// and processes: the workflow and every parameter except those that make the track's identity
// in its group and its wiring.

// The parameters a paste never changes (identity, references, sidechain, auditions, the
// virtual console channel).
bool preserveOnPaste(const juce::String& id);

// Longest text a paste reads, in characters.
constexpr int maxSettingsTextLength = 131072;

// The settings text of the current parameter values and workflow.
juce::String makeSettingsText(const ParameterCatalogue& catalogue, int workflow);

// One pending parameter change.
struct Change
{
    juce::RangedAudioParameter* parameter = nullptr;
    float normalisedValue = 0.0f;
};

struct SettingsReading
{
    bool accepted = false;
    juce::String problem; // why the text was refused, for a person to read
    int workflow = 0;
    std::vector<Change> changes; // in the order to apply them
};

// Checks a settings text completely before anything changes: refused when too long, holding
// declarations, not a settings document of schema 1, with an element that is not a "PARAM", a
// parameter given twice, a value that is not a finite number or lies outside its parameter's
// range by more than 1e-05, or nothing to apply. Unknown IDs and the kept parameters are read
// and ignored. An accepted reading also returns the learned bass profile, the Dual Valve setup
// and the module order to their defaults where the text does not mention them.
SettingsReading readSettingsText(const juce::String& text, const ParameterCatalogue& catalogue);
} // namespace kelvarin
