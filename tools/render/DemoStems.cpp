/*
 * Synthesises the four demo stems sample by sample with small stateful generators and writes them
 * as WAV files for the renderer. Each instrument allocates a silent clip and derives its beat, bar
 * and note position from the sample time at 120 BPM. It drives oscillators, filters and gates
 * whose state carries over between samples, so samples must be produced in order.
 * synthesizeDemoStems attaches parameter settings and edge fades, writeDemoStems writes the clips
 * under stems/, and demoTracks turns the same list into tracks pointing at those files.
 */
#include "render/DemoStems.h"

#include "render/RenderError.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>

namespace kelvarin::render
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double beatSeconds = 0.5; // 120 BPM
constexpr double barSeconds = 4 * beatSeconds;

double midiToHz(double note)
{
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}

// Deterministic noise, independent of the standard library's generators.
struct Noise
{
    // Xorshift generator with a fixed seed, so every Noise yields the same sequence on every run.
    std::uint32_t state = 0x9e3779b9u;

    double next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(state) / 2147483648.0 - 1.0;
    }
};

// Sawtooth with the step smoothed by a polynomial (PolyBLEP): cheap, and without the
// aliasing whistle a naive ramp has at these pitches.
struct Saw
{
    double phase = 0.0;

    double tick(double frequency, double sampleRate)
    {
        // Caps the per-sample phase step at 0.45, so the two correction windows, phase < increment
        // and phase > 1 - increment, never overlap.
        const double increment = std::min(frequency / sampleRate, 0.45);
        phase += increment;
        if (phase >= 1.0)
            phase -= 1.0;
        double value = 2.0 * phase - 1.0;
        if (phase < increment)
        {
            const double t = phase / increment;
            // Just after the wrap, t runs from 0 to 1 and the correction is -1 at t = 0, lifting
            // the ramp's -1 to 0. Just before it, t runs from -1 to 0 and (t + 1)^2 pulls the
            // ramp's +1 down to 0, so the step is spread over two samples.
            value -= t + t - t * t - 1.0;
        }
        else if (phase > 1.0 - increment)
        {
            const double t = (phase - 1.0) / increment;
            value -= t * t + t + t + 1.0;
        }
        return value;
    }
};

struct OnePoleLowpass
{
    double state = 0.0;

    double tick(double x, double frequency, double sampleRate)
    {
        // Coefficient of an exponential smoother: at 500 Hz and 48 kHz a is about 0.063, so the
        // output moves about 6 % of the way to the input each sample.
        const double a = 1.0 - std::exp(-2.0 * pi * frequency / sampleRate);
        state += a * (x - state);
        return state;
    }
};

// Two-pole resonator, unity gain at its centre: one vocal formant.
struct Resonator
{
    double b0 = 0, a1 = 0, a2 = 0, y1 = 0, y2 = 0, x1 = 0, x2 = 0;

    void set(double frequency, double bandwidth, double sampleRate)
    {
        const double w = 2.0 * pi * frequency / sampleRate;
        // Bandwidth in Hz enters as Q = frequency / bandwidth, so 800 Hz with 80 Hz bandwidth
        // gives Q = 10.
        const double alpha = std::sin(w) * bandwidth / (2.0 * frequency);
        const double a0 = 1.0 + alpha;
        b0 = alpha / a0;
        a1 = -2.0 * std::cos(w) / a0;
        a2 = (1.0 - alpha) / a0;
    }

