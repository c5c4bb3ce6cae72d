#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvarin::render
{
// Peak and RMS over all channels of a signal, fed block by block.
struct Levels
{
    double peak = 0.0;
    double sumOfSquares = 0.0;
    std::int64_t count = 0;     // samples over all channels
    std::int64_t nonFinite = 0; // NaN or infinite samples, left out of peak and RMS

    void add(const float* const* channels, int numChannels, int numSamples);
    double peakDb() const;
    double rmsDb() const;
};

struct TrackSummary
{
    std::string name;
    std::string input;
    std::string output;
    std::string inputWarning;  // what was wrong with the input file's length; empty when nothing
    std::string sidechainFrom; // name of the feeding track; empty when none
    int sidechainChannels = 0;
    int channels = 0;
    int latency = 0; // samples, compensated in the output
    // Blocks in which a registry slot this instance wanted was busy with another thread, so
    // it skipped that slot for the block. Only renders on several threads can have any.
    int busySlotBlocks = 0;
    Levels in, out;
};

struct SessionSummary
{
    double sampleRate = 0.0;
    std::int64_t length = 0; // samples
    int blockSize = 0;
    std::string order;
    int threads = 1;
    std::vector<TrackSummary> tracks;
    // The picture written by --plot (empty path: none).
    std::string plot;
    int plotWidth = 0;
    int plotHeight = 0;
};

// The table printed after a render and saved as summary.txt.
std::string formatTable(const SessionSummary& summary);
// The same as JSON (summary.json); silence reads as null dB.
std::string toJson(const SessionSummary& summary);
} // namespace kelvarin::render
