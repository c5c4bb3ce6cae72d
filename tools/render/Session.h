#pragma once

#include "render/Options.h"
#include "render/Summary.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kelvarin::render
{
struct SessionTrack;
class HostTimeline;

// Called after every block with the samples rendered so far and the total.
using ProgressCallback = std::function<void(std::int64_t done, std::int64_t total)>;

// An offline session: one KELVARIN instance per track, all in this process, sharing one host
// timeline, called block by block like a DAW's offline bounce. JUCE must be initialised
// (a message manager on this thread) while a Session exists.
class Session
{
public:
    // Opens and checks everything the render needs (files, sample rates, channel counts,
    // parameter IDs and ranges, sidechain routing, output names) and prepares the instances.
    // Throws RenderError on the first problem, before anything is written.
    explicit Session(const Options& options);
    ~Session();

    // Renders every track into options.outputDirectory: <name>.wav per track, then
    // summary.txt and summary.json, and with options.saveStateDirectory each instance's state
    // and settings text. Files appear under their names only once all audio is rendered; a
    // failure leaves no partial file. Throws RenderError.
    SessionSummary render(const ProgressCallback& progress = {});

    double sampleRate() const { return rate; }
    std::int64_t length() const { return sessionLength; }
    // Problems with the input files that the render works around (a file cut short is read
    // as far as it goes), one message per file, for the user to see before the render runs.
    std::vector<std::string> warnings() const;

private:
    void openTracks();
    void resolveNamesAndRouting();
    void createInstances();
    void processBlock(int numSamples, const std::vector<int>& order, int worker);
    void saveStates();
    static void recordYield(SessionTrack& track, std::int64_t end);

    Options options;
    std::unique_ptr<HostTimeline> timeline; // outlives the instances that point to it
    std::vector<std::unique_ptr<SessionTrack>> tracks;
    double rate = 0.0;
    std::int64_t sessionLength = 0;
};

// IDs, ranges and defaults of every parameter, one per line, for --list-parameters.
std::string describeParameters();
} // namespace kelvarin::render
