#pragma once

#include <array>

namespace kelvarin
{
// The Dual Valve model: a band-limited parallel saturation branch, then a pentode and a
// triode curve in series (bent towards opposite polarities), level-compensated so that loud
// passages do not run ever deeper into the curves, and an optional air shelf.
class DualValve
{
public:
    void prepare(double rate);
    // Clears the signal state; the first tick afterwards takes its controls without gliding.
    void reset();

    // drive, character, pentode, triode, parallelSaturation and air 0 .. 1; highPass 20 .. 2000 Hz,
    // lowPass 500 .. 20000 Hz (both clamped here).
    void tick(float& left, float& right, int numChannels, double drive, double character, double pentode,
              double triode, double parallelSaturation, double highPass, double lowPass, bool alternate,
              bool filter, double air);

    // Mean square (over channels) of what the last frame added to its input.
    double measure() const { return lastMeasure; }

private:
    struct Controls
    {
        double pentode = 0.0;
        double triode = 0.0;
        double parallel = 0.0;
        double air = 0.0;
        double filter = 0.0;
        double alternate = 0.0;
        double highPass = 0.0;
        double lowPass = 0.0;
    };

    struct ChannelState
    {
        double follower = 0.0;
        double highPass = 0.0;  // low-pass state subtracted from the input
        double lowPass = 0.0;
        double dc = 0.0;
        double shelf1 = 0.0;  // transposed direct form II
        double shelf2 = 0.0;
    };

    void updateFilters();
    double runChannel(ChannelState& s, double x, double drive, double character) const;

    double rate = 48000.0;
    double smoothing = 0.0;
    double followerAttack = 0.0;
    double followerRelease = 0.0;
    double dcCoefficient = 0.0;
    double highPassCoefficient = 0.0;
    double lowPassCoefficient = 0.0;
    std::array<double, 5> shelf{};  // b0, b1, b2, a1, a2 normalised
    Controls controls;
    bool primed = false;
    int counter = 0;
    std::array<ChannelState, 2> channels{};
    double lastMeasure = 0.0;
};
} // namespace kelvarin
