// The editor as kelvarin-snapshot draws it, compared with reviewed reference pictures in
// tests/ui/references. A changed look is a new reference, made by running this suite with
// KELVARIN_UPDATE_UI_REFERENCES=1, looked at, and committed; the tolerance stays as it is.

#include "render/WavIO.h"
#include "support/Signals.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>

namespace kelvarin::test
{
namespace
{
// Largest difference of one colour channel at one pixel that still counts as the same picture.
constexpr int channelTolerance = 3;

struct SnapshotCase
{
    const char* name;
    std::vector<const char*> arguments;
};

// The test's label names the case (the default prints its bytes).
void PrintTo(const SnapshotCase& c, std::ostream* out)
{
    *out << c.name;
}

juce::File scratch()
{
    return juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("kelvarin-ui-snapshots");
}

// Two seconds of a kick and a bass, the right channel 6 dB below the left, as the meters' input.
juce::File playedInput()
{
    const auto file = scratch().getChildFile("kick-and-bass.wav");
    const int length = 2 * 48000;
    const auto kick = kickPattern(48000.0, length, 2.0, 0.8);
    const auto bass = bassTone(55.0, 48000.0, length, 0.3);
    render::AudioClip clip;
    clip.sampleRate = 48000.0;
    clip.channels.assign(2, std::vector<float>(static_cast<size_t>(length)));
    for (size_t i = 0; i < clip.channels[0].size(); ++i)
    {
        clip.channels[0][i] = kick[i] + bass[i];
        clip.channels[1][i] = 0.5f * (kick[i] + bass[i]);
    }
    render::writeWavFile(file.getFullPathName().toStdString(), clip);
    return file;
}

// Three seconds of a stereo pad with a little noise (the accompaniment whose spectra the EQ graph
// shows) and of a sung vowel (the voice on its sidechain).
juce::File padInput()
{
    const auto file = scratch().getChildFile("pad.wav");
    const int length = 3 * 48000;
    render::AudioClip clip;
    clip.sampleRate = 48000.0;
    clip.channels = {padChord(48000.0, length, 0.2, 1), padChord(48000.0, length, 0.2, 2)};
    const auto noise = pinkNoise(length, 0.02, 5);
    for (auto& channel : clip.channels)
        for (size_t i = 0; i < channel.size(); ++i)
            channel[i] += noise[i];
    render::writeWavFile(file.getFullPathName().toStdString(), clip);
    return file;
}

juce::File voiceInput()
{
    const auto file = scratch().getChildFile("voice.wav");
    const int length = 3 * 48000;
    render::AudioClip clip;
    clip.sampleRate = 48000.0;
    clip.channels = {sungVowel(220.0, vowelA(), 48000.0, length, 0.0, 3.0, 0.4)};
    render::writeWavFile(file.getFullPathName().toStdString(), clip);
    return file;
}

// Two seconds of a sung-like tone with a burst of bright hiss ending every half second, as the
// de-esser's input.
juce::File sibilantInput()
{
    const auto file = scratch().getChildFile("sibilant.wav");
    const int length = 2 * 48000;
    const auto tone = sine(220.0, 48000.0, length, 0.3);
    const auto hiss = whiteNoise(length, 0.5, 7);
    render::AudioClip clip;
    clip.sampleRate = 48000.0;
    clip.channels.assign(2, std::vector<float>(static_cast<size_t>(length)));
    for (size_t i = 0; i < clip.channels[0].size(); ++i)
    {
        // The difference of neighbouring samples keeps the hiss's upper octaves.
        const bool burst = i % 24000 >= 16800; // the file ends in one
        const float bright = burst && i > 0 ? 0.5f * (hiss[i] - hiss[i - 1]) : 0.0f;
        clip.channels[0][i] = tone[i] + bright;
        clip.channels[1][i] = tone[i] + bright;
    }
    render::writeWavFile(file.getFullPathName().toStdString(), clip);
    return file;
}

int runSnapshot(const juce::StringArray& arguments, const juce::File& output)
{
    juce::StringArray command;
    command.add(KELVARIN_SNAPSHOT_TOOL);
    command.addArray(arguments);
    command.add("--out");
    command.add(output.getFullPathName());
    juce::ChildProcess process;
    if (!process.start(command))
        return -1;
    const auto messages = process.readAllProcessOutput();
    process.waitForProcessToFinish(60000);
    if (process.getExitCode() != 0)
        ADD_FAILURE() << messages;
    return static_cast<int>(process.getExitCode());
}

// Pixels whose colour differs by more than the tolerance in any channel.
int differingPixels(const juce::Image& a, const juce::Image& b)
{
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt(x, y), q = b.getPixelAt(x, y);
            if (std::abs(p.getRed() - q.getRed()) > channelTolerance ||
                std::abs(p.getGreen() - q.getGreen()) > channelTolerance ||
                std::abs(p.getBlue() - q.getBlue()) > channelTolerance)
                ++count;
        }
    return count;
}

class Snapshot : public ::testing::TestWithParam<SnapshotCase>
{
};

std::string caseName(const ::testing::TestParamInfo<SnapshotCase>& info)
{
    return juce::String(info.param.name).replaceCharacter('-', '_').toStdString();
}
} // namespace