    double tick(double x)
    {
        // Bandpass with numerator b0*(1 - z^-2). The zeros at DC and Nyquist, together with b0 =
        // alpha/a0, give a peak gain of 1 at the centre.
        const double y = b0 * (x - x2) - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// Linear attack, then hold, then linear release after `length` seconds.
double gate(double t, double length, double attack, double release)
{
    // Zero before the note and after its release ends. In between, the attack and release ramps
    // multiply, so a note shorter than its attack never reaches full level.
    if (t < 0.0 || t > length + release)
        return 0.0;
    const double rise = attack > 0.0 ? std::min(1.0, t / attack) : 1.0;
    const double fall = t > length ? 1.0 - (t - length) / release : 1.0;
    return rise * fall;
}

int sampleCount(double sampleRate, double seconds)
{
    return static_cast<int>(std::lround(sampleRate * seconds));
}

// Short fades at both ends so that no stem starts or stops with a click.
void fadeEdges(AudioClip& clip)
{
    const auto length = clip.length();
    // 10 ms of fade, 480 samples at 48 kHz, but never more than half the clip, so the two ramps
    // cannot cross.
    const auto fade = std::min<std::int64_t>(static_cast<std::int64_t>(0.01 * clip.sampleRate), length / 2);
    for (auto& channel : clip.channels)
        for (std::int64_t i = 0; i < fade; ++i)
        {
            const float g = static_cast<float>(i) / static_cast<float>(fade);
            channel[static_cast<size_t>(i)] *= g;
            // Gain i/fade is applied to sample i counted from the start and from the end, so both
            // outermost samples become silent.
            channel[static_cast<size_t>(length - 1 - i)] *= g;
        }
}

AudioClip makeClip(double sampleRate, double seconds, int channels)
{
    AudioClip clip;
    clip.sampleRate = sampleRate;
    clip.channels.assign(static_cast<size_t>(channels),
                         std::vector<float>(static_cast<size_t>(sampleCount(sampleRate, seconds))));
    return clip;
}

AudioClip kick(double fs, double seconds)
{
    auto clip = makeClip(fs, seconds, 1);
    auto& out = clip.channels[0];
    Noise noise;
    double phase = 0.0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double time = static_cast<double>(i) / fs;
        // Position within the current half-second beat; only the first sample of each beat has t
        // below one sample period.
        const double t = std::fmod(time, beatSeconds);
        if (t < 1.0 / fs)
            phase = 0.0; // every hit starts from the same phase
        // The pitch sweeps from 158 Hz at the hit down to 48 Hz with a 30 ms time constant, while
        // the body decays over 180 ms and the noise click over 2 ms.
        const double frequency = 48.0 + 110.0 * std::exp(-t / 0.03);
        phase += 2.0 * pi * frequency / fs;
        const double body = std::sin(phase) * std::exp(-t / 0.18);
        const double click = noise.next() * std::exp(-t / 0.002) * 0.3;
        out[i] = static_cast<float>(0.7 * body + click);
    }
    return clip;
}

AudioClip bass(double fs, double seconds)
{
    // Eighth notes on a one-bar riff per chord; every beat's note starts under a kick.
    static constexpr std::array<int, 8> riff = {0, 0, 12, 0, 0, 7, 0, 10};
    static constexpr std::array<int, 4> roots = {33, 29, 36, 31}; // A1, F1, C2, G1
    auto clip = makeClip(fs, seconds, 1);
    auto& out = clip.channels[0];
    Saw saw;
    OnePoleLowpass lowpass1, lowpass2;
    double subPhase = 0.0;
    const double step = beatSeconds / 2.0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double time = static_cast<double>(i) / fs;
        // Example: at 2.8 s, bar 1 picks root 29. The eighth index is 3, since 0.8 s into the bar
        // over 0.25 s steps gives 3, and riff adds 0, so the note is MIDI 29, about 43.7 Hz.
        const int bar = static_cast<int>(time / barSeconds);
        const int eighth = static_cast<int>(std::fmod(time, barSeconds) / step);
        const double t = std::fmod(time, step);
        const double frequency =
            midiToHz(roots[static_cast<size_t>(bar % 4)] + riff[static_cast<size_t>(eighth)]);
        // The sine keeps accumulating phase across note changes, so its waveform does not jump at
        // each eighth.
        subPhase += 2.0 * pi * frequency / fs;
        const double tone = 0.5 * std::sin(subPhase) + 0.35 * saw.tick(frequency, fs);
        const double filtered = lowpass2.tick(lowpass1.tick(tone, 500.0, fs), 700.0, fs);
        // Each eighth is held for 0.2125 s after a 4 ms attack, then releases over 25 ms to
        // silence at 0.2375 s, leaving a short gap before the next 0.25 s step.
        out[i] = static_cast<float>(1.2 * filtered * gate(t, step * 0.85, 0.004, step * 0.1));
    }
    return clip;
}

