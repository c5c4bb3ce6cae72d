/*
 * Sizes and resets the routed chain's working storage. prepare allocates every whole-block buffer,
 * the control array and the records, configures the two consoles, the point EQ and the mono bass,
 * then calls clear. clear resets those modules and zeroes the buffers and alignment rings in
 * place, without allocating.
 */
#include "core/RoutedStorage.h"

#include <algorithm>

namespace kelvarin
{
namespace
{
constexpr int minimumCapacity = 8192;
}

void RoutedStorage::prepare(double sampleRate, int maximumBlockSize, int numChannels, int oversamplingChoice,
                            const ConsoleSettings& consoleSettings,
                            const MonoBass::Settings& monoBassSettings)
{
    capacity = std::max(maximumBlockSize, minimumCapacity);
    const auto samples = static_cast<std::size_t>(capacity);
    for (auto* buffer : {&analysis, &comparison, &dry, &eqDifference, &deEssDifference})
        for (auto& channel : *buffer)
            channel.assign(samples, 0.0f);
    control.assign(samples, SampleControl{});
    // The extra record covers a final partial group when the capacity is not a multiple of the
    // interval.
    records.assign(samples / ControlRecord::interval + 1, ControlRecord{});

    // Floored at 1 so the consoles get a positive chunk even when the maximum block size is 0.
    const int chunk = std::max(1, maximumBlockSize);
    analysisConsole.prepare(sampleRate, chunk, numChannels, oversamplingChoice, consoleSettings);
    comparisonConsole.prepare(sampleRate, chunk, numChannels, oversamplingChoice, consoleSettings);
    analysisEq.prepare(sampleRate);
    // The mono bass never sees a sample rate below 8000 Hz.
    analysisMonoBass.prepare(std::max(sampleRate, 8000.0), monoBassSettings);
    clear();
}

void RoutedStorage::clear()
{
    analysisConsole.reset();
    comparisonConsole.reset();
    analysisEq.clearState();
    analysisMonoBass.reset();
    for (auto* buffer : {&analysis, &comparison, &dry, &eqDifference, &deEssDifference})
        for (auto& channel : *buffer)
            std::fill(channel.begin(), channel.end(), 0.0f);
    for (auto* ring : {&mainLookahead, &dryDelay, &eqDifferenceDelay, &deEssDifferenceDelay})
        ring->clear();
}
} // namespace kelvarin
