#pragma once

#include "dsp/SafeValues.h"
#include "eq/Biquad.h"
#include "eq/EqPoint.h"

#include <cstdint>

namespace kelvarin
{
// The six-point EQ: six cascaded sections per channel whose coefficients glide toward the
// most recent target curve, with a short fade in and out when the EQ is switched.
class ParametricEQ
{
public:
    static constexpr int numChannels = 2;
    static constexpr int glideInterval = 16;

    ParametricEQ() { prepare(48000.0); }

    // Resets to a flat curve on the default centres, fully faded in, with cleared filters.
    void prepare(double sampleRate);

    // New target curve; clamped here so nothing out of range ever reaches the design.
    void setPoints(const EqCurve& curve);

    // Zeroes the filter states only (timeline reset); coefficients, glide and fade carry on.
    void clearState();

    // Jumps to the target curve at once (clears the filters; counter and fade stay).
    void snapToTargets();

    // One sample frame in place. channels 1 processes only left, 2 both, below 1 neither. A
    // sample that is not finite or beyond maxSampleMagnitude is taken as silence (and comes
    // out as what silence gives), so the filters never hold it.
    void tick(float& left, float& right, int channels, bool active)
    {
        // At rest the cascade passes each sample through, and the mix of input and output adds
        // the input to a zero difference: x + 0, which is x, or +0 for a -0.
        if (restsFor(active))
        {
            sampleCounter = (sampleCounter + 1) % glideInterval;
            float inLeft = left, inRight = right;
            makeUsable(inLeft, inRight);
            if (channels > 0)
                left = inLeft + 0.0f;
            if (channels > 1)
                right = inRight + 0.0f;
            return;
        }
        tickMoving(left, right, channels, active);
    }

    // numFrames frames in place, giving exactly the outputs and the state that tick gives frame by
    // frame. `right` is not touched for fewer than two channels (but must be a valid pointer).
    // While the curve and the mix stay put the cascade is worked band by band over the run.
    void process(float* left, float* right, int numFrames, int channels, bool active);

    // The same frame with every step computed, as while the curve moves: tick gives the same
    // bits (tests compare the two).
    void tickEveryStep(float& left, float& right, int channels, bool active)
    {
        tickMoving(left, right, channels, active);
    }

    // Whether the next tick only passes its samples through: no band does anything, the curve
    // has stopped moving (a glide step would give the same bits, see curveSettled) and the
    // mix has stopped moving toward its own.
    bool restsFor(bool active) const
    {
        return activeBands == 0 && curveSettled && mixStalled && mixStalledActive == active;
    }

    const EqCurve& currentPoints() const { return current; }
    const EqCurve& targetPoints() const { return target; }
    float mixAmount() const { return mix; }
    double getSampleRate() const { return sampleRate; }
    // Section of `band` for `channel`; both channels always carry the same coefficients.
    Biquad section(int channel, int band) const;
    // True while the whole cascade passes its samples through unchanged (flat curve, cleared
    // state), so ticks skip the section arithmetic.
    bool isIdle() const { return activeBands == 0; }

private:
    void tickMoving(float& left, float& right, int channels, bool active);
    void stepCurve();
    void glideCurve();
    void stepMix(bool active);
    // Frames process works in one pass (the mix of each is taken from an array of this size).
    static constexpr int chunkFrames = 128;
    void processChunk(float* left, float* right, int count, int channels, const float* mixes);
    struct BandSections;
    template <int N> static void runBandsBothChannels(BandSections* const* group, float* frames, int count);
    template <int N> static void runBandsOneChannel(BandSections* const* group, float* samples, int count);
    template <int N> static void runBands(BandSections* const* group, float* frames, int count, int channels);
    void runCascade(unsigned busy, float* frames, int count, int channels);
    float tickOneChannel(int channel, unsigned busy, float x);
    void tickBothChannels(unsigned busy, float& left, float& right);
    void design(int band);
    void updateIdle();
    void updateCurveSettled();

    // Both channels' sections of one band side by side, the coefficients repeated for each
    // channel, so that one SSE2 instruction works a step of both (tickBothChannels).
    struct alignas(16) BandSections
    {
        double b0[numChannels], b1[numChannels], b2[numChannels], a1[numChannels], a2[numChannels];
        double z1[numChannels], z2[numChannels];
    };

    BandSections bands[numEqPoints];
    double sampleRate = 48000.0;
    double glidePole = 0.0;
    double mixCoefficient = 0.0;
    // Position within the glide interval; wraps instead of counting forever.
    std::int32_t sampleCounter = 0;
    float mix = 1.0f;
    // Bit per band whose sections do something: not at 0 dB, or still ringing out. A band at
    // 0 dB with cleared state passes finite samples through unchanged, so ticks skip it (a
    // dynamic curve often cuts with two or three of its six points). Decided when the sections
    // are redesigned or cleared and at each glide step while a band still rings out.
    unsigned activeBands = 0;
    // The active bands whose sections are the identity and only ring out: a glide step may
    // find one at rest and let it go (updateIdle). Without any, a glide step on a settled curve
    // changes nothing, so process works the cascade over whole runs instead of 16-frame steps.
    std::uint8_t ringingBands = 0;
    // A glide step gives the curve's bits again and redesigns nothing: the current curve has the
    // target's bits (c * g + c * (1 - g) in double lies within a few double rounding steps of
    // the float c, so it rounds back to c, a zero keeping its sign), or the last glide step toward
    // the same target left every bit as it was (the float glide stalls short of most targets, and
    // the same step from the same curve gives the same curve).
    bool curveSettled = true;
    // The last mix step left the mix as it was, with `active` as mixStalledActive.
    bool mixStalled = false;
    bool mixStalledActive = true;
    EqCurve current{};
    EqCurve target{};
    // The point each band's coefficients were last designed from. A glide that has
    // converged to float precision stops redesigning; the coefficients would be identical.
    EqCurve designed{};
};

// No padding: equal states are equal bytes (tests compare whole objects).
static_assert(sizeof(ParametricEQ) == numEqPoints * 14 * sizeof(double) + 3 * sizeof(double) +
                                          3 * sizeof(std::int32_t) + sizeof(std::uint8_t) + 3 * sizeof(bool) +
                                          3 * sizeof(EqCurve));
} // namespace kelvarin
