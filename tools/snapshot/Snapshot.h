#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kelvarin::snapshot
{
// What kelvarin-snapshot was asked for.
struct Request
{
    std::vector<std::pair<std::string, double>> parameters; // ID, value in the parameter's units
    int workflow = -1;                                      // -1: stay in the first workflow
    std::string inputWav;                                   // empty: no audio
    std::string sidechainWav;                               // empty: no sidechain bus
    std::string componentId;                                // empty: the whole panel
    double scale = 1.0;
    std::string outputPng;
    bool showHelp = false;
    // The transport still runs when the picture is taken.
    bool keepPlaying = false;
};

struct ParseResult
{
    Request request;
    std::string error;
    bool ok() const { return error.empty(); }
};

ParseResult parseCommandLine(const std::vector<std::string>& arguments);
const char* usageText();

// Builds the processor and its editor off screen, plays the input through it (refreshing the
// editor at 30 Hz of the timeline and running the processor's housekeeping every 100 ms) and
// writes the picture. Throws std::runtime_error with a message for the user.
void takeSnapshot(const Request& request);
} // namespace kelvarin::snapshot