AudioClip lead(double fs, double seconds)
{
    struct Note
    {
        double start, length;
        int pitch;
        int vowel;
    };
    // A two-bar phrase, sung on alternating vowels, repeated with a rest after each.
    static constexpr std::array<Note, 6> phrase = {{{0.0, 0.9, 64, 0},
                                                    {1.0, 0.45, 67, 1},
                                                    {1.5, 0.45, 69, 2},
                                                    {2.0, 0.9, 72, 0},
                                                    {3.0, 0.45, 71, 1},
                                                    {3.5, 0.4, 69, 2}}};
    // Formant frequencies and bandwidths of "a", "e" and "o".
    static constexpr double formants[3][3][2] = {{{800, 80}, {1150, 90}, {2900, 120}},
                                                 {{400, 60}, {1700, 80}, {2600, 120}},
                                                 {{450, 70}, {800, 80}, {2830, 100}}};
    static constexpr double formantGains[3] = {1.0, 0.6, 0.25};
    const double phraseSeconds = 2.0 * barSeconds;
    const double cycleSeconds = phraseSeconds + barSeconds;

    auto clip = makeClip(fs, seconds, 1);
    auto& out = clip.channels[0];
    Saw glottis;
    Noise breath;
    std::array<Resonator, 3> tract;
    double pitch = 64.0;
    int currentVowel = -1;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double time = static_cast<double>(i) / fs;
        const double inCycle = std::fmod(time, cycleSeconds);
        double level = 0.0;
        for (const auto& note : phrase)
        {
            const double t = inCycle - note.start;
            const double g = gate(t, note.length, 0.04, 0.08);
            // Pitch glides and vowel changes happen only while some note is in its held part.
            // During a release or a rest they keep the last note's values, so the tail stays on
            // that vowel.
            if (g > 0.0 && t < note.length)
            {
                // Moves 0.2 % of the remaining interval per sample, about a 10 ms time constant at
                // 48 kHz.
                pitch += (note.pitch - pitch) * 0.002; // a sung glide between notes
                if (note.vowel != currentVowel)
                {
                    currentVowel = note.vowel;
                    for (size_t f = 0; f < tract.size(); ++f)
                        tract[f].set(formants[currentVowel][f][0], formants[currentVowel][f][1], fs);
                }
            }
            level = std::max(level, g);
        }
        // Plus or minus 0.6 % at 5.5 Hz, about 10 cents. Scaling by min(1, inCycle) fades it in
        // over the first second of each 6 s cycle.
        const double vibrato = 1.0 + 0.006 * std::sin(2.0 * pi * 5.5 * time) * std::min(1.0, inCycle);
        const double source = glottis.tick(midiToHz(pitch) * vibrato, fs) + 0.05 * breath.next();
        double voice = 0.0;
        for (size_t f = 0; f < tract.size(); ++f)
            voice += formantGains[f] * tract[f].tick(source);
        out[i] = static_cast<float>(0.9 * level * voice);
    }
    return clip;
}

