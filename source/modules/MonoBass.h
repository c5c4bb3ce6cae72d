#pragma once

#include <type_traits>

namespace kelvarin
{
// Low-end mono maker: below the transition frequency the side signal (L - R) is replaced by
// its 12 dB per octave Butterworth high-pass, so the bass moves to the centre progressively.
// The mid (L + R) is left unchanged: the part taken from the left is added to the right, so
// the sum moves only by the rounding of the two float results.
//
// A plain value type: assigning one instance to another copies its complete running state.
class MonoBass
{
public:
    struct Settings
    {
        bool enabled = false;     // module on, the global bypass off (and, at preparation, a stereo bus
                                  // without the input mono sum)
        double frequency = 100.0; // transition, Hz
    };

    // Coefficients for max(sampleRate, 8000); frequency and enable jump to their targets and
    // the filter is cleared.
    void prepare(double sampleRate, const Settings& settings);

    // Once per block: frequency target (clamped to 40..250 Hz, glides over 30 ms) and enable
    // target (fades over 15 ms).
    void setSettings(const Settings& settings);

    // As after prepare, at the prepared rate with the current targets.
    void reset();

    // One frame in place. `monoInput` is true when the input is already summed to mono; then,
    // as on a mono bus, there is no side to remove and the frame is left alone. Switched off
    // and faded out, the frame is left alone too and the filter sleeps; it wakes cleared. While
    // it works, a sample that is not finite, or beyond maxSampleMagnitude, is taken as silence.
    void tick(float& left, float& right, int numChannels, bool monoInput);

    // Switched off, faded out and at its frequency: a tick would only advance the glide
    // counter and keep the filter cleared, whatever the frame. skipAsleep() then does the
    // ticks of `numTicks` frames at once.
    bool isAsleep() const { return enable == 0.0 && enableTarget == 0.0 && frequency == frequencyTarget; }
    void skipAsleep(int numTicks)
    {
        counter = (counter + numTicks) & 15;
        ic1 = ic2 = 0.0;
    }

    double frequencyHz() const { return frequency; }
    double enableAmount() const { return enable; }

private:
    void updateCoefficients();

    double sampleRate = 48000.0;
    double frequency = 100.0;
    double frequencyTarget = 100.0;
    double frequencyGlide = 0.0;
    double enable = 0.0;
    double enableTarget = 0.0;
    double enableCoefficient = 0.0;
    double ic1 = 0.0;
    double ic2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
    double a3 = 0.0;
    int counter = 0;
};

static_assert(std::is_trivially_copyable_v<MonoBass>);
} // namespace kelvarin
