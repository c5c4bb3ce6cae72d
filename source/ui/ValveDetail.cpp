/*
 * Builds the Dual Valve detail panel: a recipe combo box, six knobs laid out from a table, two
 * toggles bound to parameters through attachments, and fixed help text. Picking a recipe writes
 * its eight values to the parameters. A 10 Hz timer reads them back, shows the recipe they match
 * (or id 5, "Personalizado") without notifying, and enables the two limit knobs only while the
 * filter toggle is on. The destructor stops the timer.
 */
#include "ui/ValveDetail.h"

#include "ui/EditorLink.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <cmath>

namespace kelvarin_ui
{
// Column p of every recipeValues row belongs to recipeParameters[p], so reordering one means
// reordering the other. Entries 5 and 6 (consoleValveHP, consoleValveLP) get the wider tolerance
// in matchingRecipe.
const char* const ValveDetail::recipeParameters[8] = {
    "consolePentode",     "consoleTriode",  "consoleParallelSat", "consoleValveAlt",
    "consoleValveFilter", "consoleValveHP", "consoleValveLP",     "consoleValveAir",
};
const float ValveDetail::recipeValues[numRecipes][8] = {
    {0.20f, 0.20f, 0.08f, 0.0f, 0.0f, 120.0f, 12000.0f, 0.00f}, // Suave
    {0.30f, 0.45f, 0.10f, 0.0f, 1.0f, 160.0f, 9000.0f, 0.15f},  // Voz
    {0.55f, 0.25f, 0.30f, 0.0f, 1.0f, 60.0f, 3000.0f, 0.05f},   // Bajo
    {0.65f, 0.55f, 0.65f, 1.0f, 1.0f, 200.0f, 12000.0f, 0.20f}, // Textura
};

namespace
{
// This describes one knob: parameter id, caption, value suffix, whether shown in percent, top-left
// position (each knob is 210×140) and tooltip.
struct KnobRow
{
    const char* parameter;
    const char* caption;
    const char* suffix;
    bool percent;
    int x, y;
    const char* tooltip;
};
// Rows must stay in KnobIndex order: knobs[i] is built from knobTable[i], so highPassKnob and
// lowPassKnob must land on the two frequency rows.
const KnobRow knobTable[6] = {
    {"consolePentode", "PENTODO", "", true, 15, 78,
     "Primera etapa en serie; modifica lo que recibe Triodo. No equivale a la escala del hardware."},
    {"consoleTriode", "TRIODO", "", true, 240, 78, "Segunda etapa en serie. Interactua con Pentodo y Drive."},
    {"consoleParallelSat", "SAT. PARALELA", "", true, 465, 78,
     "Cantidad de diferencia no lineal de la rama paralela que alimenta ambas etapas. No es el Mix global."},
    {"consoleValveHP", "DESDE / PASO ALTO", " Hz", false, 15, 250,
     "Frecuencias por debajo reciben menos saturacion paralela. No es un filtro general de graves. Si Desde "
     "supera Hasta, los limites se ordenan internamente."},
    {"consoleValveLP", "HASTA / PASO BAJO", " Hz", false, 240, 250,
     "Frecuencias por encima reciben menos saturacion paralela. Los nuevos armonicos pueden quedar por "
     "encima "
     "de este limite."},
    {"consoleValveAir", "AIR / AIRE", "", true, 465, 250,
     "Realce high-shelf propio de 0 a +4 dB en la zona alta, despues de las etapas. No aumenta la "
     "saturacion. "
     "Puede elevar el pico de salida; ajusta Output Trim."},
};
} // namespace

ValveDetail::ValveDetail(EditorLink& editorLink) : link(editorLink)
{
    setComponentID("dualValveDetail");
    auto& parameters = link.parameters();

    title.setText("DUAL VALVE - DETALLE", juce::dontSendNotification);
    title.setFont(plainFont(16.0f));
    title.setColour(juce::Label::textColourId, labelInk);
    title.setBounds(15, 8, 660, 26);
    addAndMakeVisible(title);

    recipeSelector.setComponentID("dualValveRecipes");
    // Ids start at 1 since a ComboBox id of 0 means no selection. Ids 1..4 are the recipes and 5
    // is "Personalizado", which chooseRecipe ignores.
    int id = 1;
    for (const char* item : {"Suave", "Voz", "Bajo", "Textura", "Personalizado"})
        recipeSelector.addItem(item, id++);
    recipeSelector.setTooltip(
        "Configuraciones propias de las etapas, filtros, otra valvula y aire. No son presets "
        "de Black Box. No cambian Drive, Character, Mix ni salida.");
    recipeSelector.setBounds(15, 42, 660, 30);
    // Only a user choice reaches chooseRecipe; the timer's setSelectedId sends no notification, so
    // showing a match never rewrites parameters.
    recipeSelector.onChange = [this] { chooseRecipe(recipeSelector.getSelectedId()); };
    addAndMakeVisible(recipeSelector);

    // knobs holds six entries, the same count as knobTable.
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        const auto& row = knobTable[i];
        knobs[i] = std::make_unique<Knob>(parameters, row.parameter, row.caption, row.suffix);
        if (row.percent)
            knobs[i]->showInPercent();
        knobs[i]->slider.setTooltip(row.tooltip);
        knobs[i]->setBounds(row.x, row.y, 210, 140);
        addAndMakeVisible(*knobs[i]);
    }

