#pragma once

#include <cstdint>
#include <istream>
#include <string>

namespace kelvarin::render
{
// The sample encodings the tool reads: integer PCM of 8 (unsigned), 16, 24 or 32 bits, and
// IEEE float of 32 or 64 bits, plain or in the extensible format chunk.
struct WavEncoding
{
    int bitsPerSample = 0;
    bool floatingPoint = false;

    int bytesPerSample() const { return bitsPerSample / 8; }
};

// Where the audio of a WAV file lies, from its header checked against the file's real size.
struct WavLayout
{
    double sampleRate = 0.0;
    int channels = 0;
    WavEncoding encoding;
    std::int64_t dataOffset = 0; // byte offset of the first frame
    std::int64_t frames = 0;     // whole frames the file holds, never more than it declares
    // Empty for a complete file. Otherwise what is wrong with the declared length (a file cut
    // short, a recorder's placeholder size) and that only the frames present are read.
    std::string warning;

    int bytesPerFrame() const { return channels * encoding.bytesPerSample(); }
};

// Reads the header of the WAV file `in` of `fileSize` bytes. The declared data size is never
// trusted beyond the file's end. Throws RenderError, naming `path`, for anything that is not a
// WAV file the tool can read, or that holds no audio.
WavLayout inspectWav(std::istream& in, std::int64_t fileSize, const std::string& path);

// Converts `frames` interleaved frames from `bytes` to floats in [-1, 1) (float data as it
// is), one channel into each destination from `offset` on.
void decodeFrames(const unsigned char* bytes, const WavLayout& layout, int frames, float* const* destination,
                  int offset);
} // namespace kelvarin::render
