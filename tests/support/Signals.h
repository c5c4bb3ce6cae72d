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
// A synthetic kick: pitch sweep 150 -> 50 Hz with a fast exponential decay, one hit per period.
std::vector<float> kickPattern(double sampleRate, int numSamples, double hitsPerSecond = 2.0,
                               double amplitude = 0.8);
// A sustained bass note with a few harmonics.
std::vector<float> bassTone(double frequency, double sampleRate, int numSamples, double amplitude = 0.4);

double rms(const float* data, int numSamples);
double rms(const std::vector<float>& data, int from = 0, int to = -1);
double peak(const std::vector<float>& data, int from = 0, int to = -1);
double toDb(double gain);
// Level of one frequency in a signal, as a sine amplitude (single-bin DFT over whole periods).
double toneAmplitude(const std::vector<float>& data, double frequency, double sampleRate, int from = 0,
                     int to = -1);
bool allFinite(const std::vector<float>& data);
} // namespace kelvarin::test
