#pragma once

#include "bass/Features.h"
#include "eq/Biquad.h"

namespace kelvarin
{
// Designs `section` as the analyzer's constant-peak-gain band-pass (0 dB at the centre,
// Q 1.4) at `frequency`. The caller limits the frequency.
void configureAnalysisBand(Biquad& section, double sampleRate, double frequency);

// Condenses one instance's audio, sample by sample, into the audio-derived part of its
// Features record: lane-band powers, a 25-band spectrum with its mid and side parts, a
// transient index and a simple note tracker.
class Analyzer
{
public:
    // Sections of one channel: 5 lane bands, 25 spectrum bands and 2 idle slots so that the
    // bank is a whole number of vector widths. Stored as structure-of-arrays: every section
    // is independent, so one sample runs through all of them in vector lanes.
    static constexpr int firstSpectrumSection = numLaneBands;
    static constexpr int sectionsPerChannel = 32;

    struct Sections
    {
        alignas(64) double b0[sectionsPerChannel];
        alignas(64) double b1[sectionsPerChannel];
        alignas(64) double b2[sectionsPerChannel];
        alignas(64) double a1[sectionsPerChannel];
        alignas(64) double a2[sectionsPerChannel];
        alignas(64) double z1[2][sectionsPerChannel];
        alignas(64) double z2[2][sectionsPerChannel];
    };

    struct Coefficients
    {
        double attack = 0.0;
        double release = 0.0;
        double slow = 0.0;
    };

    struct NoteTracker
    {
        double peak = 0.0;
        double elapsedMs = 0.0;
        double belowMs = 0.0;
        double averageDurationMs = 120.0;
        bool inNote = false;
    };

    // Pass-through sections, zero coefficients, 48 kHz: must be prepared before use.
    Analyzer();

    void prepare(double sampleRate);

    // One sample frame. channels 2 uses both samples, 1 only `left`, 0 none (everything decays).
    // `thresholdDb` is the note threshold in dBFS.
    void tick(float left, float right, int channels, float thresholdDb);

    Features features;

    const Sections& sections() const { return filters; }
    const Coefficients& coefficients() const { return smoothing; }
    const NoteTracker& noteTracker() const { return note; }
    double transientFastSum() const { return fastSum; }
    double transientSlowSum() const { return slowSum; }
    double getSampleRate() const { return sampleRate; }

    // Which implementation `tick` dispatches to on this machine, for tests and benchmarks.
    static bool usesWideVectors();
    // Forces the portable vector path (tests compare the two paths bit for bit).
    static void forcePortablePath(bool force);

private:
    Sections filters;
    Coefficients smoothing;
    double fastSum = 0.0;
    double slowSum = 0.0;
    double sampleRate = 48000.0;
    NoteTracker note;
    float lastThresholdDb = 0.0f;
    double thresholdPower = 1.0;
};
} // namespace kelvarin
