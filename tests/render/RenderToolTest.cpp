// Runs the real kelvarin-render binary as a user would and checks what it leaves on disk.
#include "WavBytes.h"

#include "render/WavIO.h"

#include "support/BandLevels.h"
#include "support/Signals.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace kelvarin;
namespace fs = std::filesystem;

namespace
{
// Result of one tool run; exitCode stays -1 and output empty when the process cannot be started.
struct ToolRun
{
    int exitCode = -1;
    std::string output; // stdout and stderr together
};

// Starts the built binary with the arguments, reads stdout and stderr together until the stream
// ends, then waits up to 120000 ms for the process to finish before taking its exit code.
ToolRun runTool(const std::vector<std::string>& arguments)
{
    juce::StringArray command;
    command.add(KELVARIN_RENDER_BINARY);
    for (const auto& argument : arguments)
        command.add(argument);
    juce::ChildProcess process;
    ToolRun run;
    // On a failed start the run is returned as it is, so callers see exitCode -1 and no output.
    if (!process.start(command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;
    run.output = process.readAllProcessOutput().toStdString();
    process.waitForProcessToFinish(120000);
    run.exitCode = static_cast<int>(process.getExitCode());
    return run;
}

// The whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string fileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Wraps per-channel sample vectors into a clip at the given rate, 48 kHz unless told otherwise.
render::AudioClip clipOf(std::vector<std::vector<float>> channels, double sampleRate = 48000.0)
{
    render::AudioClip clip;
    clip.sampleRate = sampleRate;
    clip.channels = std::move(channels);
    return clip;
}

// False as soon as any channel holds a NaN or infinity, checked channel by channel through
// test::allFinite.
bool allFinite(const render::AudioClip& clip)
{
    for (const auto& channel : clip.channels)
        if (!test::allFinite(channel))
            return false;
    return true;
}

// Gives each test its own empty temporary directory, removed with everything in it afterwards.
class RenderTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "kelvarin-render-test-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, which is why pattern's own buffer is passed;
        // nullptr means no directory was made, and the test stops here.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }

    void TearDown() override
    {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        fs::remove_all(dir, ignored);
    }

    std::string path(const std::string& name) const { return (dir / name).string(); }

    // A small session: a kick, a bass under it, and a stereo accompaniment, 1 s at 48 kHz.
    void writeSession()
    {
        const int n = 48000;
        render::writeWavFile(path("kick.wav"), clipOf({test::kickPattern(48000.0, n, 4.0)}));
        render::writeWavFile(path("bass.wav"), clipOf({test::bassTone(55.0, 48000.0, n)}));
        // keys is the session's stereo track: channel 0 noise, channel 1 a 440 Hz sine.
        render::writeWavFile(path("keys.wav"),
                             clipOf({test::whiteNoise(n, 0.2, 3), test::sine(440.0, 48000.0, n, 0.3)}));
    }

    // Renders the session of writeSession() with extra options; returns the output files' bytes.
    std::vector<std::string> renderSession(const std::string& out,
                                           const std::vector<std::string>& extra) const
    {
        // clang-format off
        std::vector<std::string> arguments = {
            "--out", out, "--block", "480",
            "--track", path("kick.wav"), "role=0", "group=1",
            "--track", path("bass.wav"), "role=1", "group=1", "sidechainFrom=kick", "sidechainBus=mono",
            "--track", path("keys.wav"), "instrument=3", "group=1", "eqDynamic=1"};
        // clang-format on
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        // The run must succeed; sidechainFrom=kick works because a track without name= is named by
        // its file stem, as the output files read below are.
        const auto run = runTool(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        std::vector<std::string> outputs;
        // Output files are read in sessionTracks order, so entry t is the same track in every
        // render.
        for (const auto& name : sessionTracks)
            outputs.push_back(fileBytes(out + "/" + name + ".wav"));
        return outputs;
    }

    const std::vector<std::string> sessionTracks = {"kick", "bass", "keys"};

    fs::path dir;
};
} // namespace

TEST_F(RenderTool, DemoRendersFourFiniteTracksAndASummary)
{
    const auto out = path("demo");
    // A 2 s demo at 48 kHz, so each output must hold 96000 frames.
    const auto run = runTool({"--demo-seconds", "2", "--out", out});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("rendered 4 tracks"), std::string::npos) << run.output;

    for (const char* name : {"kick", "bass", "lead", "pad"})
    {
        SCOPED_TRACE(name);
        const auto clip = render::readWavFile(out + "/" + name + ".wav");
        EXPECT_EQ(clip.sampleRate, 48000.0);
        EXPECT_EQ(clip.length(), 96000);
        EXPECT_TRUE(allFinite(clip));
        EXPECT_GT(test::rms(clip.channels[0]), 0.01) << "the demo stems are not silent";
        // Each track's input is also written under stems/, which the saved-settings test renders
        // again.
        EXPECT_TRUE(fs::exists(out + "/stems/" + name + ".wav"));
    }
    // pad is the demo's stereo track.
    EXPECT_EQ(render::readWavFile(out + "/pad.wav").channels.size(), 2u);

    const auto summary = juce::JSON::parse(juce::String(fileBytes(out + "/summary.json")));
    ASSERT_TRUE(summary.isObject());
    const auto* tracks = summary["tracks"].getArray();
    ASSERT_NE(tracks, nullptr);
    ASSERT_EQ(tracks->size(), 4);
    for (const auto& track : *tracks)
    {
        // Every track's output peak must stay below 0 dBFS, and no output sample may be
        // non-finite.
        EXPECT_TRUE(static_cast<double>(track["out"]["peakDb"]) < 0.0) << track["name"].toString();
        EXPECT_EQ(static_cast<int>(track["out"]["nonFinite"]), 0);
    }
    EXPECT_TRUE(fs::exists(out + "/summary.txt"));
    // Any name starting with '.' fails, so no hidden file may remain in the output directory.
    for (const auto& entry : fs::directory_iterator(out))
        EXPECT_NE(entry.path().filename().string()[0], '.') << "left behind: " << entry.path();
}

TEST_F(RenderTool, BadInputsFailWithAClearMessageAndWriteNothing)
{
    writeSession();
    // One second at 44100 Hz, to clash with the 48 kHz session files.
    render::writeWavFile(path("slow.wav"), clipOf({test::sine(100.0, 44100.0, 44100)}, 44100.0));
    // Six channels of 480 silent frames, refused for their channel count.
    render::writeWavFile(path("surround.wav"),
                         clipOf(std::vector<std::vector<float>>(6, std::vector<float>(480))));
    // Text under a .wav name and a directory named folder.wav make the tool judge content and file
    // type rather than the extension.
    std::ofstream(path("text.wav")) << "this is not audio\n";
    fs::create_directory(path("folder.wav"));

    struct Case
    {
        std::vector<std::string> arguments;
        std::string fragment;
    };
    const auto kick = path("kick.wav");
    const auto bass = path("bass.wav");
    // Among these: group takes 1 to 9999, role takes only whole numbers and lists its three
    // choices, sidechainFrom= may name a track neither by an unknown name nor by a number beyond
    // the track count, and two tracks from the same file would write one output name.
    const Case cases[] = {
        {{"--track", path("missing.wav")}, "cannot find"},
        {{"--track", path("folder.wav")}, "is not a file"},
        {{"--track", path("text.wav")}, "is not a readable WAV file"},
        {{"--track", path("surround.wav")}, "has 6 channels"},
        {{"--track", kick, "punch=1"}, "unknown parameter ID 'punch' on track 1 (kick)"},
        {{"--track", kick, "group=0"},
         "value 0 of parameter group on track 1 (kick) is out of range: it takes 1 to 9999"},
        {{"--track", kick, "cut=9.5"}, "out of range"},
        {{"--track", kick, "role=3"}, "0 Kick, 1 Main bass, 2 Sub / other"},
        {{"--track", kick, "role=0.5"}, "takes whole numbers"},
        {{"--track", kick, "--track", path("slow.wav")}, "sample rates differ"},
        {{"--block", "0", "--track", kick}, "--block needs a whole number"},
        {{"--track", kick, "--track", bass, "sidechainFrom=snare"},
         "sidechainFrom=snare on track 2 (bass) names no track"},
        {{"--track", kick, "--track", bass, "sidechainFrom=3"}, "names no track"},
        {{"--track", kick, "sidechainFrom=kick"}, "names the track itself"},
        {{"--track", kick, "--track", kick}, "would both write"},
    };
    const auto out = path("out");
    for (const auto& c : cases)
    {
        std::vector<std::string> arguments = {"--out", out};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const auto run = runTool(arguments);
        SCOPED_TRACE(c.fragment);
        EXPECT_NE(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find(c.fragment), std::string::npos) << run.output;
        // out must not exist after any refusal; the remove_all after it only keeps one failing
        // case from spoiling the next.
        EXPECT_FALSE(fs::exists(out)) << "a failed render must not write anything";
        fs::remove_all(out);
    }

    // The one directory that does exist must not lose its input.
    const auto before = fileBytes(kick);
    // The output directory is the test directory itself, which holds kick.wav, so the output
    // kick.wav would replace its own input; the tool must refuse and leave those bytes as they
    // were.
    const auto run = runTool({"--out", dir.string(), "--track", kick});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.output.find("would overwrite its input"), std::string::npos) << run.output;
    EXPECT_EQ(fileBytes(kick), before);
}

