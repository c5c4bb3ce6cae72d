#include "render/WavIO.h"

#include "render/RenderError.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace kelvarin::render
{
namespace fs = std::filesystem;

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

    const juce::File file(fs::absolute(path).string());
    auto stream = std::make_unique<juce::FileInputStream>(file);
    if (!stream->openedOk())
        throw RenderError("cannot open '" + path +
                          "': " + stream->getStatus().getErrorMessage().toStdString());

    juce::WavAudioFormat wav;
    reader.reset(wav.createReaderFor(stream.get(), false));
    if (reader == nullptr)
        throw RenderError("'" + path + "' is not a readable WAV file");
    stream.release(); // the reader owns it now

    wavFormat.sampleRate = reader->sampleRate;
    wavFormat.channels = static_cast<int>(reader->numChannels);
    wavFormat.length = reader->lengthInSamples;
    wavFormat.bitsPerSample = static_cast<int>(reader->bitsPerSample);
    if (wavFormat.sampleRate <= 0.0 || wavFormat.channels <= 0)
        throw RenderError("'" + path + "' is not a readable WAV file (no sample rate or no channels)");
}

WavReader::~WavReader() = default;

void WavReader::read(float* const* destination, std::int64_t start, int numSamples)
{
    if (!reader->read(destination, wavFormat.channels, start, numSamples))
        throw RenderError("reading '" + filePath + "' failed");
}

WavWriter::WavWriter(const std::string& path, double sampleRate, int channels)
    : finalPath(path), temporaryPath(temporaryPathFor(path))
{
    const juce::File file(fs::absolute(temporaryPath).string());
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
        stream.reset();
        file.deleteFile();
        throw RenderError("cannot create a WAV file with " + std::to_string(channels) + " channels at " +
                          std::to_string(sampleRate) + " Hz");
    }
    stream.release(); // the writer owns it now
}

WavWriter::~WavWriter()
{
    writer.reset();
    if (!committed)
    {
        std::error_code ignored;
        fs::remove(temporaryPath, ignored);
    }
}

void WavWriter::write(const float* const* channels, int numSamples)
{
    if (writer == nullptr ||
        !writer->writeFromFloatArrays(channels, static_cast<int>(writer->getNumChannels()), numSamples))
        throw RenderError("writing '" + temporaryPath + "' failed");
}

void WavWriter::finish()
{
    writer.reset();
}

void WavWriter::commit()
{
    finish();
    std::error_code error;
    fs::rename(temporaryPath, finalPath, error);
    if (error)
        throw RenderError("cannot move '" + temporaryPath + "' to '" + finalPath + "': " + error.message());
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
    constexpr std::int64_t chunk = 1 << 20;
    std::vector<float*> pointers(clip.channels.size());
    for (std::int64_t start = 0; start < format.length; start += chunk)
    {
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
    writer.write(pointers.data(), static_cast<int>(clip.length()));
    writer.commit();
}

void writeTextFile(const std::string& path, const std::string& text)
{
    const auto temporary = temporaryPathFor(path);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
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
