#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvarin::render
{
// In which order the host calls the instances within one block. Results must not depend on
// it: the tool renders the same session in several orders to prove that.
enum class ProcessingOrder
{
    fixed,
    reversed,
    shuffled,
};

// One `id=value` setting of a track, in the parameter's own units (dB, Hz, choice index...).
struct ParameterSetting
{
    std::string id;
    double value = 0.0;
};

enum class SidechainBus
{
    likeSource, // mono or stereo, as the source track
    mono,
    stereo,
};

struct TrackSpec
{
    std::string path;
    std::string name; // empty: the file name without extension
    std::vector<ParameterSetting> parameters;
    std::string sidechainFrom; // track name or 1-based index; empty: sidechain bus disabled
    SidechainBus sidechainBus = SidechainBus::likeSource;
};

struct Options
{
    std::vector<TrackSpec> tracks; // empty: the built-in demo
    std::string outputDirectory = "kelvarin-render-out";
    int blockSize = 512;
    ProcessingOrder order = ProcessingOrder::fixed;
    std::uint64_t seed = 1;
    int threads = 1;
    double demoSeconds = 20.0;
    bool showHelp = false;
    bool listParameters = false;

    bool isDemo() const { return tracks.empty(); }
};

struct ParseResult
{
    Options options;
    std::string error; // empty when the command line was understood

    bool ok() const { return error.empty(); }
};

constexpr int maxBlockSize = 65536;
constexpr int maxThreads = 16;
constexpr double maxDemoSeconds = 600.0;

// Track keys that are not parameter IDs.
constexpr const char* nameKey = "name";
constexpr const char* sidechainFromKey = "sidechainFrom";
constexpr const char* sidechainBusKey = "sidechainBus";

// Understands the command line without touching files or the processor: parameter IDs and
// ranges, files and track references are checked later against the real session.
ParseResult parseCommandLine(const std::vector<std::string>& arguments);

const char* usageText();
const char* toString(ProcessingOrder order);
} // namespace kelvarin::render
