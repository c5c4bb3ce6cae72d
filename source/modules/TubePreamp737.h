#pragma once

#include <array>
#include <vector>

namespace kelvarin
{
// One resistively loaded triode gain stage of the 737 preamp, as a transfer table from grid
// voltage swing (-24 .. 24 V around the bias point) to plate voltage swing, normalised to
// slope -1 at rest. The curve comes from a 3/2-power triode law solved against the load line.
class LoadedTriode737
{
public:
    static constexpr int tableIntervals = 16384;
    static constexpr double swing = 24.0;

    // Points the stage at its table. The two tables (first and second stage) are computed
    // once per process, on first use, and shared by every instance: they depend on nothing
    // but the stage.
    void prepare(bool secondStage);

    // Table value at grid swing u, linearly interpolated; u is clamped to +-24 V.
    double read(double u) const;

    // Plate voltage for grid voltage g with the given load, supply 200 V (twelve Newton steps
    // from 100 V, kept within 0 .. 200 V).
    static double plateVoltage(double grid, double loadResistance);

    bool isPrepared() const { return table != nullptr; }

private:
    static std::vector<float> buildTable(bool secondStage);

    const float* table = nullptr;
};

// The Tube 737 preamp model: two coupled loaded-triode stages with grid-current bias shift.
// Two inversions make it non-inverting; gain in and out cancel, so drive moves the operating
// range on the curves rather than the level.
class TubePreamp737
{
public:
    void prepare(double rate);
    void reset();

    // drive and character 0 .. 1; variation is the channel offset at the 0.005 scale.
    void tick(float& left, float& right, int numChannels, double drive, double character, double variation);

    // Mean square (over channels) of what the last frame added to its input.
    double measure() const { return lastMeasure; }

private:
    struct ChannelState
    {
        double coupling1 = 0.0;
        double coupling2 = 0.0;
        double bias = 0.0;
        double dc = 0.0;
    };

    double runChannel(ChannelState& s, double x, double gain, double gridCurrent) const;

    LoadedTriode737 firstStage;
    LoadedTriode737 secondStage;
    double couplingCoefficient = 0.0;
    double biasRise = 0.0;
    double biasFall = 0.0;
    double dcCoefficient = 0.0;
    std::array<ChannelState, 2> channels{};
    double lastMeasure = 0.0;
    double cachedDrive = -1.0;  // the drive gain needs a pow(); drive only glides after a change
    double cachedDriveGain = 0.0;
};
} // namespace kelvarin
