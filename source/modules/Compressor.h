#pragma once

#include "modules/OpticalCell737.h"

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
              float externalDetector);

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

    void updateControls();
    bool controlsSettled() const;

    double sampleRate = 48000.0;
    double envelope = 0.0;
    double attackCoefficient = 0.0;
    double releaseCoefficient = 0.0;
    double quietEnvelope = 0.0; // below it the classic curve gives exactly 0 (updateControls)
    Controls target{-18.0f, 2.0f, 6.0f, 10.0f, 120.0f, 0.0f, 20.0f, 400.0f};
    Controls current = target;
    bool enabled = false;
    bool opticalWanted = false;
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
    // Set while the idle path runs: the detector level is then read from the envelope.
    bool detectorFromEnvelope = false;
    float appliedGain = 1.0f;
    float gainReduction = 0.0f;
};

static_assert(std::is_trivially_copyable_v<Compressor>);
} // namespace kelvarin
