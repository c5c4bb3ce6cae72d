#pragma once

#include "bass/Analyzer.h"

#include <algorithm>

// The pieces the builds of the analyzer's per-sample kernel (AnalyzerKernel.inc) share, and
// the entry of the AVX-512 build, which lives in its own file (AnalyzerKernelAvx512.cpp) so
// that the compiler options it is tuned with apply to it alone.
namespace kelvarin::analyzerKernels
{
using State = Analyzer::State;

// The transient sums and the note tracker: scalar, once per frame. What the record shows of
// them (the transient index, the note's level and duration) is derived when it is read.
inline void track(State& s, Features& f, double laneSum)
{
    const Analyzer::Coefficients& c = s.smoothing;
    s.fastSum = c.attack * s.fastSum + s.fastWeight * laneSum;
    s.slowSum = c.slow * s.slowSum + s.slowWeight * laneSum;

    const double threshold = s.thresholdPower;
    const double dt = s.msPerSample;
    const double level = s.fastSum;
    Analyzer::NoteTracker& note = s.note;
    if (!note.inNote && level > 2.0 * threshold)
    {
        note.inNote = true;
        note.elapsedMs = 0.0;
        note.belowMs = 0.0;
        note.peak = level;
        f.noteRiseMs = 1.0f;
    }
    if (note.inNote)
    {
        note.elapsedMs += dt;
        if (level > note.peak)
        {
            note.peak = level;
            f.noteRiseMs = static_cast<float>(std::clamp(note.elapsedMs, 1.0, 40.0));
        }
        if (level < std::max(0.004 * note.peak, threshold))
        {
            note.belowMs += dt;
            if (note.belowMs >= 10.0)
            {
                note.averageDurationMs =
                    0.65 * note.averageDurationMs + 0.35 * std::max(note.elapsedMs - note.belowMs, 1.0);
                note.inNote = false;
            }
        }
        else
        {
            note.belowMs = 0.0;
        }
    }
}

// One tick of the AVX-512 build; the caller checks that the machine runs AVX-512.
void tickAvx512(State& s, Features& f, float left, float right, int channels);
} // namespace kelvarin::analyzerKernels
