/*
 * Reads and writes WAV files for the render tool, and writes text files, by way of a hidden
 * temporary beside the target that is renamed into place once it is complete. WavReader checks a
 * file once with inspectWav. After that it serves any frame range by seeking into the data and
 * decoding it with decodeFrames, and frames outside the file come back as silence. WavWriter hands
 * a stream on the temporary file to JUCE's WAV writer: finish destroys that writer so the file is
 * completed, and commit renames it. A writer destroyed without commit removes its temporary.
 * readWavFile and writeWavFile wrap these classes for whole clips held in memory.
 */
#include "render/WavIO.h"

#include "render/RenderError.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace kelvarin::render
{
namespace fs = std::filesystem;

// Example: "out/mix.wav" becomes "out/.mix.wav.partial". A bare "mix.wav" has an empty parent, so
// it becomes ".mix.wav.partial" in the working directory.
std::string temporaryPathFor(const std::string& path)
{
    const fs::path target(path);
    return (target.parent_path() / ("." + target.filename().string() + ".partial")).string();
}

WavReader::WavReader(const std::string& path) : filePath(path)
{
    std::error_code error;
    if (!fs::exists(path, error))
        throw RenderError("cannot find '" + path + "'");
    if (!fs::is_regular_file(path, error))
        throw RenderError("'" + path + "' is not a file");
    // file_size reports through `error` and returns a sentinel on failure, so `error` is checked
    // only after the open, together with it; the size limits how much of the header's declared
    // length inspectWav will accept.
    const auto size = fs::file_size(path, error);
    file.open(path, std::ios::binary);
    if (error || !file.is_open())
        throw RenderError("cannot open '" + path + "'" + (error ? ": " + error.message() : std::string()));

    // inspectWav leaves the stream at some position and possibly in a failed state, which is why
    // read() clears the state and seeks to an absolute offset each time.
    layout = inspectWav(file, static_cast<std::int64_t>(size), path);
    wavFormat.sampleRate = layout.sampleRate;
    wavFormat.channels = layout.channels;
    wavFormat.length = layout.frames;
    wavFormat.bitsPerSample = layout.encoding.bitsPerSample;
}

WavReader::~WavReader() = default;

void WavReader::read(float* const* destination, std::int64_t start, int numSamples)
{
    // Everything is zeroed first, so samples before the first frame or past the last come out
    // silent. Only the part the file holds is overwritten.
    for (int c = 0; c < wavFormat.channels; ++c)
        std::fill(destination[c], destination[c] + numSamples, 0.0f);
    // Example: length 1000, start 900, numSamples 512 gives present = 100; 100 frames are decoded
    // and the last 412 samples stay zero. Any negative start returns a wholly silent block.
    const auto present = static_cast<int>(std::clamp<std::int64_t>(wavFormat.length - start, 0, numSamples));
    if (present == 0 || start < 0)
        return;

    const std::int64_t frameBytes = layout.bytesPerFrame();
    bytes.resize(static_cast<std::size_t>(present * frameBytes));
    // Clears an eof or fail state left by inspectWav or by an earlier read, which would otherwise
    // make seekg and read do nothing.
    file.clear();
    file.seekg(layout.dataOffset + start * frameBytes);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A short read means the file shrank after inspectWav measured it. The layout can no longer be
    // trusted, so the read stops with an error instead of decoding a partial block.
    if (file.gcount() != static_cast<std::streamsize>(bytes.size()))
        throw RenderError("reading '" + filePath + "' failed: the file is shorter than when it was opened");
    // Decodes into the first `present` samples of each destination buffer, leaving the zeroed tail
    // as padding.
    decodeFrames(bytes.data(), layout, present, destination, 0);
}

WavWriter::WavWriter(const std::string& path, double sampleRate, int channels)
    : finalPath(path), temporaryPath(temporaryPathFor(path))
{
    const juce::File file(fs::absolute(temporaryPath).string());
    // JUCE output streams append to an existing file, so a temporary left by an earlier run is
    // deleted first and the WAV starts at byte 0.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr || !stream->openedOk())
        throw RenderError("cannot write '" + temporaryPath + "'");

    juce::WavAudioFormat wav;
    // 32 bits make JUCE's WAV writer store IEEE float samples: no rounding, no clipping.
    writer.reset(
        wav.createWriterFor(stream.get(), sampleRate, static_cast<unsigned int>(channels), 32, {}, 0));
    if (writer == nullptr)
    {
        // The stream is still owned here because no writer took it, so it is closed before its
        // file is deleted.
        stream.reset();
        file.deleteFile();
        throw RenderError("cannot create a WAV file with " + std::to_string(channels) + " channels at " +
                          std::to_string(sampleRate) + " Hz");
    }
    stream.release(); // the writer owns it now
}

WavWriter::~WavWriter()
{
    // The writer is destroyed before the file is removed, so the header is written and the stream
    // closed first.
    writer.reset();
    if (!committed)
    {
        std::error_code ignored;
        fs::remove(temporaryPath, ignored);
    }
}

void WavWriter::write(const float* const* channels, int numSamples)
{
    // After finish or commit the writer is gone and any write throws. The channel count comes from
    // the writer, so `channels` must hold that many pointers.
    if (writer == nullptr ||
        !writer->writeFromFloatArrays(channels, static_cast<int>(writer->getNumChannels()), numSamples))
        throw RenderError("writing '" + temporaryPath + "' failed");
}

void WavWriter::finish()
{
    // Destroying JUCE's writer writes the final sizes into the header and closes the stream.
    writer.reset();
}

void WavWriter::commit()
{
    finish();
    std::error_code error;
    fs::rename(temporaryPath, finalPath, error);
    if (error)
        throw RenderError("cannot move '" + temporaryPath + "' to '" + finalPath + "': " + error.message());
    // Set only after a successful rename. If the rename fails, the destructor still removes the
    // temporary.
    committed = true;
}

AudioClip readWavFile(const std::string& path)
{
    WavReader reader(path);
    const auto& format = reader.format();
    AudioClip clip;
    clip.sampleRate = format.sampleRate;
    clip.channels.assign(static_cast<size_t>(format.channels),
                         std::vector<float>(static_cast<size_t>(format.length)));
    // 1 << 20 = 1,048,576 frames per read keeps the int count small and the byte buffer bounded.
    // Example: 2,500,000 frames take reads of 1,048,576, 1,048,576 and 402,848.
    constexpr std::int64_t chunk = 1 << 20;
    std::vector<float*> pointers(clip.channels.size());
    for (std::int64_t start = 0; start < format.length; start += chunk)
    {
        // Each chunk is decoded straight into the clip's vectors, with the pointers advanced to
        // `start`.
        for (size_t c = 0; c < pointers.size(); ++c)
            pointers[c] = clip.channels[c].data() + start;
        reader.read(pointers.data(), start, static_cast<int>(std::min(chunk, format.length - start)));
    }
    return clip;
}

void writeWavFile(const std::string& path, const AudioClip& clip)
{
    WavWriter writer(path, clip.sampleRate, static_cast<int>(clip.channels.size()));
    std::vector<const float*> pointers;
    for (const auto& channel : clip.channels)
        pointers.push_back(channel.data());
    // Every channel is written for clip.length() samples, which is the size of the first channel.
    // If this or commit throws, the writer's destructor deletes the temporary.
    writer.write(pointers.data(), static_cast<int>(clip.length()));
    writer.commit();
}

void writeTextFile(const std::string& path, const std::string& text)
{
    const auto temporary = temporaryPathFor(path);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // The state is checked after close, so a failure while flushing the text is caught as well
        // as one while opening.
        out.close();
        if (!out)
        {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            throw RenderError("cannot write '" + path + "'");
        }
    }
    std::error_code error;
    fs::rename(temporary, path, error);
    if (error)
        throw RenderError("cannot move '" + temporary + "' to '" + path + "': " + error.message());
}
} // namespace kelvarin::render
