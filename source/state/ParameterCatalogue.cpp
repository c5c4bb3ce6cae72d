#include "state/ParameterCatalogue.h"

#include "state/PlainNumber.h"

#include <algorithm>
#include <cmath>

namespace kelvarin
{
void ParameterCatalogue::build(const juce::Array<juce::AudioProcessorParameter*>& parameters)
{
    ordered.clear();
    indexById.clear();
    for (auto* parameter : parameters)
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
        {
            indexById.set(ranged->paramID, static_cast<int>(ordered.size()));
            ordered.push_back(ranged);
        }
}

int ParameterCatalogue::indexOf(const juce::String& id) const
{
    return indexById.contains(id) ? indexById[id] : -1;
}

juce::RangedAudioParameter* ParameterCatalogue::find(const juce::String& id) const
{
    const int index = indexOf(id);
    return index < 0 ? nullptr : ordered[static_cast<size_t>(index)];
}

float plainDefault(const juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1(parameter.getDefaultValue());
}

float plainValue(const juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1(parameter.getValue());
}

std::optional<double> storedNumber(const juce::var& stored)
{
    if (stored.isDouble() || stored.isInt() || stored.isInt64() || stored.isBool())
    {
        const auto number = static_cast<double>(stored);
        return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
    }
    if (!stored.isString())
        return std::nullopt;
    const auto text = stored.toString().trim();
    return parsePlainNumber(std::string_view(text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

float restoredValue(const juce::RangedAudioParameter& parameter, const juce::var& stored)
{
    // A written number too large for a double reads as an infinity and clamps like any number
    // out of range.
    const auto number = storedNumber(stored);
    if (!number || std::isnan(*number))
        return plainDefault(parameter);
    const auto& range = parameter.getNormalisableRange();
    const auto value = static_cast<float>(
        std::clamp(*number, static_cast<double>(range.start), static_cast<double>(range.end)));
    // Continuous controls keep the value as written (a stepped float such as a default Q of
    // 0.7071 is not moved); the others hold whole steps.
    if (parameter.isDiscrete() || parameter.isBoolean())
        return parameter.convertFrom0to1(parameter.convertTo0to1(value));
    return value;
}
} // namespace kelvarin
