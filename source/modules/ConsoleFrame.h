#pragma once

namespace kelvarin
{
// The signal frame shared by the five console models (legacy Vintage/Clean, British Iron,
// Studio Console, Valve 72, American Punch): a colour filter, two blended saturating stages,
// a level-dependent softening of the highs and a DC tracker on the added distortion. The
// models differ only in the numbers of a `ConsoleFrameShape`.

enum class ConsoleCurve
{
    algebraic,  // S
    arctangent, // A
    hyperbolic  // T
};

struct ConsoleStageShape
{
    ConsoleCurve curve = ConsoleCurve::algebraic;
    double k = 1.0;
    double biasFromLow = 0.0; // bias that follows the 12 Hz low-pass (programme-dependent tilt)
    double bias = 0.0;
    double blend = 0.0;
};

struct ConsoleFrameShape
{
    double colourLow = 0.0; // y0 = x + colourLow * l1 + colourHigh * hf
    double colourHigh = 0.0;
    ConsoleStageShape first;
    ConsoleStageShape second;
    double softening = 0.0; // (l2 - y0) * softening * q
    // The legacy console softens after the DC tracker, so the softening is not counted as
    // distortion; the other four models soften inside the stage.
    bool softenAfterTracker = false;
};

// Shape of console model 0 .. 4 for drive D, character C (both 0 .. 1), legacy flavour V
// (1 Vintage, 0 Clean; models 1 .. 4 ignore it) and channel variation r (+-0.01).
ConsoleFrameShape consoleFrameShape(int model, double drive, double character, double flavour,
                                    double variation);

struct ConsoleFrameCoefficients
{
    double a1 = 0.0;  // 180 Hz low-pass
    double a2 = 0.0;  // 6500 Hz low-pass
    double a3 = 0.0;  // 12 Hz low-pass
    double aDc = 0.0; // 1.5 Hz DC tracker

    static ConsoleFrameCoefficients forRate(double rate);
};

// The part of an arctangent or hyperbolic stage's curve that depends on its bias alone (A or T
// of the bias), per channel, kept while the bias stays the same bit for bit: a stage whose
// bias does not follow the low-pass then needs one transcendental per sample instead of two.
struct ConsoleStageMemo
{
    double bias[2] = {0.0, 0.0};
    double atBias[2] = {0.0, 0.0};
    bool valid[2] = {false, false};
};

// One model's state for both audio channels, index 0 left, 1 right.
struct ConsoleFrameState
{
    double l1[2] = {0.0, 0.0};
    double l2[2] = {0.0, 0.0};
    double l3[2] = {0.0, 0.0};
    double dc[2] = {0.0, 0.0};
    ConsoleStageMemo first, second;
};

// tickConsoleFrame (one channel) and tickConsoleFramePair (both) run a sample of this state:
// ConsoleFrameKernel.h.
} // namespace kelvarin
