#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// A host transport that is always playing, at the sample position the benchmark advances.
namespace kelvarin::bench
{
class PlayingHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying(true);
        info.setTimeInSamples(position);
        return info;
    }
    juce::int64 position = 0;
};
} // namespace kelvarin::bench