TEST_P(Snapshot, MatchesTheReviewedReference)
{
    const auto& c = GetParam();
    ASSERT_TRUE(scratch().createDirectory());
    juce::StringArray arguments;
    for (const char* argument : c.arguments)
    {
        const juce::String a(argument);
        arguments.add(a == "{input}"      ? playedInput().getFullPathName()
                      : a == "{pad}"      ? padInput().getFullPathName()
                      : a == "{voice}"    ? voiceInput().getFullPathName()
                      : a == "{sibilant}" ? sibilantInput().getFullPathName()
                                          : a);
    }

    const auto actualFile = scratch().getChildFile(juce::String(c.name) + ".png");
    ASSERT_EQ(runSnapshot(arguments, actualFile), 0);
    const auto reference = juce::File(KELVARIN_UI_REFERENCES).getChildFile(juce::String(c.name) + ".png");

    if (std::getenv("KELVARIN_UPDATE_UI_REFERENCES") != nullptr)
    {
        ASSERT_TRUE(actualFile.copyFileTo(reference));
        GTEST_SKIP() << "wrote " << reference.getFullPathName() << ": look at it before committing it";
    }

    const auto expected = juce::ImageFileFormat::loadFrom(reference);
    const auto actual = juce::ImageFileFormat::loadFrom(actualFile);
    ASSERT_TRUE(expected.isValid()) << "no reference " << reference.getFullPathName();
    ASSERT_TRUE(actual.isValid());
    ASSERT_EQ(actual.getBounds(), expected.getBounds()) << "the picture changed size";
    EXPECT_EQ(differingPixels(actual, expected), 0)
        << "compare " << actualFile.getFullPathName() << " with " << reference.getFullPathName();
}

INSTANTIATE_TEST_SUITE_P(
    Editor, Snapshot,
    ::testing::Values(
        SnapshotCase{"panel-workflow0", {"--workflow", "0"}},
        SnapshotCase{"editor-workflow0-150",
                     {"--workflow", "0", "--component", "kelvarinEditor", "--scale", "1.5"}},
        SnapshotCase{"editor-workflow0-200",
                     {"--workflow", "0", "--component", "kelvarinEditor", "--scale", "2"}},
        SnapshotCase{"panel-workflow1", {"--workflow", "1"}},
        SnapshotCase{"panel-workflow2", {"--workflow", "2"}},
        SnapshotCase{"panel-workflow3", {"--workflow", "3"}},
        SnapshotCase{"panel-workflow4", {"--workflow", "4"}},
        SnapshotCase{"editor-workflow3-150",
                     {"--workflow", "3", "--component", "kelvarinEditor", "--scale", "1.5"}},
        SnapshotCase{"editor-workflow3-200",
                     {"--workflow", "3", "--component", "kelvarinEditor", "--scale", "2"}},
        SnapshotCase{"meters-playing", {"--input", "{input}", "--component", "ioMeterStrip"}},
        // The fixed EQ after a pad played: spectra before and after, the edited
        // curve, the protected band and the mono-bass range.
        SnapshotCase{"eq-fixed",
                     {"--workflow", "0", "--component", "pointEq", "--input", "{pad}", "eq2Gain=4",
                      "eq4Gain=-6", "eq4Q=2", "eq6Gain=3", "protectEnabled=1", "protectLow=300",
                      "protectHigh=700", "monoBassEnabled=1", "monoBassFrequency=120"}},
        // The voice workflow's adaptive dynamic EQ while a pad plays against a sung
        // voice on the sidechain: moving spectra, the reference's bands, the zones'
        // dots and the action curve.
        SnapshotCase{"eq-dynamic",
                     {"--workflow", "1", "--component", "pointEq", "--input", "{pad}", "--sidechain",
                      "{voice}", "--keep-playing", "eqDynamic=1", "eqAdaptive=1", "eqReferenceMode=2"}}),
    caseName);

