/*
 * Runs a multi-track offline render through one KelvarinProcessor per track, all sharing one
 * HostTimeline. The constructor validates the options, then must open the files, resolve output
 * names and sidechain routing, and only then create the instances, since each step needs the
 * previous one's channel counts and names. render then loops over blocks: it reads every input,
 * fills each track's process buffer with its own input plus its sidechain source's unprocessed
 * input, sets the timeline, and lets the workers process tracks in the schedule's order. After
 * each block it writes latency-compensated output and records yield. After the loop it commits the
 * WAVs, then writes the plot, the summaries and the optional states.
 */
#include "render/Session.h"

#include "render/Plot.h"
#include "render/RenderError.h"
#include "render/Schedule.h"
#include "render/WavIO.h"
#include "render/Workers.h"

#include "core/PluginProcessor.h"
#include "state/SettingsText.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace kelvarin::render
{
namespace fs = std::filesystem;

// The host's transport, shared by every instance: all of them see the same position, set
// by the host before each block, as in one DAW project.
class HostTimeline : public juce::AudioPlayHead
{
public:
    // Instances may read the position from worker threads, hence the atomics; the render loop
    // stores the position before it starts a block's work.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying(playing.load(std::memory_order_relaxed));
        info.setTimeInSamples(position.load(std::memory_order_relaxed));
        // Seconds follow from samples: position 96000 at 48000 Hz reads as 2.0 s.
        info.setTimeInSeconds(static_cast<double>(position.load(std::memory_order_relaxed)) / sampleRate);
        return info;
    }

    std::atomic<std::int64_t> position{0};
    std::atomic<bool> playing{true};
    // openTracks overwrites this with the session's rate before any instance exists.
    double sampleRate = 48000.0;
};

struct SessionTrack
{
    TrackSpec request; // as given on the command line
    int number = 0; // 1-based, as on the command line
    std::string name;
    std::string outputPath;
    std::unique_ptr<WavReader> reader;
    int channels = 0;
    std::int64_t length = 0;
    // Index into Session's tracks of the track feeding this one's sidechain bus; -1 when none.
    int sidechainSource = -1;
    int sidechainChannels = 0;

    std::unique_ptr<KelvarinProcessor> processor;
    // The processor's reported latency after preparation, used to drop that many leading output
    // samples.
    int latency = 0;
    juce::AudioBuffer<float> input;   // this block's input, kept as read: it also feeds sidechains
    juce::AudioBuffer<float> process; // main bus, then the sidechain bus; processed in place
    juce::MidiBuffer midi;

    std::unique_ptr<WavWriter> writer;
    // Output samples written so far; capped at the session length.
    std::int64_t written = 0;
    // in accumulates levels over the samples that lie inside the input file, out over the samples
    // written.
    Levels in, out;
    YieldTrace yielded; // filled per block with --plot

    std::string describe() const { return "track " + std::to_string(number) + " (" + name + ")"; }
};

