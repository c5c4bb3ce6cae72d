/*
 * Turns rendered audio into level figures and reports. Levels collects a peak and a sum of squares
 * block by block, and its dB getters turn those into dBFS, where silence is negative infinity.
 * formatTable and toJson both read a finished SessionSummary and build their whole text by hand.
 * The text table prints silence as "-inf". JSON has no literal for infinity, so toJson writes null
 * there. jsonString escapes every name and path before it goes into the JSON.
 */
#include "render/Summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

namespace kelvarin::render
{
namespace
{
// A gain of zero or below has no logarithm, so it maps to negative infinity. A gain of 0.5, for
// example, gives 20 * log10(0.5) ≈ -6.02 dB.
double toDb(double gain)
{
    return gain > 0.0 ? 20.0 * std::log10(gain) : -std::numeric_limits<double>::infinity();
}

// Finite values get two decimals, so -6.0206 becomes "-6.02". Infinite and NaN values both print
// as "-inf".
std::string formatDb(double db)
{
    if (!std::isfinite(db))
        return "-inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", db);
    return text;
}

// JSON cannot hold infinity, so silence becomes null; finite values use the same two-decimal text
// as the table.
std::string jsonDb(double db)
{
    return std::isfinite(db) ? formatDb(db) : "null";
}

// Wraps the text in quotes and escapes quote, backslash and the named control characters, so any
// name or path gives a valid JSON string.
std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text)
    {
        switch (c)
        {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
            {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            }
            else
                out += c;
        }
    }
    return out + "\"";
}

// Gives one JSON object per Levels, with null dB for silence and the count of non-finite samples.
std::string jsonLevels(const Levels& levels)
{
    return "{\"peakDb\": " + jsonDb(levels.peakDb()) + ", \"rmsDb\": " + jsonDb(levels.rmsDb()) +
           ", \"nonFinite\": " + std::to_string(levels.nonFinite) + "}";
}
} // namespace

// Each channels[c] must hold at least numSamples samples. The method can be called any number of
// times, and the figures add up across calls.
void Levels::add(const float* const* channels, int numChannels, int numSamples)
{
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
        {
            const double x = channels[c][i];
            // NaN and infinite samples are only counted. Letting them in would turn the peak and
            // the RMS into NaN or infinity.
            if (!std::isfinite(x))
            {
                ++nonFinite;
                continue;
            }
            peak = std::max(peak, std::abs(x));
            sumOfSquares += x * x;
        }
    // The count also includes the skipped non-finite samples, so rmsDb averages over every sample,
    // and the skipped ones add nothing to the sum.
    count += static_cast<std::int64_t>(numChannels) * numSamples;
}

double Levels::peakDb() const
{
    return toDb(peak);
}

double Levels::rmsDb() const
{
    // A constant 0.5 signal gives sqrt(0.25) = 0.5, which is about -6.02 dB. With no samples added
    // the result is -inf rather than a division by zero.
    return count > 0 ? toDb(std::sqrt(sumOfSquares / static_cast<double>(count))) : toDb(0.0);
}