// The module sections in their main states: every console profile and the Dual Valve detail,
// the compressor reducing a kick and bass in both models, the de-esser working on bright bursts
// (those three drawn while the input still plays), the mono bass on.
INSTANTIATE_TEST_SUITE_P(
    Modules, Snapshot,
    ::testing::Values(
        SnapshotCase{"console-vintage",
                     {"consoleModel=0", "consoleProfile=0", "--component", "analogConsole"}},
        SnapshotCase{"console-clean", {"consoleModel=0", "consoleProfile=1", "--component", "analogConsole"}},
        SnapshotCase{"console-british-iron", {"consoleModel=1", "--component", "analogConsole"}},
        SnapshotCase{"console-studio", {"consoleModel=2", "--component", "analogConsole"}},
        SnapshotCase{"console-valve72", {"consoleModel=3", "--component", "analogConsole"}},
        SnapshotCase{"console-american-punch", {"consoleModel=4", "--component", "analogConsole"}},
        SnapshotCase{"console-tube737", {"consoleTube737=1", "--component", "analogConsole"}},
        SnapshotCase{"console-dual-valve",
                     {"consoleEnabled=1", "consoleDualValve=1", "consoleDrive=0.6", "--keep-playing",
                      "--input", "{input}", "--component", "analogConsole"}},
        SnapshotCase{"console-dual-valve-detail",
                     {"consoleDualValve=1", "consolePentode=0.3", "consoleTriode=0.45",
                      "consoleParallelSat=0.1", "consoleValveFilter=1", "consoleValveHP=160",
                      "consoleValveLP=9000", "consoleValveAir=0.15", "--component", "dualValveDetail"}},
        SnapshotCase{"compressor-classic",
                     {"compEnabled=1", "compThreshold=-30", "compRatio=4", "--keep-playing", "--input",
                      "{input}", "--component", "generalCompressor"}},
        SnapshotCase{"compressor-optical",
                     {"compEnabled=1", "compOpto737=1", "compThreshold=-30", "--keep-playing", "--input",
                      "{input}", "--component", "generalCompressor"}},
        SnapshotCase{"deesser-working",
                     {"--workflow", "3", "deEssEnabled=1", "deEssThreshold=-40", "--keep-playing", "--input",
                      "{sibilant}", "--component", "deEsserModule"}},
        SnapshotCase{"monobass-on",
                     {"monoBassEnabled=1", "monoBassFrequency=120", "--component", "monoBassModule"}}),
    caseName);

TEST(SnapshotTool, RefusesBadRequestsWithAMessageAndWritesNothing)
{
    ASSERT_TRUE(scratch().createDirectory());
    const auto output = scratch().getChildFile("refused.png");
    const juce::StringArray refused[] = {
        {"noSuchParameter=1"},
        {"cut=10"},
        {"cut=abc"},
        {"--workflow", "5"},
        {"--scale", "0"},
        {"--input", "/no/such/file.wav"},
        {"--component", "noSuchComponent"},
    };
    for (const auto& arguments : refused)
    {
        SCOPED_TRACE(arguments.joinIntoString(" ").toStdString());
        output.deleteFile();
        juce::StringArray command{KELVARIN_SNAPSHOT_TOOL};
        command.addArray(arguments);
        command.addArray({"--out", output.getFullPathName()});
        juce::ChildProcess process;
        ASSERT_TRUE(process.start(command));
        const auto messages = process.readAllProcessOutput();
        ASSERT_TRUE(process.waitForProcessToFinish(60000));
        EXPECT_NE(process.getExitCode(), 0u);
        EXPECT_TRUE(messages.contains("kelvarin-snapshot: ")) << messages;
        EXPECT_FALSE(output.exists());
    }
}
} // namespace kelvarin::test
