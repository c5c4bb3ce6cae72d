/*
 * Checks a WAV file's header and decodes its samples to float. inspectWav walks the RIFF chunks
 * from byte 12 on through Header, whose bounded reads fail instead of running past the real end of
 * the file. Along the way it finds the first format and data chunks, handles RF64 64-bit sizes and
 * pad bytes that are missing, and then works out how many whole frames the file really holds.
 * Truncated or placeholder sizes yield a warning in the returned WavLayout, and anything it cannot
 * decode throws RenderError. decodeFrames then takes that layout and converts interleaved
 * little-endian sample bytes into separate float channels.
 */
#include "render/WavHeader.h"

#include "render/RenderError.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace kelvarin::render
{
namespace
{
// A recorder that streams a WAV file writes this (or 0) as the data size until it finishes.
constexpr std::uint32_t placeholderSize = 0xFFFFFFFFu;
// The formats read here need 16 to 40 bytes of format chunk; anything near this is damage.
constexpr std::uint32_t largestFormatChunk = 1024;
// Rates outside these bounds are refused, and the error message names both bounds.
constexpr std::uint32_t lowestRate = 1000;
constexpr std::uint32_t highestRate = 768000;
constexpr const char* supportedFormats =
    "kelvarin-render reads 8, 16, 24 and 32-bit PCM and 32 and 64-bit float WAV files";
// The tail of the sub-format GUID of the extensible format chunk shared by PCM and float
// (KSDATAFORMAT_SUBTYPE_PCM / _IEEE_FLOAT): the two bytes before it are the format tag.
constexpr unsigned char subFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                             0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Combines two bytes, low byte first: 0x34, 0x12 gives 0x1234. le32 and le64 build on this the
// same way.
std::uint16_t le16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t le32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(le16(p)) | (static_cast<std::uint32_t>(le16(p + 2)) << 16);
}

std::uint64_t le64(const unsigned char* p)
{
    return static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}

// Only printable ASCII counts as a chunk ID. This is what tells a real chunk header apart from
// sample data or damage.
bool isChunkId(const unsigned char* id)
{
    return std::all_of(id, id + 4, [](unsigned char c) { return c >= 0x20 && c <= 0x7E; });
}

class Header
{
public:
    Header(std::istream& stream, std::int64_t size, const std::string& filePath)
        : in(stream), fileSize(size), path(filePath)
    {
    }

    RenderError error(const std::string& what) const { return RenderError("'" + path + "' " + what); }

    // Returns false instead of throwing when the range leaves the file, so callers can decide what
    // a failed read means. clear() resets the eof and fail flags that an earlier read may have
    // set; seekg would not work with them set.
    bool readAt(std::int64_t position, unsigned char* destination, std::int64_t count) const
    {
        if (position < 0 || count < 0 || position + count > fileSize)
            return false;
        in.clear();
        in.seekg(position);
        in.read(reinterpret_cast<char*>(destination), count);
        return in.gcount() == count;
    }

    // A chunk header at `position`: a printable ID and a size that fits in the file.
    bool chunkAt(std::int64_t position, bool mustFit) const
    {
        unsigned char header[8];
        if (!readAt(position, header, 8) || !isChunkId(header))
            return false;
        // With mustFit, a chunk whose declared size runs past the end of the file is rejected.
        return !mustFit || position + 8 + static_cast<std::int64_t>(le32(header + 4)) <= fileSize;
    }

    // Where the chunk after one ending at `end` starts. Odd-sized chunks are followed by a pad
    // byte; some writers leave it out, which shows as the next ID starting one byte early.
    std::int64_t nextChunk(std::int64_t end, std::uint32_t size) const
    {
        if ((size & 1u) == 0)
            return end;
        // Take a 5-byte chunk ending at byte 100. If byte 101 does not start an ID but byte 100
        // does, the pad byte is taken as missing and 100 is returned. Otherwise 101 is returned,
        // and the caller's ID check judges what is found there.
        return !chunkAt(end + 1, false) && chunkAt(end, false) ? end : end + 1;
    }

    std::istream& in;
    const std::int64_t fileSize;
    const std::string& path;
};

std::string bytesText(std::uint64_t count)
{
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

std::string framesText(std::int64_t count)
{
    return std::to_string(count) + (count == 1 ? " frame" : " frames");
}

// Reads and checks the format chunk; throws for anything the tool cannot decode.
void readFormat(const Header& header, std::int64_t body, std::uint32_t size, WavLayout& layout)
{
    // The size must be between 16 bytes and largestFormatChunk. A size outside that range is
    // reported as damage before anything is read.
    if (size < 16)
        throw header.error("has a damaged format chunk (" + bytesText(size) + ", at least 16 needed)");
    if (size > largestFormatChunk)
        throw header.error("has a damaged format chunk: it claims " + bytesText(size) +
                           ", far more than any WAV format needs");
    // Zero-filled and read to at most 40 bytes, so the fields of a 16-byte chunk beyond its end
    // stay zero.
    unsigned char f[40] = {};
    if (!header.readAt(body, f, std::min<std::int64_t>(size, sizeof f)))
        throw header.error("is cut short inside its format chunk");

    // The standard format chunk layout puts the tag at byte 0, channels at 2, rate at 4, block
    // align at 12 and bits at 14.
    std::uint16_t tag = le16(f);
    const std::uint16_t channels = le16(f + 2);
    const std::uint32_t rate = le32(f + 4);
    const std::uint16_t blockAlign = le16(f + 12);
    const std::uint16_t bits = le16(f + 14);
    // The extensible layout needs the full 40 bytes: the sub-format starts at byte 24, its first
    // two bytes are the real tag, and the rest, from byte 26, must match subFormatTail.
    if (tag == 0xFFFE) // WAVE_FORMAT_EXTENSIBLE: the real format is in the sub-format GUID
    {
        if (size < 40)
            throw header.error("has a damaged extensible format chunk (" + bytesText(size) + ", 40 needed)");
        if (std::memcmp(f + 26, subFormatTail, sizeof subFormatTail) != 0)
            throw header.error("uses an extensible sub-format that is neither PCM nor float; " +
                               std::string(supportedFormats));
        tag = le16(f + 24);
    }

    if (channels == 0)
        throw header.error("declares no channels");
    // A rate of 0 gets its own message before the range check.
    if (rate == 0)
        throw header.error("declares a sample rate of 0 Hz");
    if (rate < lowestRate || rate > highestRate)
        throw header.error("declares a sample rate of " + std::to_string(rate) +
                           " Hz; kelvarin-render takes " + std::to_string(lowestRate) + " to " +
                           std::to_string(highestRate) + " Hz");

    // Only these tag and bit-depth pairs are decoded. Each pair has its own case in decodeFrames.
    const bool pcm = tag == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool floating = tag == 3 && (bits == 32 || bits == 64);
    if (!pcm && !floating)
    {
        // A known tag with an unsupported depth names that depth. Any other tag is shown in hex.
        if (tag == 1 || tag == 3)
            throw header.error("has " + std::to_string(bits) + "-bit " + (tag == 3 ? "float" : "PCM") +
                               " samples; " + supportedFormats);
        char code[8];
        std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(tag));
        throw header.error("is encoded as WAV format " + std::string(code) +
                           ", not as PCM or float samples; " + supportedFormats);
    }

    // bytesPerFrame is computed from these fields, so they must be set before block align is
    // compared against it.
    layout.channels = channels;
    layout.sampleRate = rate;
    layout.encoding.bitsPerSample = bits;
    layout.encoding.floatingPoint = floating;
    if (blockAlign != layout.bytesPerFrame())
        throw header.error("has a damaged format chunk: a frame of " + std::to_string(channels) +
                           " channels of " + std::to_string(bits) + " bits takes " +
                           bytesText(layout.bytesPerFrame()) + ", the chunk says " +
                           std::to_string(blockAlign));
}
} // namespace

