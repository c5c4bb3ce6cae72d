/*
 * Turns command-line words into Options through a single-pass Parser that walks the argument
 * vector with one shared index. run reads an option and takes its value from an inline '=' part or
 * the next word. It hands --track to parseTrack, which keeps consuming key=value words for that
 * track. Every check reports through fail, which keeps only the first message, and the main loop
 * stops once one is set, so a ParseResult carries at most one error. toString and usageText supply
 * the text for the order setting and for --help.
 */
#include "render/Options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

namespace kelvarin::render
{
namespace
{
std::optional<double> parseNumber(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // Accepted only if strtod consumes the whole text, reports no range error and gives a finite
    // value, so '12dB', '1e999' and 'nan' are all rejected.
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<long long> parseInteger(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // Base 10 only, with the whole text consumed and ERANGE rejected, so '0x10', '3.5' and numbers
    // beyond long long all fail.
    if (errno != 0 || end != text.c_str() + text.size())
        return std::nullopt;
    return value;
}

// Booleans read naturally on a command line; everything else is a number in real units.
std::optional<double> parseParameterValue(const std::string& text)
{
    if (text == "on" || text == "true")
        return 1.0;
    if (text == "off" || text == "false")
        return 0.0;
    // Only these exact lower-case words are booleans; 'On' falls through to parseNumber and fails
    // there.
    return parseNumber(text);
}

bool isOption(const std::string& argument)
{
    // A bare '--' or a single-dash word such as '-h' or '-3' does not count as an option, so take
    // accepts it as a value.
    return argument.size() > 2 && argument.compare(0, 2, "--") == 0;
}

class Parser
{
public:
    explicit Parser(const std::vector<std::string>& arguments) : arguments(arguments) {}

    // Options starts from its defaults, and only options present on the line overwrite them.
    ParseResult run()
    {
        ParseResult result;
        bool demoSecondsGiven = false;
        // Stops at the first error, so later words are never examined.
        while (index < arguments.size() && error.empty())
        {
            std::string option = arguments[index++];
            std::optional<std::string> inlineValue;
            // Only '--name=value' is split. '-h=x' keeps its '=' and ends up reported as an
            // unknown option.
            if (const auto equals = option.find('='); isOption(option) && equals != std::string::npos)
            {
                inlineValue = option.substr(equals + 1);
                option.erase(equals);
            }
            auto& o = result.options;

            // Help is only flagged here and parsing goes on, so errors in later words are still
            // reported.
            if (option == "--help" || option == "-h")
                o.showHelp = true;
            else if (option == "--list-parameters")
                o.listParameters = true;
            else if (option == "--plot")
                o.plot = true;
            else if (option == "--track")
                parseTrack(o, inlineValue);
            else if (option == "--out")
            {
                // Unlike with --save-state, an empty --out value is caught only after the loop.
                if (auto value = take(option, inlineValue))
                    o.outputDirectory = *value;
            }
            else if (option == "--save-state")
            {
                if (auto value = take(option, inlineValue))
                {
                    if (value->empty())
                        fail("--save-state needs a directory");
                    o.saveStateDirectory = *value;
                }
            }
            else if (option == "--block")
                o.blockSize = static_cast<int>(takeInteger(option, inlineValue, 1, maxBlockSize));
            else if (option == "--threads")
                o.threads = static_cast<int>(takeInteger(option, inlineValue, 1, maxThreads));
            else if (option == "--seed")
                o.seed = static_cast<std::uint64_t>(
                    takeInteger(option, inlineValue, 0, std::numeric_limits<long long>::max()));
            else if (option == "--order")
                parseOrder(o, take(option, inlineValue));
            else if (option == "--demo-seconds")
            {
                demoSecondsGiven = true;
                if (auto value = take(option, inlineValue))
                {
                    const auto seconds = parseNumber(*value);
                    // Forms such as 0.5 or 1e2 are accepted; NaN and infinity were already
                    // rejected by parseNumber.
                    if (!seconds || *seconds < 0.1 || *seconds > maxDemoSeconds)
                        fail("--demo-seconds needs a duration from 0.1 to 600 seconds, got '" + *value + "'");
                    else
                        o.demoSeconds = *seconds;
                }
            }
            else if (isOption(option) || (option.size() > 1 && option[0] == '-'))
                fail("unknown option '" + option + "' (see --help)");
            else
                fail("unexpected argument '" + option + "': give tracks as --track FILE [id=value ...]");
        }

        // Checked after the loop, because the tracks may come after --demo-seconds on the line.
        if (error.empty() && demoSecondsGiven && !result.options.isDemo())
            fail("--demo-seconds applies only to the built-in demo, which runs when no --track is given");
        // An explicitly empty value such as '--out=' ends up here.
        if (error.empty() && result.options.outputDirectory.empty())
            fail("--out needs a directory");
        result.error = error;
        return result;
    }

private:
    // Keeps the first message only; later calls, for example from a second bad setting on the same
    // track, are ignored.
    void fail(const std::string& message)
    {
        if (error.empty())
            error = message;
    }

    std::optional<std::string> take(const std::string& option, const std::optional<std::string>& inlineValue)
    {
        // An inline value wins even when it is empty, so '--out=' yields an empty string rather
        // than consuming the next word.
        if (inlineValue)
            return inlineValue;
        // A value counts as missing when the next word is absent or looks like an option; the word
        // is consumed only when it is taken.
        if (index >= arguments.size() || isOption(arguments[index]))
        {
            fail(option + " needs a value");
            return std::nullopt;
        }
        return arguments[index++];
    }

    long long takeInteger(const std::string& option, const std::optional<std::string>& inlineValue,
                          long long low, long long high)
    {
        const auto text = take(option, inlineValue);
        // After a failure `low` is returned as a placeholder; the recorded error ends parsing, so
        // the placeholder never reaches a successful result.
        if (!text)
            return low;
        const auto value = parseInteger(*text);
        if (!value || *value < low || *value > high)
        {
            fail(option + " needs a whole number from " + std::to_string(low) + " to " +
                 std::to_string(high) + ", got '" + *text + "'");
            return low;
        }
        return *value;
    }

    void parseOrder(Options& o, const std::optional<std::string>& value)
    {
        // A missing value has already been reported by take.
        if (!value)
            return;
        if (*value == "fixed")
            o.order = ProcessingOrder::fixed;
        else if (*value == "reversed")
            o.order = ProcessingOrder::reversed;
        else if (*value == "shuffled")
            o.order = ProcessingOrder::shuffled;
        else
            fail("--order is fixed, reversed or shuffled, got '" + *value + "'");
    }

    // --track FILE followed by any number of key=value words.
    void parseTrack(Options& o, const std::optional<std::string>& inlineValue)
    {
        // '--track=FILE' works too, since take uses the inline part as the path.
        const auto path = take("--track", inlineValue);
        if (!path)
            return;
        if (path->empty())
        {
            fail("--track needs a file name");
            return;
        }
        TrackSpec track;
        track.path = *path;
        // One-based track number and path, used to label every message about this track's
        // settings.
        const std::string where = "track " + std::to_string(o.tracks.size() + 1) + " (" + *path + ")";

        while (index < arguments.size() && !isOption(arguments[index]))
        {
            const std::string& word = arguments[index];
            const auto equals = word.find('=');
            if (equals == std::string::npos)
                break; // not a setting: reported as an unexpected argument
            ++index;
            const std::string key = word.substr(0, equals);
            const std::string value = word.substr(equals + 1);
            if (key.empty())
                fail("setting '" + word + "' of " + where + " has no name");
            else if (key == nameKey)
            {
                if (value.empty())
                    fail("name= of " + where + " is empty");
                track.name = value;
            }
            else if (key == sidechainFromKey)
            {
                if (value.empty())
                    fail("sidechainFrom= of " + where + " needs a track name or number");
                track.sidechainFrom = value;
            }
            else if (key == workflowKey)
            {
                const auto number = parseInteger(value);
                if (!number || *number < 0 || *number > 4)
                    fail("workflow= of " + where + " is a whole number from 0 to 4, got '" + value + "'");
                else
                    track.workflow = static_cast<int>(*number);
            }
            else if (key == settingsKey)
            {
                if (value.empty())
                    fail("settings= of " + where + " needs a file");
                track.settingsPath = value;
            }
            else if (key == sidechainBusKey)
            {
                // Only the exact lower-case words are accepted. Without this key the track keeps
                // SidechainBus::likeSource, which the check after the loop relies on.
                if (value == "mono")
                    track.sidechainBus = SidechainBus::mono;
                else if (value == "stereo")
                    track.sidechainBus = SidechainBus::stereo;
                else
                    fail("sidechainBus= of " + where + " is mono or stereo, got '" + value + "'");
            }
            else
            {
                if (value.empty())
                {
                    fail("value '' of parameter " + key + " on " + where + " is not a number");
                    // Moves on to the next word, so nothing is stored for this key.
                    continue;
                }
                // Duplicates are detected only among parameter settings; repeating name=,
                // workflow= or another named key simply overwrites the earlier value.
                for (const auto& existing : track.parameters)
                    if (existing.id == key)
                        fail("parameter " + key + " is set twice on " + where);
                // Anything that is not a number may be a choice's label; the session knows.
                const auto number = parseParameterValue(value);
                // 'on' gives 1.0 and '-6' gives -6.0, while 'Kick' or '6dB' is stored as a label
                // for the session to resolve.
                track.parameters.push_back(number ? ParameterSetting(key, *number)
                                                  : ParameterSetting::byLabel(key, value));
            }
        }
        // Checked after all words are read, since the two keys may come in either order.
        if (track.workflow >= 0 && !track.settingsPath.empty())
            fail("workflow= and settings= of " + where +
                 " both choose the workflow (a settings text carries its own); give one of them");
        if (track.sidechainBus != SidechainBus::likeSource && track.sidechainFrom.empty())
            fail("sidechainBus= of " + where + " needs sidechainFrom= to name the track that feeds it");
        o.tracks.push_back(std::move(track));
    }

    // A reference to the caller's vector, so the Parser must not outlive it; parseCommandLine
    // keeps it within a single call.
    const std::vector<std::string>& arguments;
    // Shared cursor advanced by run, take and parseTrack alike, so a value or setting consumed by
    // one is never read as an option by another.
    std::size_t index = 0;
    std::string error;
};
} // namespace

ParseResult parseCommandLine(const std::vector<std::string>& arguments)
{
    return Parser(arguments).run();
}

const char* toString(ProcessingOrder order)
{
    switch (order)
    {
    case ProcessingOrder::fixed:
        return "fixed";
    case ProcessingOrder::reversed:
        return "reversed";
    case ProcessingOrder::shuffled:
        return "shuffled";
    }
    // Reached only for a value outside the three enumerators, for example one cast from an
    // integer.
    return "fixed";
}

const char* usageText()
{
    // Raw string literal, so the quotes and trailing backslashes in the example are printed as
    // written.
    return R"(kelvarin-render: renders WAV tracks through KELVARIN offline, one instance per track,
all instances in one process sharing one host timeline, as a DAW would.

Usage:
  kelvarin-render [options] --track FILE [setting ...] [--track FILE [setting ...] ...]
  kelvarin-render [options]            (no --track: render the built-in demo)

Track settings (after --track FILE):
  ID=VALUE            set parameter ID in its own units: dB, Hz, ms, a choice index or its
                      label (any letter case), 0/1 (or on/off) for switches; e.g. role=0
                      group=1 cut=6 role=Kick "eqReferenceMode=External Logic sidechain"
                      chainOrder=0..719 orders the modules from the first sample,
                      delta=1 and listenDry=1 render the EQ difference and the
                      level-matched dry a user would hear
  workflow=N          switch the instance to workflow N (0 to 4) first: it starts from that
                      workflow's setup, the parameters given go on top
  settings=FILE       apply a settings text (as the editor copies it) before the parameters;
                      a text the plug-in would refuse stops the tool with the reason
  name=TEXT           instance name; also names the output file (default: file name)
  sidechainFrom=T     feed the input audio of track T (its name or its number, counted
                      from 1) into this instance's sidechain bus "Priority reference"
  sidechainBus=mono|stereo
                      layout of that bus (default: as the source track)

Options:
  --out DIR           output directory (default: kelvarin-render-out); gets one processed
                      WAV per track (32-bit float, input rate and channels), summary.txt
                      and summary.json; the demo also writes its stems into DIR/stems
  --block N           block size in samples, 1 to 65536 (default: 512)
  --order ORDER       order of the instances within each block: fixed, reversed or
                      shuffled (default: fixed)
  --seed N            seed of the shuffled order (default: 1)
  --threads N         process the tracks of each block on N threads, 1 to 16 (default: 1)
  --demo-seconds S    length of the built-in demo, 0.1 to 600 seconds (default: 20)
  --save-state DIR    after the render, write each instance's saved state (NAME.state, the
                      block a host stores) and its settings text (NAME.settings.xml, for
                      settings=) into DIR
  --plot              also write DIR/plot.png: one panel per track showing, over time,
                      the bass corrector's cut per lane and the dynamic EQ's cut per
                      point (1600 pixels wide, 56 + 240 per track high; the summary
                      states the size)
  --list-parameters   print every parameter ID with its range and default
  -h, --help          show this text

All input files must share one sample rate; shorter tracks are padded with silence to the
longest. Outputs are compensated for each instance's reported latency. Nothing is written
unless the whole session is valid; files appear only once the render has finished.

Example:
  kelvarin-render --out mix --track kick.wav role=0 group=1 \
                  --track bass.wav role=1 group=1 cut=6 \
                  --track keys.wav instrument=3 group=1 sidechainFrom=kick sidechainBus=mono
)";
}
} // namespace kelvarin::render
