#include "modules/AnalogConsole.h"

#include "dsp/SafeValues.h"
#include "dsp/TimeConstant.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace kelvarin
{
namespace
{
constexpr int maximumRingDelay = 4095;

double clampTrimDb(double trim)
{
    return std::clamp(trim, -12.0, 12.0);
}
double clamp01(double value)
{
    return std::clamp(value, 0.0, 1.0);
}

// The console's output sample from the aligned input d and the wet sample w, with fade f, mix
// m, trim and auto gain.
inline float mixedSample(double d, double w, double f, double m, double trim, double autoGain)
{
    return static_cast<float>(d + f * (trim * (d + m * (w * autoGain - d)) - d));
}

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}
} // namespace

std::vector<HalfBandOversampler::StageDesign> consoleOversamplingStages()
{
    // The numbers are those of juce::dsp::Oversampling's half-band equiripple cascade at its
    // maximum quality, stage by stage, so the filters keep their coefficients and latency.
    std::vector<HalfBandOversampler::StageDesign> stages;
    for (int n = 0; n < 2; ++n)
    {
        const float widthUp = 0.10f * (n == 0 ? 0.5f : 1.0f);
        const float widthDown = 0.12f * (n == 0 ? 0.5f : 1.0f);
        const float stopUpDb = -90.0f + 10.0f * static_cast<float>(n);
        const float stopDownDb = -75.0f + 10.0f * static_cast<float>(n);
        using Design = juce::dsp::FilterDesign<float>;
        const auto up = Design::designFIRLowpassHalfBandEquirippleMethod(widthUp, stopUpDb);
        const auto down = Design::designFIRLowpassHalfBandEquirippleMethod(widthDown, stopDownDb);
        HalfBandOversampler::StageDesign stage;
        stage.up.assign(up->coefficients.begin(), up->coefficients.end());
        stage.down.assign(down->coefficients.begin(), down->coefficients.end());
        stages.push_back(std::move(stage));
    }
    return stages;
}

AnalogConsole::AnalogConsole()
{
    // alignedInput() stays readable (silence) even if a host processes before preparing.
    for (size_t c = 0; c < 2; ++c)
    {
        wet[c].assign(1, 0.0f);
        dry[c].assign(1, 0.0f);
    }
}

AnalogConsole::~AnalogConsole() = default;

void AnalogConsole::prepare(double rate, int maximumBlockSize, int channelCount, int oversamplingChoice,
                            const ConsoleSettings& settings)
{
    sampleRate = rate;
    maximumBlock = std::max(1, maximumBlockSize);
    numChannels = std::clamp(channelCount, 1, 2);
    activeFactor = std::clamp(oversamplingChoice, 0, 2);

    latencySamples[0] = 0;
    const auto designs = consoleOversamplingStages();
    for (size_t stage = 0; stage < 2; ++stage)
    {
        const int factor = 2 << stage;
        oversamplers[stage].prepare(
            {designs.begin(), designs.begin() + static_cast<std::ptrdiff_t>(stage + 1)}, numChannels,
            maximumBlock);
        const double reported = oversamplers[stage].latencyInSamples();
        const int whole = static_cast<int>(std::ceil(reported - 1e-6));
        latencySamples[stage + 1] = whole;
        // The filters' delay is a whole number of oversampled samples; topping it up inside the
        // oversampled domain makes the total an exact number of base-rate samples.
        alignDelay[stage] =
            std::clamp(static_cast<int>(std::lround((whole - reported) * factor)), 0, maximumRingDelay);
    }

    for (size_t f = 0; f < 3; ++f)
    {
        const double rateAtFactor = rate * static_cast<double>(1 << f);
        channels[f].prepare(rateAtFactor, settings);
        drivePole[f] = decayCoefficient(0.35, rateAtFactor);
    }

    for (size_t c = 0; c < 2; ++c)
    {
        wet[c].assign(static_cast<size_t>(maximumBlock), 0.0f);
        dry[c].assign(static_cast<size_t>(maximumBlock), 0.0f);
    }
    driveMeasures.assign(static_cast<size_t>(maximumBlock) * 4, 0.0f);

    fade.coefficient = Fade::standardCoefficient(rate);
    mix.coefficient = Fade::standardCoefficient(rate);
    fade.jumpTo(settings.enabled ? 1.0 : 0.0);
    mix.jumpTo(clamp01(settings.mix));
    autoGainOn = settings.autoGain;
    trimTarget = std::pow(10.0, clampTrimDb(settings.trim) / 20.0);
    powerPole = decayCoefficient(0.35, rate);
    autoGainPole = decayCoefficient(0.15, rate);
    trimPole = decayCoefficient(0.02, rate);

    prepared = true;
    reset();
    trimGain = trimTarget;
}