// Instances of one group read each other's analysis as of their own block start, so the order
// in which the host calls them within a block must not change a single bit.
TEST_F(RenderTool, ProcessingOrderDoesNotChangeTheResult)
{
    writeSession();
    // The same session under four call orders, two of them shuffled with different seeds.
    const std::vector<std::vector<std::string>> orders = {
        {"--order", "fixed"},
        {"--order", "reversed"},
        {"--order", "shuffled", "--seed", "7"},
        {"--order", "shuffled", "--seed", "8"},
    };
    std::vector<std::string> reference;
    for (size_t v = 0; v < orders.size(); ++v)
    {
        // Each order writes to its own directory, out0 to out3.
        const auto outputs = renderSession(path("out" + std::to_string(v)), orders[v]);
        // The fixed order's outputs become the reference; every later order must match them byte
        // for byte, headers included.
        if (v == 0)
            reference = outputs;
        else
            for (size_t t = 0; t < outputs.size(); ++t)
                EXPECT_TRUE(outputs[t] == reference[t])
                    << sessionTracks[t] << " differs with " << orders[v][1];
    }
}

// On two threads an instance may find another one's registry slot busy and skip it for a
// block, as in a multi-threaded DAW, so only the levels are compared here.
TEST_F(RenderTool, TwoThreadsRenderTheSameSession)
{
    writeSession();
    renderSession(path("single"), {});
    // The same session on two threads with shuffled order, compared with the single-thread render
    // just made.
    renderSession(path("threads"), {"--threads", "2", "--order", "shuffled"});
    // A block may skip a registry slot that the other thread holds at that moment (a reader
    // skips the reference, a writer its publication, which then misses for its readers); that
    // is the only allowed difference, and the summary counts it per track. With none in the
    // whole session, every track is bit-identical to the single-thread render.
    const auto summary = juce::JSON::parse(juce::String(fileBytes(path("threads/summary.json"))));
    int busy = 0;
    for (int t = 0; t < static_cast<int>(sessionTracks.size()); ++t)
        busy += static_cast<int>(summary["tracks"][t]["busySlotBlocks"]);
    // 48000 / 480 = 100 blocks per track, printed for scale only.
    std::printf("[ INFO ] %d busy-slot blocks in %d blocks of %d tracks on two threads\n", busy, 48000 / 480,
                static_cast<int>(sessionTracks.size()));
    for (const auto& name : sessionTracks)
    {
        SCOPED_TRACE(name);
        const auto single = render::readWavFile(path("single/" + name + ".wav"));
        const auto threads = render::readWavFile(path("threads/" + name + ".wav"));
        ASSERT_EQ(threads.length(), single.length());
        ASSERT_EQ(threads.channels.size(), single.channels.size());
        EXPECT_TRUE(allFinite(threads));
        // Bit-identical only when no block skipped a slot; in any case the RMS of each channel
        // must stay within 0.5 dB of the single-thread one.
        if (busy == 0)
            EXPECT_TRUE(threads.channels == single.channels);
        for (size_t c = 0; c < single.channels.size(); ++c)
            EXPECT_NEAR(test::toDb(test::rms(threads.channels[c])), test::toDb(test::rms(single.channels[c])),
                        0.5);
    }
}

