/*
 * Keeps a one-line progress display that is drawn only when the stream is a terminal. update
 * redraws at most every 100 ms, but always at completion so 100% shows, and reports percent plus
 * seconds of audio. clear erases the line with a carriage return and an ANSI erase-to-end-of-line;
 * finish clears, then always prints.
 */
#include "render/Progress.h"

#include <unistd.h>

namespace kelvarin::render
{
TerminalProgress::TerminalProgress(std::FILE* stream, double sampleRate)
    : stream(stream), sampleRate(sampleRate), interactive(isatty(fileno(stream)) != 0)
{
}

void TerminalProgress::update(std::int64_t done, std::int64_t total)
{
    if (!interactive || total <= 0)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (drawn && done < total && now - lastDraw < std::chrono::milliseconds(100))
        return;
    lastDraw = now;
    drawn = true;
    // Integer percent: 24000 of 96000 samples gives 25%.
    std::fprintf(stream, "\rkelvarin-render: %3d%%  %.1f of %.1f s", static_cast<int>(100 * done / total),
                 static_cast<double>(done) / sampleRate, static_cast<double>(total) / sampleRate);
    std::fflush(stream);
}

void TerminalProgress::clear()
{
    if (drawn)
        std::fputs("\r\033[K", stream);
    drawn = false;
}

void TerminalProgress::finish(const char* text)
{
    clear();
    std::fprintf(stream, "%s\n", text);
    std::fflush(stream);
}
} // namespace kelvarin::render