    otherValveToggle.setComponentID("dualValveAlt");
    otherValveToggle.setTooltip("Otra asimetria y mayor excitacion SOLO en la rama paralela. No cambia "
                                "Pentodo/Triodo. Sin efecto cuando Sat. paralela es cero.");
    otherValveToggle.setBounds(30, 220, 235, 28);
    filterToggle.setComponentID("dualValveFilter");
    filterToggle.setTooltip(
        "Filtra lo que entra a la saturacion paralela, no corta la senal original. Los "
        "armonicos generados pueden salir de la banda. Transiciones suaves de 6 dB/octava.");
    filterToggle.setBounds(270, 220, 370, 28);
    addAndMakeVisible(otherValveToggle);
    addAndMakeVisible(filterToggle);
    // The attachments keep each toggle and its parameter in step both ways; they need the toggles
    // constructed first.
    otherValveAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(
        parameters, "consoleValveAlt", otherValveToggle);
    filterAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(
        parameters, "consoleValveFilter", filterToggle);

    help.setText(
        "Modelo propio experimental, no replica de Black Box. Filtros: solo entrada de la rama paralela; "
        "la senal original sigue completa. AIR: realce suave tras las etapas. Drive, Character y Mix "
        "siguen en el panel principal. Cerrar conserva los ajustes.",
        juce::dontSendNotification);
    help.setFont(plainFont(12.0f));
    help.setColour(juce::Label::textColourId, labelInk);
    help.setBounds(15, 395, 660, 65);
    addAndMakeVisible(help);

    // Running the callback once before starting the timer sets the shown recipe and the limit
    // knobs' enabled state before the first paint, not a tick later.
    setSize(width, height);
    timerCallback();
    startTimerHz(10);
}

ValveDetail::~ValveDetail()
{
    stopTimer();
}

int ValveDetail::matchingRecipe() const
{
    // 5 stands for no match. A later match overwrites an earlier one, so the last matching recipe
    // wins.
    int matched = 5;
    for (int r = 0; r < numRecipes; ++r)
    {
        bool matches = true;
        for (int p = 0; p < 8 && matches; ++p)
        {
            // The frequency entries match within 0.2 and all others within 0.001. For example, HP
            // 120.1 against 120 matches, but pentode 0.202 against 0.20 does not. The loop stops
            // at the first mismatch.
            const float tolerance = p == 5 || p == 6 ? 0.2f : 0.001f;
            matches = std::abs(link.value(recipeParameters[p]) - recipeValues[r][p]) <= tolerance;
        }
        if (matches)
            matched = r + 1;
    }
    return matched;
}

void ValveDetail::chooseRecipe(int id)
{
    // Ids outside 1..4, including 5 and the 0 of a cleared box, change nothing.
    if (id < 1 || id > numRecipes)
        return;
    for (int p = 0; p < 8; ++p)
        link.setWithGesture(recipeParameters[p], recipeValues[id - 1][p]);
}

void ValveDetail::timerCallback()
{
    recipeSelector.setSelectedId(matchingRecipe(), juce::dontSendNotification);
    // The toggle follows consoleValveFilter through its attachment, so the limit knobs grey out
    // whenever that parameter is off, however it was changed.
    const bool filtered = filterToggle.getToggleState();
    knobs[highPassKnob]->setEnabled(filtered);
    knobs[lowPassKnob]->setEnabled(filtered);
}

void ValveDetail::paint(juce::Graphics& g)
{
    // Cream is filled over the whole panel; the children draw on top.
    g.fillAll(cream);
}
} // namespace kelvarin_ui