void AnalogConsole::resetWetPath()
{
    for (auto& oversampler : oversamplers)
        oversampler.reset();
    for (auto& channel : channels)
        channel.reset();
    for (auto& ring : alignmentRings)
        ring.clear();
}

void AnalogConsole::reset()
{
    resetWetPath();
    dryRing.clear();
    wetIdle = false;
    inputPower = 0.0;
    outputPower = 0.0;
    autoGainValue = 1.0;
    driveLevel = 0.0;
    driveMeter = -100.0f;
    autoGainMeter = 0.0f;
}

void AnalogConsole::continueFrom(const AnalogConsole& other)
{
    if (!prepared || !other.prepared || other.numChannels != numChannels || other.sampleRate != sampleRate)
    {
        reset();
        return;
    }
    for (auto& oversampler : oversamplers)
        oversampler.reset();
    channels = other.channels;
    alignmentRings = other.alignmentRings;
    dryRing = other.dryRing;
    activeFactor = other.activeFactor;
    wetIdle = other.wetIdle;
    autoGainOn = other.autoGainOn;
    trimTarget = other.trimTarget;
    fade = other.fade;
    mix = other.mix;
    inputPower = other.inputPower;
    outputPower = other.outputPower;
    autoGainValue = other.autoGainValue;
    trimGain = other.trimGain;
    driveLevel = other.driveLevel;
    driveMeter = other.driveMeter;
    autoGainMeter = other.autoGainMeter;
}

void AnalogConsole::setSettings(const ConsoleSettings& settings, bool bypassed)
{
    for (auto& channel : channels)
        channel.setSettings(settings);
    fade.target = settings.enabled && !bypassed ? 1.0 : 0.0;
    mix.target = clamp01(settings.mix);
    autoGainOn = settings.autoGain;
    trimTarget = std::pow(10.0, clampTrimDb(settings.trim) / 20.0);
}

void AnalogConsole::setOversampling(int choice)
{
    choice = std::clamp(choice, 0, 2);
    if (choice == activeFactor)
        return;
    activeFactor = choice;
    reset();
}

bool AnalogConsole::mixControlsSettled() const
{
    // Each must stay put, bit for bit, under its own per-sample step.
    Fade fadeNext = fade, mixNext = mix;
    return sameBits(fadeNext.tick(), fade.current) && sameBits(mixNext.tick(), mix.current) &&
           sameBits(trimPole * trimGain + (1.0 - trimPole) * trimTarget, trimGain);
}

bool AnalogConsole::idleOutputIsDry() const
{
    // Every control that moves per sample must stay put, bit for bit, under its own step.
    if (!mixControlsSettled() ||
        !sameBits(autoGainPole * autoGainValue + (1.0 - autoGainPole) * 1.0, autoGainValue))
        return false;
    // With the fade at zero, f * (...) is a zero for any finite sample, so a sample that is not
    // zero comes out as it went in; a zero of either sign comes out as the formula makes it.
    if (fade.current != 0.0 || !std::isfinite(trimGain * autoGainValue) || !std::isfinite(mix.current))
        return false;
    const float plusZero = 0.0f;
    for (const double zero : {0.0, -0.0})
    {
        const float out = mixedSample(zero, zero, fade.current, mix.current, trimGain, autoGainValue);
        if (std::memcmp(&out, &plusZero, sizeof out) != 0)
            return false;
    }
    return true;
}

int AnalogConsole::latency(int choice) const
{
    return latencySamples[static_cast<size_t>(std::clamp(choice, 0, 2))];
}

void AnalogConsole::process(float* const* io, int channelCount, int startSample, int numSamples)
{
    if (!prepared || numSamples <= 0 || channelCount <= 0)
        return;
    const int inUse = std::min(channelCount, numChannels);
    for (int offset = 0; offset < numSamples; offset += maximumBlock)
        processChunk(io, inUse, startSample + offset, std::min(maximumBlock, numSamples - offset));
}

