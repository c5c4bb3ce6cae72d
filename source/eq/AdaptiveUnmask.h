#pragma once

#include "bass/Settings.h"
#include "eq/AdaptiveConflict.h"
#include "eq/EqPoint.h"
#include "eq/PointEnvelope.h"

namespace kelvarin
{
// The adaptive unmask: four zones that find the peaks of the conflict spectrum, glide to
// them in frequency (30 ms in log frequency) and cut there as deep as the conflict asks, as
// narrow bells. A busy zone keeps following its peak while it moves less than 0.65 octave; a
// new peak takes a free zone. With learned zones the frequencies are fixed and only the
// depths move. Audio thread, fixed size.
struct AdaptiveUnmask
{
    static constexpr int numZones = 4;
    static constexpr int numPeaks = 4;
    static constexpr float busyDepthDb = 0.08f;
    static constexpr float zoneQ = 2.5f;

    float zoneFrequency[numZones] = {300.0f, 1000.0f, 3500.0f, 8000.0f}; // Hz
    float zoneDepth[numZones] = {};                                      // dB of cut, >= 0

    void reset() { *this = AdaptiveUnmask{}; }
    bool busy(int zone) const { return zoneDepth[zone] > busyDepthDb; }

    // Advances the zones by `sampleCount` samples and returns the curve: flat shelves at 45 Hz
    // and 10 kHz around the four zones as bells of Q 2.5. `learnedFrequency` and
    // `learnedWeight` (four values each, or null) replace the peak search.
    EqCurve update(const AdaptiveConflict& conflict, const Settings& s, double sampleRate, int sampleCount,
                   bool active, float frequencyLimit, const float* learnedFrequency = nullptr,
                   const float* learnedWeight = nullptr);
};

// Up to four peaks of a conflict spectrum, strongest first; each suppresses its two
// neighbours on either side for the later picks. -1 marks a pick that found nothing
// (nothing above 0.04 left).
struct ConflictPeaks
{
    int band[AdaptiveUnmask::numPeaks] = {-1, -1, -1, -1};
};
ConflictPeaks pickConflictPeaks(const AdaptiveConflict& conflict, double topFrequency);
} // namespace kelvarin
