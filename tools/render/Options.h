#pragma once

#include <cstdint>
#include <string>
#include <utility>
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

// One `id=value` setting of a track, in the parameter's own units (dB, Hz, choice index...),
// or a choice by its label as a host shows it ("Kick", "External Logic sidechain").
struct ParameterSetting
{
    ParameterSetting() = default;
    ParameterSetting(std::string id, double value) : id(std::move(id)), value(value) {}
    static ParameterSetting byLabel(std::string id, std::string label)
    {
        ParameterSetting setting(std::move(id), 0.0);
        setting.label = std::move(label);
        return setting;
    }

    std::string id;
    double value = 0.0;
    std::string label; // not empty: the value was given as this text, resolved against the choices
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
    int workflow = -1;        // 0..4: switch to this workflow first; -1: stay in the first one
    std::string settingsPath; // not empty: a settings text applied before the parameters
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
    std::string saveStateDirectory; // not empty: each instance's state is written there after the render
    bool showHelp = false;
    bool listParameters = false;
    bool plot = false; // also write OUT/plot.png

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
constexpr const char* workflowKey = "workflow";
constexpr const char* settingsKey = "settings";

// Understands the command line without touching files or the processor: parameter IDs, ranges
// and choice labels, files and track references are checked later against the real session.
ParseResult parseCommandLine(const std::vector<std::string>& arguments);

const char* usageText();
const char* toString(ProcessingOrder order);
} // namespace kelvarin::render
