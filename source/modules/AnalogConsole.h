#pragma once

#include "dsp/AlignmentDelay.h"
#include "dsp/Fade.h"
#include "modules/AnalogChannel.h"
#include "modules/ConsoleSettings.h"
#include "modules/HalfBandOversampler.h"

#include <array>
#include <vector>

namespace kelvarin
{
// The console's oversampling filters: stage 0 (2x) and stage 1 (4x) of a two-stage cascade of
// linear-phase half-band equiripple FIRs, designed for maximum quality (0.05 / 0.06 of the
// stage's rate wide transitions, -90 / -75 dB stop bands up / down at 2x; 0.10 / 0.12 and
// -80 / -65 dB at 4x). The 2x oversampler runs stage 0, the 4x one both.
std::vector<HalfBandOversampler::StageDesign> consoleOversamplingStages();

// The channel strip's saturation stage. Runs the sound model at 1x, 2x or 4x the host rate
// (linear-phase half-band FIR oversampling), keeps a copy of its input delayed by exactly its
// own latency, and mixes dry and wet with trim, a slow stereo-linked RMS auto gain (at most
// +-6 dB) and an on/off fade.
//
// Use: prepare() off the audio thread; per block setSettings() and setOversampling(), then
// process() on chunks of at most chunkSize() samples. After each process() call,
// alignedInput(channel, k) is the console's input at chunk sample k delayed by its latency, i.e.
// the dry signal that lines up with the processed output.
class AnalogConsole
{
public:
    AnalogConsole();
    ~AnalogConsole();
    AnalogConsole(const AnalogConsole&) = delete;
    AnalogConsole& operator=(const AnalogConsole&) = delete;

    // Allocates everything; oversamplingChoice 0 (1x), 1 (2x), 2 (4x), clamped. numChannels 1 or 2.
    void prepare(double sampleRate, int maximumBlockSize, int numChannels, int oversamplingChoice,
                 const ConsoleSettings& settings);

    // Clears the oversamplers, the sound models, the rings, the level trackers and the meters.
    void reset();

    // Takes over the running state of `other` (prepared alike), so this console continues
    // where that one is: the sound models, the dry copy, the level trackers, auto gain, trim,
    // fade and mix. The oversamplers' filter memories cannot be copied; at 2x and 4x they
    // restart empty, so the wet signal builds up over the first latency's worth of samples.
    void continueFrom(const AnalogConsole& other);

    // Once per block before processing. The fade goes to 1 when the console is enabled and the
    // plug-in is not bypassed; drive, character and model glide inside the sound models.
    void setSettings(const ConsoleSettings& settings, bool bypassed = false);

    // Once per block: the oversampling choice in use (clamped); a change resets the console.
    void setOversampling(int choice);
    int oversampling() const { return activeFactor; }

    // In place on channels[c][startSample .. startSample + numSamples). Blocks longer than
    // chunkSize() are worked in chunks; alignedInput() then holds the last chunk. A sample that
    // is not finite, or beyond maxSampleMagnitude, is taken as silence (also while the console
    // is off), so no filter, ring or tracker ever holds it.
    void process(float* const* channels, int numChannels, int startSample, int numSamples);
    void process(float* const* channels, int numChannels, int numSamples)
    {
        process(channels, numChannels, 0, numSamples);
    }

    // The latency-aligned input of the last process() call at its sample `index`.
    float alignedInput(int channel, int index) const
    {
        return dry[static_cast<size_t>(channel < numChannels ? channel : 0)][static_cast<size_t>(index)];
    }
    const float* alignedInput(int channel) const
    {
        return dry[static_cast<size_t>(channel < numChannels ? channel : 0)].data();
    }

    int chunkSize() const { return maximumBlock; }

    // With false, every chunk takes the general path (dry ring, wet copy, both level trackers)
    // even when the console idles; lets a test show the idle shortcuts change no bit.
    void setIdleShortcuts(bool enabled) { idleShortcuts = enabled; }

    // Whole base-rate samples of delay for choice 0 (1x), 1 (2x), 2 (4x); 0 before prepare.
    int latency(int choice) const;
    int latency() const { return latency(activeFactor); }
    const std::array<int, 3>& latencies() const { return latencySamples; }

    // Meter readings: drive level dB = 10 log10 of the smoothed distortion measure (-100 when
    // idle), auto gain dB.
    float driveLevelDb() const { return driveMeter; }
    float autoGainDb() const { return autoGainMeter; }

private:
    void processChunk(float* const* channels, int numChannels, int start, int numSamples);
    void runSoundModel(int channelsInUse, int numSamples);
    void resetWetPath();
    // True when the switched-off console's output is its aligned input plus +0 for a whole
    // chunk: fade at zero, and mix, trim and auto gain at values their glides keep exactly.
    bool idleOutputIsDry() const;
    // True when fade, mix and trim stay as they are under their per-sample steps.
    bool mixControlsSettled() const;

    std::array<HalfBandOversampler, 2> oversamplers; // 2x, 4x
    std::array<AnalogChannel, 3> channels;           // at 1x, 2x, 4x the rate
    std::array<AlignmentDelay<2>, 2> alignmentRings; // 2x, 4x, in the oversampled domain
    std::array<int, 2> alignDelay{};
    std::array<int, 3> latencySamples{};
    AlignmentDelay<2> dryRing;
    std::array<std::vector<float>, 2> wet;
    std::array<std::vector<float>, 2> dry;
    std::vector<float> driveMeasures; // the sound model's distortion measure per (oversampled) frame

    double sampleRate = 48000.0;
    int maximumBlock = 1;
    int numChannels = 2;
    int activeFactor = 0;
    bool prepared = false;
    bool wetIdle = true;
    bool idleShortcuts = true;

    bool autoGainOn = true;
    double trimTarget = 1.0;
    Fade fade;
    Fade mix;

    double powerPole = 0.0;
    double autoGainPole = 0.0;
    double trimPole = 0.0;
    std::array<double, 3> drivePole{}; // per factor: the meter keeps 350 ms at every rate
    double inputPower = 0.0;
    double outputPower = 0.0;
    double autoGainValue = 1.0;
    double trimGain = 1.0;
    double driveLevel = 0.0;
    float driveMeter = -100.0f;
    float autoGainMeter = 0.0f;
};
} // namespace kelvarin
