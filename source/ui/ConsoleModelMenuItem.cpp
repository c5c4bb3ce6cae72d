/*
 * Holds the console's eight profile descriptions, indexed by display profile. Each is drawn as a
 * three-row popup menu entry that reports hover to its owner. Every index used to read the table
 * is first clamped to 0..7, so an out-of-range index reads the nearest end entry.
 */
#include "ui/ConsoleModelMenuItem.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

namespace kelvarin_ui
{
// Table order is the display profile index that ConsoleEditor decodes, and each menu item ID is
// that index plus one.
const ConsoleModelInfo consoleModelInfo[numConsoleProfiles] = {
    {"VINTAGE ORIGINAL", "Color suave y redondeo progresivo. Conserva el sonido anterior.",
     "Bajo, samples e instrumentos que necesitan un poco de cuerpo."},
    {"CLEAN", "Color muy discreto y mayor limpieza. Conserva el modo Clean anterior.",
     "Subgraves, voz natural y material que ya esta bien equilibrado."},
    {"BRITISH IRON", "Cuerpo y densidad; dos etapas con saturacion progresiva y memoria.",
     "Bajo, voz, samples y teclados. Inspiracion britanica con transformadores."},
    {"STUDIO CONSOLE", "Color contenido y mas margen antes de saturar; respuesta equilibrada.",
     "Muchas pistas a la vez, samples completos e instrumentos acusticos."},
    {"VALVE 72", "Curva de valvula progresiva, asimetria y agudos suavizados.",
     "Voz, bajo, guitarras y texturas. Modelo propio inspirado en la familia V72."},
    {"AMERICAN PUNCH", "Saturacion mas firme, medios/agudos presentes y menor suavizado de agudos.",
     "Bombo, caja, percusion, bajos ritmicos y samples que necesitan ataque."},
    {"TUBE 737 / APROX.", "Dos triodos con carga. Sin calibrar al hardware.",
     "Voz, piano, guitarra y bajo. Optico independiente."},
    {"DUAL VALVE / EXPERIMENTAL",
     "Pentodo y triodo en serie con saturacion paralela. Modelo propio sin calibrar.",
     "Abre Detalle para combinar etapas. No es una replica de Black Box."},
};

juce::String consoleProfileHelp(int index)
{
    const auto& row = consoleModelInfo[juce::jlimit(0, numConsoleProfiles - 1, index)];
    // Character and uses are joined with a line feed, so the editor's help label shows them on two
    // lines.
    return juce::String(row.character) + "\n" + row.uses;
}

ConsoleModelMenuItem::ConsoleModelMenuItem(int profileIndex, std::function<void(int)> onHover)
    : index(juce::jlimit(0, numConsoleProfiles - 1, profileIndex)), hover(std::move(onHover))
{
    // The component ID uses the index as passed, before clamping.
    setComponentID("consoleModelHelp" + juce::String(profileIndex));
    setTitle(consoleModelInfo[index].name);
    // The title and description expose the entry's text to accessibility clients.
    setDescription(consoleProfileHelp(index));
}

void ConsoleModelMenuItem::getIdealSize(int& idealWidth, int& idealHeight)
{
    // A fixed size that holds the name row and the two fitted text rows drawn in paint.
    idealWidth = 610;
    idealHeight = 78;
}

juce::String ConsoleModelMenuItem::getTooltip()
{
    return consoleProfileHelp(index);
}

void ConsoleModelMenuItem::mouseEnter(const juce::MouseEvent&)
{
    if (hover)
        hover(index);
}

void ConsoleModelMenuItem::mouseExit(const juce::MouseEvent&)
{
    // Exit reports -1 so the owner can fall back to the selected profile.
    if (hover)
        hover(-1);
}

void ConsoleModelMenuItem::paint(juce::Graphics& g)
{
    const auto& row = consoleModelInfo[index];
    g.fillAll(isItemHighlighted() ? chassis : background);
    // The tick comes from the menu item this component belongs to. With no item it counts as
    // unticked, and a prefix of spaces takes the marker's place.
    const bool ticked = getItem() != nullptr && getItem()->isTicked;
    const int w = getWidth();
    g.setColour(ink);
    g.setFont(boldFont(14.0f));
    g.drawText(
        juce::String(ticked ? juce::CharPointer_UTF8("\xe2\x80\xa2  ") : juce::CharPointer_UTF8("   ")) +
            row.name,
        12, 3, w - 24, 22, juce::Justification::centredLeft);
    g.setFont(plainFont(12.0f));
    // drawFittedText can wrap or squeeze each text into at most two lines within its row.
    g.drawFittedText(row.character, 28, 26, w - 40, 23, juce::Justification::centredLeft, 2);
    g.setColour(muted);
    g.drawFittedText(row.uses, 28, 49, w - 40, 25, juce::Justification::centredLeft, 2);
}
} // namespace kelvarin_ui
