// The tool's WAV reading on hand-made files: every encoding it takes, the chunk layouts real
// writers produce, and files whose declared length is not what they hold.
#include "WavBytes.h"

#include "render/RenderError.h"
#include "render/WavIO.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace kelvarin;
namespace wav = kelvarin::test::wav;
namespace fs = std::filesystem;

namespace
{
// Exactly representable in every encoding read here, 8-bit PCM included.
const std::vector<double> left = {0.5, -0.5, 0.25, -1.0, 0.0, 0.125};
const std::vector<double> right = {0.25, -0.25, 0.125, -0.5, 0.75, -0.125};

class WavRead : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the trailing XXXXXX in place, so it needs the string's own writable
        // buffer.
        std::string pattern = (fs::temp_directory_path() / "kelvarin-wav-test-XXXXXX").string();
        // A failed ASSERT in SetUp ends the test before its body runs, so no case writes into a
        // directory that does not exist.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }

    void TearDown() override
    {
        std::error_code ignored;
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        fs::remove_all(dir, ignored);
    }

    std::string write(const std::string& bytes) const
    {
        // Every call writes the same path with truncation, so each case in a loop overwrites the
        // file of the case before it.
        const auto path = (dir / "in.wav").string();
        wav::write(path, bytes);
        return path;
    }

    fs::path dir;
};

// The comparison is exact rather than approximate, which relies on the expected values being
// representable in every encoding.
void expectSamples(const render::AudioClip& clip, const std::vector<std::vector<double>>& expected)
{
    // ASSERT returns from this function on a size mismatch, so the loops below never index past
    // the end of a shorter channel.
    ASSERT_EQ(clip.channels.size(), expected.size());
    for (size_t c = 0; c < expected.size(); ++c)
    {
        ASSERT_EQ(clip.channels[c].size(), expected[c].size()) << "channel " << c;
        for (size_t i = 0; i < expected[c].size(); ++i)
            EXPECT_EQ(clip.channels[c][i], static_cast<float>(expected[c][i]))
                << "channel " << c << " sample " << i;
    }
}
} // namespace

