/*
 * Draws the plugin editor offscreen and writes it to a PNG. It builds the processor with a bus
 * layout to match the input, switches the workflow, applies ID=VALUE parameters and prepares the
 * processor. If a WAV is given, it is played block by block, with an optional sidechain, through
 * processBlock. Housekeeping and panel refreshes run at sample-clock intervals, so the result does
 * not depend on machine speed. A local Timeline stands in for the host transport. parseCommandLine
 * turns the arguments into a Request, keeping only the first error, and takeSnapshot carries it
 * out before rendering the chosen component.
 */
#include "Snapshot.h"

#include "core/PluginProcessor.h"
#include "render/WavIO.h"
#include "ui/EditorLink.h"
#include "ui/KelvarinEditor.h"
#include "ui/ValveDetail.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <stdexcept>

namespace kelvarin::snapshot
{
namespace
{
// Each processBlock call gets 512 frames; the last block of a file may be shorter.
constexpr int blockSize = 512;
// At 48000 Hz the panel is refreshed every 1600 samples.
constexpr double refreshRate = 30.0;
// At 48000 Hz housekeeping runs every 4800 samples.
constexpr double housekeepingSeconds = 0.1;

std::optional<double> parseNumber(const std::string& text)
{
    if (text == "on" || text == "true")
        return 1.0;
    if (text == "off" || text == "false")
        return 0.0;
    // Without this check an empty string would pass the end check below and read as 0.
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // The whole text must be a finite number. "3dB" fails the end check, an overflow sets errno,
    // and "nan" or "inf" fail isfinite.
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The host's transport while the input plays.
class Timeline : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        // Only the playing flag and the time in samples are set; every other field of the position
        // stays unset.
        PositionInfo info;
        info.setIsPlaying(playing);
        info.setTimeInSamples(position);
        return info;
    }

    bool playing = false;
    std::int64_t position = 0;
};

juce::RangedAudioParameter* findParameter(KelvarinProcessor& processor, const std::string& id)
{
    // Linear search by paramID, skipping parameters that are not ranged. The first match wins.
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            if (ranged->paramID.toStdString() == id)
                return ranged;
    return nullptr;
}

void applyParameter(KelvarinProcessor& processor, const std::string& id, double value)
{
    auto* parameter = findParameter(processor, id);
    if (parameter == nullptr)
        throw std::runtime_error("unknown parameter '" + id + "'");
    const auto& range = parameter->getNormalisableRange();
    // Example: a range of -24 to 24 has width 48, giving a tolerance of 4.8e-8. Values that far
    // past an end are accepted and then clamped by jlimit below.
    const double tolerance = 1e-9 * std::max(1.0, static_cast<double>(range.end - range.start));
    if (value < range.start - tolerance || value > range.end + tolerance)
        throw std::runtime_error("parameter '" + id + "' is out of range: it takes " +
                                 juce::String(range.start).toStdString() + " to " +
                                 juce::String(range.end).toStdString());
    // setValueNotifyingHost takes a normalised value, so the value in the parameter's own units is
    // converted into 0..1 first.
    parameter->setValueNotifyingHost(
        parameter->convertTo0to1(juce::jlimit(range.start, range.end, static_cast<float>(value))));
}

juce::Component* findComponent(juce::Component& root, const juce::String& id)
{
    // Depth-first search: the root first, then each child's subtree in order. The first match is
    // returned.
    if (root.getComponentID() == id)
        return &root;
    for (auto* child : root.getChildren())
        if (auto* found = findComponent(*child, id))
            return found;
    return nullptr;
}

// Text drawn by the snapshot must not depend on which fonts a machine happens to have besides
// DejaVu (present on every Debian system with fontconfig): name it as the default face.
void useDeterministicFonts()
{
    if (juce::Font::findAllTypefaceNames().contains("DejaVu Sans"))
        juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypefaceName("DejaVu Sans");
}

std::unique_ptr<KelvarinProcessor> makeProcessor(int channels, int sidechainChannels)
{
    auto processor = std::make_unique<KelvarinProcessor>();
    auto layout = processor->getBusesLayout();
    // Any count other than 1 becomes stereo. Input bus 1 is the sidechain, disabled when there is
    // no sidechain file.
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    layout.inputBuses.getReference(0) = set;
    layout.outputBuses.getReference(0) = set;
    layout.inputBuses.getReference(1) = sidechainChannels == 0   ? juce::AudioChannelSet::disabled()
                                        : sidechainChannels == 1 ? juce::AudioChannelSet::mono()
                                                                 : juce::AudioChannelSet::stereo();
    if (!processor->setBusesLayout(layout))
        throw std::runtime_error("the processor refused a " + std::to_string(channels) + "-channel layout");
    return processor;
}

void writePng(const juce::Image& image, const std::string& path)
{
    // A relative path is resolved against the working directory.
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path));
    const auto temporary = file.getSiblingFile("." + file.getFileName() + ".partial");
    {
        // JUCE file streams append, so a leftover temporary is removed before writing.
        temporary.deleteFile();
        juce::FileOutputStream stream(temporary);
        juce::PNGImageFormat png;
        if (!stream.openedOk() || !png.writeImageToStream(image, stream))
        {
            temporary.deleteFile();
            throw std::runtime_error("cannot write '" + path + "'");
        }
    }
    // The inner scope has already closed the stream, so the PNG is complete before it replaces the
    // target.
    if (!temporary.moveFileTo(file))
    {
        temporary.deleteFile();
        throw std::runtime_error("cannot write '" + path + "'");
    }
}
} // namespace

