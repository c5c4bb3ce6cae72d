#pragma once

#include "dsp/SafeValues.h"
#include "modules/OpticalCell737.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace kelvarin
{
// The channel strip's general compressor: feed-forward peak detection with a soft knee,
// linked stereo, an optional external detector and makeup, plus the optical cell that it can
// crossfade to. When the dynamic EQ and the bass corrector already take energy out of the
// track (the moderation source), it gives back part of its own reduction so the two do not
// stack up into over-compression.
//
// A plain value type: assigning one instance to another copies its complete running state,
// which is how a comparison chain picks up seamlessly from the main one.
class Compressor
{
public:
    // Controls of one block; the defaults are the values used when a parameter is missing.
    struct Settings
    {
        bool enabled = false;     // module on and not switched off by its own bypass
        float threshold = -18.0f; // dB
        float ratio = 2.0f;
        float knee = 6.0f;      // dB
        float attack = 10.0f;   // ms
        float release = 120.0f; // ms
        float makeup = 0.0f;    // dB
        bool optical = false;
        float opticalAttack = 20.0f;   // ms
        float opticalRelease = 400.0f; // ms
    };

    // Starts from `settings` without any glide. `bypassed` is the global bypass at that
    // moment: a bypassed compressor starts faded out instead of fading out from full.
    void prepare(double sampleRate, const Settings& settings, bool bypassed = false);

    // Once per block: new targets, clamped to their ranges. Controls glide over about 20 ms.
    void setSettings(const Settings& settings);

    // One frame in place. `moderationSourceDb` is the energy the dynamic EQ and the corrector
    // already remove (0 when there is none); `externalDetector` >= 0 replaces the own signal
    // as the detector (an absolute sidechain sample, 0 for a missing sidechain), a negative
    // value selects the own signal. A sample or sidechain level that is not finite, or beyond
    // maxSampleMagnitude, is taken as silence.
    void tick(float& left, float& right, int numChannels, bool bypassed, float moderationSourceDb,
              float externalDetector)
    {
        // At rest, only the detector moves and the frame is left as it is: what tickActive's
        // idle branch does then, without the call.
        if (restsFor(bypassed, moderationSourceDb))
        {
            advanceControls();
            float inLeft = left, inRight = right;
            makeUsable(inLeft, inRight);
            followDetector(detectorInput(inLeft, inRight, numChannels, externalDetector));
            return;
        }
        tickActive(left, right, numChannels, bypassed, moderationSourceDb, externalDetector);
    }

    // `numFrames` frames in place, exactly as many ticks in frame order would give (outputs and
    // the whole state). `externalDetector` is nullptr for the own signal (tick's -1), else one
    // detector value per frame, as tick's argument. `right` is not touched when numChannels is
    // 1, but must point somewhere valid; in stereo the two channels are separate buffers.
    void process(float* left, float* right, int numFrames, int numChannels, bool bypassed,
                 float moderationSourceDb, const float* externalDetector);

    // The same frame with every step computed, as while the compressor is busy: tick gives the
    // same bits (tests compare the two).
    void tickEveryStep(float& left, float& right, int numChannels, bool bypassed, float moderationSourceDb,
                       float externalDetector)
    {
        tickActive(left, right, numChannels, bypassed, moderationSourceDb, externalDetector);
    }

    // Whether the next tick with these arguments only moves the detector: switched off and
    // faded out, the classic model alone, nothing to moderate, and the moderation and gain
    // change already released to exactly 0 (see `resting`).
    bool restsFor(bool bypassed, float moderationSourceDb) const
    {
        return resting && !(enabled && !bypassed) && !opticalWanted &&
               !(!bypassed && moderationSourceDb > 0.0f);
    }

    // Display values of the last frame.
    float gainReductionDb() const { return gainReduction; } // >= 0, weighted by the on/off fade
    float detectorLevelDb() const;
    float outputLevelDb() const;

    // Internals worth watching from outside (tests, diagnostics).
    double opticalMix() const { return optical; }
    float enableFade() const { return fade; }
    float moderationDb() const { return moderation; }

private:
    struct Controls
    {
        float threshold, ratio, knee, attack, release, makeup, opticalAttack, opticalRelease;
    };

    void tickActive(float& left, float& right, int numChannels, bool bypassed, float moderationSourceDb,
                    float externalDetector);

    // process() works the classic model in stretches of at most this many frames.
    static constexpr int maxStretch = 128;
    void processClassic(float* left, float* right, int n, int numChannels, bool bypassed,
                        float moderationSourceDb, const float* externalDetector);
    static void detectorInputs(const float* left, const float* right, int n, int numChannels,
                               const float* externalDetector, double* x);
    void updateControls();
    bool controlsSettled() const;
    void glideControls();

    // Settled controls glide onto themselves and give the same coefficients again.
    void advanceControls()
    {
        if (counter == 0 && !controlsSettled())
            glideControls();
        counter = (counter + 1) & 15;
    }

    // Detector: the sidechain when one is selected, else the louder channel (linked stereo,
    // so the image does not shift under compression). A sidechain level that is not a number
    // is a damaged sidechain sample, not a request for the own signal.
    static double detectorInput(float inLeft, float inRight, int numChannels, float externalDetector)
    {
        if (!(externalDetector < 0.0f))
            return usableSample(externalDetector);
        double x = std::abs(static_cast<double>(inLeft));
        if (numChannels > 1)
            x = std::max(x, std::abs(static_cast<double>(inRight)));
        return x;
    }

    static double followed(double envelope, double x, double attack, double release)
    {
        const double c = x > envelope ? attack : release;
        return flushTiny(c * envelope + (1.0 - c) * x);
    }

    void followDetector(double x) { envelope = followed(envelope, x, attackCoefficient, releaseCoefficient); }

    double sampleRate = 48000.0;
    double envelope = 0.0;
    double attackCoefficient = 0.0;
    double releaseCoefficient = 0.0;
    double quietEnvelope = 0.0; // below it the classic curve gives exactly 0 (updateControls)
    Controls target{-18.0f, 2.0f, 6.0f, 10.0f, 120.0f, 0.0f, 20.0f, 400.0f};
    Controls current = target;
    double controlGlide = 0.0;
    double gainSmoothing = 0.0;
    double fadeCoefficient = 1.0;
    double moderationAttack = 0.0;
    double moderationRelease = 0.0;
    double opticalStep = 1.0;
    float fade = 0.0f;
    float gainChange = 0.0f;
    float moderation = 0.0f;
    int counter = 0;
    OpticalCell737 cell;
    double optical = 0.0;
    float detectorLevel = -100.0f;
    float appliedGain = 1.0f;
    float gainReduction = 0.0f;
    bool enabled = false;
    bool opticalWanted = false;
    // Set while the idle path runs: the detector level is then read from the envelope.
    bool detectorFromEnvelope = false;
    // Set by the idle path once the moderation and the gain change have released to exactly 0:
    // from then on, while the compressor stays switched off, its output, fade, optical mix,
    // moderation, gain change and display values stay as they are, so tick only moves the
    // detector.
    bool resting = false;
};

static_assert(std::is_trivially_copyable_v<Compressor>);
// No padding (12 doubles, 22 floats, the counter, 4 flags and the cell): a copy need not carry
// padding bytes, and the default-order loop shares the analysis and main compressors only while
// their bytes compare equal.
static_assert(sizeof(Compressor) == 12 * sizeof(double) + 22 * sizeof(float) + sizeof(int) +
                                        4 * sizeof(bool) + sizeof(OpticalCell737));
} // namespace kelvarin