// Reads only the header and chunk layout; no samples are decoded here. fileSize bounds every read,
// and the RIFF size field is never used.
WavLayout inspectWav(std::istream& in, std::int64_t fileSize, const std::string& path)
{
    const Header header(in, fileSize, path);
    unsigned char riff[12];
    if (!header.readAt(0, riff, 12))
        throw header.error("is not a readable WAV file (too short for a WAV header)");
    // BW64 is handled exactly like RF64.
    const bool rf64 = std::memcmp(riff, "RF64", 4) == 0 || std::memcmp(riff, "BW64", 4) == 0;
    if ((std::memcmp(riff, "RIFF", 4) != 0 && !rf64) || std::memcmp(riff + 8, "WAVE", 4) != 0)
        throw header.error("is not a readable WAV file (no RIFF/WAVE header)");

    // The RIFF size is not trusted: the chunks are walked up to the real end of the file.
    WavLayout layout;
    bool haveFormat = false;
    bool haveData = false;
    std::int64_t dataStart = 0;
    std::uint32_t dataSize = 0;
    std::int64_t longDataSize = -1; // from the ds64 chunk of an RF64 file
    // The loop stops once fewer than 8 bytes remain, which is too few for another chunk header.
    for (std::int64_t position = 12; position + 8 <= fileSize;)
    {
        unsigned char chunk[8];
        if (!header.readAt(position, chunk, 8))
            throw header.error("cannot be read");
        // Bytes that are not a chunk header after the audio end the walk quietly. Before the audio
        // they mean the file cannot be read.
        if (!isChunkId(chunk))
        {
            if (haveData)
                break; // whatever follows the audio does not matter
            throw header.error("is damaged: no chunk header at byte " + std::to_string(position));
        }
        const std::string id(reinterpret_cast<const char*>(chunk), 4);
        const std::uint32_t size = le32(chunk + 4);
        const std::int64_t body = position + 8;
        const std::int64_t end = body + size;

        // A ds64 chunk counts only as the first chunk of an RF64 file. The top bit of its 64-bit
        // data size is cleared so the value fits a non-negative int64_t.
        if (id == "ds64" && rf64 && position == 12)
        {
            unsigned char sizes[28];
            if (size < 28 || !header.readAt(body, sizes, 28))
                throw header.error("is damaged: its ds64 chunk is incomplete");
            longDataSize = static_cast<std::int64_t>(le64(sizes + 8) & 0x7FFFFFFFFFFFFFFFull);
        }
        else if (id == "fmt " && !haveFormat)
        {
            readFormat(header, body, size, layout);
            haveFormat = true;
        }
        else if (id == "data" && !haveData)
        {
            haveData = true;
            dataStart = body;
            dataSize = size;
            // A format chunk may follow the audio, but only a trustworthy size leads to it.
            if (haveFormat || size == placeholderSize || size == 0 || end > fileSize)
                break;
        }

        // A chunk that claims more than the file holds ends the walk if audio was already found.
        // Before any audio it is an error.
        if (end > fileSize)
        {
            if (!haveData)
                throw header.error("is damaged: its '" + id + "' chunk claims " + bytesText(size) +
                                   ", more than the file holds, and no audio comes before it");
            break;
        }
        position = header.nextChunk(end, size);
    }
    if (!haveFormat)
        throw header.error(haveData ? "has no format chunk that describes its audio"
                                    : "is not a readable WAV file (no format chunk)");
    if (!haveData)
        throw header.error("holds no audio (no data chunk)");

    // The declared length, checked against what the file holds.
    const std::int64_t available = fileSize - dataStart;
    const std::int64_t frameBytes = layout.bytesPerFrame();
    std::int64_t declared = dataSize;
    bool placeholder = false;
    // In RF64 the 32-bit placeholder means "see ds64", so the real size comes from there. Without
    // a ds64 size the length is unknown.
    if (rf64 && dataSize == placeholderSize && longDataSize >= 0)
        declared = longDataSize;
    else if (dataSize == placeholderSize)
        placeholder = true;
    // A zero size with samples after it (rather than the next chunk) is a placeholder too.
    if (declared == 0 && !placeholder && available > 0 && !header.chunkAt(dataStart, true))
        placeholder = true;

    // Partial frames are dropped. For example, 16-bit stereo uses 4-byte frames, so 1003 available
    // bytes give 250 frames.
    const std::int64_t bytes = placeholder ? available : std::min(declared, available);
    layout.dataOffset = dataStart;
    layout.frames = bytes / frameBytes;
    const std::int64_t declaredFrames = declared / frameBytes;
    const std::string placeholderText =
        dataSize == placeholderSize ? "the placeholder 0xFFFFFFFF" : "0 although samples follow";

    // Zero frames always throws, and the message depends on why there are none.
    if (layout.frames == 0)
    {
        if (placeholder)
            throw header.error("holds no audio: its data size is " + placeholderText +
                               ", and not one whole frame follows");
        if (declaredFrames == 0)
            throw header.error("holds no audio");
        throw header.error("is cut short before its first frame: its header declares " +
                           framesText(declaredFrames) + ", the file holds none");
    }
    // A placeholder size always warns. A declared size warns only when the file holds fewer frames
    // than declared.
    if (placeholder)
        layout.warning = "'" + path + "' does not say how long it is (its data size is " + placeholderText +
                         ", as a recording that was never finished leaves it); reading the " +
                         framesText(layout.frames) + " it holds";
    else if (declaredFrames > layout.frames)
        layout.warning = "'" + path + "' is cut short: its header declares " + framesText(declaredFrames) +
                         ", the file holds " + std::to_string(layout.frames) + "; reading those";
    return layout;
}