namespace
{
// "drums/Kick.wav" gives "Kick".
std::string stemOf(const std::string& path)
{
    return fs::path(path).stem().string();
}

// Track names become file names: keep them portable and never hidden or path-like.
std::string fileNameFor(const std::string& name)
{
    // Works byte by byte, so every byte outside ASCII letters, digits and "-_." becomes '_': "Kick
    // 1/2" gives "Kick_1_2.wav", a two-byte UTF-8 letter gives "__".
    std::string out;
    for (const char c : name)
    {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '_' || c == '.';
        out += safe ? c : '_';
    }
    // An empty or dot-led result gets a leading '_': ".hidden" becomes "_.hidden.wav", "" becomes
    // "_.wav".
    if (out.empty() || out[0] == '.')
        out.insert(out.begin(), '_');
    return out + ".wav";
}

bool isWholeNumber(const std::string& text)
{
    // Digits only, with no sign or spaces; "03" passes, "-1" does not.
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string formatValue(double value)
{
    // Stream default formatting, six significant digits: 0.1 gives "0.1", 1234567 gives
    // "1.23457e+06".
    std::ostringstream out;
    out << value;
    return out.str();
}

juce::RangedAudioParameter* findParameter(juce::AudioProcessor& processor, const std::string& id)
{
    // Linear search over the processor's parameters; the first with a matching paramID wins.
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            if (ranged->paramID.toStdString() == id)
                return ranged;
    return nullptr;
}

bool takesWholeNumbers(const juce::RangedAudioParameter& parameter)
{
    // These kinds hold only integral values in their own units, so applySetting refuses fractions
    // for them.
    return dynamic_cast<const juce::AudioParameterBool*>(&parameter) != nullptr ||
           dynamic_cast<const juce::AudioParameterChoice*>(&parameter) != nullptr ||
           dynamic_cast<const juce::AudioParameterInt*>(&parameter) != nullptr;
}

std::string describeRange(const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    // The bounds come from the normalisable range; a choice parameter also lists each index with
    // its label.
    std::string text = formatValue(range.start) + " to " + formatValue(range.end);
    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*>(&parameter))
    {
        text += " (";
        for (int i = 0; i < choice->choices.size(); ++i)
            text += (i > 0 ? ", " : "") + std::to_string(i) + " " + choice->choices[i].toStdString();
        text += ")";
    }
    return text;
}

// The index of a choice given by its label, compared as a person reads it (letter case and
// surrounding spaces ignored).
double choiceIndex(const juce::RangedAudioParameter& parameter, const ParameterSetting& setting,
                   const std::string& where)
{
    // A label on a parameter that has no choices is reported as a non-number, since the value
    // arrived as text.
    const auto* choice = dynamic_cast<const juce::AudioParameterChoice*>(&parameter);
    if (choice == nullptr)
        throw RenderError("value '" + setting.label + "' of parameter " + setting.id + " on " + where +
                          " is not a number");
    // The label is trimmed and compared without letter case, so " kick " matches a choice "Kick";
    // the first matching choice wins.
    const auto label = juce::String::fromUTF8(setting.label.c_str()).trim();
    for (int i = 0; i < choice->choices.size(); ++i)
        if (choice->choices[i].equalsIgnoreCase(label))
            return i;
    throw RenderError("value '" + setting.label + "' of parameter " + setting.id + " on " + where +
                      " is neither an index nor one of its choices: " + describeRange(parameter));
}

// Sets a parameter as a host restoring a project would, after checking it the way a user
// needs to hear about it.
void applySetting(KelvarinProcessor& processor, const ParameterSetting& setting, const std::string& where)
{
    auto* parameter = findParameter(processor, setting.id);
    if (parameter == nullptr)
        throw RenderError("unknown parameter ID '" + setting.id + "' on " + where +
                          " (kelvarin-render --list-parameters shows them all)");

    // A label is turned into its choice index; otherwise the numeric value is used as given.
    const double requested = setting.label.empty() ? setting.value : choiceIndex(*parameter, setting, where);
    const auto& range = parameter->getNormalisableRange();
    // Tolerance scales with the span: a 48 dB span allows 4.8e-8 past either end, so a decimal
    // typed at the boundary passes and jlimit below pulls it inside.
    const double tolerance = 1e-9 * std::max(1.0, static_cast<double>(range.end - range.start));
    if (requested < range.start - tolerance || requested > range.end + tolerance)
        throw RenderError("value " + formatValue(requested) + " of parameter " + setting.id + " on " + where +
                          " is out of range: it takes " + describeRange(*parameter));
    // For bool, choice and int parameters, 1.5 is refused while 2.0 passes.
    if (takesWholeNumbers(*parameter) && requested != std::floor(requested))
        throw RenderError("parameter " + setting.id + " on " + where + " takes whole numbers, " +
                          describeRange(*parameter) + "; got " + formatValue(requested));

    const float value = juce::jlimit(range.start, range.end, static_cast<float>(requested));
    parameter->beginChangeGesture();
    // The value in the parameter's own units is converted into its normalised range, bracketed by
    // a gesture as one host change.
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    parameter->endChangeGesture();
}

// A settings text as the editor copies it. The file is read whole only when it can be short
// enough to be accepted; the plug-in's own checks decide the rest.
void applySettingsFile(KelvarinProcessor& processor, const std::string& path, const std::string& where)
{
    const std::string what = "settings file '" + path + "' of " + where;
    std::error_code error;
    // The error_code overloads report problems without throwing; a path that cannot be checked
    // counts as missing.
    if (!fs::exists(path, error))
        throw RenderError("cannot find " + what);
    if (!fs::is_regular_file(path, error))
        throw RenderError(what + " is not a file");
    // A character takes at most four bytes in UTF-8.
    constexpr std::uintmax_t largestReadable = 4u * static_cast<std::uintmax_t>(maxSettingsTextLength);
    // The size is checked before the file is read, so an oversized file is refused without loading
    // it.
    const auto size = fs::file_size(path, error);
    if (error)
        throw RenderError("cannot read " + what + ": " + error.message());
    if (size > largestReadable)
        throw RenderError(what + " is refused: the text is longer than " +
                          std::to_string(maxSettingsTextLength) + " characters");

    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Reading to the end sets eof and clears good(), so only a failure other than reaching the end
    // is an error.
    if (!in.good() && !in.eof())
        throw RenderError("cannot read " + what);
    juce::String whyRefused;
    // The bytes are decoded as UTF-8, and the plug-in's own reason for refusing is passed to the
    // user.
    if (!processor.pasteSettingsText(juce::String::fromUTF8(bytes.data(), static_cast<int>(bytes.size())),
                                     &whyRefused))
        throw RenderError(what + " is refused: " + whyRefused.toStdString());
}

juce::AudioChannelSet channelSet(int channels)
{
    // 0 disables the bus, as for a track without sidechain; openTracks refuses more than two
    // channels, so the default case serves stereo.
    switch (channels)
    {
    case 0:
        return juce::AudioChannelSet::disabled();
    case 1:
        return juce::AudioChannelSet::mono();
    default:
        return juce::AudioChannelSet::stereo();
    }
}
} // namespace

