/*
 * Shows a held maximum from one peak register. bind sets the register and the look, refresh
 * rereads the value, and a click without a drag clears it. Until bind has run, refresh and clicks
 * do nothing.
 */
#include "ui/PeakLabel.h"

#include "ui/Fonts.h"
#include "ui/Format.h"
#include "ui/Palette.h"

namespace kelvarin_ui
{
void PeakLabel::bind(PeakRegisterAccess* peakRegisters, int registerIndex, const juce::String& componentId)
{
    registers = peakRegisters;
    index = registerIndex;
    setComponentID(componentId);
    setColour(juce::Label::textColourId, ink);
    setColour(juce::Label::backgroundColourId, background);
    setFont(boldFont(11.0f));
    setJustificationType(juce::Justification::centred);
    setTooltip("Maximo retenido desde el ultimo reinicio. Pulsa el numero para ponerlo a cero; si el sonido "
               "sigue actuando, registrara nuevos valores. No cambia ningun ajuste de audio.");
    refresh();
}

void PeakLabel::refresh()
{
    if (registers == nullptr)
        return;
    const float stored = registers->read(index);
    // The console meter register is shown as stored. The others hold reductions and are negated,
    // so a stored 4.2 reads as -4.2.
    const float shown = index == consoleMeterRegister ? stored : -stored;
    setText("MAX " + oneDecimal(shown) + " dB", juce::dontSendNotification);
}

void PeakLabel::mouseUp(const juce::MouseEvent& e)
{
    juce::Label::mouseUp(e);
    // A drag does not clear the maximum.
    if (registers == nullptr || e.mouseWasDraggedSinceMouseDown())
        return;
    registers->clear(index);
    refresh();
}
} // namespace kelvarin_ui