// The sidechain feed reports the instance's look-ahead latency; the tool compensates it, so
// a track comes out aligned with its input. Shorter tracks are padded to the session length.
TEST_F(RenderTool, LatencyIsCompensatedAndShortTracksArePadded)
{
    // 24000 frames, 0.5 s; the key track holds only half of that, 12000 frames, so main sets the
    // session length.
    const int n = 24000;
    const auto noise = test::whiteNoise(n, 0.3, 11);
    render::writeWavFile(path("main.wav"), clipOf({noise, test::whiteNoise(n, 0.3, 12)}));
    render::writeWavFile(path("key.wav"), clipOf({test::kickPattern(48000.0, n / 2)}));

    const auto out = path("out");
    // sidechainFrom=2 feeds main's sidechain from the second track by its number; a 333-frame
    // block does not divide 24000, so the render is 72 full blocks and one of 24 frames.
    const auto run = runTool({"--out", out, "--block", "333", "--track", path("main.wav"), "sidechain=1",
                              "lookahead=1", "sidechainFrom=2", "--track", path("key.wav"), "name=key"});
    ASSERT_EQ(run.exitCode, 0) << run.output;

    const auto summary = juce::JSON::parse(juce::String(fileBytes(out + "/summary.json")));
    const auto& main = summary["tracks"][0];
    EXPECT_EQ(static_cast<int>(main["latencySamples"]), 96) << "2 ms at 48 kHz";
    EXPECT_EQ(main["sidechainFrom"].toString(), "key");
    // One sidechain channel, since key is mono.
    EXPECT_EQ(static_cast<int>(main["sidechainChannels"]), 1);

    const auto rendered = render::readWavFile(out + "/main.wav");
    ASSERT_EQ(rendered.length(), n);
    ASSERT_EQ(rendered.channels.size(), 2u);
    // Cross-correlates the dry left input with the rendered left channel over lags -200 to 200;
    // the sum skips 1000 frames at each end so i + lag stays inside the file, and the best lag
    // must be 0 once the 96-sample latency is compensated.
    int bestLag = 0;
    double best = -1.0;
    for (int lag = -200; lag <= 200; ++lag)
    {
        double sum = 0.0;
        for (int i = 1000; i < n - 1000; ++i)
            sum += static_cast<double>(noise[static_cast<size_t>(i)]) *
                   rendered.channels[0][static_cast<size_t>(i + lag)];
        if (sum > best)
        {
            best = sum;
            bestLag = lag;
        }
    }
    EXPECT_EQ(bestLag, 0);

    const auto key = render::readWavFile(out + "/key.wav");
    ASSERT_EQ(key.length(), n);
    // After its 12000 held frames key must be silent up to the session length n.
    EXPECT_EQ(test::peak(key.channels[0], n / 2), 0.0) << "padding is silence";
}

