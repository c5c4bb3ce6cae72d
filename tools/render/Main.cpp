/*
 * Command-line entry of the offline renderer. It parses the arguments, then either prints help or
 * the parameter list, or builds a Session from the options and renders it while a terminal
 * progress line updates. The demo path first writes synthetic stems and uses them as the tracks.
 * Usage errors exit with 2, and a RenderError or other std::exception thrown later exits with 1.
 */
#include "render/DemoStems.h"
#include "render/Options.h"
#include "render/Progress.h"
#include "render/RenderError.h"
#include "render/Session.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using namespace kelvarin::render;

namespace
{
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

int render(Options options)
{
    if (options.isDemo())
        options.tracks = writeDemoStems(options.outputDirectory, options.demoSeconds);

    Session session(options);
    for (const auto& warning : session.warnings())
        std::fprintf(stderr, "kelvarin-render: warning: %s\n", warning.c_str());
    TerminalProgress progress(stderr, session.sampleRate());
    const auto started = std::chrono::steady_clock::now();
    const auto summary =
        session.render([&](std::int64_t done, std::int64_t total) { progress.update(done, total); });
    // Timing covers only the render call, not session setup or writing the demo stems.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    // The progress line is cleared and stdout is flushed before the closing line goes to stderr,
    // so the table and the progress output do not interleave.
    progress.clear();
    std::fputs(formatTable(summary).c_str(), stdout);
    std::fflush(stdout);

    char line[1024];
    const double seconds = static_cast<double>(summary.length) / summary.sampleRate;
    std::snprintf(line, sizeof line,
                  "kelvarin-render: rendered %zu track%s, %.1f s of audio in %.1f s, into %s",
                  summary.tracks.size(), summary.tracks.size() == 1 ? "" : "s", seconds, elapsed,
                  options.outputDirectory.c_str());
    progress.finish(line);
    return 0;
}
} // namespace

int main(int argc, char* argv[])
{
    const auto parsed = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    // Parse errors take precedence over --help, so '--help --bogus' reports the unknown option and
    // exits with 2.
    if (!parsed.ok())
    {
        std::fprintf(stderr, "kelvarin-render: %s\nRun kelvarin-render --help for usage.\n",
                     parsed.error.c_str());
        return exitUsage;
    }
    if (parsed.options.showHelp)
    {
        std::fputs(usageText(), stdout);
        return 0;
    }

    // The processors need a message manager; this thread plays the host's message thread.
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    try
    {
        if (parsed.options.listParameters)
        {
            std::fputs(describeParameters().c_str(), stdout);
            return 0;
        }
        return render(parsed.options);
    }
    catch (const RenderError& error)
    {
        std::fprintf(stderr, "kelvarin-render: %s\n", error.what());
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "kelvarin-render: failed: %s\n", error.what());
    }
    return exitFailure;
}