void AnalogConsole::runSoundModel(int inUse, int n)
{
    const auto f = static_cast<size_t>(activeFactor);
    AnalogChannel& channel = channels[f];
    float* measures = driveMeasures.data();
    auto trackDriveLevel = [&](size_t count)
    {
        const double pole = drivePole[f];
        for (size_t j = 0; j < count; ++j)
            driveLevel = pole * driveLevel + (1.0 - pole) * measures[j];
    };

    if (activeFactor == 0)
    {
        channel.process(wet[0].data(), inUse > 1 ? wet[1].data() : nullptr, static_cast<size_t>(n), inUse,
                        measures);
        trackDriveLevel(static_cast<size_t>(n));
        return;
    }

    HalfBandOversampler& oversampler = oversamplers[f - 1];
    float* upLeft = oversampler.upsample(0, wet[0].data(), n);
    float* upRight = inUse > 1 ? oversampler.upsample(1, wet[1].data(), n) : nullptr;
    const size_t upSamples = static_cast<size_t>(n) * static_cast<size_t>(oversampler.factor());
    channel.process(upLeft, upRight, upSamples, inUse, measures);
    trackDriveLevel(upSamples);

    // The filters' fractional delay topped up to whole base-rate samples. (A ring read at no
    // delay gives back what it takes; only its history would differ, never read then.)
    const int extraDelay = alignDelay[f - 1];
    if (extraDelay > 0)
    {
        AlignmentDelay<2>& ring = alignmentRings[f - 1];
        for (size_t j = 0; j < upSamples; ++j)
        {
            float frame[2] = {upLeft[j], upRight != nullptr ? upRight[j] : 0.0f};
            ring.tick(frame, inUse, extraDelay);
            upLeft[j] = frame[0];
            if (upRight != nullptr)
                upRight[j] = frame[1];
        }
    }
    for (int c = 0; c < inUse; ++c)
        oversampler.downsample(c, wet[static_cast<size_t>(c)].data(), n);
}

