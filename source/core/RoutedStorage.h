#pragma once

#include "core/ControlRecord.h"
#include "core/SampleControl.h"
#include "dsp/AlignmentDelay.h"
#include "eq/ParametricEQ.h"
#include "modules/AnalogConsole.h"
#include "modules/ConsoleSettings.h"
#include "modules/MonoBass.h"

#include <array>
#include <vector>

namespace kelvarin
{
// Everything the user-ordered chain works in, sized once at preparation for blocks of up to
// `capacity` samples: whole-block buffers, the analysis pass's own console, point EQ and mono
// bass, the comparison pass's console, the per-sample control array, one control record per
// 16 samples and the alignment rings of the output stage.
struct RoutedStorage
{
    using Channels = std::array<std::vector<float>, 2>;

    int capacity = 0;         // samples per channel; 0 before preparation
    Channels analysis;        // the analysis pass works here
    Channels comparison;      // the comparison signal, from the compared module on
    Channels dry;             // the block's input
    Channels eqDifference;    // the point EQ's input minus its output
    Channels deEssDifference; // the de-esser's input minus its output

    AnalogConsole analysisConsole;
    AnalogConsole comparisonConsole;
    ParametricEQ analysisEq; // static points only
    MonoBass analysisMonoBass;

    std::vector<SampleControl> control;
    std::vector<ControlRecord> records;

    AlignmentDelay<2> mainLookahead;        // the main bus before the main pass
    AlignmentDelay<2> dryDelay;             // input to output: the reported latency
    AlignmentDelay<2> eqDifferenceDelay;    // the console's latency when the EQ runs before it
    AlignmentDelay<2> deEssDifferenceDelay; // the console's latency when the de-esser runs before it

    // Allocates: off the audio thread. Capacity max(maximumBlockSize, 8192).
    void prepare(double sampleRate, int maximumBlockSize, int numChannels, int oversamplingChoice,
                 const ConsoleSettings& consoleSettings, const MonoBass::Settings& monoBassSettings);

    // A new module order or a timeline reset: both consoles reset, filter states, buffers and
    // rings cleared.
    void clear();

    bool fits(int numSamples) const { return numSamples <= capacity; }

    static float* const* pointers(Channels& channels, float* (&storage)[2])
    {
        storage[0] = channels[0].data();
        storage[1] = channels[1].data();
        return storage;
    }
};
} // namespace kelvarin