const char* usageText()
{
    return "usage: kelvarin-snapshot [ID=VALUE ...] [--workflow N] [--input WAV] [--component ID] [--scale "
           "S]\n                         --out FILE.png\n\nDraws the KELVARIN editor without a display and "
           "writes it as a PNG.\n  ID=VALUE        set a parameter in its own units (dB, Hz, ms, choice "
           "index, 0/1 or on/off)\n  --workflow N    switch to workflow N (0..4) first, as the workflow "
           "selector does\n  --input WAV     play the file through the processor so that meters and graphs "
           "move\n  --sidechain WAV play the file into the sidechain bus beside --input (same rate)\n  "
           "--keep-playing  take the picture while the transport still runs (graphs as during playback)\n  "
           "--component ID  picture only the component with this ID (kelvarinEditor: the window;\n  "
           "                dualValveDetail: the Dual Valve detail panel)\n  "
           "--scale S       draw at S times the size (0.5 to 4; default 1)\n  --out FILE.png  where to write "
           "the picture (required)\n";
}

ParseResult parseCommandLine(const std::vector<std::string>& arguments)
{
    ParseResult result;
    auto& r = result.request;
    auto fail = [&result](const std::string& message)
    {
        if (result.error.empty())
            result.error = message;
    };
    for (size_t i = 0; i < arguments.size() && result.ok(); ++i)
    {
        const auto& argument = arguments[i];
        auto value = [&]() -> std::optional<std::string>
        {
            // Consumes the next argument by advancing i. A missing value records the error and
            // yields nothing.
            if (i + 1 >= arguments.size())
            {
                fail(argument + " needs a value");
                return std::nullopt;
            }
            return arguments[++i];
        };
        if (argument == "--help" || argument == "-h")
            r.showHelp = true;
        else if (argument == "--workflow")
        {
            if (auto text = value())
            {
                const auto n = parseNumber(*text);
                // Accepts only whole numbers 0 to 4, so "2.5" is rejected. Since parseNumber maps
                // "on" to 1, "--workflow on" selects 1.
                if (!n || *n != std::floor(*n) || *n < 0 || *n > 4)
                    fail("--workflow needs a workflow index from 0 to 4, got '" + *text + "'");
                else
                    r.workflow = static_cast<int>(*n);
            }
        }
        else if (argument == "--input")
        {
            if (auto text = value())
                r.inputWav = *text;
        }
        else if (argument == "--sidechain")
        {
            if (auto text = value())
                r.sidechainWav = *text;
        }
        else if (argument == "--keep-playing")
            r.keepPlaying = true;
        else if (argument == "--component")
        {
            if (auto text = value())
                r.componentId = *text;
        }
        else if (argument == "--scale")
        {
            if (auto text = value())
            {
                const auto s = parseNumber(*text);
                if (!s || *s < 0.5 || *s > 4.0)
                    fail("--scale needs a factor from 0.5 to 4, got '" + *text + "'");
                else
                    r.scale = *s;
            }
        }
        else if (argument == "--out")
        {
            if (auto text = value())
                r.outputPng = *text;
        }
        else if (argument.rfind("--", 0) == 0)
            fail("unknown option '" + argument + "' (see --help)");
        else if (const auto equals = argument.find('='); equals != std::string::npos && equals > 0)
        {
            const auto number = parseNumber(argument.substr(equals + 1));
            if (!number)
                fail("'" + argument + "': the value must be a number, on or off");
            else
                r.parameters.emplace_back(argument.substr(0, equals), *number);
        }
        else
            fail("unexpected argument '" + argument + "' (parameters are ID=VALUE)");
    }
    // --help alone needs no --out.
    if (result.ok() && !r.showHelp && r.outputPng.empty())
        fail("--out FILE.png is required");
    if (result.ok() && !r.sidechainWav.empty() && r.inputWav.empty())
        fail("--sidechain needs --input");
    return result;
}