// A WAV file whose header promises more audio than the file holds (cut short, or the size a
// recorder writes before it knows the length) is rendered for the frames it holds, with a
// warning on stderr and in the summary; the silence it does not hold is never rendered.
TEST_F(RenderTool, AFileCutShortOrWithAPlaceholderSizeRendersWhatItHolds)
{
    namespace wav = kelvarin::test::wav;
    // 1200 frames of a square wave at half scale: -6.02 dB peak and RMS, whatever its length.
    const int held = 1200;
    std::vector<double> square(held);
    // i / 24 flips the sign every 24 frames, a period of 48; 1200 frames are 25 whole periods, so
    // peak and RMS come out exact.
    for (int i = 0; i < held; ++i)
        square[static_cast<size_t>(i)] = (i / 24) % 2 == 0 ? 0.5 : -0.5;
    // Format tag 1 (PCM), one channel, 48000 Hz, 16 bits: plain mono PCM.
    const auto format = wav::Chunk{"fmt ", wav::format(1, 1, 48000, 16)};
    // The 1200 frames as 16-bit samples, 2400 bytes.
    const auto audio = wav::samples({square}, 16, false);
    struct Case
    {
        const char* name;
        std::string bytes;
        std::string warning;
    };
    // A third Chunk value overrides the declared size: 48000 * 60 * 2 bytes are 2880000 two-byte
    // mono frames, one minute, against 1200 held.
    const Case cases[] = {
        {"cut short", wav::file({format, {"data", audio, 48000u * 60 * 2}}),
         "is cut short: its header declares 2880000 frames, the file holds 1200; reading those"},
        {"placeholder 0xFFFFFFFF", wav::file({format, {"data", audio, 0xFFFFFFFFu}}, 0xFFFFFFFFu),
         "data size is the placeholder 0xFFFFFFFF"},
        {"placeholder 0", wav::file({format, {"data", audio, 0u}}, 0u),
         "data size is 0 although samples follow"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto input = path("take.wav");
        wav::write(input, c.bytes);
        const auto out = path("out");
        // Cleared so each case writes into an empty output directory.
        fs::remove_all(out);
        const auto run = runTool({"--out", out, "--track", input, "eqEnabled=0"});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        // The warning reaches the tool's output with its prefix and the quoted input path, and
        // summary.txt gets an upper-case WARNING line for it.
        EXPECT_NE(run.output.find("kelvarin-render: warning: '" + input + "' "), std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find(c.warning), std::string::npos) << run.output;
        EXPECT_NE(fileBytes(out + "/summary.txt").find("WARNING: '" + input + "' "), std::string::npos);

        const auto summary = juce::JSON::parse(juce::String(fileBytes(out + "/summary.json")));
        // The session length is the 1200 held frames, not the declared count.
        EXPECT_EQ(static_cast<juce::int64>(summary["lengthSamples"]), held);
        const auto& track = summary["tracks"][0];
        EXPECT_TRUE(track["inputWarning"].toString().contains(juce::String(c.warning)))
            << track["inputWarning"].toString();
        EXPECT_NEAR(static_cast<double>(track["in"]["rmsDb"]), -6.02, 0.01) << "no silence read in";
        EXPECT_NEAR(static_cast<double>(track["in"]["peakDb"]), -6.02, 0.01);

        const auto rendered = render::readWavFile(out + "/take.wav");
        EXPECT_EQ(rendered.length(), held);
        EXPECT_TRUE(allFinite(rendered));
    }

    // A complete file says nothing of the kind.
    const auto input = path("whole.wav");
    // A data chunk without a size override, so header and content agree.
    wav::write(input, wav::file({format, {"data", audio}}));
    const auto run = runTool({"--out", path("whole"), "--track", input});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // No warning anywhere, and inputWarning is absent from the JSON rather than empty.
    EXPECT_EQ(run.output.find("warning"), std::string::npos) << run.output;
    EXPECT_EQ(fileBytes(path("whole/summary.txt")).find("WARNING"), std::string::npos);
    const auto summary = juce::JSON::parse(juce::String(fileBytes(path("whole/summary.json"))));
    EXPECT_TRUE(summary["tracks"][0]["inputWarning"].isVoid());
}

// Damaged or unusable headers stop the tool with a message that says what is wrong, before
// anything is written, and never crash it.
TEST_F(RenderTool, DamagedWavHeadersAreRefusedWithAClearMessage)
{
    namespace wav = kelvarin::test::wav;
    const auto pcm16 = wav::Chunk{"fmt ", wav::format(1, 1, 48000, 16)};
    // 960 bytes, that is 480 mono 16-bit frames.
    const std::string frames(960, '\x11');
    struct Case
    {
        const char* name;
        std::string bytes;
        std::string fragment;
    };
    // Sizes in the messages follow from the cases: 96000 declared bytes are 48000 frames,
    // 0xFFFFFFF0 is 4294967280, 0xFFFFFF00 is 4294967040, and two 16-bit channels need a 4-byte
    // frame where the chunk says 3.
    const Case cases[] = {
        {"empty file", "", "is not a readable WAV file (too short for a WAV header)"},
        {"garbage",
         "\x7f"
         "ELF" +
             std::string(60, '\xA5'),
         "is not a readable WAV file (no RIFF/WAVE header)"},
        {"header only", "RIFF" + wav::le32(4) + "WAVE", "is not a readable WAV file (no format chunk)"},
        {"cut short before the first frame", wav::file({pcm16, {"data", "", 96000u}}),
         "is cut short before its first frame: its header declares 48000 frames, the file holds none"},
        {"empty data", wav::file({pcm16, {"data", ""}}), "holds no audio"},
        {"placeholder and no frame", wav::file({pcm16, {"data", "", 0xFFFFFFFFu}}),
         "holds no audio: its data size is the placeholder 0xFFFFFFFF"},
        {"no format", wav::file({{"data", frames}}), "has no format chunk that describes its audio"},
        {"huge format chunk",
         wav::file({{"fmt ", wav::format(1, 1, 48000, 16), 0xFFFFFFF0u}, {"data", frames}}),
         "has a damaged format chunk: it claims 4294967280 bytes"},
        {"short format chunk",
         wav::file({{"fmt ", wav::format(1, 1, 48000, 16).substr(0, 12)}, {"data", frames}}),
         "has a damaged format chunk (12 bytes, at least 16 needed)"},
        {"huge chunk before the audio", wav::file({{"bext", "abc", 0xFFFFFF00u}, pcm16, {"data", frames}}),
         "is damaged: its 'bext' chunk claims 4294967040 bytes, more than the file holds"},
        {"no chunk header", "RIFF" + wav::le32(100) + "WAVE" + std::string(40, '\0'),
         "is damaged: no chunk header at byte 12"},
        {"no channels", wav::file({{"fmt ", wav::format(1, 0, 48000, 16, 2)}, {"data", frames}}),
         "declares no channels"},
        {"no sample rate", wav::file({{"fmt ", wav::format(1, 1, 0, 16)}, {"data", frames}}),
         "declares a sample rate of 0 Hz"},
        {"absurd sample rate", wav::file({{"fmt ", wav::format(1, 1, 4000000000u, 16)}, {"data", frames}}),
         "declares a sample rate of 4000000000 Hz"},
        {"12-bit samples", wav::file({{"fmt ", wav::format(1, 1, 48000, 12, 2)}, {"data", frames}}),
         "has 12-bit PCM samples"},
        {"compressed", wav::file({{"fmt ", wav::format(2, 1, 48000, 4, 256)}, {"data", frames}}),
         "is encoded as WAV format 0x0002, not as PCM or float samples"},
        {"inconsistent frame size", wav::file({{"fmt ", wav::format(1, 2, 48000, 16, 3)}, {"data", frames}}),
         "has a damaged format chunk: a frame of 2 channels of 16 bits takes 4 bytes, the chunk says 3"},
        {"short extensible chunk",
         wav::file({{"fmt ", wav::extensibleFormat(1, 1, 48000, 16).substr(0, 24)}, {"data", frames}}),
         "has a damaged extensible format chunk (24 bytes, 40 needed)"},
        {"unknown extensible sub-format",
         wav::file({{"fmt ", wav::extensibleFormat(1, 1, 48000, 16).substr(0, 26) + std::string(14, '\x55')},
                    {"data", frames}}),
         "uses an extensible sub-format that is neither PCM nor float"},
    };
    const auto out = path("out");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto input = path("bad.wav");
        wav::write(input, c.bytes);
        const auto run = runTool({"--out", out, "--track", input});
        // Compared with 1 exactly, so a signal or any other nonzero exit does not pass as a
        // refusal.
        EXPECT_EQ(run.exitCode, 1) << "a refusal, not a crash: " << run.output;
        // Each message begins with the tool's prefix and the quoted input path, then the specific
        // reason.
        EXPECT_NE(run.output.find("kelvarin-render: '" + input + "' " + c.fragment), std::string::npos)
            << run.output;
        EXPECT_FALSE(fs::exists(out)) << "a refused render writes nothing";
        fs::remove_all(out);
    }
}

