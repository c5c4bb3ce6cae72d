#pragma once

#include <atomic>
#include <cstring>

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

    // A whole block at once (a mono bus passes its channel as both): the same peaks and sums as
    // addInput()/addOutput() sample by sample.
    void addInputBlock(const float* left, const float* right, int numSamples)
    {
        addBlock(0, left, right, numSamples);
    }
    void addOutputBlock(const float* left, const float* right, int numSamples)
    {
        addBlock(2, left, right, numSamples);
    }

private:
    // Hand-vectorised peaks (a GCC/Clang vector extension within the SSE2 baseline); plain form:
    // add() for every sample. Four lanes each keep the larger of their own samples' magnitudes
    // with add()'s `a > peak ? a : peak`, which never takes a NaN, so the largest of the lanes
    // and the earlier peak is the same maximum in any order (a zero of either sign never
    // replaces the starting +0). The sums of squares stay in sample order.
    void addBlock(int first, const float* left, const float* right, int numSamples)
    {
        peaks[first] = blockPeak(peaks[first], left, numSamples);
        peaks[first + 1] = blockPeak(peaks[first + 1], right, numSamples);
        double sumLeft = sumsOfSquares[first], sumRight = sumsOfSquares[first + 1];
        for (int i = 0; i < numSamples; ++i)
        {
            sumLeft += static_cast<double>(left[i]) * left[i];
            sumRight += static_cast<double>(right[i]) * right[i];
        }
        sumsOfSquares[first] = sumLeft;
        sumsOfSquares[first + 1] = sumRight;
    }

    static float blockPeak(float peak, const float* samples, int numSamples)
    {
        using Lanes = float __attribute__((vector_size(16)));
        using Bits = unsigned __attribute__((vector_size(16)));
        Lanes lanes = {0.0f, 0.0f, 0.0f, 0.0f};
        int i = 0;
        for (; i + 4 <= numSamples; i += 4)
        {
            Lanes x;
            std::memcpy(&x, samples + i, sizeof x);
            const Lanes a = reinterpret_cast<Lanes>(reinterpret_cast<Bits>(x) & 0x7fffffffu);
            lanes = a > lanes ? a : lanes;
        }
        for (int k = 0; k < 4; ++k)
            peak = lanes[k] > peak ? lanes[k] : peak;
        for (; i < numSamples; ++i)
        {
            const float a = samples[i] < 0.0f ? -samples[i] : samples[i];
            peak = a > peak ? a : peak;
        }
        return peak;
    }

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