Session::Session(const Options& o) : options(o), timeline(std::make_unique<HostTimeline>())
{
    if (options.tracks.empty())
        throw RenderError("no tracks to render");
    if (options.blockSize < 1 || options.blockSize > maxBlockSize)
        throw RenderError("block size " + std::to_string(options.blockSize) + " is outside 1 to " +
                          std::to_string(maxBlockSize));
    // Thread counts are clamped, not refused: 0 becomes 1, 40 becomes 16.
    options.threads = std::clamp(options.threads, 1, maxThreads);

    std::error_code error;
    // Only an existing non-directory is refused here; a missing output directory is created by
    // render, so validation leaves nothing on disk.
    if (fs::exists(options.outputDirectory, error) && !fs::is_directory(options.outputDirectory, error))
        throw RenderError("output '" + options.outputDirectory + "' exists and is not a directory");
    const auto& states = options.saveStateDirectory;
    if (!states.empty() && fs::exists(states, error) && !fs::is_directory(states, error))
        throw RenderError("--save-state '" + states + "' exists and is not a directory");

    // Order matters: routing needs the names and channel counts openTracks sets, and
    // createInstances needs the sidechain channel counts routing sets.
    openTracks();
    resolveNamesAndRouting();
    createInstances();
}

Session::~Session()
{
    // Each instance releases its resources before it is destroyed; a constructor that threw
    // part-way leaves some processors null, hence the check.
    for (auto& track : tracks)
        if (track->processor != nullptr)
        {
            track->processor->releaseResources();
            track->processor.reset();
        }
}

void Session::openTracks()
{
    for (std::size_t i = 0; i < options.tracks.size(); ++i)
    {
        auto track = std::make_unique<SessionTrack>();
        track->request = options.tracks[i];
        track->number = static_cast<int>(i) + 1;
        track->name = track->request.name.empty() ? stemOf(track->request.path) : track->request.name;
        track->reader = std::make_unique<WavReader>(track->request.path);

        const auto& format = track->reader->format();
        if (format.channels > 2)
            throw RenderError("'" + track->request.path + "' has " + std::to_string(format.channels) +
                              " channels; KELVARIN takes mono or stereo tracks");
        if (format.length <= 0)
            throw RenderError("'" + track->request.path + "' holds no audio");
        track->channels = format.channels;
        track->length = format.length;
        tracks.push_back(std::move(track));
    }

    // The first track sets the session rate; every other rate must equal it exactly.
    rate = tracks.front()->reader->format().sampleRate;
    for (const auto& track : tracks)
    {
        const double trackRate = track->reader->format().sampleRate;
        if (trackRate != rate)
            throw RenderError("sample rates differ: '" + tracks.front()->request.path + "' is at " +
                              formatValue(rate) + " Hz, '" + track->request.path + "' at " +
                              formatValue(trackRate) + " Hz; one session runs at one rate");
        // The session runs as long as its longest track.
        sessionLength = std::max(sessionLength, track->length);
    }
    timeline->sampleRate = rate;
}

