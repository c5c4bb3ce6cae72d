#pragma once

#include "bass/Features.h"
#include "eq/Biquad.h"

namespace kelvarin
{
// The analyzer written the plain way: one Biquad per band and channel, one band after the
// other, every field of the record computed on every sample. It is the documented form of
// what Analyzer computes: Analyzer's hand-vectorised kernel (AnalyzerKernel.inc) must give
// the same bits for the record and the same numbers for every state word, on every build, and
// the tests hold it to that. Too slow for the audio path; kept for reading and for the tests.
//
// Unprepared it has pass-through sections and zero smoothing, as an unprepared Analyzer has.
struct AnalyzerReference
{
    Biquad lane[2][numLaneBands];
    Biquad band[2][numSpectrumBands];
    double attack = 0.0, release = 0.0, slow = 0.0;
    double fastSum = 0.0, slowSum = 0.0, sampleRate = 48000.0;
    double peak = 0.0, elapsedMs = 0.0, belowMs = 0.0, averageDurationMs = 120.0;
    bool inNote = false;
    Features features = Features::resetValues();

    void prepare(double rate);

    // The same contract as Analyzer::tick.
    void tick(float left, float right, int channels, float thresholdDb);

private:
    float envelope(float stored, double x) const;
};
} // namespace kelvarin