void AnalogConsole::processChunk(float* const* io, int inUse, int start, int n)
{
    const auto count = static_cast<size_t>(n);
    // A damaged sample (not finite, or beyond maxSampleMagnitude) is silence to everything the
    // console holds -- the oversampling filters, the models, the dry ring, the level trackers
    // -- and so to its output, whether it is on or off.
    for (int c = 0; c < inUse; ++c)
        for (float *x = io[c] + start, *end = x + n; x != end; ++x)
            *x = usableSample(*x);

    const int dryDelay = std::min(latencySamples[static_cast<size_t>(activeFactor)], maximumRingDelay);
    const bool wetRuns = fade.target > 0.0 || fade.current > 1e-07;
    // An idle wet path is the dry signal itself and is read from there, not copied.
    const bool wetIsDry = !wetRuns && idleShortcuts;

    if (!wetIsDry)
        for (int c = 0; c < inUse; ++c)
            std::copy_n(io[c] + start, count, wet[static_cast<size_t>(c)].data());

    const float* inLeft = io[0] + start;
    const float* inRight = inUse > 1 ? io[1] + start : nullptr;
    if (dryDelay == 0 && idleShortcuts)
    {
        // Without latency the aligned input is the input itself. The ring is only ever read
        // with a delay, and a change of factor clears it, so it need not follow here.
        std::copy_n(inLeft, count, dry[0].data());
        if (inRight != nullptr)
            std::copy_n(inRight, count, dry[1].data());
        else
            std::fill_n(dry[1].data(), count, 0.0f);
    }
    else
    {
        for (size_t i = 0; i < count; ++i)
        {
            float frame[2] = {inLeft[i], inRight != nullptr ? inRight[i] : 0.0f};
            dryRing.tick(frame, inUse, dryDelay);
            dry[0][i] = frame[0];
            dry[1][i] = frame[1];
        }
    }

    if (wetRuns)
    {
        // Coming back from idle: the oversamplers and models still hold audio from when the
        // wet path stopped; start them clean instead of replaying it under the fade-in.
        if (wetIdle)
            resetWetPath();
        wetIdle = false;
        runSoundModel(inUse, n);
    }
    else
    {
        if (!wetIsDry)
            for (int c = 0; c < inUse; ++c)
                std::copy_n(dry[static_cast<size_t>(c)].data(), count, wet[static_cast<size_t>(c)].data());
        driveLevel = 0.0;
        wetIdle = true;
    }

    const float* wetLeft = wetIsDry ? dry[0].data() : wet[0].data();
    const float* wetRight = wetIsDry ? dry[1].data() : wet[1].data();
    const bool stereo = inUse > 1;
    if (wetIsDry && inputPower == outputPower && idleShortcuts && idleOutputIsDry())
    {
        // Switched off and settled: the output is the aligned input (zeros of either sign
        // come out as +0, as the mix formula makes them), and only the input level moves.
        if (stereo)
            for (size_t i = 0; i < count; ++i)
            {
                const double dL = dry[0][i], dR = dry[1][i];
                inputPower = powerPole * inputPower + (1.0 - powerPole) * ((dL * dL + dR * dR) * 0.5);
            }
        else
            for (size_t i = 0; i < count; ++i)
            {
                const double dL = dry[0][i];
                inputPower = powerPole * inputPower + (1.0 - powerPole) * (dL * dL);
            }
        for (int c = 0; c < inUse; ++c)
        {
            const float* from = dry[static_cast<size_t>(c)].data();
            float* to = io[c] + start;
            for (size_t i = 0; i < count; ++i)
                to[i] = from[i] + 0.0f;
        }
        outputPower = inputPower;
    }
    else if (wetIsDry && inputPower == outputPower)
    {
        // Wet equals dry, so both level trackers see the same samples and stay equal, and the
        // auto gain heads for exactly 1 (the square root of p / p): the same numbers as the
        // general loop below without its division and square root.
        for (size_t i = 0; i < count; ++i)
        {
            const double dL = dry[0][i];
            const double dR = stereo ? dry[1][i] : 0.0;
            const double inPower = stereo ? (dL * dL + dR * dR) * 0.5 : dL * dL;
            inputPower = powerPole * inputPower + (1.0 - powerPole) * inPower;
            autoGainValue = autoGainPole * autoGainValue + (1.0 - autoGainPole) * 1.0;
            trimGain = trimPole * trimGain + (1.0 - trimPole) * trimTarget;
            const double f = fade.tick();
            const double m = mix.tick();

            io[0][static_cast<size_t>(start) + i] = mixedSample(dL, dL, f, m, trimGain, autoGainValue);
            if (stereo)
                io[1][static_cast<size_t>(start) + i] = mixedSample(dR, dR, f, m, trimGain, autoGainValue);
        }
        outputPower = inputPower;
    }
    else
    {
        // With fade, mix and trim settled their ticks change nothing and are left out.
        // The loop's running values live in locals; mono and stereo are separate loops.
        auto mixLoop = [&](auto settledTag, auto stereoTag)
        {
            constexpr bool settled = decltype(settledTag)::value;
            constexpr bool both = decltype(stereoTag)::value;
            double inP = inputPower, outP = outputPower, gain = autoGainValue, trim = trimGain;
            float* outLeft = io[0] + start;
            float* outRight = both ? io[1] + start : nullptr;
            for (size_t i = 0; i < count; ++i)
            {
                const double dL = dry[0][i], wL = wetLeft[i];
                const double dR = both ? dry[1][i] : 0.0, wR = both ? wetRight[i] : 0.0;
                const double inPower = both ? (dL * dL + dR * dR) * 0.5 : dL * dL;
                const double outPower = both ? (wL * wL + wR * wR) * 0.5 : wL * wL;
                inP = powerPole * inP + (1.0 - powerPole) * inPower;
                outP = powerPole * outP + (1.0 - powerPole) * outPower;

                double gainTarget = 1.0;
                if (autoGainOn && inP > 1e-08 && outP > 1e-08)
                    gainTarget = std::clamp(std::sqrt(inP / outP), 0.5, 2.0);
                gain = autoGainPole * gain + (1.0 - autoGainPole) * gainTarget;
                if (!settled)
                    trim = trimPole * trim + (1.0 - trimPole) * trimTarget;
                const double f = settled ? fade.current : fade.tick();
                const double m = settled ? mix.current : mix.tick();

                outLeft[i] = mixedSample(dL, wL, f, m, trim, gain);
                if (both)
                    outRight[i] = mixedSample(dR, wR, f, m, trim, gain);
            }
            inputPower = inP;
            outputPower = outP;
            autoGainValue = gain;
            trimGain = trim;
        };
        const bool settled = idleShortcuts && mixControlsSettled();
        if (settled && stereo)
            mixLoop(std::true_type{}, std::true_type{});
        else if (settled)
            mixLoop(std::true_type{}, std::false_type{});
        else if (stereo)
            mixLoop(std::false_type{}, std::true_type{});
        else
            mixLoop(std::false_type{}, std::false_type{});
    }

    driveMeter = static_cast<float>(10.0 * std::log10(std::max(driveLevel, 1e-10)));
    autoGainMeter = static_cast<float>(20.0 * std::log10(autoGainValue));
}
} // namespace kelvarin
