// The plug-in's editor opened the way hosts open it, through JUCE's VST3 and LV2 hosts, on a
// (virtual) display: it refreshes while audio runs on an audio thread, without changing a sample
// of the output or allocating on the audio thread, and opens and closes fifty times in a row
// without leaving memory behind.

#include "support/AllocationCounter.h"
#include "support/HostDisplay.h"
#include "support/Signals.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace juce
{
// One step of the message loop (JUCE's modal loops, and with them runDispatchLoopUntil, are off).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

enum class Format
{
    vst3,
    lv2
};

std::string formatName(const testing::TestParamInfo<Format>& info)
{
    return info.param == Format::vst3 ? "VST3" : "LV2";
}

// Runs the host's message loop for a while: timers, repaints and the plug-in's own events.
void runMessageLoop(double milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        while (juce::dispatchNextMessageOnSystemQueue(true))
        {
        }
        juce::Thread::sleep(2);
    }
}

std::unique_ptr<juce::AudioPluginInstance> load(Format kind, juce::AudioPluginFormat& format)
{
    juce::OwnedArray<juce::PluginDescription> found;
    if (kind == Format::vst3)
    {
        // <bundle>.vst3/Contents/<arch>/<binary>.so
        const auto bundle =
            juce::File(KELVARIN_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
        format.findAllTypesForFile(found, bundle.getFullPathName());
    }
    else
    {
        format.searchPathsForPlugins(
            juce::FileSearchPath(
                juce::File(KELVARIN_LV2_BINARY).getParentDirectory().getParentDirectory().getFullPathName()),
            false, false);
        format.findAllTypesForFile(found, KELVARIN_LV2_URI);
    }
    if (found.isEmpty())
        return {};
    juce::String error;
    return format.createInstanceFromDescription(*found[0], rate, blockSize, error);
}

// A stereo mix the default settings process audibly: kick, bass and noise on the left, a tone
// and the inverted noise on the right.
std::vector<std::vector<float>> testInput(int length)
{
    const auto kick = kelvarin::test::kickPattern(rate, length, 2.0, 0.7);
    const auto bass = kelvarin::test::bassTone(55.0, rate, length, 0.3);
    const auto noise = kelvarin::test::whiteNoise(length, 0.05, 11);
    const auto tone = kelvarin::test::sine(1000.0, rate, length, 0.2);
    std::vector<std::vector<float>> input(2, std::vector<float>(static_cast<size_t>(length)));
    for (size_t i = 0; i < input[0].size(); ++i)
    {
        input[0][i] = kick[i] + bass[i] + noise[i];
        input[1][i] = 0.5f * kick[i] + tone[i] - noise[i];
    }
    return input;
}

// The host's audio thread: processes the input block by block at the pace of real time (or as
// fast as it can) and keeps the output. It counts the allocations made inside processBlock after
// the first second: JUCE's hosts and the format wrappers grow some buffers of their own during the
// first blocks.
class AudioThread
{
public:
    AudioThread(juce::AudioPluginInstance& plugin, const std::vector<std::vector<float>>& input,
                bool realTime)
        : plugin(plugin), input(input), output(input.size(), std::vector<float>(input[0].size()))
    {
        thread = std::thread([this, realTime] { run(realTime); });
    }
    ~AudioThread() { join(); }

    void join()
    {
        if (thread.joinable())
            thread.join();
    }
    bool finished() const { return done.load(); }
    std::size_t allocations() const { return counted.load(); }
    const std::vector<std::vector<float>>& result() const { return output; }

private:
    void run(bool realTime)
    {
        const int channels =
            juce::jmax(plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer(channels, blockSize);
        juce::MidiBuffer midi;
        const int length = static_cast<int>(input[0].size());
        auto next = std::chrono::steady_clock::now();
        for (int start = 0; start + blockSize <= length; start += blockSize)
        {
            buffer.clear();
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom(c, 0, input[static_cast<size_t>(c)].data() + start, blockSize);
            {
                kelvarin::test::AllocationScope scope;
                plugin.processBlock(buffer, midi);
                if (start >= static_cast<int>(rate))
                    counted += scope.allocations();
            }
            midi.clear();
            for (int c = 0; c < 2; ++c)
                std::copy(buffer.getReadPointer(c), buffer.getReadPointer(c) + blockSize,
                          output[static_cast<size_t>(c)].begin() + start);
            if (realTime)
            {
                next += std::chrono::microseconds(static_cast<long>(1.0e6 * blockSize / rate));
                std::this_thread::sleep_until(next);
            }
        }
        done = true;
    }

    juce::AudioPluginInstance& plugin;
    const std::vector<std::vector<float>>& input;
    std::vector<std::vector<float>> output;
    std::atomic<bool> done{false};
    std::atomic<std::size_t> counted{0};
    std::thread thread;
};

// The plug-in window a host shows: the editor on the desktop.
std::unique_ptr<juce::AudioProcessorEditor> openEditor(juce::AudioPluginInstance& plugin)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor(plugin.createEditorIfNeeded());
    if (editor != nullptr)
    {
        editor->addToDesktop(juce::ComponentPeer::windowAppearsOnTaskbar);
        editor->setVisible(true);
    }
    return editor;
}

// The first sample where two outputs differ in their bits, or the length when none does.
size_t firstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0)
            return i;
    return a.size();
}