void Session::resolveNamesAndRouting()
{
    const fs::path outDir(options.outputDirectory);
    for (std::size_t i = 0; i < tracks.size(); ++i)
    {
        auto& track = *tracks[i];
        // Two names can map to one file: "Bass 1" and "Bass_1" both give "Bass_1.wav", so each
        // output is compared with those of earlier tracks.
        track.outputPath = (outDir / fileNameFor(track.name)).string();
        for (std::size_t j = 0; j < i; ++j)
            if (tracks[j]->outputPath == track.outputPath)
                throw RenderError(track.describe() + " and " + tracks[j]->describe() + " would both write '" +
                                  track.outputPath + "'; give one of them a name=");
    }

    // A render must never overwrite its own material.
    std::error_code error;
    // Every output is compared with every input, not only its own; weakly_canonical resolves "."
    // and "..", so "out/../in/a.wav" matches "in/a.wav".
    for (const auto& output : tracks)
        for (const auto& input : tracks)
        {
            const auto in = fs::weakly_canonical(fs::absolute(input->request.path), error);
            const auto out = fs::weakly_canonical(fs::absolute(output->outputPath), error);
            if (in == out)
                throw RenderError("the output of " + output->describe() + " would overwrite its input '" +
                                  input->request.path + "'; choose another --out directory or name=");
        }

    for (auto& track : tracks)
    {
        const auto& from = track->request.sidechainFrom;
        if (from.empty())
            continue;
        int source = -1;
        // A name is looked up first, so a track named "2" wins over track number 2.
        for (std::size_t j = 0; j < tracks.size() && source < 0; ++j)
            if (tracks[j]->name == from)
                source = static_cast<int>(j);
        // Fewer than six digits keeps std::stoi within int range, at most 99999.
        if (source < 0 && isWholeNumber(from) && from.size() < 6)
        {
            const int number = std::stoi(from);
            if (number >= 1 && number <= static_cast<int>(tracks.size()))
                source = number - 1;
        }
        if (source < 0)
        {
            std::string names;
            for (const auto& other : tracks)
                names += (names.empty() ? "" : ", ") + other->name;
            throw RenderError("sidechainFrom=" + from + " on " + track->describe() +
                              " names no track; the tracks are " + names + " (or their numbers 1 to " +
                              std::to_string(tracks.size()) + ")");
        }
        // number is 1-based, so number - 1 is this track's own index.
        if (source == track->number - 1)
            throw RenderError("sidechainFrom=" + from + " on " + track->describe() +
                              " names the track itself; the sidechain takes another track");
        track->sidechainSource = source;
        switch (track->request.sidechainBus)
        {
        case SidechainBus::mono:
            track->sidechainChannels = 1;
            break;
        case SidechainBus::stereo:
            track->sidechainChannels = 2;
            break;
        case SidechainBus::likeSource:
            // likeSource takes the source track's channel count.
            track->sidechainChannels = tracks[static_cast<size_t>(source)]->channels;
            break;
        }
    }
}

