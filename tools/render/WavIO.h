#pragma once

#include "render/WavHeader.h"

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace juce
{
class AudioFormatWriter;
} // namespace juce

namespace kelvarin::render
{
struct WavFormat
{
    double sampleRate = 0.0;
    int channels = 0;
    std::int64_t length = 0; // samples per channel that the file holds
    int bitsPerSample = 0;
};

// Streams samples out of a WAV file. Construction checks the file, and its declared length
// against what is really there: a file cut short or with a recorder's placeholder size is read
// as far as it goes, with a warning. Reading past the end gives silence, which is how shorter
// tracks are padded to the session length.
class WavReader
{
public:
    // Throws RenderError naming the file when it is missing, not a WAV file the tool can read
    // or holds no audio.
    explicit WavReader(const std::string& path);
    ~WavReader();

    const WavFormat& format() const { return wavFormat; }
    const std::string& path() const { return filePath; }
    // Empty when the file is complete; otherwise what is wrong with its length.
    const std::string& warning() const { return layout.warning; }

    // Fills format().channels buffers with `numSamples` samples starting at `start`. Throws
    // RenderError when the file no longer holds what it held when it was opened.
    void read(float* const* destination, std::int64_t start, int numSamples);

private:
    std::string filePath;
    std::ifstream file;
    WavLayout layout;
    WavFormat wavFormat;
    std::vector<unsigned char> bytes;
};

// Writes a 32-bit float WAV into a hidden temporary file beside its destination; commit()
// moves it into place. A writer destroyed without commit() leaves nothing behind, so a
// failed render never leaves a partial file under a real name.
class WavWriter
{
public:
    // Throws RenderError when the temporary file cannot be created.
    WavWriter(const std::string& path, double sampleRate, int channels);
    ~WavWriter();

    void write(const float* const* channels, int numSamples);
    // Completes the file (header sizes) without moving it yet.
    void finish();
    void commit();

private:
    std::string finalPath, temporaryPath;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    bool committed = false;
};

// Whole-file helpers for the demo stems and the tests.
struct AudioClip
{
    double sampleRate = 48000.0;
    std::vector<std::vector<float>> channels;

    std::int64_t length() const
    {
        return channels.empty() ? 0 : static_cast<std::int64_t>(channels[0].size());
    }
};

AudioClip readWavFile(const std::string& path);
void writeWavFile(const std::string& path, const AudioClip& clip);

// Replaces `path` with `text` through a temporary file and a rename.
void writeTextFile(const std::string& path, const std::string& text);

// The hidden temporary name the tool writes `path` under before it is complete.
std::string temporaryPathFor(const std::string& path);
} // namespace kelvarin::render
