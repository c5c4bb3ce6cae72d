#pragma once

#include <array>
#include <vector>

namespace kelvarin
{
// Linear-phase half-band FIR oversampling by 2, 4, ... (a cascade of 2x stages), per channel.
//
// Each stage has an upsampling and a downsampling low-pass of 4n + 3 taps whose odd taps are
// zero except the centre one (0.5). The filters are computed as a straightforward half-band
// stage computes them, product for product and sum for sum in the same order, so the same
// coefficients give the same bits:
//   upsampling, input x, u = 2 x:
//     y[2i]     = 0 + (u[i-2n-1] + u[i]) c[0] + (u[i-2n] + u[i-1]) c[2] + ... + (u[i-n-1] + u[i-n]) c[2n]
//     y[2i + 1] = u[i-n] c[2n+1]
//   downsampling, input y, e[i] = y[2i], o[i] = y[2i + 1]:
//     x[i] = 0 + (e[i-2n-1] + e[i]) c[0] + ... + (e[i-n-1] + e[i-n]) c[2n] + o[i-n-1] c[2n+1]
// Only the history is kept differently: linear arrays that take a whole block and move their
// last 2n + 1 samples to the front afterwards, instead of shifting every sample's delay line.
// That lets consecutive outputs be computed side by side in vector lanes, each lane summing in
// the order above (halfBandPlain in HalfBandOversampler.cpp is the plain form).
//
// Latency: sum over stages of (up order + down order) / 2 at that stage's output rate, in base
// rate samples, summed in float.
class HalfBandOversampler
{
public:
    // The raw coefficients of one 2x stage (4n + 3 taps each).
    struct StageDesign
    {
        std::vector<float> up;
        std::vector<float> down;
    };

    // Allocates for up to maximumBlock base-rate samples per call; stages[0] runs at 2x the
    // base rate, stages[1] at 4x, ... Clears the state.
    void prepare(const std::vector<StageDesign>& stages, int numChannels, int maximumBlock);

    // Clears every filter memory.
    void reset();

    int factor() const { return 1 << static_cast<int>(stages.size()); }
    float latencyInSamples() const { return latency; }

    // Upsamples numSamples (<= maximumBlock) of channel `channel` and returns the factor() x
    // numSamples oversampled samples, which may be changed in place before downsample().
    float* upsample(int channel, const float* input, int numSamples);

    // Downsamples the channel's oversampled samples of the last upsample() call into output.
    void downsample(int channel, float* output, int numSamples);

private:
    // One filter's coefficients: taps[t] = c[2t] for t = 0 .. n, centre = c[2n + 1].
    struct HalfBand
    {
        std::vector<float> taps;
        std::vector<float> broadcast; // each tap four times, for four lanes
        float centre = 0.5f;
        int n = 0;
        int span() const { return 2 * n + 1; }
        void take(const std::vector<float>& coefficients);
    };

    // One channel's memories of one stage. `upHistory` holds 2x the input, `evenHistory` and
    // `oddHistory` the even and odd oversampled samples; each starts with the samples the next
    // block's first output still reaches back to.
    struct ChannelState
    {
        std::vector<float> upHistory;
        std::vector<float> evenHistory;
        std::vector<float> oddHistory;
        std::vector<float> oversampled; // this stage's output, factor 2 of its input
    };

    struct Stage
    {
        HalfBand up;
        HalfBand down;
        std::array<ChannelState, 2> channels;
    };

    void upsampleStage(Stage& stage, ChannelState& state, const float* input, int count);
    void downsampleStage(Stage& stage, ChannelState& state, float* output, int count);

    std::vector<Stage> stages;
    int numChannels = 0;
    int maximumBlock = 0;
    float latency = 0.0f;
};
} // namespace kelvarin