void Session::createInstances()
{
    for (auto& track : tracks)
    {
        auto processor = std::make_unique<KelvarinProcessor>();
        // The timer is stopped and housekeeping is driven from the render loop instead, every 0.1
        // s of rendered audio.
        processor->stopHousekeepingTimer();

        auto layout = processor->getBusesLayout();
        // Bus 0 in and out match the track's channels; input bus 1 is the sidechain, disabled when
        // sidechainChannels is 0.
        layout.inputBuses.getReference(0) = channelSet(track->channels);
        layout.outputBuses.getReference(0) = channelSet(track->channels);
        layout.inputBuses.getReference(1) = channelSet(track->sidechainChannels);
        if (!processor->setBusesLayout(layout))
            throw RenderError("KELVARIN rejected the bus layout of " + track->describe());

        // The workflow's setup (or the pasted settings) first, the parameters given on top.
        if (track->request.workflow >= 0)
            processor->selectWorkflow(track->request.workflow);
        if (!track->request.settingsPath.empty())
            applySettingsFile(*processor, track->request.settingsPath, track->describe());
        for (const auto& setting : track->request.parameters)
            applySetting(*processor, setting, track->describe());
        if (!track->request.name.empty())
            processor->setInstanceName(juce::String::fromUTF8(track->request.name.c_str()));

        // Playhead, non-realtime mode and prepareToPlay come before the housekeeping call, and
        // latency is read only after both.
        processor->setPlayHead(timeline.get());
        processor->setNonRealtime(true);
        processor->setRateAndBufferSizeDetails(rate, options.blockSize);
        processor->prepareToPlay(rate, options.blockSize);
        processor->runHousekeeping();
        track->latency = processor->getLatencySamples();

        // The process buffer holds the main channels first, then the sidechain channels: a stereo
        // track with a mono sidechain has 3.
        track->input.setSize(track->channels, options.blockSize);
        track->process.setSize(track->channels + track->sidechainChannels, options.blockSize);
        track->midi.ensureSize(256);
        track->processor = std::move(processor);
    }
}

// Worker w takes order positions w, w + threads, and so on: with 5 tracks and 2 workers, worker 0
// processes positions 0, 2, 4 and worker 1 positions 1, 3, so each track is touched by one worker
// only.
void Session::processBlock(int numSamples, const std::vector<int>& order, int worker)
{
    const int numWorkers = options.threads;
    for (std::size_t k = static_cast<std::size_t>(worker); k < order.size();
         k += static_cast<std::size_t>(numWorkers))
    {
        auto& track = *tracks[static_cast<std::size_t>(order[k])];
        // The block refers to the process buffer's channels without copying and is cut to
        // numSamples for a short final block.
        juce::AudioBuffer<float> block(track.process.getArrayOfWritePointers(),
                                       track.process.getNumChannels(), numSamples);
        track.midi.clear();
        // The callback lock is held during processing, as a host's audio thread would, so anything
        // else taking that lock waits.
        const juce::ScopedLock lock(track.processor->getCallbackLock());
        track.processor->processBlock(block, track.midi);
    }
}

// What the instance yielded in the block just rendered, as its editor would show it.
void Session::recordYield(SessionTrack& track, std::int64_t end)
{
    const auto& display = track.processor->getDynamicEqDisplay();
    YieldFrame frame;
    frame.position = end;
    for (std::size_t l = 0; l < frame.laneCutDb.size(); ++l)
        frame.laneCutDb[l] = display.correctorLaneCutDb[l].load();
    const float wet = display.wet.load();
    for (int n = 0; n < 6; ++n)
    {
        const auto point = display.point(n);
        // A negative point gain is a cut: gain -6 dB with wet 0.5 records 3 dB; boosts record 0.
        frame.pointCutDb[static_cast<std::size_t>(n)] = std::max(0.0f, -point.gain) * wet;
        frame.pointFrequency[static_cast<std::size_t>(n)] = point.frequency;
    }
    track.yielded.frames.push_back(frame);
}

