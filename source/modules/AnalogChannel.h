#pragma once

#include "modules/ConsoleFrame.h"
#include "modules/ConsoleSettings.h"
#include "modules/DualValve.h"
#include "modules/TubePreamp737.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelvarin
{
// The console's sound engine at one rate: the seven sound models with their control
// smoothing and a 20 ms crossfade whenever the effective model changes. The console holds one
// per oversampling factor and runs the one that matches the factor in use.
class AnalogChannel
{
public:
    // Coefficients and triode tables for `rate`; clears all state and starts on the effective
    // model of `settings` with every control at its target.
    void prepare(double rate, const ConsoleSettings& settings);

    // Takes the block's settings; drive, character, flavour, variation and model glide to them.
    void setSettings(const ConsoleSettings& settings);

    // Clears every signal state and lands all glides on their targets.
    void reset();

    // One frame in place; numChannels 1 (left only) or 2. A sample that is not finite, or
    // beyond maxSampleMagnitude, is taken as silence.
    void tick(float& left, float& right, int numChannels);

    // `count` frames in place, exactly as tick() on each in turn, with each frame's
    // driveMeasure() written to measures[j]. `right` is not used (may be null) when
    // numChannels is 1. Once the model's weight and the controls have settled, a frame model's
    // frames run in one loop without tick()'s per-sample checks.
    void process(float* left, float* right, std::size_t count, int numChannels, float* measures);

    // The last frame's mean square distortion, weighted over the models that ran.
    float driveMeasure() const { return measure; }

    // Crossfade weight of a model (0 .. 1).
    double modelWeight(int model) const { return weights[static_cast<size_t>(model)]; }

    // Deterministic offset of virtual console channel n at the 0.01 scale (+-0.01).
    static double channelVariation(int channel);

private:
    // Runs model `m` on the frame in place and returns its distortion measure.
    double runModel(int m, float& left, float& right, int numChannels);
    double tickLegacy(float& left, float& right, int numChannels);
    double tickModel(int model, float& left, float& right, int numChannels);
    double runFrame(const ConsoleFrameShape& shape, int model, float& left, float& right, int numChannels);
    const ConsoleFrameShape& shapeOf(int model, double flavourNow);
    void clearModel(int m);
    void takeTargets();
    void glideControls();

    ConsoleSettings settings;
    int activeModel = 0;

    // Control targets and their glides.
    double driveTarget = 0.0, characterTarget = 0.0, flavourTarget = 0.0, variationTarget = 0.0;
    double drive = 0.0, character = 0.0, flavour = 0.0, variation = 0.0;
    double smoothing = 0.0;
    bool controlsSettled = false;         // the glides have reached values their step keeps
    std::uint64_t controlsGeneration = 0; // counts every change of the four glided controls

    std::array<double, consoleModelCount> weights{};
    double weightStep = 0.0;
    bool weightsSettled = false; // the active model alone at full weight: no ramp moves

    double follower = 0.0;
    double followerAttack = 0.0;  // pole, exp(-1 / (2 ms * rate))
    double followerRelease = 0.0; // pole, exp(-1 / (90 ms * rate))

    ConsoleFrameCoefficients frameCoefficients;
    std::array<ConsoleFrameState, 5> frames{};
    // The last shape of each frame model and the controls it was made from: settled controls
    // keep their shape instead of rebuilding it every sample.
    struct ShapeCache
    {
        double drive = 0.0, character = 0.0, flavour = 0.0, variation = 0.0;
        bool valid = false;
        std::uint64_t generation = 0; // controlsGeneration when last checked
        ConsoleFrameShape shape;
    };
    std::array<ShapeCache, 5> shapes{};
    TubePreamp737 tube;
    DualValve dualValve;

    float measure = 0.0f;
};
} // namespace kelvarin
