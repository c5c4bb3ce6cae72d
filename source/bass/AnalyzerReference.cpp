#include "bass/AnalyzerReference.h"

#include "bass/AnalysisBands.h"
#include "bass/Analyzer.h"
#include "dsp/SafeValues.h"

#include <algorithm>
#include <cmath>

// Built with contraction off (see CMakeLists.txt): every product and sum here rounds on its
// own, as the kernels do.

namespace kelvarin
{
void AnalyzerReference::prepare(double rate)
{
    sampleRate = rate;
    features = Features::resetValues(rate);
    attack = std::exp(-1.0 / (0.008 * rate));
    release = std::exp(-1.0 / (0.090 * rate));
    slow = std::exp(-1.0 / (0.150 * rate));
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int b = 0; b < numLaneBands; ++b)
        {
            lane[ch][b] = Biquad{};
            configureAnalysisBand(lane[ch][b], rate, centres[b]);
        }
        for (int i = 0; i < numSpectrumBands; ++i)
        {
            band[ch][i] = Biquad{};
            configureAnalysisBand(band[ch][i], rate, std::min(25.0 * std::pow(2.0, i / 2.5), 0.45 * rate));
        }
    }
}

float AnalyzerReference::envelope(float stored, double x) const
{
    const double e = stored;
    const double c = x > e ? attack : release;
    return static_cast<float>(c * e + (1.0 - c) * x);
}

void AnalyzerReference::tick(float left, float right, int channels, float thresholdDb)
{
    // A sample that is not finite or beyond maxSampleMagnitude is silence.
    left = usableSample(left);
    right = usableSample(right);
    channels = std::clamp(channels, 0, 2);
    const float in[2] = {left, right};

    // Lane bands: the mean square over the channels, its envelope, and their sum.
    double sum = 0.0;
    for (int b = 0; b < numLaneBands; ++b)
    {
        double p = 0.0;
        for (int ch = 0; ch < channels; ++ch)
        {
            const double y = lane[ch][b].tick(in[ch]);
            p += y * y / channels;
        }
        features.bandPower[b] = envelope(features.bandPower[b], p);
        sum += p;
    }

    // Spectrum bands: the mean square, and the powers of the mid and side of the outputs.
    for (int i = 0; i < numSpectrumBands; ++i)
    {
        double y[2] = {0.0, 0.0};
        double p = 0.0;
        for (int ch = 0; ch < channels; ++ch)
        {
            y[ch] = band[ch][i].tick(in[ch]);
            p += y[ch] * y[ch] / channels;
        }
        double mid = 0.0, side = 0.0;
        if (channels == 2)
        {
            mid = (y[0] + y[1]) / 2.0;
            side = (y[0] - y[1]) / 2.0;
        }
        else if (channels == 1)
        {
            mid = y[0];
        }
        features.spectrum[i] = envelope(features.spectrum[i], p);
        features.midSpectrum[i] = envelope(features.midSpectrum[i], mid * mid);
        features.sideSpectrum[i] = envelope(features.sideSpectrum[i], side * side);
    }

    // Transient index: a fast against a slow average of the lane sum.
    fastSum = attack * fastSum + (1.0 - attack) * sum;
    slowSum = slow * slowSum + (1.0 - slow) * sum;
    features.transient = static_cast<float>(std::clamp((fastSum / (slowSum + 1e-10) - 1.0) / 3.0, 0.0, 1.0));

    // Note tracker: a note starts above twice the threshold power, ends after 10 ms below
    // max(0.4 % of its peak, the threshold); its duration feeds a running average.
    const double T = std::pow(10.0, thresholdDb / 10.0);
    const double dt = 1000.0 / sampleRate;
    const double F = fastSum;
    if (!inNote && F > 2.0 * T)
    {
        inNote = true;
        elapsedMs = 0.0;
        belowMs = 0.0;
        peak = F;
        features.noteRiseMs = 1.0f;
    }
    if (inNote)
    {
        elapsedMs += dt;
        if (F > peak)
        {
            peak = F;
            features.noteRiseMs = static_cast<float>(std::clamp(elapsedMs, 1.0, 40.0));
        }
        const double L = std::max(0.004 * peak, T);
        if (F < L)
        {
            belowMs += dt;
            if (belowMs >= 10.0)
            {
                averageDurationMs = 0.65 * averageDurationMs + 0.35 * std::max(elapsedMs - belowMs, 1.0);
                inNote = false;
            }
        }
        else
        {
            belowMs = 0.0;
        }
    }
    const double D = inNote ? std::max(elapsedMs, averageDurationMs) : averageDurationMs;
    features.noteDurationMs = static_cast<float>(std::clamp(D, 10.0, 2000.0));
    features.noteLevel = inNote ? static_cast<float>(std::min(1.0, std::sqrt(F / (peak + 1e-12)))) : 0.0f;
}
} // namespace kelvarin
