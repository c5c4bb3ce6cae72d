#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kelvarin_ui
{
// The editor's twelve colours. Every drawing in the editor takes its colours from here (or
// from the three literals named below), so the whole window changes together.
inline const juce::Colour background{0xff141006u};
inline const juce::Colour panel{0xff292315u};
inline const juce::Colour ink{0xffe7daadu};
inline const juce::Colour muted{0xff998e64u};
inline const juce::Colour kick{0xffe7daadu};
inline const juce::Colour bass{0xffa4924bu};
inline const juce::Colour subkick{0xffc3b791u};
inline const juce::Colour chassis{0xff3e3827u};
inline const juce::Colour paper{0xffe7daadu};
inline const juce::Colour cream{0xffd7cba1u};
inline const juce::Colour stone{0xffc3b791u};
inline const juce::Colour labelInk{0xff5b533du};

// Light cream of combo-box faces and lit lamps.
inline const juce::Colour lampCream{0xfff0e6bcu};
// The colours a section's plate leans towards in the space and channel workflows.
inline const juce::Colour spaceTint{0xffb6bb95u};
inline const juce::Colour channelTint{0xffc2aaa0u};
// Warning colour of a level at or above 0 dBFS.
inline const juce::Colour overWarning{0xffedac80u};
} // namespace kelvarin_ui
