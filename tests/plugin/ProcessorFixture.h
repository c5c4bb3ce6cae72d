#pragma once

#include "core/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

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
// A signal of one or two channels (a mono one leaves `right` empty).
struct Signal
{
    std::vector<float> left, right;

    int length() const { return static_cast<int>(left.size()); }
    int channels() const { return right.empty() ? 1 : 2; }
};

// Plays `input` through `processor` block by block as a host would, with `sidechain` on the
// sidechain bus when the layout has one, moving the play head while it plays. `beforeBlock`
// (given the block's first sample) may change parameters or press buttons between blocks.
// Returns the output.
inline Signal play(KelvarinProcessor& processor, TestPlayHead& head, const Signal& input, int blockSize,
                   const Signal* sidechain = nullptr, const std::function<void(int)>& beforeBlock = {})
{
    const int mainChannels = processor.getMainBusNumInputChannels();
    const int total = processor.getTotalNumInputChannels();
    juce::AudioBuffer<float> buffer(std::max(total, mainChannels), blockSize);
    juce::MidiBuffer midi;
    Signal output;
    output.left.resize(input.left.size());
    if (mainChannels > 1)
        output.right.resize(input.left.size());
    for (int start = 0; start < input.length(); start += blockSize)
    {
        const int n = std::min(blockSize, input.length() - start);
        if (beforeBlock)
            beforeBlock(start);
        juce::AudioBuffer<float> block(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), n);
        block.clear();
        for (int c = 0; c < mainChannels; ++c)
        {
            const auto& source = c == 0 || input.right.empty() ? input.left : input.right;
            block.copyFrom(c, 0, source.data() + start, n);
        }
        if (sidechain != nullptr)
            for (int c = mainChannels; c < total; ++c)
            {
                const auto& source =
                    c == mainChannels || sidechain->right.empty() ? sidechain->left : sidechain->right;
                block.copyFrom(c, 0, source.data() + start, n);
            }
        processor.processBlock(block, midi);
        std::copy_n(block.getReadPointer(0), n, output.left.data() + start);
        if (mainChannels > 1)
            std::copy_n(block.getReadPointer(1), n, output.right.data() + start);
        if (head.playing)
            head.position += n;
    }
    return output;
}
} // namespace kelvarin::test
