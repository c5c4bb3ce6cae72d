#pragma once

// Hand-made WAV files, byte by byte, for the tests of the tool's WAV reading: every field is
// written here from the file format's definition, independently of the tool's own parser.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace kelvarin::test::wav
{
inline std::string le16(unsigned value)
{
    return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

inline std::string le32(std::uint32_t value)
{
    return le16(value & 0xFFFF) + le16(value >> 16);
}

inline std::string le64(std::uint64_t value)
{
    return le32(static_cast<std::uint32_t>(value)) + le32(static_cast<std::uint32_t>(value >> 32));
}

struct Chunk
{
    std::string id;
    std::string body;
    std::optional<std::uint32_t> declaredSize = {}; // the size field, when it lies
    bool pad = true;                                // odd bodies get the pad byte the format asks for
};

// "RIFF" (or "RF64"), the RIFF size (the real one unless given), "WAVE" and the chunks.
inline std::string file(const std::vector<Chunk>& chunks, std::optional<std::uint32_t> riffSize = {},
                        const std::string& magic = "RIFF")
{
    std::string body = "WAVE";
    for (const auto& c : chunks)
    {
        body += c.id + le32(c.declaredSize.value_or(static_cast<std::uint32_t>(c.body.size()))) + c.body;
        if (c.pad && c.body.size() % 2 == 1)
            body += '\0';
    }
    return magic + le32(riffSize.value_or(static_cast<std::uint32_t>(body.size()))) + body;
}

// A 16-byte format chunk body: tag 1 PCM, 3 float.
inline std::string format(unsigned tag, unsigned channels, std::uint32_t rate, unsigned bits,
                          std::optional<unsigned> blockAlign = {})
{
    const unsigned align = blockAlign.value_or(channels * bits / 8);
    return le16(tag) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits);
}

// The 40-byte WAVE_FORMAT_EXTENSIBLE body with the standard sub-format GUID of `subTag`.
inline std::string extensibleFormat(unsigned subTag, unsigned channels, std::uint32_t rate, unsigned bits)
{
    static const unsigned char guidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                               0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    return format(0xFFFE, channels, rate, bits) + le16(22) + le16(bits) + le32(channels == 2 ? 3 : 4) +
           le16(subTag) + std::string(reinterpret_cast<const char*>(guidTail), 14);
}

// Interleaved sample bytes of `channels` (all the same length): integer PCM scaled by
// 2^(bits-1) and rounded (8 bits unsigned, offset 128), or IEEE float of 32 or 64 bits.
inline std::string samples(const std::vector<std::vector<double>>& channels, unsigned bits, bool floating)
{
    std::string out;
    for (size_t i = 0; i < channels[0].size(); ++i)
        for (const auto& channel : channels)
        {
            const double x = channel[i];
            if (floating && bits == 32)
            {
                const float f = static_cast<float>(x);
                std::uint32_t word;
                std::memcpy(&word, &f, 4);
                out += le32(word);
            }
            else if (floating)
            {
                std::uint64_t word;
                std::memcpy(&word, &x, 8);
                out += le64(word);
            }
            else
            {
                const auto v =
                    static_cast<std::int64_t>(std::lround(x * std::ldexp(1.0, static_cast<int>(bits) - 1)));
                const auto u = static_cast<std::uint64_t>(bits == 8 ? v + 128 : v);
                for (unsigned b = 0; b < bits / 8; ++b)
                    out += static_cast<char>((u >> (8 * b)) & 0xFF);
            }
        }
    return out;
}

inline void write(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}
} // namespace kelvarin::test::wav
