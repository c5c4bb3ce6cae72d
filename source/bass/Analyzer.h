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
//
// An analyzer runs on every sample of every instance, so the 30 band-pass sections per
// channel and their 80 envelopes are kept as structure-of-arrays: one sample goes through
// all sections in vector lanes. Every vector lane computes exactly what a section-by-section
// evaluation computes, in the same order, so the results are the same bits on every path:
// AnalyzerReference (AnalyzerReference.h) is that plain evaluation.
class Analyzer
{
public:
    // Section numbers: lane bands 0..4, then the 25 spectrum bands.
    static constexpr int firstSpectrumSection = numLaneBands;
    static constexpr int numSections = numLaneBands + numSpectrumBands;

    // Vector-friendly storage: one array element per slot, 32 slots so that every vector
    // width (2, 4 or 8 doubles) divides the arrays. Spectrum band i sits in slot i and lane
    // band b in slot 25 + b; slots 30..31 are idle. With the spectrum first, the mid and side
    // envelopes of bands 0..23 line up with whole vectors of slots (see `envelopes`).
    static constexpr int slots = 32;
    static constexpr int numEnvelopes = numLaneBands + 3 * numSpectrumBands;

    // Where the envelope groups start in State::envelopes.
    static constexpr int lastBandEnvelopes = numSpectrumBands + numLaneBands;
    static constexpr int midEnvelopes = slots;
    static constexpr int sideEnvelopes = midEnvelopes + numSpectrumBands - 1;

    // The slot of section `index` (numbering above).
    static constexpr int slotOf(int index)
    {
        return index < firstSpectrumSection ? numSpectrumBands + index : index - firstSpectrumSection;
    }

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

    // Filter sections, one array element per slot. Every section here has b1 = 0, so it is
    // not stored. The transposed-direct-form-II state words are kept negated,
    // minusZ1 = -z1 and minusZ2 = -z2 per channel: that lets a band-pass section (b2 = -b0)
    // reuse its b0 x for the b2 x term without an extra negation (see the kernel).
    struct State
    {
        alignas(64) double b0[slots];
        alignas(64) double b2[slots];
        alignas(64) double a1[slots];
        alignas(64) double a2[slots];
        alignas(64) double minusZ1[2][slots];
        alignas(64) double minusZ2[2][slots];
        // Whether every section has b2 == -b0, as the designed band-passes do (the
        // constructed pass-through sections do not).
        bool bandPass = false;
        Coefficients smoothing;
        // 1 - attack and 1 - slow, for the transient sums.
        double fastWeight = 1.0;
        double slowWeight = 1.0;
        // The envelope rule's coefficients attack, 1 - attack, release and 1 - release, each
        // repeated over a vector. The kernel reads them as vectors, so that choosing between
        // them compiles to a blend of registers (a merge-masked broadcast, which the compiler
        // prefers for a known splat, is about twice as slow on AVX-512).
        alignas(64) double rule[4][8];
        double fastSum = 0.0;
        double slowSum = 0.0;
        double sampleRate = 48000.0;
        double msPerSample = 1000.0 / 48000.0;
        NoteTracker note;
        float lastThresholdDb = 0.0f;
        // Whether a frame has been analysed since the reset; until then the record shows the
        // reset values, a neutral note among them.
        bool ticked = false;
        // The 80 envelopes, in the order the kernel updates them, a vector at a time:
        //   0..29   the power of slots 0..29 (spectrum bands 0..24, then lane bands 0..4),
        //   30, 31  the mid and side power of spectrum band 24,
        //   32..55  the mid power of spectrum bands 0..23,
        //   56..79  their side power.
        // The record's arrays are filled from them when it is read.
        alignas(64) float envelopes[numEnvelopes];
        double thresholdPower = 1.0;
    };

    // Pass-through sections, zero coefficients, 48 kHz: must be prepared before use.
    Analyzer();

    void prepare(double sampleRate);

    // One sample frame. channels 2 uses both samples, 1 only `left`, 0 none (everything decays).
    // `thresholdDb` is the note threshold in dBFS. A sample that is not finite, or beyond
    // maxSampleMagnitude, is silence to the analysis.
    void tick(float left, float right, int channels, float thresholdDb);

    // The record. Its spectra and lane-band powers are copied here from the envelopes, and its
    // transient index and the note's level and duration derived from the running sums and
    // the note tracker, when the record is read (a few times a block) rather than on every
    // sample.
    const Features& features() const;

    // Section `index` (numbering above) of `channel`, with its state words.
    Biquad section(int channel, int index) const;
    const Coefficients& coefficients() const { return state.smoothing; }
    const NoteTracker& noteTracker() const { return state.note; }
    double transientFastSum() const { return state.fastSum; }
    double transientSlowSum() const { return state.slowSum; }
    double getSampleRate() const { return state.sampleRate; }

    // The builds of the per-sample kernel. They give the same bits; the widest one this
    // machine runs is chosen at start-up.
    enum class KernelPath
    {
        portable, // SSE2, the x86-64 baseline
        avx2,
        avx512,
    };

    // Whether `tick` runs a build wider than the portable one.
    static bool usesWideVectors();
    // Forces the portable (SSE2) build, or goes back to the widest one.
    static void forcePortablePath(bool force);
    // The build `tick` runs now.
    static KernelPath kernelPath();
    // Selects `path` if this machine can run it and says whether it could; tests and
    // benchmarks compare the builds.
    static bool forceKernelPath(KernelPath path);

private:
    void tickCarefully(float left, float right, int channels, float thresholdDb);
    void setSmoothing(const Coefficients& c);
    void clearFilterStates();

    State state;
    // The envelopes and the derived fields are brought up to date by features().
    mutable Features record;
};
} // namespace kelvarin