void takeSnapshot(const Request& request)
{
    juce::ScopedJuceInitialiser_GUI gui;
    useDeterministicFonts();

    std::unique_ptr<render::WavReader> input;
    if (!request.inputWav.empty())
    {
        // Errors from opening the file are rethrown as runtime_error with the same message.
        try
        {
            input = std::make_unique<render::WavReader>(request.inputWav);
        }
        catch (const std::exception& e)
        {
            throw std::runtime_error(e.what());
        }
        if (input->format().channels < 1 || input->format().channels > 2)
            throw std::runtime_error("'" + request.inputWav + "' must be mono or stereo");
    }

    std::unique_ptr<render::WavReader> sidechain;
    if (!request.sidechainWav.empty())
    {
        try
        {
            sidechain = std::make_unique<render::WavReader>(request.sidechainWav);
        }
        catch (const std::exception& e)
        {
            throw std::runtime_error(e.what());
        }
        if (sidechain->format().channels < 1 || sidechain->format().channels > 2)
            throw std::runtime_error("'" + request.sidechainWav + "' must be mono or stereo");
        // The parser requires --input along with --sidechain, so `input` is set here. The
        // sidechain samples are fed unconverted beside the input, so the rates must match exactly.
        if (sidechain->format().sampleRate != input->format().sampleRate)
            throw std::runtime_error("'" + request.sidechainWav + "' must have the sample rate of the input");
    }

    // Without an input the processor is set up for stereo at 48000 Hz and no audio is played.
    const int channels = input != nullptr ? input->format().channels : 2;
    const int sidechainChannels = sidechain != nullptr ? sidechain->format().channels : 0;
    const double sampleRate = input != nullptr ? input->format().sampleRate : 48000.0;
    auto processor = makeProcessor(channels, sidechainChannels);
    // From here on, housekeeping happens at the explicit runHousekeeping calls below, paced by the
    // sample clock.
    processor->stopHousekeepingTimer();
    Timeline timeline;
    processor->setPlayHead(&timeline);

    kelvarin_ui::EditorLink link(*processor);
    // A negative workflow keeps the processor's current one. Parameters are applied after the
    // switch.
    if (request.workflow >= 0)
        link.selectWorkflow(request.workflow);
    for (const auto& [id, value] : request.parameters)
        applyParameter(*processor, id, value);

    // Prepared only after the bus layout and parameters are set, and before the editor is made or
    // any block is processed.
    processor->prepareToPlay(sampleRate, blockSize);
    processor->runHousekeeping();

    std::unique_ptr<kelvarin_ui::KelvarinEditor> editor(
        dynamic_cast<kelvarin_ui::KelvarinEditor*>(processor->createEditor()));
    if (editor == nullptr)
        throw std::runtime_error("the processor did not create its editor");
    auto& panel = editor->getPanel();

    if (input != nullptr)
    {
        const auto length = input->format().length;
        // The buffer holds the main channels first and the sidechain channels after them, in the
        // order of the buses.
        const int allChannels = channels + sidechainChannels;
        juce::AudioBuffer<float> buffer(allChannels, blockSize);
        juce::MidiBuffer midi;
        const auto refreshEvery = static_cast<std::int64_t>(std::llround(sampleRate / refreshRate));
        const auto housekeepingEvery =
            static_cast<std::int64_t>(std::llround(sampleRate * housekeepingSeconds));
        std::int64_t nextRefresh = refreshEvery, nextHousekeeping = housekeepingEvery;
        timeline.playing = true;
        for (std::int64_t start = 0; start < length; start += blockSize)
        {
            const int n = static_cast<int>(std::min<std::int64_t>(blockSize, length - start));
            // The last block is shorter. Example: 100,000 frames give 195 blocks of 512 and a
            // final one of 160.
            buffer.setSize(allChannels, n, false, false, true);
            input->read(buffer.getArrayOfWritePointers(), start, n);
            if (sidechain != nullptr)
            {
                // Once the sidechain file has ended, read is no longer called, so these channels
                // are cleared here to be silent instead of repeating the previous block.
                buffer.clear(channels, 0, n);
                if (start < sidechain->format().length)
                    sidechain->read(
                        buffer.getArrayOfWritePointers() + channels, start,
                        static_cast<int>(std::min<std::int64_t>(n, sidechain->format().length - start)));
            }
            timeline.position = start;
            processor->processBlock(buffer, midi);
            const std::int64_t end = start + n;
            // Catches up on every interval that ends inside this block. At 48000 Hz, the block
            // ending at 5120 runs housekeeping once, and the next run comes at 9600.
            for (; nextHousekeeping <= end; nextHousekeeping += housekeepingEvery)
                processor->runHousekeeping();
            for (; nextRefresh <= end; nextRefresh += refreshEvery)
                panel.refresh();
        }
        // The transport stops at the end of the file and the host goes on calling the processor,
        // as a user would see the window then (unless the picture is of the playback itself).
        if (!request.keepPlaying)
        {
            // One silent block is processed with the transport stopped at the end of the file.
            timeline.playing = false;
            timeline.position = length;
            buffer.setSize(allChannels, blockSize, false, false, true);
            buffer.clear();
            processor->processBlock(buffer, midi);
            processor->runHousekeeping();
        }
    }
    // A final refresh, so the panel also shows the processor's state when no input was played.
    panel.refresh();

    juce::Component* target = &panel;
    // The Dual Valve detail opens in a call-out box on the desktop, which needs a display: the
    // picture is drawn from the same panel made on its own, with the editor's look.
    std::unique_ptr<kelvarin_ui::ValveDetail> valveDetail;
    if (request.componentId == "dualValveDetail")
    {
        valveDetail = std::make_unique<kelvarin_ui::ValveDetail>(panel.link);
        valveDetail->setLookAndFeel(&panel.getLookAndFeel());
        target = valveDetail.get();
    }
    else if (!request.componentId.empty())
    {
        // The search starts at the editor itself, not its panel, so the editor's own ID can match
        // too.
        target = findComponent(*editor, juce::String(request.componentId));
        if (target == nullptr)
            throw std::runtime_error("no component with the ID '" + request.componentId + "'");
    }
    // A component hidden in the current workflow has no size, so there is nothing to draw.
    if (target->getWidth() <= 0 || target->getHeight() <= 0)
        throw std::runtime_error("the component '" + request.componentId +
                                 "' is not laid out (hidden in this workflow?)");

    // Example: a 400×300 component at scale 2 gives an 800×600 picture. Converting to RGB drops
    // the alpha channel before the PNG is written.
    const auto image =
        target->createComponentSnapshot(target->getLocalBounds(), true, static_cast<float>(request.scale))
            .convertedToFormat(juce::Image::RGB);
    writePng(image, request.outputPng);

    // The detail is detached from the panel's look and destroyed before the editor that holds that
    // look is destroyed.
    if (valveDetail != nullptr)
        valveDetail->setLookAndFeel(nullptr);
    valveDetail.reset();
    editor.reset();
    // The timeline is declared after the processor and is destroyed before it, so the processor
    // must not keep a pointer to it.
    processor->setPlayHead(nullptr);
}
} // namespace kelvarin::snapshot
