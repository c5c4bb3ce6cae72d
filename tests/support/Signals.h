#pragma once

#include <cstdint>
#include <vector>

namespace kelvarin::test
{
// Test signals and measurements shared by the suites. Everything is deterministic.
constexpr double pi = 3.14159265358979323846;

std::vector<float> sine(double frequency, double sampleRate, int numSamples, double amplitude = 0.5,
                        double phase = 0.0);
std::vector<float> whiteNoise(int numSamples, double amplitude, std::uint32_t seed = 1);
// Noise with equal power per octave (-3 dB per octave), about `amplitude` RMS.
std::vector<float> pinkNoise(int numSamples, double amplitude, std::uint32_t seed = 1);
// A synthetic kick: pitch sweep 150 -> 50 Hz with a fast exponential decay, one hit per period.
std::vector<float> kickPattern(double sampleRate, int numSamples, double hitsPerSecond = 2.0,
                               double amplitude = 0.8);
// A sustained bass note with a few harmonics.
std::vector<float> bassTone(double frequency, double sampleRate, int numSamples, double amplitude = 0.4);

// One formant of a vowel: centre, bandwidth and level of its peak, Hz and dB.
struct Formant
{
    double frequency;
    double bandwidth;
    double levelDb;
};
// The formants of a sung "a" (800, 1150, 2900 Hz) and of a sung "e" (530, 1840, 2480 Hz).
inline const std::vector<Formant>& vowelA()
{
    static const std::vector<Formant> a = {{800.0, 80.0, 0.0}, {1150.0, 90.0, -4.0}, {2900.0, 120.0, -14.0}};
    return a;
}
inline const std::vector<Formant>& vowelE()
{
    static const std::vector<Formant> e = {{530.0, 60.0, 0.0}, {1840.0, 90.0, -3.0}, {2480.0, 120.0, -6.0}};
    return e;
}
// A sung vowel: the harmonics of `f0` through the formants as parallel resonances (each a
// two-pole resonance peaking at its level), sung from `start` for `length` seconds with a
// 40 ms onset and an 80 ms release, silent elsewhere. Peak about `amplitude`.
std::vector<float> sungVowel(double f0, const std::vector<Formant>& formants, double sampleRate,
                             int numSamples, double start, double length, double amplitude = 0.3);
// A sustained pad: an A major chord from 110 Hz of saw-like tones rolled off above 2.5 kHz, a
// broad spectrum from 110 Hz to several kHz; `seed` varies the phases (one per stereo side).
std::vector<float> padChord(double sampleRate, int numSamples, double amplitude = 0.1,
                            std::uint32_t seed = 1);

double rms(const float* data, int numSamples);
double rms(const std::vector<float>& data, int from = 0, int to = -1);
double peak(const std::vector<float>& data, int from = 0, int to = -1);
double toDb(double gain);
// Level of one frequency in a signal, as a sine amplitude (single-bin DFT over whole periods).
double toneAmplitude(const std::vector<float>& data, double frequency, double sampleRate, int from = 0,
                     int to = -1);
bool allFinite(const std::vector<float>& data);
} // namespace kelvarin::test