std::string formatTable(const SessionSummary& summary)
{
    // The minimum of 5 is the length of the "track" heading, so the column never gets narrower
    // than its heading.
    std::size_t nameWidth = 5;
    for (const auto& track : summary.tracks)
        nameWidth = std::max(nameWidth, track.name.size());

    std::ostringstream out;
    char line[512];
    // Every line goes through a 512-byte buffer, and snprintf cuts off anything longer instead of
    // overflowing it.
    std::snprintf(line, sizeof line, "%zu tracks, %.3f s at %.0f Hz, block %d, order %s, %d thread%s\n",
                  summary.tracks.size(), static_cast<double>(summary.length) / summary.sampleRate,
                  summary.sampleRate, summary.blockSize, summary.order.c_str(), summary.threads,
                  summary.threads == 1 ? "" : "s");
    out << line;
    // The name column is left-justified to nameWidth so the numeric columns line up under their
    // headings.
    std::snprintf(line, sizeof line, "%-*s  %9s %9s  %9s %9s  %7s  %6s  %s\n", static_cast<int>(nameWidth),
                  "track", "peak in", "rms in", "peak out", "rms out", "latency", "busy", "sidechain");
    out << line;
    for (const auto& t : summary.tracks)
    {
        // The table shows "-" for a track with no sidechain; otherwise the source track's name,
        // marked mono when sidechainChannels is 1 and stereo for any other count.
        std::string sidechain = t.sidechainFrom.empty()
                                    ? "-"
                                    : t.sidechainFrom + (t.sidechainChannels == 1 ? " (mono)" : " (stereo)");
        std::snprintf(line, sizeof line, "%-*s  %9s %9s  %9s %9s  %7d  %6d  %s\n", static_cast<int>(nameWidth),
                      t.name.c_str(), formatDb(t.in.peakDb()).c_str(), formatDb(t.in.rmsDb()).c_str(),
                      formatDb(t.out.peakDb()).c_str(), formatDb(t.out.rmsDb()).c_str(), t.latency,
                      t.busySlotBlocks, sidechain.c_str());
        out << line;
        // Warnings go on their own indented line under the track's row, so they do not break the
        // column layout.
        if (!t.inputWarning.empty())
            out << "  WARNING: " << t.inputWarning << "\n";
        if (t.out.nonFinite > 0)
            out << "  WARNING: " << t.out.nonFinite << " output samples of " << t.name << " are not finite\n";
    }
    out << "levels in dBFS over all channels; busy: blocks that skipped a registry slot another thread held\n";
    if (!summary.plot.empty())
        out << "plot: " << summary.plot << " (" << summary.plotWidth << " x " << summary.plotHeight
            << " pixels)\n";
    return out.str();
}

std::string toJson(const SessionSummary& summary)
{
    std::ostringstream out;
    // The numbers use the stream's default formatting, so a rate of 44100 prints as 44100 and not
    // with fixed decimals.
    out << "{\n  \"sampleRate\": " << summary.sampleRate << ",\n  \"lengthSamples\": " << summary.length
        << ",\n  \"blockSize\": " << summary.blockSize << ",\n  \"order\": " << jsonString(summary.order)
        << ",\n  \"threads\": " << summary.threads << ",\n  \"tracks\": [";
    for (std::size_t i = 0; i < summary.tracks.size(); ++i)
    {
        const auto& t = summary.tracks[i];
        // Only the first element starts with a bare newline and every later one with a comma,
        // which keeps trailing commas out of the array.
        out << (i == 0 ? "\n" : ",\n") << "    {\"name\": " << jsonString(t.name)
            << ", \"input\": " << jsonString(t.input)
            << ", \"inputWarning\": " << (t.inputWarning.empty() ? "null" : jsonString(t.inputWarning))
            << ", \"output\": " << jsonString(t.output) << ", \"channels\": " << t.channels
            << ", \"latencySamples\": " << t.latency << ", \"busySlotBlocks\": " << t.busySlotBlocks
            << ", \"sidechainFrom\": " << (t.sidechainFrom.empty() ? "null" : jsonString(t.sidechainFrom))
            << ", \"sidechainChannels\": " << t.sidechainChannels << ",\n     \"in\": " << jsonLevels(t.in)
            << ", \"out\": " << jsonLevels(t.out) << "}";
    }
    out << "\n  ]";
    // The plot object appears only when a plot path was set, so consumers must treat the key as
    // optional.
    if (!summary.plot.empty())
        out << ",\n  \"plot\": {\"path\": " << jsonString(summary.plot)
            << ", \"width\": " << summary.plotWidth << ", \"height\": " << summary.plotHeight << "}";
    out << "\n}\n";
    return out.str();
}
} // namespace kelvarin::render
