/*
 * Wires a button to take one module out of the chain while it is pressed and bring it back on
 * release, relabelling the button for each state.
 */
#include "ui/ModuleAudition.h"

#include "ui/EditorLink.h"

namespace kelvarin_ui
{
void wireModuleAudition(juce::TextButton& button, EditorLink& link, int moduleIndex)
{
    button.setComponentID("moduleCompare" + juce::String(moduleIndex));
    button.setTooltip("Mantener: oir este modulo sin su efecto con nivel RMS aproximado al procesado. Los "
                      "otros modulos siguen activos. No cambia ajustes ni referencias. Necesita unos "
                      "segundos de audio; no es igualacion LUFS.");
    // The button and link are captured by reference, so both must outlive the button. Each state
    // change rechecks isDown, so any change other than a press calls release.
    button.onStateChange = [&button, &link, moduleIndex]
    {
        if (button.isDown())
        {
            link.holdComparedModule(moduleIndex);
            button.setButtonText("ANTES / NIVEL");
        }
        else
        {
            link.releaseComparedModule(moduleIndex);
            button.setButtonText("OIR ANTES");
        }
    };
}
} // namespace kelvarin_ui