// destination holds one array per channel, written from offset on. In the interleaved input,
// channel c starts c * width bytes in, and each frame is channels * width bytes long; 24-bit
// stereo, for example, has a width of 3 and a stride of 6.
void decodeFrames(const unsigned char* bytes, const WavLayout& layout, int frames, float* const* destination,
                  int offset)
{
    const int channels = layout.channels;
    const int width = layout.encoding.bytesPerSample();
    for (int c = 0; c < channels; ++c)
    {
        float* out = destination[c] + offset;
        const unsigned char* p = bytes + c * width;
        for (int i = 0; i < frames; ++i, p += channels * width)
        {
            float value = 0.0f;
            switch (width)
            {
            case 1:
                // 8-bit WAV samples are unsigned around 128: 0 gives -1.0, 128 gives 0.0 and 255
                // gives about 0.992.
                value = static_cast<float>(static_cast<int>(p[0]) - 128) / 128.0f;
                break;
            case 2:
                // Signed 16-bit is scaled so that -32768 maps to exactly -1.0.
                value = static_cast<float>(static_cast<std::int16_t>(le16(p))) / 32768.0f;
                break;
            case 3:
            {
                // Sign-extends the 24-bit value: the bytes 00 00 80 give 0x800000, which becomes
                // -8388608 and then -1.0.
                std::int32_t sample = p[0] | (p[1] << 8) | (p[2] << 16);
                if (sample >= 0x800000)
                    sample -= 0x1000000;
                value = static_cast<float>(sample) / 8388608.0f;
                break;
            }
            case 4:
            {
                const std::uint32_t word = le32(p);
                // 32-bit float samples are copied bit for bit. NaN and infinite values pass
                // through as they are, and Levels counts them later.
                if (layout.encoding.floatingPoint)
                    std::memcpy(&value, &word, 4);
                else
                    value = static_cast<float>(static_cast<std::int32_t>(word) / 2147483648.0);
                break;
            }
            case 8:
            {
                const std::uint64_t word = le64(p);
                double wide = 0.0;
                std::memcpy(&wide, &word, 8);
                // Beyond the float range the sample is infinite (a plain conversion is undefined).
                if (std::abs(wide) > static_cast<double>(std::numeric_limits<float>::max()))
                    value = wide > 0.0 ? std::numeric_limits<float>::infinity()
                                       : -std::numeric_limits<float>::infinity();
                else
                    value = static_cast<float>(wide);
                break;
            }
            // Any other width writes silence.
            default:
                break;
            }
            out[i] = value;
        }
    }
}
} // namespace kelvarin::render