TEST_F(RenderTool, PlotShowsWhatEachTrackYieldedOverTime)
{
    const auto out = path("plotted");
    // A 6 s demo with the plot turned on.
    const auto run = runTool({"--demo-seconds", "6", "--plot", "--out", out});
    ASSERT_EQ(run.exitCode, 0) << run.output;

    // The summary states the picture and its size; the file is a PNG of that size.
    const auto summary = juce::JSON::parse(juce::String(fileBytes(out + "/summary.json")));
    const auto plot = summary["plot"];
    ASSERT_TRUE(plot.isObject()) << fileBytes(out + "/summary.json");
    const int width = plot["width"];
    const int height = plot["height"];
    EXPECT_EQ(width, 1600);
    // 56 pixels above four 240-pixel panels, one per demo track: 1016 in all.
    EXPECT_EQ(height, 56 + 240 * 4);
    EXPECT_NE(run.output.find("plot: "), std::string::npos);
    const auto bytes = fileBytes(plot["path"].toString().toStdString());
    ASSERT_GT(bytes.size(), 8u);
    // The eight-byte PNG signature, then a full decode that must give the size stated in the
    // summary.
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    juce::MemoryInputStream stream(bytes.data(), bytes.size(), false);
    juce::PNGImageFormat png;
    const auto image = png.decodeImage(stream);
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), width);
    EXPECT_EQ(image.getHeight(), height);

    // The cut shows as coloured traces: the bass's corrector lanes (warm: red clearly above
    // blue) in the bass panel, the pad's EQ points (cool: blue or green clearly above red) in
    // the pad panel. The kick yields nothing, so its panel has no trace.
    auto tracePixels = [&](int panel, bool warm)
    {
        int count = 0;
        // Rows of one panel, inset 26 pixels from its top and 36 from its bottom; for panel 1 that
        // is y 322 up to 500, and x runs from 80 up to width - 260, which is 1340 at a width of
        // 1600.
        const int top = 56 + 240 * panel + 26, bottom = 56 + 240 * (panel + 1) - 36;
        for (int y = top; y < bottom; ++y)
            for (int x = 80; x < width - 260; ++x)
            {
                const auto c = image.getPixelAt(x, y);
                const int r = c.getRed(), g = c.getGreen(), b = c.getBlue();
                // Warm: red above 180 and 80 over blue; cool: green or blue above 150 and 60 over
                // red. The bool adds 1 per matching pixel.
                count += warm ? (r > 180 && r > b + 80) : (std::max(g, b) > 150 && std::max(g, b) > r + 60);
            }
        return count;
    };
    // Panels follow the demo's track order kick, bass, lead, pad, so panel 1 is bass and panel 3
    // is pad.
    EXPECT_GT(tracePixels(1, true), 500) << "the bass ducks under the kick";
    EXPECT_GT(tracePixels(3, false), 500) << "the pad makes room for the lead";
    EXPECT_EQ(tracePixels(0, true) + tracePixels(0, false), 0) << "the kick yields to nobody";

    // And it is heard: while the lead sings its second and third notes (1.1 .. 1.8 s), the pad loses at
    // least 1 dB in some third-octave band, and nothing below 150 Hz.
    const auto stem = render::readWavFile(out + "/stems/pad.wav");
    const auto pad = render::readWavFile(out + "/pad.wav");
    // From frame 52800 (1.1 s) for 32768 frames, ending at 85568, about 1.78 s.
    const int from = 52800, length = 32768;
    auto powers = [&](const render::AudioClip& clip)
    {
        // Band powers of left and right are summed, so both channels of the stereo pad count.
        auto p = test::thirdOctavePowers(clip.channels[0], from, length, 48000.0);
        const auto right = test::thirdOctavePowers(clip.channels[1], from, length, 48000.0);
        for (size_t b = 0; b < p.size(); ++b)
            p[b] += right[b];
        return p;
    };
    // Per-band change in dB from the stem (the pad's input) to the rendered pad; negative is a
    // loss, and deepest keeps the largest loss, starting from 0.
    const auto change = test::bandChangeDb(powers(stem), powers(pad));
    double deepest = 0.0;
    for (int b = 0; b < test::numThirdOctaves; ++b)
    {
        deepest = std::min(deepest, change[static_cast<size_t>(b)]);
        // A band's upper edge is its centre times 2^(1/6); only bands that end below 150 Hz must
        // stay within 0.3 dB, so a band centred at 125 Hz (edge about 140 Hz) is checked and one
        // whose edge passes 150 Hz is not.
        if (test::thirdOctaveCentre(b) * std::pow(2.0, 1.0 / 6.0) < 150.0)
            EXPECT_NEAR(change[static_cast<size_t>(b)], 0.0, 0.3) << test::thirdOctaveCentre(b) << " Hz";
    }
    EXPECT_LE(deepest, -1.0) << "the demo's pad audibly makes room";
}

