#pragma once

#include <atomic>

namespace kelvarin
{
// Peak and sum of squares of one block, per meter channel, accumulated sample by sample.
// Channels: input left, input right, output left, output right.
struct MeterSums
{
    float peaks[4] = {};
    double sumsOfSquares[4] = {};

    void clear() { *this = MeterSums{}; }

    // A mono bus repeats its one channel as the right meter.
    void addInput(float left, float right) { add(0, left, right); }
    void addOutput(float left, float right) { add(2, left, right); }

private:
    void add(int first, float left, float right)
    {
        const float a = left < 0.0f ? -left : left;
        const float b = right < 0.0f ? -right : right;
        peaks[first] = a > peaks[first] ? a : peaks[first];
        peaks[first + 1] = b > peaks[first + 1] ? b : peaks[first + 1];
        sumsOfSquares[first] += static_cast<double>(left) * left;
        sumsOfSquares[first + 1] += static_cast<double>(right) * right;
    }
};

// Input and output meters, written by the audio thread once per block and read by the
// editor on its own timer. Every field is a single atomic word so the reader never sees a
// torn value.
class IoMeters
{
public:
    void publish(const float peaks[4], const double sumsOfSquares[4], int numSamples, double sampleRate);

    float peak(int channel) const { return peaks[channel].load(std::memory_order_relaxed); }
    float rms(int channel) const { return rmsValues[channel].load(std::memory_order_relaxed); }
    float peakHold(int channel) const { return holds[channel].load(std::memory_order_relaxed); }
    bool over(int channel) const { return overs[channel].load(std::memory_order_relaxed); }

    // Editor side: a click on a meter label clears its hold and over flag.
    void clearHold(int channel) { holds[channel].store(0.0f, std::memory_order_relaxed); }
    void clearOver(int channel) { overs[channel].store(false, std::memory_order_relaxed); }

private:
    std::atomic<float> peaks[4] = {};
    std::atomic<float> rmsValues[4] = {};
    std::atomic<float> holds[4] = {};
    std::atomic<bool> overs[4] = {};
    double meanSquares[4] = {}; // audio thread only
};
} // namespace kelvarin
