#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kelvarin_images
{
// The two pictures of the editor, drawn from the palette alone. Both are plain RGB images, the
// same pixels on every run.

// The footer strip, 1056 x 55: a brass rule with a slowly beating wave engraved along it.
juce::Image footerStrip();

// The header artwork, 1254 x 1254: a dark disc with brass rings and a wave crossing it.
juce::Image headerArtwork();
} // namespace kelvarin_images