SessionSummary Session::render(const ProgressCallback& progress)
{
    std::error_code error;
    // The directory is created only here, after the constructor's checks passed.
    fs::create_directories(options.outputDirectory, error);
    if (error)
        throw RenderError("cannot create the output directory '" + options.outputDirectory +
                          "': " + error.message());

    for (auto& track : tracks)
    {
        track->writer = std::make_unique<WavWriter>(track->outputPath, rate, track->channels);
        if (options.plot)
        {
            track->yielded.name = track->name;
            // One frame per block plus slack: 100000 samples at 512 reserves 195 + 2 frames.
            track->yielded.frames.reserve(static_cast<std::size_t>(sessionLength / options.blockSize + 2));
        }
    }

    int maxLatency = 0;
    for (const auto& track : tracks)
        maxLatency = std::max(maxLatency, track->latency);
    // Processing runs maxLatency samples past the longest track so the delayed tail still reaches
    // the output: 48000 samples with 256 latency process 48256.
    const std::int64_t total = sessionLength + maxLatency;
    // Housekeeping every 0.1 s of audio: 4800 samples at 48000 Hz, at least 1.
    const auto housekeepingInterval = std::max<std::int64_t>(1, std::llround(0.1 * rate));

    BlockSchedule schedule(options.order, static_cast<int>(tracks.size()), options.seed);
    BlockWorkers workers(options.threads);
    std::int64_t position = 0;
    int numSamples = 0;
    const std::vector<int>* order = nullptr;
    // The job reads numSamples and order by reference; both are updated before each workers.run.
    const std::function<void(int)> job = [&](int worker) { processBlock(numSamples, *order, worker); };

    timeline->playing.store(true);
    for (; position < total; position += numSamples)
    {
        // The last block is shorter: 1000 samples at 512 give blocks of 512 and 488.
        numSamples = static_cast<int>(std::min<std::int64_t>(options.blockSize, total - position));

        for (auto& track : tracks)
        {
            track->reader->read(track->input.getArrayOfWritePointers(), position, numSamples);
            // Only samples inside the file count toward input levels: length 700, position 512,
            // 488 samples gives 188.
            const auto valid =
                static_cast<int>(std::clamp<std::int64_t>(track->length - position, 0, numSamples));
            track->in.add(track->input.getArrayOfReadPointers(), track->channels, valid);
            // Processing is in place, so the input is copied; input itself stays unprocessed for
            // any track it feeds as a sidechain.
            for (int c = 0; c < track->channels; ++c)
                track->process.copyFrom(c, 0, track->input, c, 0, numSamples);
        }
        // Sidechains are filled only after every input of the block is read, so they carry the
        // source's unprocessed input whatever the processing order.
        for (auto& track : tracks)
        {
            if (track->sidechainSource < 0)
                continue;
            const auto& source = tracks[static_cast<std::size_t>(track->sidechainSource)]->input;
            for (int c = 0; c < track->sidechainChannels; ++c)
            {
                const int destination = track->channels + c;
                // Equal channel counts copy channel by channel; a mono source is duplicated into
                // every bus channel through min(c, 0).
                if (source.getNumChannels() == track->sidechainChannels || source.getNumChannels() == 1)
                    track->process.copyFrom(destination, 0, source, std::min(c, source.getNumChannels() - 1),
                                            0, numSamples);
                else // a stereo source into a mono bus
                {
                    track->process.copyFrom(destination, 0, source, 0, 0, numSamples);
                    track->process.addFrom(destination, 0, source, 1, 0, numSamples);
                    track->process.applyGain(destination, 0, numSamples, 0.5f);
                }
            }
        }

        // Every instance sees this block's start position while processing it.
        timeline->position.store(position);
        order = &schedule.next();
        workers.run(job);

        // Output sample t of a track is its timeline sample t + latency.
        for (auto& track : tracks)
        {
            // The first latency samples of output are dropped: latency 300 with 512-sample blocks
            // skips 300 and writes 212 in the first block, then skips nothing.
            const auto skip =
                static_cast<int>(std::clamp<std::int64_t>(track->latency - position, 0, numSamples));
            // Capped at sessionLength: total is sessionLength + maxLatency, so after skipping its
            // own latency each track writes exactly sessionLength samples, shorter inputs
            // included.
            const auto count =
                static_cast<int>(std::min<std::int64_t>(numSamples - skip, sessionLength - track->written));
            if (count <= 0)
                continue;
            // Two pointers suffice, since openTracks refuses more than two channels.
            const float* pointers[2] = {};
            for (int c = 0; c < track->channels; ++c)
                pointers[c] = track->process.getReadPointer(c, skip);
            track->writer->write(pointers, count);
            track->out.add(pointers, track->channels, count);
            track->written += count;
        }

        if (options.plot)
            for (auto& track : tracks)
                recordYield(*track, position + numSamples);

        // Runs when a block crosses a multiple of the interval: with 4800 and 512-sample blocks,
        // the block from 4608 to 5120 crosses 4800.
        if ((position + numSamples) / housekeepingInterval != position / housekeepingInterval)
            for (auto& track : tracks)
                track->processor->runHousekeeping();
        // Called after every block with the samples processed so far out of total.
        if (progress)
            progress(position + numSamples, total);
    }

    SessionSummary summary;
    summary.sampleRate = rate;
    summary.length = sessionLength;
    summary.blockSize = options.blockSize;
    summary.order = toString(options.order);
    summary.threads = options.threads;
    for (const auto& track : tracks)
    {
        TrackSummary t;
        t.name = track->name;
        t.input = track->request.path;
        t.output = track->outputPath;
        t.channels = track->channels;
        t.latency = track->latency;
        if (track->sidechainSource >= 0)
        {
            t.sidechainFrom = tracks[static_cast<std::size_t>(track->sidechainSource)]->name;
            t.sidechainChannels = track->sidechainChannels;
        }
        t.inputWarning = track->reader->warning();
        t.in = track->in;
        t.out = track->out;
        // The processor's count of busy-slot skips, reported in the summary.
        t.busySlotBlocks = track->processor->getBusySlotSkips();
        summary.tracks.push_back(std::move(t));
    }

    // Every writer finishes before any commits, and every commit happens before the writers are
    // released.
    for (auto& track : tracks)
        track->writer->finish();
    for (auto& track : tracks)
        track->writer->commit();
    for (auto& track : tracks)
        track->writer.reset();
    if (options.plot)
    {
        std::vector<YieldTrace> traces;
        for (const auto& track : tracks)
            traces.push_back(track->yielded);
        // The plot is written only after the WAVs are committed.
        summary.plot = (fs::path(options.outputDirectory) / "plot.png").string();
        const auto size = writePlot(summary.plot, traces, rate);
        summary.plotWidth = size.width;
        summary.plotHeight = size.height;
    }
    writeTextFile((fs::path(options.outputDirectory) / "summary.txt").string(), formatTable(summary));
    writeTextFile((fs::path(options.outputDirectory) / "summary.json").string(), toJson(summary));
    // States are saved after the render, so they hold each instance's state at the end.
    if (!options.saveStateDirectory.empty())
        saveStates();
    return summary;
}