TEST_F(WavRead, EveryEncodingAndChunkLayoutGivesTheSameSamples)
{
    const std::vector<std::vector<double>> stereo = {left, right};
    auto pcm = [&](unsigned bits) { return wav::samples(stereo, bits, false); };
    const auto list = wav::Chunk{"LIST", "INFOISFT\x05\0\0\0abcde"}; // odd-sized: a pad byte follows
    // The copy keeps the odd size field but drops the pad byte, so the chunk after it starts one
    // byte earlier than strict padding would put it.
    auto unpadded = list;
    unpadded.pad = false; // a writer that forgot the pad byte
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    // In 16-bit stereo a frame is 4 bytes, so the data chunk is 24 bytes. In the RF64 case the
    // data size field is 0xFFFFFFFF, so the 24 bytes and 6 frames can only come from the ds64
    // chunk.
    const Case cases[] = {
        {"PCM 8", wav::file({{"fmt ", wav::format(1, 2, 48000, 8)}, {"data", pcm(8)}})},
        {"PCM 16", wav::file({{"fmt ", wav::format(1, 2, 48000, 16)}, {"data", pcm(16)}})},
        {"PCM 24", wav::file({{"fmt ", wav::format(1, 2, 48000, 24)}, {"data", pcm(24)}})},
        {"PCM 32", wav::file({{"fmt ", wav::format(1, 2, 48000, 32)}, {"data", pcm(32)}})},
        {"float 32",
         wav::file({{"fmt ", wav::format(3, 2, 48000, 32)}, {"data", wav::samples(stereo, 32, true)}})},
        {"float 64",
         wav::file({{"fmt ", wav::format(3, 2, 48000, 64)}, {"data", wav::samples(stereo, 64, true)}})},
        {"extensible PCM 24",
         wav::file({{"fmt ", wav::extensibleFormat(1, 2, 48000, 24)}, {"data", pcm(24)}})},
        {"extensible float", wav::file({{"fmt ", wav::extensibleFormat(3, 2, 48000, 32)},
                                        {"data", wav::samples(stereo, 32, true)}})},
        {"padded odd chunk first",
         wav::file({list, {"fmt ", wav::format(1, 2, 48000, 16)}, {"data", pcm(16)}})},
        {"unpadded odd chunk first",
         wav::file({unpadded, {"fmt ", wav::format(1, 2, 48000, 16)}, {"data", pcm(16)}})},
        {"format after the audio", wav::file({{"data", pcm(16)}, {"fmt ", wav::format(1, 2, 48000, 16)}})},
        {"chunks after the audio",
         wav::file({{"fmt ", wav::format(1, 2, 48000, 16)}, {"data", pcm(16)}, list})},
        {"RIFF size placeholder",
         wav::file({{"fmt ", wav::format(1, 2, 48000, 16)}, {"data", pcm(16)}}, 0xFFFFFFFFu)},
        {"RF64", wav::file({{"ds64", wav::le64(0) + wav::le64(pcm(16).size()) + wav::le64(left.size()) +
                                         wav::le32(0)},
                            {"fmt ", wav::format(1, 2, 48000, 16)},
                            {"data", pcm(16), 0xFFFFFFFFu}},
                           0xFFFFFFFFu, "RF64")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto path = write(c.bytes);
        render::WavReader reader(path);
        EXPECT_EQ(reader.format().sampleRate, 48000.0);
        // No layout here, including the missing pad byte and the placeholder RIFF size, may
        // produce a warning.
        EXPECT_EQ(reader.warning(), "");
        // The whole-file reader is checked separately from the streaming reader opened on the line
        // above.
        expectSamples(render::readWavFile(path), stereo);
    }
}

// A file cut short, or whose data size a recorder left as a placeholder, is read as far as it
// goes and says so; the frames it does not hold are never made up.
TEST_F(WavRead, ADeclaredLengthIsCheckedAgainstTheFile)
{
    const auto format = wav::Chunk{"fmt ", wav::format(1, 2, 48000, 16)};
    const auto whole = wav::samples({left, right}, 16, false); // 6 frames of 4 bytes
    // Four frames of 4 bytes each make 16 bytes.
    const auto fourFrames = whole.substr(0, 16);
    struct Case
    {
        const char* name;
        std::string bytes;
        std::int64_t frames;
        std::string warning; // a fragment; empty: no warning
    };
    // In the cut-short case, 192000 declared bytes are 48000 frames against 16 bytes held. In the
    // cut-inside-a-frame case, 24 declared bytes are 6 frames; the file holds 16 + 3 bytes with no
    // pad byte, which is 4 whole frames plus a partial one that is not counted.
    const Case cases[] = {
        {"complete", wav::file({format, {"data", whole}}), 6, ""},
        {"cut short", wav::file({format, {"data", fourFrames, 48000u * 4}}), 4,
         "is cut short: its header declares 48000 frames, the file holds 4; reading those"},
        {"cut inside a frame", wav::file({format, {"data", fourFrames + "\x01\x02\x03", 24u, false}}), 4,
         "declares 6 frames, the file holds 4"},
        {"placeholder 0xFFFFFFFF", wav::file({format, {"data", whole, 0xFFFFFFFFu}}, 0xFFFFFFFFu), 6,
         "its data size is the placeholder 0xFFFFFFFF"},
        {"placeholder 0", wav::file({format, {"data", whole, 0u}}, 0u), 6,
         "its data size is 0 although samples follow"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto path = write(c.bytes);
        render::WavReader reader(path);
        EXPECT_EQ(reader.format().length, c.frames);
        if (c.warning.empty())
            EXPECT_EQ(reader.warning(), "");
        else
            EXPECT_NE(reader.warning().find(c.warning), std::string::npos) << reader.warning();
        // A warning must name the file's path whenever one is expected, and only then.
        EXPECT_EQ(reader.warning().find(path) == std::string::npos, c.warning.empty()) << "names the file";

        // What is there is read as written; past it there is silence, never stale data.
        std::vector<float> l(10, 9.0f), r(10, 9.0f);
        // Both buffers are prefilled with 9.0f, so any frame the reader leaves untouched shows up
        // as a mismatch.
        float* channels[] = {l.data(), r.data()};
        reader.read(channels, 0, 10);
        for (int i = 0; i < 10; ++i)
        {
            // With at most 6 frames present, frames 6 to 9 (or 4 to 9 in the cut cases) must come
            // back as 0.
            const bool present = i < c.frames;
            EXPECT_EQ(l[static_cast<size_t>(i)],
                      present ? static_cast<float>(left[static_cast<size_t>(i)]) : 0.0f)
                << i;
            EXPECT_EQ(r[static_cast<size_t>(i)],
                      present ? static_cast<float>(right[static_cast<size_t>(i)]) : 0.0f)
                << i;
        }
    }
}

TEST_F(WavRead, AFileThatShrinksWhileItIsReadIsAnErrorNotSilence)
{
    // 2000 bytes of mono 16-bit audio make 1000 frames.
    const auto path =
        write(wav::file({{"fmt ", wav::format(1, 1, 48000, 16)}, {"data", std::string(2000, '\x10')}}));
    render::WavReader reader(path);
    ASSERT_EQ(reader.format().length, 1000);
    // The header takes 12 + 24 + 8 = 44 bytes, so 956 audio bytes remain, which is 478 frames. The
    // requested frames 500 to 999 now lie past the end.
    fs::resize_file(path, 1000);
    std::vector<float> samples(500);
    float* channels[] = {samples.data()};
    // Unlike a shortfall already known when the file is opened, data that vanishes after opening
    // must throw instead of being filled with silence.
    EXPECT_THROW(reader.read(channels, 500, 500), render::RenderError);
}
