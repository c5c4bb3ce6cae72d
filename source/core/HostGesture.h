#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace kelvarin
{
// A change the plug-in makes to one of its own parameters, presented to the host as a user's
// gesture (begin, the new normalised value, end) so that it is recorded and undoable like
// one. A change of 1e-07 or less (normalised) is no change, and a value that is not a number
// is never written.
inline void setNormalisedAsHostGesture(juce::RangedAudioParameter& parameter, float normalised)
{
    if (!(std::abs(normalised - parameter.getValue()) > 1.0e-7f))
        return;
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost(normalised);
    parameter.endChangeGesture();
}

// The same for a value in the parameter's own units.
inline void setAsHostGesture(juce::RangedAudioParameter& parameter, float value)
{
    if (std::isfinite(value))
        setNormalisedAsHostGesture(parameter, parameter.convertTo0to1(value));
}
} // namespace kelvarin
