/*
 * Returns the title font at a given height, using the first installed of two named serif faces, or
 * else the framework's default serif face.
 */
#include "ui/Fonts.h"

namespace kelvarin_ui
{
juce::Font titleFont(float height)
{
    static const juce::String face = []
    {
        const auto installed = juce::Font::findAllTypefaceNames();
        for (const char* name : {"Baskerville", "DejaVu Serif"})
            if (installed.contains(name))
                return juce::String(name);
        return juce::Font::getDefaultSerifFontName();
    }();
    return juce::Font(face, height, juce::Font::plain);
}
} // namespace kelvarin_ui
