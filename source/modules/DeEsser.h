#pragma once

#include <cstdint>
#include <type_traits>

namespace kelvarin
{
// Split-band de-esser. A one-pole crossover splits the signal into a low and a high band that
// add back to the input exactly; the high band is turned down only while it is both loud
// (above the threshold, 4:1) and dominant (a real share of the total energy), so a loud but
// dark voice is never touched and the low band never is.
//
// A plain value type: assigning one instance to another copies its complete running state.
class DeEsser
{
public:
    struct Settings
    {
        bool enabled = false;      // module on and the global bypass off
        double frequency = 5500.0; // crossover, Hz
        double threshold = -28.0;  // high-band level, dBFS
        double range = 6.0;        // maximum reduction, dB
    };

    // Coefficients for max(sampleRate, 8000); crossover and enable jump to their targets and
    // every state is cleared.
    void prepare(double sampleRate, const Settings& settings);

    // Once per block: enable target, crossover target (glides over 30 ms), threshold, range.
    void setSettings(const Settings& settings);

    // As after prepare, at the prepared rate with the current targets (timeline reset).
    void reset();

    // One frame in place; a mono frame (numChannels 1) measures and processes `left` only. A
    // sample that is not finite, or beyond maxSampleMagnitude, is taken as silence.
    void tick(float& left, float& right, int numChannels)
    {
        if (enable == 0.0 && enableTarget == 0.0)
        {
            // Idle: nothing to fade, so start from silence when switched on again.
            low[0] = low[1] = 0.0;
            highPower = fullPower = 0.0;
            reduction = 0.0;
            return;
        }
        tickActive(left, right, numChannels);
    }

    // A run of frames in place, with the bits of `tick` on every frame in order (outputs and
    // state); `right` is neither read nor written when numChannels is 1.
    void process(float* left, float* right, int numFrames, int numChannels);

    // Reduction applied to the high band now, dB (>= 0): the reduction times the enable fade.
    double reductionDb() const { return reduction * enable; }
    // High-band level seen by the detector, dB.
    double detectorLevelDb() const;
    double crossoverHz() const { return crossover; }
    double enableAmount() const { return enable; }

private:
    void tickActive(float& left, float& right, int numChannels);
    // Frames of a run while the de-esser is not idle, at most chunkFrames; returns how many it
    // did (fewer when it faded out to idle inside them).
    int processActive(float* left, float* right, int numFrames, bool stereo);
    void glideCrossover();
    void updateSplit();
    double wantedReduction(double dominance, double power) const;

    double low[2] = {0.0, 0.0};
    double sampleRate = 48000.0;
    double crossover = 5500.0;
    double crossoverTarget = 5500.0;
    double split = 0.0;
    double highPower = 0.0;
    double fullPower = 0.0;
    double reduction = 0.0;
    double enable = 0.0;
    double enableTarget = 0.0;
    double threshold = -28.0;
    double range = 6.0;
    double quietPower = 0.0; // below it the high band is surely under the threshold
    double loudPower = 0.0;  // from it on the reduction surely reaches the range
    double powerCoefficient = 0.0;
    double attackCoefficient = 0.0;
    double releaseCoefficient = 0.0;
    double enableCoefficient = 0.0;
    double crossoverGlide = 0.0;
    // 64 bits wide so that the class has no padding: a copy need not carry padding bytes, and
    // the default-order loop shares the analysis and main de-essers only while their bytes
    // compare equal.
    std::int64_t counter = 0;
};

static_assert(std::is_trivially_copyable_v<DeEsser>);
static_assert(sizeof(DeEsser) == 20 * sizeof(double) + sizeof(std::int64_t));
} // namespace kelvarin
