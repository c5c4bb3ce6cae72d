#pragma once

#include "ProcessorFixture.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kelvarin::test
{
// A few instances of one process rendered as a host would: one shared timeline, every
// instance processing the same block, references exchanged through the registry.
struct SessionTrack
{
    std::vector<std::vector<float>> audio; // one vector per channel (1 or 2)
    std::vector<std::pair<juce::String, float>> settings;
    int workflow = -1;          // set before the settings, -1 keeps the default
    juce::String name;          // instance name, empty keeps the default
    juce::String referenceName; // named EQ reference, empty: none
    int sidechainFrom = -1;     // track whose input feeds the sidechain bus (mono)
};

struct SessionRender
{
    double rate = 48000.0;
    int blockSize = 256;
    TestPlayHead head;
    std::vector<std::unique_ptr<KelvarinProcessor>> instances;
    std::vector<std::vector<std::vector<float>>> outputs;

    // Called after every instance's block with the block's first sample.
    std::function<void(int track, KelvarinProcessor&, int start)> afterBlock;
    // The 10 Hz housekeeping between blocks, as the render tool runs it.
    bool housekeeping = true;

    void create(const std::vector<SessionTrack>& tracks)
    {
        for (const auto& t : tracks)
        {
            auto p = makeProcessor(static_cast<int>(t.audio.size()), t.sidechainFrom >= 0 ? 1 : 0);
            p->stopHousekeepingTimer();
            if (t.workflow >= 0)
                p->setWorkflowIndexWithoutSwitch(t.workflow);
            for (const auto& [id, value] : t.settings)
                setParameter(*p, id, value);
            if (t.name.isNotEmpty())
                p->setInstanceName(t.name);
            if (t.referenceName.isNotEmpty())
                p->setSelectedReferenceName(t.referenceName);
            p->setPlayHead(&head);
            p->prepareToPlay(rate, blockSize);
            instances.push_back(std::move(p));
        }
    }

    // Renders samples `from` .. `to` (-1: the end) of every track, the timeline going on from
    // where the last call stopped. The instances are created by the first call.
    void run(const std::vector<SessionTrack>& tracks, int from = 0, int to = -1)
    {
        if (instances.empty())
            create(tracks);
        const int length = to < 0 ? static_cast<int>(tracks.front().audio.front().size()) : to;
        if (outputs.size() != tracks.size())
        {
            outputs.assign(tracks.size(), {});
            for (size_t t = 0; t < tracks.size(); ++t)
                outputs[t].assign(tracks[t].audio.size(),
                                  std::vector<float>(tracks[t].audio.front().size(), 0.0f));
        }

        juce::MidiBuffer midi;
        std::vector<juce::AudioBuffer<float>> buffers;
        for (size_t t = 0; t < tracks.size(); ++t)
            buffers.emplace_back(instances[t]->getTotalNumInputChannels(), blockSize);
        const int interval = static_cast<int>(0.1 * rate);
        for (int start = from; start + blockSize <= length; start += blockSize)
        {
            for (size_t t = 0; t < tracks.size(); ++t)
            {
                const auto& track = tracks[t];
                auto& buffer = buffers[t];
                const int channels = static_cast<int>(track.audio.size());
                for (int c = 0; c < channels; ++c)
                    buffer.copyFrom(c, 0, track.audio[static_cast<size_t>(c)].data() + start, blockSize);
                if (track.sidechainFrom >= 0)
                    buffer.copyFrom(channels, 0,
                                    tracks[static_cast<size_t>(track.sidechainFrom)].audio[0].data() + start,
                                    blockSize);
                instances[t]->processBlock(buffer, midi);
                for (int c = 0; c < channels; ++c)
                    std::copy(buffer.getReadPointer(c), buffer.getReadPointer(c) + blockSize,
                              outputs[t][static_cast<size_t>(c)].begin() + start);
                if (afterBlock)
                    afterBlock(static_cast<int>(t), *instances[t], start);
            }
            head.position += blockSize;
            if (housekeeping && (head.position / interval) != ((head.position - blockSize) / interval))
                for (auto& instance : instances)
                    instance->runHousekeeping();
        }
    }
};
} // namespace kelvarin::test
