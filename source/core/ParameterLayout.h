#pragma once

#include "core/LiveValues.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace kelvarin
{
// The 182 host parameters in their fixed creation order. Hosts and saved projects identify
// parameters by this order and by their IDs: never reorder, rename or remove one.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// True for the parameters that audio code reads by ID through the live-value table: all
// except `chainOrder`, the three point families and the learned bass profile storage, which
// are read through their own tables.
bool isLiveValueParameter(const juce::String& id);

// A parameter's range in its own units, with its default standing in for a value that is not a
// number.
ValueRange valueRangeOf(const juce::RangedAudioParameter& parameter);
} // namespace kelvarin
