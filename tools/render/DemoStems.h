#pragma once

#include "render/Options.h"
#include "render/WavIO.h"

#include <string>
#include <vector>

namespace kelvarin::render
{
// One stem of the built-in demo and the settings its instance gets.
struct DemoStem
{
    std::string name;
    AudioClip clip;
    std::vector<ParameterSetting> parameters;
    std::string sidechainFrom; // stem whose audio feeds this one's sidechain bus
    int workflow = -1;         // workflow index of the instance, -1: the default
};

constexpr double demoSampleRate = 48000.0;

// A short piece at 120 BPM in A minor, synthesised the same way on every run: a kick on every
// beat, a bass line whose notes start under the kicks, a sung-vowel lead and a stereo pad
// in the lead's range. All four join group 1: the kick and the bass as kick and main bass,
// the lead as a voice, the pad as the accompaniment that makes room for it: the pad runs the
// voice workflow's setup, its adaptive unmask following the lead on its sidechain.
std::vector<DemoStem> synthesizeDemoStems(double sampleRate, double seconds);

// Tracks that render stems previously written as `directory`/<name>.wav.
std::vector<TrackSpec> demoTracks(const std::vector<DemoStem>& stems, const std::string& directory);

// Synthesises the stems at demoSampleRate, writes them into `outputDirectory`/stems and
// returns the tracks that render them. Throws RenderError when they cannot be written.
std::vector<TrackSpec> writeDemoStems(const std::string& outputDirectory, double seconds);
} // namespace kelvarin::render