std::vector<std::string> Session::warnings() const
{
    std::vector<std::string> all;
    // Only the readers' warnings, one at most per track, in track order.
    for (const auto& track : tracks)
        if (!track->reader->warning().empty())
            all.push_back(track->reader->warning());
    return all;
}

void Session::saveStates()
{
    const fs::path directory(options.saveStateDirectory);
    std::error_code error;
    fs::create_directories(directory, error);
    if (error)
        throw RenderError("cannot create the state directory '" + directory.string() +
                          "': " + error.message());
    for (const auto& track : tracks)
    {
        // The stem matches the output WAV's, so state files are distinct per track, as the outputs
        // are.
        const auto stem = fs::path(track->outputPath).stem().string();
        juce::MemoryBlock state;
        track->processor->getStateInformation(state);
        // The binary state is written as raw bytes through the same text-file writer.
        writeTextFile((directory / (stem + ".state")).string(),
                      std::string(static_cast<const char*>(state.getData()), state.getSize()));
        writeTextFile((directory / (stem + ".settings.xml")).string(),
                      track->processor->settingsText().toStdString());
    }
}

std::string describeParameters()
{
    // A fresh instance, so the listed defaults are those of a new processor.
    KelvarinProcessor processor;
    processor.stopHousekeepingTimer();
    std::ostringstream out;
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
        {
            // The default is stored normalised; converting it gives the value in the parameter's
            // own units.
            const float defaultValue = ranged->convertFrom0to1(ranged->getDefaultValue());
            // One line per parameter: ID, range with choices, default, and its display name cut to
            // 128 characters.
            out << ranged->paramID << "  " << describeRange(*ranged) << ", default "
                << formatValue(defaultValue) << "  \"" << ranged->getName(128) << "\"\n";
        }
    return out.str();
}
} // namespace kelvarin::render