class HostedEditor : public testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            FAIL() << "the editor tests need a display (run them under xvfb-run)";
        kelvarin::test::ignoreXErrors();
    }

    // Every module switched on, so that each section's editor has graphs and readings to show
    // and the audio thread feeds every graph ring while an editor is open.
    std::unique_ptr<juce::AudioPluginInstance> loadPrepared()
    {
        auto plugin = load(GetParam(), *format);
        if (plugin == nullptr)
            return plugin;
        for (const char* name :
             {"General compressor enabled", "Analog Console on", "Mono Bass enabled", "De-esser enabled"})
        {
            juce::AudioProcessorParameter* found = nullptr;
            for (auto* parameter : plugin->getParameters())
                if (parameter->getName(1024) == name)
                    found = parameter;
            EXPECT_NE(found, nullptr) << name;
            if (found != nullptr)
                found->setValueNotifyingHost(1.0f);
        }
        plugin->prepareToPlay(rate, blockSize);
        return plugin;
    }

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    std::unique_ptr<juce::AudioPluginFormat> format =
        GetParam() == Format::vst3 ? std::unique_ptr<juce::AudioPluginFormat>(new juce::VST3PluginFormat)
                                   : std::unique_ptr<juce::AudioPluginFormat>(new juce::LV2PluginFormat);
};
} // namespace

// Ten seconds of audio at the pace of real time with the editor open and refreshing: every output
// sample equals the run without an editor, and the editor adds no allocation to the audio thread
// (whatever the host and the format wrapper allocate there on their own, some of it only in the
// process's first run, is counted in the run without it).
TEST_P(HostedEditor, AnOpenEditorChangesNoSampleAndTheAudioThreadNeverAllocates)
{
    const auto input = testInput(static_cast<int>(10 * rate));

    auto reference = loadPrepared();
    ASSERT_NE(reference, nullptr);
    AudioThread withoutEditor(*reference, input, false);
    withoutEditor.join();

    auto plugin = loadPrepared();
    ASSERT_NE(plugin, nullptr);
    auto editor = openEditor(*plugin);
    ASSERT_NE(editor, nullptr);
    runMessageLoop(200); // the window opens before the audio starts

    AudioThread withEditor(*plugin, input, true);
    while (!withEditor.finished())
        runMessageLoop(50);
    withEditor.join();
    editor.reset();

    if (kelvarin::test::allocationCountingAvailable())
        EXPECT_LE(withEditor.allocations(), withoutEditor.allocations()) << "the editor added allocations";
    for (size_t c = 0; c < 2; ++c)
    {
        const auto& a = withoutEditor.result()[c];
        const auto& b = withEditor.result()[c];
        ASSERT_TRUE(kelvarin::test::allFinite(b));
        EXPECT_GT(kelvarin::test::rms(b), 0.01);
        const auto first = firstDifference(a, b);
        EXPECT_EQ(first, a.size()) << "channel " << c << " differs from sample " << first;
    }
}

// Fifty times: open the editor, let it refresh while audio plays, close it. The heap does not grow
// from one cycle to the next (a leaked panel, image or timer would), the audio thread allocates no
// more than it does with no editor ever opened, and every output sample equals the run without
// an editor.
TEST_P(HostedEditor, OpensRefreshesAndClosesFiftyTimesWithoutLeaving)
{
    constexpr int cycles = 50;
    constexpr double openMilliseconds = 200.0;                 // six refreshes at 30 Hz
    const auto input = testInput(static_cast<int>(12 * rate)); // about as long as the fifty cycles

    auto undisturbed = loadPrepared();
    ASSERT_NE(undisturbed, nullptr);
    AudioThread withoutEditor(*undisturbed, input, false);
    withoutEditor.join();

    auto plugin = loadPrepared();
    ASSERT_NE(plugin, nullptr);
    AudioThread audio(*plugin, input, true);

    std::size_t heapAfterWarmUp = 0;
    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        auto editor = openEditor(*plugin);
        ASSERT_NE(editor, nullptr) << "cycle " << cycle;
        runMessageLoop(openMilliseconds);
        editor.reset();
        runMessageLoop(20);
        // The first cycles fill the caches of fonts, glyphs and images once.
        if (cycle == 9)
            heapAfterWarmUp = mallinfo2().uordblks;
    }
    const std::size_t heapAtEnd = mallinfo2().uordblks;
    audio.join();

    EXPECT_LT(heapAtEnd, heapAfterWarmUp + 256 * 1024)
        << "the heap grew by " << (heapAtEnd - heapAfterWarmUp) / 1024 << " kB over " << cycles - 10
        << " cycles";
    if (kelvarin::test::allocationCountingAvailable())
        EXPECT_LE(audio.allocations(), withoutEditor.allocations()) << "the editor added allocations";
    EXPECT_EQ(plugin->getActiveEditor(), nullptr);
    for (size_t c = 0; c < 2; ++c)
    {
        ASSERT_TRUE(kelvarin::test::allFinite(audio.result()[c]));
        const auto first = firstDifference(withoutEditor.result()[c], audio.result()[c]);
        EXPECT_EQ(first, audio.result()[c].size()) << "channel " << c << " differs from sample " << first;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, HostedEditor, testing::Values(Format::vst3, Format::lv2), formatName);