AudioClip pad(double fs, double seconds)
{
    // Am, F, C, G voiced in the lead's range so that the two compete.
    static constexpr int chords[4][4] = {
        {57, 60, 64, 69}, {57, 60, 65, 69}, {55, 60, 64, 67}, {55, 59, 62, 67}};
    static constexpr double detuneCents[2] = {-7.0, 7.0};
    auto clip = makeClip(fs, seconds, 2);
    std::array<std::array<Saw, 4>, 2> voices{};
    std::array<OnePoleLowpass, 2> lowpass{};
    const auto length = clip.channels[0].size();
    for (size_t i = 0; i < length; ++i)
    {
        const double time = static_cast<double>(i) / fs;
        const int bar = static_cast<int>(time / barSeconds);
        const double t = std::fmod(time, barSeconds);
        // Within each 2 s bar there is a 0.3 s rise, a hold until 1.7 s, then a fall to silence
        // exactly at the bar line.
        const double swell = gate(t, barSeconds - 0.3, 0.3, 0.3);
        for (size_t side = 0; side < 2; ++side)
        {
            double sum = 0.0;
            for (size_t n = 0; n < 4; ++n)
            {
                // Cents become fractional semitones, so the left channel plays each chord tone
                // 0.07 semitone flat and the right 0.07 sharp, each with its own saws.
                const double note = chords[bar % 4][n] + detuneCents[side] / 100.0;
                sum += voices[side][n].tick(midiToHz(note), fs);
            }
            clip.channels[side][i] = static_cast<float>(0.12 * swell * lowpass[side].tick(sum, 2500.0, fs));
        }
    }
    return clip;
}
} // namespace

std::vector<DemoStem> synthesizeDemoStems(double sampleRate, double seconds)
{
    std::vector<DemoStem> stems;
    // Initialisers follow DemoStem's field order: name, clip, parameter settings, sidechain
    // source, then workflow, where -1 keeps the instance's default.
    stems.push_back({"kick", kick(sampleRate, seconds), {{"role", 0}, {"group", 1}}, "", -1});
    stems.push_back({"bass", bass(sampleRate, seconds), {{"role", 1}, {"group", 1}}, "", -1});
    stems.push_back({"lead", lead(sampleRate, seconds), {{"instrument", 1}, {"group", 1}}, "", -1});
    // The voice workflow's setup for an accompaniment: the dynamic EQ in its unmask profile,
    // adaptive, following the voice on the host sidechain; corrector and compressor off.
    stems.push_back({"pad",
                     pad(sampleRate, seconds),
                     {{"instrument", 3},
                      {"group", 1},
                      {"eqEnabled", 1},
                      {"eqDynamic", 1},
                      {"eqAdaptive", 1},
                      {"eqProfile", 1},
                      {"eqReferenceMode", 2},
                      {"externalInstrument", 1},
                      {"bassBypass", 1},
                      {"compBypass", 1}},
                     "lead",
                     1});
    // Fades are applied in place after synthesis, so every written stem starts and ends at
    // silence.
    for (auto& stem : stems)
        fadeEdges(stem.clip);
    return stems;
}

std::vector<TrackSpec> demoTracks(const std::vector<DemoStem>& stems, const std::string& directory)
{
    std::vector<TrackSpec> tracks;
    for (const auto& stem : stems)
    {
        TrackSpec track;
        track.path = directory + "/" + stem.name + ".wav";
        track.name = stem.name;
        track.parameters = stem.parameters;
        track.sidechainFrom = stem.sidechainFrom;
        track.workflow = stem.workflow;
        tracks.push_back(std::move(track));
    }
    return tracks;
}

std::vector<TrackSpec> writeDemoStems(const std::string& outputDirectory, double seconds)
{
    const auto directory = (std::filesystem::path(outputDirectory) / "stems").string();
    std::error_code error;
    // With the error_code overload, a failure sets `error` instead of throwing, and an already
    // existing directory leaves it clear.
    std::filesystem::create_directories(directory, error);
    if (error)
        throw RenderError("cannot create '" + directory + "': " + error.message());
    const auto stems = synthesizeDemoStems(demoSampleRate, seconds);
    for (const auto& stem : stems)
        writeWavFile(directory + "/" + stem.name + ".wav", stem.clip);
    return demoTracks(stems, directory);
}
} // namespace kelvarin::render
