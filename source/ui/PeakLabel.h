#pragma once

#include "ui/PeakRegisterAccess.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kelvarin_ui
{
// "MAX -3.2 dB": the largest value a display peak register held since it was last cleared.
// A click (not a drag) clears the register; the audio thread raises it again afterwards.
class PeakLabel : public juce::Label
{
public:
    // The register that holds the console's meter reading, shown as stored; every other
    // register holds a reduction and is shown negated.
    static constexpr int consoleMeterRegister = 8;

    // `registers`: the processor's display peak registers (null: shows nothing).
    void bind(PeakRegisterAccess* registers, int index, const juce::String& componentId);
    void refresh();

    void mouseUp(const juce::MouseEvent& e) override;

private:
    PeakRegisterAccess* registers = nullptr;
    int index = 0;
};
} // namespace kelvarin_ui
