#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kelvarin_ui
{
// The framework's default sans-serif face at a height, plain or bold.
inline juce::Font plainFont(float height)
{
    return juce::Font(height, juce::Font::plain);
}
inline juce::Font boldFont(float height)
{
    return juce::Font(height, juce::Font::bold);
}

// The title face. "Baskerville" where it is installed; elsewhere (it is not part of a Linux
// system) a named face that is missing would draw no glyphs at all, so the title falls back
// to a serif face that is there.
juce::Font titleFont(float height);
} // namespace kelvarin_ui