namespace
{
std::unique_ptr<juce::XmlElement> savedStateOf(const std::string& path)
{
    const auto bytes = fileBytes(path);
    // Unwraps JUCE's binary state format into XML; bytes that are not in that format give nullptr.
    return juce::AudioProcessor::getXmlFromBinary(bytes.data(), static_cast<int>(bytes.size()));
}

double savedParameter(const juce::XmlElement& state, const char* id)
{
    const auto* param = state.getChildByAttribute("id", id);
    // NaN when the child with that id or its value is missing, so an equality check against any
    // number fails.
    return param != nullptr ? param->getDoubleAttribute("value", std::nan("")) : std::nan("");
}
} // namespace

// The states and settings texts saved after a render reproduce it: the demo's stems rendered
// again with each track's saved settings give the demo's output bit for bit.
TEST_F(RenderTool, SavedSettingsReproduceTheDemoAndWorkflowsStartFromTheirSetup)
{
    const auto demo = path("demo");
    const auto states = path("states");
    // --save-state writes a .state file and a .settings.xml text for each track into states.
    auto run = runTool({"--demo-seconds", "1", "--out", demo, "--save-state", states});
    ASSERT_EQ(run.exitCode, 0) << run.output;

    const std::vector<std::string> names = {"kick", "bass", "lead", "pad"};
    std::vector<std::string> arguments = {"--out", path("again")};
    for (const auto& name : names)
    {
        SCOPED_TRACE(name);
        const auto state = savedStateOf(states + "/" + name + ".state");
        ASSERT_NE(state, nullptr);
        EXPECT_TRUE(state->hasTagName("KELVARIN"));
        EXPECT_EQ(state->getStringAttribute("displayName"), juce::String(name));
        // The demo's pad runs the voice workflow with the lead on its sidechain as its EQ
        // reference: the routing is the host's, and the reference choices stay with the
        // instance on a paste, so neither is in the settings text.
        const bool isPad = name == "pad";
        EXPECT_EQ(state->getIntAttribute("workflowMode", -1), isPad ? 1 : 0);
        // Each stem is rendered again with name= and its saved settings file, so the second run's
        // outputs carry the demo's names.
        arguments.insert(arguments.end(), {"--track", demo + "/stems/" + name + ".wav", "name=" + name,
                                           "settings=" + states + "/" + name + ".settings.xml"});
        if (isPad)
            arguments.insert(arguments.end(),
                             {"sidechainFrom=lead", "eqReferenceMode=2", "externalInstrument=1"});
    }
    // The saved states also hold plain parameter values: kick's role is 0, pad's instrument is 3.
    EXPECT_EQ(savedParameter(*savedStateOf(states + "/kick.state"), "role"), 0.0);
    EXPECT_EQ(savedParameter(*savedStateOf(states + "/pad.state"), "instrument"), 3.0);

    run = runTool(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const auto& name : names)
        EXPECT_TRUE(fileBytes(path("again/" + name + ".wav")) == fileBytes(demo + "/" + name + ".wav"))
            << name;

    // workflow=1: the accompaniment's setup for a voice, then the given parameters on top;
    // choices also by their labels, in any letter case.
    run = runTool({"--out", path("space"), "--save-state", path("space-states"), "--track",
                   demo + "/stems/pad.wav", "workflow=1", "maskEq4Gain=-6", "consoleOversampling=4X",
                   "sidechainFrom=lead", "--track", demo + "/stems/lead.wav", "role=Kick", "instrument=voice",
                   "eqReferenceMode=External Logic sidechain"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto pad = savedStateOf(path("space-states/pad.state"));
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(pad->getIntAttribute("workflowMode", -1), 1);
    // maskEq3Freq 500 and maskEq5Gain -2 come from workflow 1's setup, while maskEq4Gain=-6 from
    // the command line overrides it.
    EXPECT_NEAR(savedParameter(*pad, "maskEq3Freq"), 500.0, 1e-3);
    EXPECT_NEAR(savedParameter(*pad, "maskEq4Gain"), -6.0, 1e-6);
    EXPECT_NEAR(savedParameter(*pad, "maskEq5Gain"), -2.0, 1e-6);
    EXPECT_EQ(savedParameter(*pad, "eqReferenceMode"), 2.0);
    // consoleOversampling=4X is saved as index 2, and below lead's role=Kick, instrument=voice and
    // the eqReferenceMode label resolve to 0, 1 and 2.
    EXPECT_EQ(savedParameter(*pad, "consoleOversampling"), 2.0);
    const auto lead = savedStateOf(path("space-states/lead.state"));
    ASSERT_NE(lead, nullptr);
    EXPECT_EQ(savedParameter(*lead, "role"), 0.0);
    EXPECT_EQ(savedParameter(*lead, "instrument"), 1.0);
    EXPECT_EQ(savedParameter(*lead, "eqReferenceMode"), 2.0);
}

TEST_F(RenderTool, BadSettingsFilesAndLabelsAreRefusedWithTheReasonBeforeAnythingRenders)
{
    writeSession();
    const auto kick = path("kick.wav");
    // Builds a settings document around the given PARAM elements; the root defaults to schema 1
    // and workflow 0, which one case replaces.
    const auto settings =
        [](const std::string& params, const std::string& root = "schema=\"1\" workflow=\"0\"")
    { return "<KELVARIN_SETTINGS " + root + ">" + params + "</KELVARIN_SETTINGS>"; };
    const std::string amount = "<PARAM id=\"amount\" value=\"0.5\"/>";
    struct File
    {
        const char* name;
        std::string text;
    };
    // Each file breaks one rule: a repeated parameter, units in a value, a value beyond its range,
    // schema 2, a DOCTYPE, text past the length limit through 131073 extra spaces, or no text at
    // all.
    const File files[] = {
        {"twice.xml", settings(amount + amount)},
        {"units.xml", settings("<PARAM id=\"amount\" value=\"0.5dB\"/>")},
        {"range.xml", settings("<PARAM id=\"cut\" value=\"12\"/>")},
        {"schema.xml", settings(amount, "schema=\"2\" workflow=\"0\"")},
        {"doctype.xml", "<!DOCTYPE x>" + settings(amount)},
        {"long.xml", settings(amount + std::string(131073, ' '))},
        {"empty.xml", ""},
    };
    for (const auto& file : files)
        std::ofstream(path(file.name), std::ios::binary) << file.text;
    fs::create_directory(path("folder.xml"));

    struct Case
    {
        std::vector<std::string> settings;
        std::string fragment;
    };
    // A settings file is refused for its content before anything renders, and "cut=nan" is refused
    // by the tool although the parser keeps it as a label.
    const Case cases[] = {
        {{"settings=" + path("missing.xml")}, "cannot find settings file"},
        {{"settings=" + path("folder.xml")}, "is not a file"},
        {{"settings=" + path("twice.xml")}, "of track 1 (kick) is refused: parameter amount is given twice"},
        {{"settings=" + path("units.xml")}, "is refused: value \"0.5dB\" of amount is not a number"},
        {{"settings=" + path("range.xml")}, "is refused: value 12 of cut is outside its range"},
        {{"settings=" + path("schema.xml")}, "is refused: schema \"2\" is not 1"},
        {{"settings=" + path("doctype.xml")}, "is refused: the text declares a document type"},
        {{"settings=" + path("long.xml")}, "is refused: the text is longer than 131072 characters"},
        {{"settings=" + path("empty.xml")}, "is refused: the text is not a readable XML document"},
        {{"role=Snare"},
         "value 'Snare' of parameter role on track 1 (kick) is neither an index nor one of its "
         "choices: 0 to 2 (0 Kick, 1 Main bass, 2 Sub / other)"},
        {{"cut=nan"}, "value 'nan' of parameter cut on track 1 (kick) is not a number"},
        {{"bypass=maybe"}, "value 'maybe' of parameter bypass on track 1 (kick) is not a number"},
    };
    const auto out = path("out");
    for (const auto& c : cases)
    {
        // Every case also asks for --save-state, so neither the output nor the states directory
        // may appear after the refusal.
        std::vector<std::string> arguments = {"--out", out, "--save-state", path("states"), "--track", kick};
        arguments.insert(arguments.end(), c.settings.begin(), c.settings.end());
        const auto run = runTool(arguments);
        SCOPED_TRACE(c.fragment);
        EXPECT_NE(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find(c.fragment), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(out)) << "a refused render must not write anything";
        EXPECT_FALSE(fs::exists(path("states")));
    }
}

namespace
{
// Least-squares gain of `a` against `b` over [from, to), and what is left of `a` after it as a
// fraction of `a`'s level (small: `a` is `b` scaled).
std::pair<double, double> fitGain(const std::vector<float>& a, const std::vector<float>& b, int from, int to)
{
    double ab = 0.0, bb = 0.0, aa = 0.0;
    for (int i = from; i < to; ++i)
    {
        const double x = a[static_cast<size_t>(i)], y = b[static_cast<size_t>(i)];
        ab += x * y;
        bb += y * y;
        aa += x * x;
    }
    // gain is sum(a*b) / sum(b*b), and rest is the residual's RMS relative to a's own: if a is
    // exactly 2b, gain is 2 and rest is 0.
    const double gain = ab / bb;
    double rest = 0.0;
    for (int i = from; i < to; ++i)
        rest += std::pow(a[static_cast<size_t>(i)] - gain * b[static_cast<size_t>(i)], 2.0);
    return {gain, std::sqrt(rest / aa)};
}
} // namespace

// `chainOrder=` runs from the first sample, as a stopped transport would have taken it: a
// 1 kHz tone, boosted 6 dB by the EQ, into a hard compressor (ratio 20, threshold -30 dB) is
// 5.7 dB louder with the compressor first (code 360: compressor, console, EQ, ...), as the
// static curves give (0.0724 against 0.0376 peak). `delta=1` renders the EQ's difference, here
// -0.995 times the tone (a bell's gain at its centre is real); `listenDry=1` renders the input
// at the processed loudness.
TEST_F(RenderTool, ChainOrderAndTheListeningAidsRenderWhatAUserHears)
{
    const int n = 48000;
    const auto tone = test::sine(1000.0, 48000.0, n, 0.5);
    const auto noise = test::whiteNoise(n, 0.2, 4);
    render::writeWavFile(path("tone.wav"), clipOf({tone}));
    render::writeWavFile(path("noise.wav"), clipOf({noise}));
    const std::vector<std::string> chain = {"eq4Gain=6",     "compEnabled=1", "compThreshold=-30",
                                            "compRatio=20",  "compKnee=0",    "compAttack=1",
                                            "compRelease=50"};
    // Renders one mono input into its own output directory and returns channel 0 of the output,
    // named after the input minus its four-character ".wav".
    const auto renderOne =
        [&](const std::string& name, const std::string& input, std::vector<std::string> extra)
    {
        std::vector<std::string> arguments = {"--out", path(name), "--track", path(input)};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const auto run = runTool(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return render::readWavFile(path(name) + "/" + input.substr(0, input.size() - 4) + ".wav").channels[0];
    };

    auto compressorFirst = chain;
    compressorFirst.push_back("chainOrder=360");
    const auto eqFirstOut = renderOne("eqfirst", "tone.wav", chain);
    const auto compressorFirstOut = renderOne("compfirst", "tone.wav", compressorFirst);
    // RMS over frames 2400 to 12000 (0.05 s to 0.25 s), near the start, where the order must
    // already hold.
    EXPECT_NEAR(test::toDb(test::rms(compressorFirstOut, 2400, 12000) / test::rms(eqFirstOut, 2400, 12000)),
                5.7, 0.5)
        << "from the start of the render";

    // Only the 6 dB boost is on, so the difference is a scaled copy of the tone: gain 1 -
    // 10^(6/20) and a residual under 1% of its level, fitted from frame 2400 on.
    const auto difference = renderOne("delta", "tone.wav", {"eq4Gain=6", "delta=1"});
    const auto [differenceGain, differenceRest] = fitGain(difference, tone, 2400, n);
    EXPECT_NEAR(differenceGain, 1.0 - std::pow(10.0, 6.0 / 20.0), 0.01);
    EXPECT_LT(differenceRest, 0.01);

    // A chain with an EQ boost and makeup gain at ratio 1, so the processed level differs from the
    // input's and listenDry has a loudness to match.
    const std::vector<std::string> gainChain = {"eq4Gain=6", "compEnabled=1", "compRatio=1", "compMakeup=-9"};
    const auto processed = renderOne("processed", "noise.wav", gainChain);
    auto withDry = gainChain;
    withDry.push_back("listenDry=1");
    const auto dry = renderOne("dry", "noise.wav", withDry);
    // Over the second half, dry must be the noise scaled with a residual under 2%, and that gain
    // in dB must match the processed-to-input RMS ratio within 0.3 dB.
    const auto [dryGain, dryRest] = fitGain(dry, noise, 24000, n);
    EXPECT_LT(dryRest, 0.02) << "the dry input is heard";
    EXPECT_NEAR(test::toDb(dryGain), test::toDb(test::rms(processed, 24000, n) / test::rms(noise, 24000, n)),
                0.3)
        << "at the processed loudness";
}
