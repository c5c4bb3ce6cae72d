/*
 * Models a two-stage triode preamp. Each sample is AC-coupled and scaled by the drive gain, then
 * shifted by a grid-current bias and read through the first stage's transfer table. It is coupled
 * again and read through the second stage's table at 0.65 of the gain, and a slow tracker removes
 * the output's offset from the input. The tables come from solving a loaded triode's plate voltage
 * and are scaled to unit small-signal slope at the bias. tick runs one or two channels and records
 * the mean square of what it added.
 */
#include "modules/TubePreamp737.h"

#include "modules/ConsoleShapers.h"

#include <algorithm>
#include <cmath>

namespace kelvarin
{
namespace
{
constexpr double supplyVoltage = 200.0;
constexpr double perveance = 0.0022;
constexpr double mu = 33.0;
constexpr double knee = 0.0064; // rounds the cut-off corner of the 3/2 law
} // namespace

// Newton iteration on the load line: f is the load current's deficit against the tube current
// perveance * s^1.5, where s is a smoothed max(u, 0). It runs 12 steps from 100 V, each clamped to
// 0..supplyVoltage.
double LoadedTriode737::plateVoltage(double grid, double loadResistance)
{
    double vp = 100.0;
    for (int step = 0; step < 12; ++step)
    {
        const double u = vp / mu + grid;
        const double root = std::sqrt(u * u + knee);
        const double s = (u + root) * 0.5;
        const double f = (vp - supplyVoltage) / loadResistance + perveance * s * std::sqrt(s);
        const double slope =
            1.0 / loadResistance + perveance * 1.5 * 0.5 * (u / root + 1.0) * std::sqrt(s) / mu;
        vp = std::clamp(vp - f / slope, 0.0, supplyVoltage);
    }
    return vp;
}

std::vector<float> LoadedTriode737::buildTable(bool secondStage)
{
    const double load = secondStage ? 10000.0 : 15000.0;
    const double bias = secondStage ? -1.8 : -2.0;
    const double rest = plateVoltage(bias, load);
    // Central difference of the plate voltage over ±0.0001 V of grid, negated. Dividing by it
    // gives table values of about -u near the bias, so each stage inverts with unit slope.
    const double gain = (plateVoltage(bias + 0.0001, load) - plateVoltage(bias - 0.0001, load)) / -0.0002;

    std::vector<float> values(static_cast<size_t>(tableIntervals) + 1);
    for (int i = 0; i <= tableIntervals; ++i)
    {
        const double grid = bias - swing + i * (2.0 * swing) / tableIntervals;
        values[static_cast<size_t>(i)] = static_cast<float>((plateVoltage(grid, load) - rest) / gain);
    }
    return values;
}

void LoadedTriode737::prepare(bool secondStage)
{
    // Function-local statics: built on first use, thread-safe, never freed while in use.
    static const std::vector<float> firstStageTable = buildTable(false);
    static const std::vector<float> secondStageTable = buildTable(true);
    // read returns 0 until prepare has set this pointer into the shared static table.
    table = secondStage ? secondStageTable.data() : firstStageTable.data();
}

double LoadedTriode737::read(double u) const
{
    if (table == nullptr) // not prepared: an unloaded stage passes nothing
        return 0.0;
    if (!(u > -swing)) // also catches NaN
        return table[0];
    if (u > swing)
        u = swing;
    // Linear interpolation across tableIntervals steps. At u = swing the index is pulled back one
    // step and uses fraction 1, so it stays within the table's tableIntervals + 1 entries.
    const double position = (u + swing) * tableIntervals / (2.0 * swing);
    int index = static_cast<int>(position);
    if (index >= tableIntervals)
        index = tableIntervals - 1;
    const double fraction = position - index;
    const double a = table[index];
    const double b = table[index + 1];
    return a + (b - a) * fraction;
}

void TubePreamp737::prepare(double rate)
{
    firstStage.prepare(false);
    secondStage.prepare(true);
    couplingCoefficient = onePoleCoefficient(0.7, rate);
    biasRise = glideCoefficient(0.004, rate);
    biasFall = glideCoefficient(0.12, rate);
    dcCoefficient = onePoleCoefficient(1.5, rate);
    reset();
}

void TubePreamp737::reset()
{
    channels = {};
    lastMeasure = 0.0;
}

double TubePreamp737::runChannel(ChannelState& s, double x, double gain, double gridCurrent) const
{
    s.coupling1 += (x - s.coupling1) * couplingCoefficient;
    double v = (x - s.coupling1) * gain;

    // Grid current charges the coupling network on large positive swings and shifts the bias
    // down quickly; it recovers slowly.
    const double target = std::max(v - 1.6, 0.0) * gridCurrent;
    // The bias rises with biasRise and falls with biasFall, and it stays 0 while v never exceeds
    // 1.6.
    s.bias += (target - s.bias) * (target > s.bias ? biasRise : biasFall);
    v -= s.bias;

    // Subtracting read(-s.bias) makes a zero input give zero output whatever the bias. Dividing by
    // gain brings the result back to the input's scale.
    const double y1 = (firstStage.read(v) - firstStage.read(-s.bias)) / gain;

    s.coupling2 += (y1 - s.coupling2) * couplingCoefficient;
    const double secondGain = gain * 0.65;
    const double w = (y1 - s.coupling2) * secondGain;
    const double y2 = secondStage.read(w) / secondGain;

    // dc follows the difference y2 - x, so an offset the stages add is removed slowly.
    s.dc += ((y2 - x) - s.dc) * dcCoefficient;
    return y2 - s.dc;
}

void TubePreamp737::tick(float& left, float& right, int numChannels, double drive, double character,
                         double variation)
{
    drive = std::clamp(drive, 0.0, 1.0);
    character = std::clamp(character, 0.0, 1.0);
    // pow runs only when drive changes. Drive 0 gives 0.7 and drive 1 gives 10^1.2 * 0.7 ≈ 11.1.
    if (drive != cachedDrive)
    {
        cachedDrive = drive;
        cachedDriveGain = std::pow(10.0, 1.2 * drive) * 0.7;
    }
    const double gain = (variation + 1.0) * cachedDriveGain;
    const double gridCurrent = character * 0.05 + 0.02;

    // With one channel the right sample is left untouched, and the mean is over that one channel.
    const int n = numChannels > 1 ? 2 : 1;
    float* samples[2] = {&left, &right};
    double sum = 0.0;
    for (int c = 0; c < n; ++c)
    {
        const double x = *samples[c];
        const double out = runChannel(channels[static_cast<size_t>(c)], x, gain, gridCurrent);
        sum += (out - x) * (out - x);
        *samples[c] = static_cast<float>(out);
    }
    lastMeasure = sum / n;
}
} // namespace kelvarin
