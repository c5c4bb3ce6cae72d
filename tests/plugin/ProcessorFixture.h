#pragma once

#include "core/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace kelvarin::test
{
// A host play head the tests move by hand.
class TestPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying(playing);
        if (hasPosition)
            info.setTimeInSamples(position);
        return info;
    }

    bool playing = true;
    bool hasPosition = true;
    juce::int64 position = 0;
};

// Sets a parameter by ID in its own units, as a host or the render tool would.
inline void setParameter(juce::AudioProcessor& processor, const juce::String& id, float value)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            if (ranged->paramID == id)
            {
                ranged->setValueNotifyingHost(ranged->convertTo0to1(value));
                return;
            }
    throw std::runtime_error("unknown parameter " + id.toStdString());
}

inline std::unique_ptr<KelvarinProcessor> makeProcessor(int inputChannels = 2, int sidechainChannels = 0)
{
    auto processor = std::make_unique<KelvarinProcessor>();
    auto layout = processor->getBusesLayout();
    const auto set = inputChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    layout.inputBuses.getReference(0) = set;
    layout.outputBuses.getReference(0) = set;
    layout.inputBuses.getReference(1) = sidechainChannels == 0   ? juce::AudioChannelSet::disabled()
                                        : sidechainChannels == 1 ? juce::AudioChannelSet::mono()
                                                                 : juce::AudioChannelSet::stereo();
    if (!processor->setBusesLayout(layout))
        throw std::runtime_error("layout rejected");
    return processor;
}
} // namespace kelvarin::test
