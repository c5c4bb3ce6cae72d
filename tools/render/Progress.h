#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace kelvarin::render
{
// A one-line progress display on stderr, drawn only when stderr is a terminal so that logs
// and pipes get just the final line.
class TerminalProgress
{
public:
    TerminalProgress(std::FILE* stream, double sampleRate);

    void update(std::int64_t done, std::int64_t total);
    // Removes the progress line, if one is drawn.
    void clear();
    // Prints the closing line, on a terminal or not.
    void finish(const char* text);

    bool isInteractive() const { return interactive; }

private:
    std::FILE* stream;
    double sampleRate;
    bool interactive;
    bool drawn = false;
    std::chrono::steady_clock::time_point lastDraw{};
};
} // namespace kelvarin::render
