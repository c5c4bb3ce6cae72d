/*
 * Builds and lays out the whole plug-in panel: the header controls, the bass corrector's section
 * and five section editors, all reaching the processor through one link object. Construction wires
 * each control to link calls and then starts a 30 Hz timer. resized stacks the shown sections in
 * the order the link reports, records each section's rectangle in sections, and grows or shrinks
 * the panel to fit. Those rectangles drive the header mouse handlers and the overlay painter,
 * which reorder sections by dragging or through a context menu. The destructor undoes the link
 * states set while the editor is open.
 */
#include "ui/KelvarinPanel.h"

#include "KelvarinResources.h"
#include "core/PluginProcessor.h"
#include "ui/Fonts.h"
#include "ui/Format.h"
#include "ui/GroupSummaryPopup.h"
#include "ui/ModuleAudition.h"
#include "ui/Palette.h"
#include "ui/WorkflowTint.h"

#include <algorithm>

namespace kelvarin_ui
{
namespace
{
// Section heights in pixels, indexed by module number in moduleNames order. resized stacks them
// with sectionGap between each one.
constexpr int sectionHeights[numModules] = {220, 340, 410, 356, 400, 148};
const char* const moduleNames[numModules] = {"Consola", "EQ", "Graves", "Compresor", "De-esser", "Mono Bass"};
// Workflow names in selector order. Each item's id is its index + 1, and only workflow 0 (GRAVES)
// shows the bass section.
const char* const workflowNames[5] = {"GRAVES", "ESPACIO PARA VOZ", "ESPACIO PARA INSTRUMENTO", "CANAL / VOZ",
                                      "CANAL / INSTRUMENTO - SAMPLE"};

// Role badges in position order: the role each shows, its text and its role-selector item.
struct RoleBadge
{
    int role;
    const char* text;
    int itemId;
};
// Badges run kick, subkick, bass, sub-bass. A click selects the badge's itemId in roleSelector,
// which then runs chooseRole. Item 4 is the subkick, stored as role 0 with the subkick flag set.
constexpr RoleBadge roleBadgeTable[4] = {
    {0, "BOMBO", 1}, {3, "SUBBOMBO", 4}, {1, "BAJO", 2}, {2, "SUBGRAVES", 3}};

// Bass-corrector knobs, left to right.
const char* const curveTooltip =
    "Forma de respuesta, no cantidad ni EQ: 1 sigue la envolvente detectada; mayor que 1 concentra la "
    "reduccion en la parte intensa y reduce el peso de la cola; menor que 1 da mas peso a la cola. No cambia "
    "directamente ataque ni release.";
// Each row holds the knob's x, its parameter id (also the prefix of its component id), its
// caption, value suffix and tooltip. resized places all eight knobs at y + 258, each 120 x 140 px.
const KnobRow bassKnobTable[8] = {
    {92, "amount", "INTENSIDAD", "",
     "Cantidad global de reduccion. 0 no aplica correccion; 1 aplica toda la cantidad detectada."},
    {216, "cut", "LIMITE TOTAL", " dB", "Limite compartido por las reducciones del bombo, subbombo y bajo."},
    {340, "kickAmount", "CEDE AL BOMBO", "",
     "Cuanto se reduce ESTA pista ante el bombo de mayor prioridad. 0 no cede. Con SC externo, regula la "
     "referencia externa si esta asignada aqui."},
    {464, "subkickAmount", "CEDE SUBBOMBO", "",
     "Cuanto se reduce ESTA pista ante el subbombo. 0 no cede. Con SC externo, regula la referencia externa "
     "si esta asignada aqui."},
    {588, "bassWeight", "CEDE AL BAJO", "",
     "Cuanto se reduce ESTA pista ante el bajo de mayor prioridad. 0 no cede. Con SC externo, regula la "
     "referencia externa si esta asignada aqui."},
    {712, "kickCurve", "FORMA BOMBO", "", curveTooltip},
    {836, "subkickCurve", "FORMA SUBBOMBO", "", curveTooltip},
    {960, "bassCurve", "FORMA BAJO", "", curveTooltip},
};

// Lane readouts and their held maximums, left to right: kick, subkick, bass.
constexpr int readoutX[3] = {108, 425, 742};
// Each held-maximum box sits to the right of its lane readout, 214 px further along.
constexpr int heldX[3] = {322, 639, 956};
const char* const readoutIds[3] = {"kickLaneReadout", "subkickLaneReadout", "bassLaneReadout"};
// Display peak register of each lane readout's held maximum: 1 kick, 2 subkick, 3 bass.
constexpr int heldRegister[3] = {1, 2, 3};

// A millisecond clock used for the feedback deadlines of copy, paste and refused moves.
double now()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// Decoded here rather than through the framework's image cache: that cache keeps a purge timer
// running after the window closes, which a plug-in host may outlive (JUCE's LV2 client shuts the
// framework down with it still running).
juce::Image loadImage(const char* resourceName)
{
    // A missing resource, or data that cannot be decoded, gives a null image; paint checks isValid
    // before drawing either image.
    int size = 0;
    const char* data = KelvarinResources::getNamedResource(resourceName, size);
    return data != nullptr ? juce::ImageFileFormat::loadFrom(data, static_cast<size_t>(size)) : juce::Image();
}
} // namespace

// meterStrip is given link, so link must be constructed first, and that depends on the order in
// which the members are declared.
KelvarinPanel::KelvarinPanel(kelvarin::KelvarinProcessor& processor)
    : link(processor), artwork(loadImage("ostrel_wave_png")), footerImage(loadImage("rostro_gold_png")),
      meterStrip(link)
{
    buildHeader();
    buildBassSection();
    buildSections();

    setLookAndFeel(&style);
    // Marks the editor as open on the link; the destructor clears it again.
    link.setEditorOpen(true);
    setComponentID("kelvarinPanel");

    const int initialWorkflow = link.workflow();
    // The starting height is 1810 px for GRAVES, 1392 for workflows 1 and 2, and 1852 otherwise.
    // resized then sets the exact height from the sections that are stacked.
    setSize(width, initialWorkflow == 0 ? 1810 : initialWorkflow <= 2 ? 1392 : 1852);
    // One refresh before the timer starts, so the first paint already shows the current state.
    refresh();
    startTimerHz(30);
}

KelvarinPanel::~KelvarinPanel()
{
    // Ends any A/B comparison and releases de-esser listening before marking the editor closed.
    link.endComparison();
    link.releaseDeEsserListen();
    link.setEditorOpen(false);
    stopTimer();
    // The destructor body runs before members are destroyed, so the look-and-feel is detached
    // while it still exists.
    setLookAndFeel(nullptr);
}

// No range check is made: module must be in 0..numModules - 1.
int KelvarinPanel::sectionHeight(int module)
{
    return sectionHeights[module];
}
const char* KelvarinPanel::moduleName(int module)
{
    return moduleNames[module];
}

bool KelvarinPanel::sectionShown(int module) const
{
    // The bass section shows only in workflow 0 and the de-esser only in workflows 3 and 4; every
    // other module always shows.
    if (module == moduleBass)
        return lastWorkflow == 0;
    if (module == moduleDeEsser)
        return lastWorkflow >= 3;
    return true;
}

//==============================================================================
// Construction

void KelvarinPanel::buildHeader()
{
    workflowSelector.setComponentID("workflowSelector");
    // Item ids are 1-based, so the selected id minus one is the workflow index sent to the link.
    for (int i = 0; i < 5; ++i)
        workflowSelector.addItem(workflowNames[i], i + 1);
    workflowSelector.setTooltip(
        "CANAL / VOZ o INSTRUMENTO: coloca KELVARIN en la propia pista que quieres tratar, sin referencia "
        "externa. EQ fija, consola y compresor independientes, de-esser opcional. IMPORTANTE: ESPACIO PARA "
        "VOZ se coloca en el sample, guitarra, piano o acompanamiento que debe ceder. La voz se elige como "
        "referencia en la EQ. ESPACIO PARA INSTRUMENTO se coloca en otra pista que deba ceder al instrumento "
        "elegido. Graves: limpieza entre bombo, bajo y subgraves. Voz/Instrumento: esta pista deja espacio a "
        "una referencia elegida en la EQ. Cada modo conserva sus ajustes. Console y compresor general siguen "
        "disponibles.");
    // After the link switches workflow, the pick is recorded with workflowShown, whose
    // choicePending is checked in applyWorkflow before the selector is set from the link.
    workflowSelector.onChange = [this]
    {
        link.selectWorkflow(workflowSelector.getSelectedId() - 1);
        workflowShown.taken(workflowSelector);
        refresh();
    };

    roleSelector.setComponentID("roleSelector");
    // Item ids are 1 kick, 2 bass, 3 sub-bass and 4 subkick, listed in badge order rather than id
    // order.
    roleSelector.addItem("Bombo", 1);
    roleSelector.addItem("Subbombo", 4);
    roleSelector.addItem("Bajo", 2);
    roleSelector.addItem("Subgraves", 3);
    roleSelector.setTooltip("Identidad del sonido de ESTA pista: bombo, subbombo, bajo o subgraves. Voz e "
                            "instrumento tienen su propio modo de trabajo arriba.");
    roleSelector.onChange = [this]
    {
        chooseRole(roleSelector.getSelectedId());
        roleShown.taken(roleSelector);
    };

    // Badge colours follow badge order: kick, subkick, bass, and stone for sub-bass.
    const juce::Colour badgeColours[4] = {kick, subkick, bass, stone};
    for (int i = 0; i < 4; ++i)
    {
        auto& badge = roleBadges[static_cast<size_t>(i)];
        badge.setComponentID("roleBadge" + juce::String(i));
        badge.setButtonText(roleBadgeTable[i].text);
        badge.setColour(juce::TextButton::buttonColourId, panel);
        badge.setColour(juce::TextButton::textColourOffId, muted);
        badge.setColour(juce::TextButton::textColourOnId, juce::Colours::black);
        badge.setColour(juce::TextButton::buttonOnColourId, badgeColours[i]);
        const int itemId = roleBadgeTable[i].itemId;
        // Selecting synchronously runs roleSelector.onChange, and so chooseRole, before the
        // badge's onClick returns.
        badge.onClick = [this, itemId] { roleSelector.setSelectedId(itemId, juce::sendNotificationSync); };
    }
    roleBadges[3].setTooltip("Subgraves: ultimo nivel de prioridad; cede ante bombo, subbombo y bajo. No "
                             "obliga a ceder a las pistas superiores.");

    workflowHelp.setComponentID("workflowHelp");
    workflowHelp.setColour(juce::Label::textColourId, ink);
    workflowHelp.setInterceptsMouseClicks(false, false);

    groupSelector.setComponentID("groupSelector");
    groupSelector.setEditableText(true);
    // The list offers groups 1..16. The text is editable, so a larger number can be typed;
    // enterGroup accepts 1..9999.
    for (int n = 1; n <= 16; ++n)
        groupSelector.addItem("GRUPO " + juce::String(n), n);
    groupSelector.setTooltip(
        "Todas las instancias del mismo proyecto deben compartir este numero para comunicarse y desactivarse "
        "juntas. Elige un grupo o escribe un numero entre 1 y 9999. Usa otro grupo para otro proyecto.");
    groupSelector.onChange = [this]
    {
        enterGroup();
        groupShown.taken(groupSelector);
    };

    instanceNameEditor.setComponentID("instanceNameEditor");
    instanceNameEditor.setColour(juce::TextEditor::backgroundColourId, panel);
    instanceNameEditor.setColour(juce::TextEditor::textColourId, ink);
    instanceNameEditor.setText(link.instanceName(), false);
    instanceNameEditor.setTooltip(
        "Nombre de esta instancia en la vista de grupo. Se guarda con el proyecto.");
    // Each change of the text sends the whole current name to the link.
    instanceNameEditor.onTextChange = [this] { link.setInstanceName(instanceNameEditor.getText()); };

    groupViewButton.setComponentID("groupViewButton");
    groupViewButton.setTooltip(
        "Lista de instancias KELVARIN visibles en este proceso, su funcion y ultimas reducciones. Solo el "
        "grupo seleccionado. Puede haber otras instancias del grupo en procesos de Logic separados.");
    groupViewButton.onClick = [this]
    {
        // The popup can outlive this click and even the panel. The safe pointer lets the text
        // source answer "Instancia cerrada" after the panel is gone instead of reaching a deleted
        // panel.
        juce::Component::SafePointer<KelvarinPanel> panelAlive(this);
        auto popup = std::make_unique<GroupSummaryPopup>(
            [panelAlive] {
                return panelAlive != nullptr ? panelAlive->link.groupDescription()
                                             : juce::String("Instancia cerrada");
            });
        // The call-out takes ownership of the popup and is launched asynchronously, anchored at
        // the button's screen bounds.
        juce::CallOutBox::launchAsynchronously(std::move(popup), groupViewButton.getScreenBounds(), nullptr);
    };

    comparisonButton.setComponentID("comparisonButton");
    comparisonButton.setTooltip(
        "A/B compara dos versiones en ESTA instancia. Clic para alternar; Alt + clic copia la version actual "
        "a la otra memoria. Para otra instancia usa Copiar ajustes y Pegar ajustes.");
    comparisonButton.onClick = [this]
    {
        // Alt is read from the global modifier state at click time. With Alt, the current version
        // is copied to the other memory instead of switching.
        if (juce::ModifierKeys::currentModifiers.isAltDown())
            link.copyToOtherComparison();
        else
            link.switchComparison();
        refresh();
    };

    copySettingsButton.setComponentID("copySettingsButton");
    copySettingsButton.setTooltip("Copia al portapapeles los ajustes de sonido del modo activo. Pueden "
                                  "pegarse en otra instancia KELVARIN. Incluye Bombo/Subbombo/Bajo/Subgraves "
                                  "y sus prioridades. Conserva el nombre, grupo y referencias del destino.");
    copySettingsButton.onClick = [this]
    {
        juce::SystemClipboard::copyTextToClipboard(link.settingsText());
        // The deadline is on now()'s millisecond clock, 1.6 s after the click. The paste deadline
        // below is 2 s and also keeps whether the paste was accepted.
        copyFeedbackUntil = now() + 1600.0;
        refresh();
    };

    pasteSettingsButton.setComponentID("pasteSettingsButton");
    pasteSettingsButton.setTooltip("Pega los ajustes copiados de KELVARIN. Incluye la identidad y "
                                   "prioridades copiadas. Conserva nombre, grupo, referencias y canal "
                                   "virtual de la pista de destino. La pista externa de Logic no cambia.");
    pasteSettingsButton.onClick = [this]
    {
        lastPasteAccepted = link.pasteSettingsText(juce::SystemClipboard::getTextFromClipboard());
        pasteFeedbackUntil = now() + 2000.0;
        refresh();
    };

    matchedAuditionButton.setComponentID("matchedAuditionButton");
    matchedAuditionButton.setTooltip(
        "Mantener pulsado: escuchar la entrada con RMS aproximado al nivel procesado. No modifica los "
        "detectores ni es un ajuste de volumen permanente.");
    matchedAuditionButton.onStateChange = [this]
    {
        // onStateChange fires on every button state change, including press and release, so the
        // dry listen is on only while the button is held. The comparison skips writing a value the
        // parameter already has.
        const float wanted = matchedAuditionButton.isDown() ? 1.0f : 0.0f;
        if (link.value("listenDry") != wanted)
            link.setWithoutGesture("listenDry", wanted);
    };

    advancedButton.setComponentID("advancedSettingsButton");
    // Toggles the generic parameter editor, which takes the EQ section's place.
    advancedButton.onClick = [this] { toggleAdvancedView(); };

    inputMonoButton.setComponentID("inputMonoButton");
    inputMonoButton.setColour(juce::ToggleButton::textColourId, ink);
    inputMonoButton.setColour(juce::ToggleButton::tickColourId, ink);
    // "senales": the editor's texts are plain ASCII.
    inputMonoButton.setTooltip("Suma L y R al centro: (L+R)/2, antes de los modulos. Mantiene salida mono en "
                               "ambos canales. No aumenta la pegada por si mismo; senales en contrafase "
                               "pueden cancelarse. Omitir desactiva tambien esta conversion.");

    bypassButton.setComponentID("bypassButton");
    bypassButton.setColour(juce::ToggleButton::textColourId, ink);
    // Not a parameter attachment: JUCE's LV2 client writes the bypass from the audio thread every
    // block, and an attachment answers each write by posting a message from that thread. The
    // refresh shows the parameter instead, and a click sets it as a gesture.
    bypassButton.onClick = [this]
    {
        // The toggle button has already flipped its state when onClick runs, so that state is sent
        // as 0 or 1.
        link.setWithGesture("bypass", bypassButton.getToggleState() ? 1.0f : 0.0f);
        refresh();
    };

    disableAllButton.setComponentID("disableAllButton");
    disableAllButton.setClickingTogglesState(true);
    disableAllButton.onClick = [this]
    {
        // The group number is read from the parameter as a float and truncated to an int.
        link.setGroupDisabled(static_cast<int>(link.value("group")), disableAllButton.getToggleState());
        refresh();
    };

    moduleChainStatus.setComponentID("moduleChainStatus");
    moduleChainStatus.setFont(plainFont(11.0f));
    moduleChainStatus.setColour(juce::Label::textColourId, ink);

    moduleChainReset.setComponentID("moduleChainReset");
    moduleChainReset.setTooltip("Recupera el recorrido original de audio. Requiere detener la reproduccion.");
    moduleChainReset.onClick = [this]
    {
        link.resetOrder();
        refresh();
    };

    statusLine.setComponentID("statusLine");
    statusLine.setColour(juce::Label::textColourId, muted);

    auto& parameters = link.parameters();
    // Unlike bypass above, this attachment keeps the button and the inputMono parameter in step in
    // both directions.
    inputMonoAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(
        parameters, "inputMono", inputMonoButton);

    // The casts let one initializer list hold children of different types, so each can be added
    // visible in one loop.
    for (juce::Component* c :
         {static_cast<juce::Component*>(&workflowSelector), static_cast<juce::Component*>(&roleSelector),
          static_cast<juce::Component*>(&workflowHelp), static_cast<juce::Component*>(&groupSelector),
          static_cast<juce::Component*>(&instanceNameEditor), static_cast<juce::Component*>(&groupViewButton),
          static_cast<juce::Component*>(&comparisonButton),
          static_cast<juce::Component*>(&copySettingsButton),
          static_cast<juce::Component*>(&pasteSettingsButton),
          static_cast<juce::Component*>(&matchedAuditionButton),
          static_cast<juce::Component*>(&advancedButton), static_cast<juce::Component*>(&inputMonoButton),
          static_cast<juce::Component*>(&bypassButton), static_cast<juce::Component*>(&disableAllButton),
          static_cast<juce::Component*>(&meterStrip), static_cast<juce::Component*>(&moduleChainStatus),
          static_cast<juce::Component*>(&moduleChainReset), static_cast<juce::Component*>(&statusLine)})
        addAndMakeVisible(c);
    for (auto& badge : roleBadges)
        addAndMakeVisible(badge);
}

void KelvarinPanel::buildBassSection()
{
    bassBypassButton.setComponentID("bassBypassButton");
    bassBypassButton.setTooltip(
        "Enciende o apaga el corrector entre pistas. La deteccion sigue disponible para la EQ dinamica.");
    bassBypassButton.onClick = [this]
    {
        auto* parameter = link.parameters().getParameter("bassBypass");
        // Toggles from the parameter's normalised value: above 0.5 sends 0, and anything else,
        // including a missing parameter, sends 1.
        link.setWithGesture("bassBypass", parameter != nullptr && parameter->getValue() > 0.5f ? 0.0f : 1.0f);
        refresh();
    };

    bassExternalSelector.setComponentID("bassExternalSelector");
    bassExternalSelector.setTooltip(
        "Referencia de este corrector: activa la entrada Side Chain de Logic. La pista se elige en el marco "
        "de Logic; el desplegable de al lado solo describe su tipo. La EQ tiene su propio selector debajo.");

    bassExternalType.setComponentID("bassExternalType");
    // Item ids start at 1. The ComboBoxAttachment below ties this list to the externalInstrument
    // parameter.
    bassExternalType.addItemList({"Tipo: original", "Tipo: voz", "Tipo: principal", "Tipo: acompanamiento"},
                                 1);
    bassExternalType.setTooltip("Tipo de sonido de la entrada externa, no selector de pistas. Elige la pista "
                                "en Side Chain del marco de Logic.");

    bassTimingSelector.setComponentID("bassTimingSelector");
    // Item ids 1..4, which chooseTiming decodes.
    bassTimingSelector.addItemList(
        {"SEGUIR AUDIO", "APRENDER GRAVES", "PERFIL APRENDIDO", "TIEMPOS MANUALES"}, 1);
    bassTimingSelector.setTooltip(
        "SEGUIR AUDIO: ajusta ataque y recuperacion a las referencias actuales. APRENDER GRAVES: analiza "
        "unos 8 segundos con ambas pistas, por separado para bombo, subbombo y bajo. PERFIL APRENDIDO: "
        "conserva ese caracter y comprueba el conflicto en vivo; un golpe diferente usa deteccion actual. No "
        "predice entradas ni anade latencia. TIEMPOS MANUALES: usa los ajustes avanzados. Independiente del "
        "aprendizaje de la EQ.");
    bassTimingSelector.onChange = [this]
    {
        chooseTiming(bassTimingSelector.getSelectedId());
        timingShown.taken(bassTimingSelector);
    };

    bassLearningStatus.setComponentID("bassLearningStatus");
    bassLearningStatus.setFont(plainFont(12.0f));
    bassLearningStatus.setColour(juce::Label::textColourId, labelInk);

    wireModuleAudition(bassAudition, link, compareBassCorrector);
    // Display peak register 0 holds the total peak; registers 1..3 hold the lanes' held maximums
    // bound below.
    totalPeak.bind(link.displayPeaks(), 0, "totalPeak");

    activityGraph.setComponentID("activityGraph");

    for (int i = 0; i < 3; ++i)
    {
        auto& readout = laneReadouts[static_cast<size_t>(i)];
        readout.setComponentID(readoutIds[i]);
        readout.setColour(juce::Label::textColourId, labelInk);
        laneHeldMaximums[static_cast<size_t>(i)].bind(link.displayPeaks(), heldRegister[i],
                                                      "heldReduction" + juce::String(i));
    }

    auto& parameters = link.parameters();
    // Knobs are built in table order, so bassKnobs[i] matches bassKnobTable[i] when resized places
    // them.
    for (int i = 0; i < 8; ++i)
    {
        const auto& row = bassKnobTable[i];
        auto knob = std::make_unique<Knob>(parameters, row.parameter, row.caption, row.suffix);
        knob->setComponentID(juce::String(row.parameter) + "Knob");
        knob->slider.setTooltip(row.tooltip);
        bassKnobs[static_cast<size_t>(i)] = std::move(knob);
    }
    groupMix = std::make_unique<MixFader>(parameters, "groupMix");

    // The external reference button drives the sidechain parameter, and the type box drives
    // externalInstrument.
    sidechainAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(
        parameters, "sidechain", bassExternalSelector);
    externalTypeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment>(
        parameters, "externalInstrument", bassExternalType);

    // These controls are added visible here; applyWorkflow hides them outside GRAVES.
    for (juce::Component* c :
         {static_cast<juce::Component*>(&bassBypassButton),
          static_cast<juce::Component*>(&bassExternalSelector),
          static_cast<juce::Component*>(&bassExternalType),
          static_cast<juce::Component*>(&bassTimingSelector),
          static_cast<juce::Component*>(&bassLearningStatus), static_cast<juce::Component*>(&bassAudition),
          static_cast<juce::Component*>(&totalPeak), static_cast<juce::Component*>(&activityGraph),
          static_cast<juce::Component*>(groupMix.get())})
        addAndMakeVisible(c);
    for (int i = 0; i < 3; ++i)
    {
        addAndMakeVisible(laneReadouts[static_cast<size_t>(i)]);
        addAndMakeVisible(laneHeldMaximums[static_cast<size_t>(i)]);
    }
    for (auto& knob : bassKnobs)
        addAndMakeVisible(*knob);
}

void KelvarinPanel::buildSections()
{
    // All five section editors share the same link.
    consoleEditor = std::make_unique<ConsoleEditor>(link);
    eqEditor = std::make_unique<EqEditor>(link);
    compressorEditor = std::make_unique<CompressorEditor>(link);
    deEsserEditor = std::make_unique<DeEsserEditor>(link);
    monoBassEditor = std::make_unique<MonoBassEditor>(link);

    auto& parameters = link.parameters();
    consoleMix = std::make_unique<MixFader>(parameters, "consoleMix");
    eqMix = std::make_unique<MixFader>(parameters, "eqMix");
    compMix = std::make_unique<MixFader>(parameters, "compMix");

    // The generic editor inside is made the first time the view is opened: it watches every
    // parameter on its own timers, which a window that never shows it need not run.
    advancedView.setComponentID("advancedSettings");

    for (juce::Component* editor :
         {static_cast<juce::Component*>(consoleEditor.get()), static_cast<juce::Component*>(eqEditor.get()),
          static_cast<juce::Component*>(compressorEditor.get()),
          static_cast<juce::Component*>(deEsserEditor.get()),
          static_cast<juce::Component*>(monoBassEditor.get())})
    {
        // The panel also receives mouse events from each editor and its nested children, so
        // presses and drags over an editor's header reach the panel's handlers, where headerAt
        // decides which ones count.
        editor->addMouseListener(this, true);
        addAndMakeVisible(*editor);
    }
    for (auto* fader : {consoleMix.get(), eqMix.get(), compMix.get()})
        addAndMakeVisible(*fader);
    // Added hidden; toggleAdvancedView shows it and hides the EQ editor in its place.
    addChildComponent(advancedView);
}

//==============================================================================
// Actions

void KelvarinPanel::chooseRole(int itemId)
{
    // Ignores ids outside 1..4, such as 0 when the selector has no item selected.
    if (itemId < 1 || itemId > 4)
        return;
    link.setWithGesture("instrument", 0.0f);
    // A name that still starts with KELVARIN is replaced by the chosen role's text; any other name
    // is kept.
    if (link.instanceName().startsWith("KELVARIN"))
        link.setInstanceName(roleSelector.getText());
    // Subkick is stored as role 0 with the subkick flag set. The other items set role to itemId -
    // 1 (0 kick, 1 bass, 2 sub-bass) and clear the flag.
    if (itemId == 4)
    {
        link.setWithGesture("subkick", 1.0f);
        link.setWithGesture("role", 0.0f);
    }
    else
    {
        link.setWithGesture("role", static_cast<float>(itemId - 1));
        link.setWithGesture("subkick", 0.0f);
    }
}

void KelvarinPanel::enterGroup()
{
    // Keeps only the digits, so "GRUPO 12" gives 12. Six or more digits give 0 before getIntValue
    // could overflow. Zero or anything above 9999 restores the selector to the current group
    // without notification, so onChange does not run again.
    const auto digits = groupSelector.getText().retainCharacters("0123456789");
    const int n = digits.isEmpty() || digits.length() > 5 ? 0 : digits.getIntValue();
    if (n >= 1 && n <= 9999)
        link.setWithGesture("group", static_cast<float>(n));
    else
        groupSelector.setText("GRUPO " + juce::String(static_cast<int>(link.value("group"))),
                              juce::dontSendNotification);
}

void KelvarinPanel::chooseTiming(int itemId)
{
    if (itemId < 1 || itemId > 4)
        return;
    // Learning is stopped first on every choice; only APRENDER GRAVES (item 2) restarts it, after
    // both parameters are set.
    link.restartBassLearning(false);
    // adaptive is off only for TIEMPOS MANUALES (4), and bassLearned is on only for items 2 and 3.
    // For example, SEGUIR AUDIO (1) gives adaptive 1 and bassLearned 0.
    link.setWithGesture("adaptive", itemId == 4 ? 0.0f : 1.0f);
    link.setWithGesture("bassLearned", itemId == 2 || itemId == 3 ? 1.0f : 0.0f);
    if (itemId == 2)
        link.restartBassLearning(true);
}

void KelvarinPanel::toggleAdvancedView()
{
    advancedShown = !advancedShown;
    // The generic editor is built on the first opening and kept afterwards. Its width is set to
    // 970 px inside the 992 px section, and its own height is kept.
    if (advancedShown && advancedEditor == nullptr)
    {
        advancedEditor = std::make_unique<juce::GenericAudioProcessorEditor>(link.processor());
        advancedEditor->setSize(970, advancedEditor->getHeight());
        advancedView.setViewedComponent(advancedEditor.get(), false);
    }
    advancedView.setVisible(advancedShown);
    eqEditor->setVisible(!advancedShown);
    advancedButton.setButtonText(advancedShown ? "Cerrar ajustes avanzados" : "Ajustes avanzados");
    // The layout is redone at once after the visibility swap.
    resized();
}

void KelvarinPanel::reportMove(bool accepted)
{
    // A move refused during playback says why for a moment, instead of being overwritten by the
    // refresh that follows at once.
    moveRefusedUntil = accepted ? 0.0 : now() + 2000.0;
}

// Menu item ids are 1 move up, 2 move down and 3 original order; a dismissed menu returns 0.
void KelvarinPanel::showHeaderMenu(int module)
{
    juce::PopupMenu menu;
    menu.addItem(1, "Mover arriba");
    menu.addItem(2, "Mover abajo");
    menu.addItem(3, "Orden original");
    // The menu answers asynchronously, possibly after the panel is gone, and the safe pointer
    // turns that case into a no-op.
    juce::Component::SafePointer<KelvarinPanel> alive(this);
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(this),
                       [alive, module](int result)
                       {
                           if (alive == nullptr)
                               return;
                           // A reset reports its own result, a move reports through
                           // moveAcrossShownSections, and any other result only refreshes.
                           if (result == 3)
                               alive->reportMove(alive->link.resetOrder());
                           else if (result == 1 || result == 2)
                               alive->moveAcrossShownSections(module, result == 1 ? -1 : 1);
                           alive->refresh();
                       });
}

void KelvarinPanel::moveAcrossShownSections(int module, int direction)
{
    // The link's requested order, decoded into module numbers in chain position order.
    const auto order = link.decodeOrder(link.requestedOrder());
    const auto at = std::find(order.begin(), order.end(), module);
    // A module missing from the order is left where it is.
    if (at == order.end())
        return;
    // Steps from the module's position in the given direction (-1 up, +1 down) to the first module
    // whose sectionBounds is not empty, skipping hidden sections, and moves the module there.
    // Reaching either end without finding one does nothing.
    for (int p = static_cast<int>(at - order.begin()) + direction; p >= 0 && p < numModules; p += direction)
    {
        const int other = order[static_cast<size_t>(p)];
        if (!sectionBounds(other).isEmpty())
        {
            reportMove(link.moveModule(module, other));
            return;
        }
    }
}

//==============================================================================
// Mouse: dragging a section header onto another section reorders the chain.

int KelvarinPanel::headerAt(juce::Point<int> point) const
{
    // Only x 100..459 counts, and only within the top headerHeight px of a section that has a
    // size; hidden sections keep empty rectangles and never match.
    if (point.x < 100 || point.x >= 460)
        return -1;
    for (int module = 0; module < numModules; ++module)
    {
        const auto& s = sections[static_cast<size_t>(module)];
        if (s.getWidth() > 0 && s.getHeight() > 0 && point.y >= s.getY() && point.y < s.getY() + headerHeight)
            return module;
    }
    return -1;
}

void KelvarinPanel::mouseMove(const juce::MouseEvent& e)
{
    // Events also arrive from child editors, so the position is converted to panel coordinates,
    // and the cursor is set on the component that received the event.
    const bool onHeader = headerAt(e.getEventRelativeTo(this).getPosition()) >= 0;
    e.eventComponent->setMouseCursor(onHeader ? juce::MouseCursor::DraggingHandCursor
                                              : juce::MouseCursor::NormalCursor);
}

void KelvarinPanel::mouseDown(const juce::MouseEvent& e)
{
    const int module = headerAt(e.getEventRelativeTo(this).getPosition());
    if (module < 0)
        return;
    // A popup-menu click or a Ctrl-click opens the move menu instead of starting a drag.
    if (e.mods.isPopupMenu() || e.mods.isCtrlDown())
    {
        showHeaderMenu(module);
        return;
    }
    // A press on a header arms a drag with the header's own section as target, so releasing
    // without moving changes nothing.
    dragSource = dropTarget = module;
}

void KelvarinPanel::mouseDrag(const juce::MouseEvent& e)
{
    if (dragSource < 0)
        return;
    const auto point = e.getEventRelativeTo(this).getPosition();
    // The last section containing the point becomes the target; outside every section the previous
    // target stays.
    for (int module = 0; module < numModules; ++module)
        if (sections[static_cast<size_t>(module)].contains(point))
            dropTarget = module;
    repaint();
}

void KelvarinPanel::mouseUp(const juce::MouseEvent&)
{
    // A release on another section asks the link to move the source there and reports whether the
    // move was accepted.
    if (dragSource >= 0 && dropTarget >= 0 && dragSource != dropTarget)
        reportMove(link.moveModule(dragSource, dropTarget));
    // Both are cleared on every release, including presses that never started on a header.
    dragSource = dropTarget = -1;
    // The refresh and repaint remove the drop outline and show the resulting order.
    refresh();
    repaint();
}

//==============================================================================
// Layout and painting

void KelvarinPanel::applyWorkflow(int w)
{
    // The selector is set from the link's workflow unless workflowShown reports a choice still
    // pending for it.
    if (!workflowShown.choicePending(workflowSelector))
        workflowShown.show(workflowSelector, w + 1);
    // Everything below runs only when the workflow actually changes.
    if (w == lastWorkflow)
        return;
    // The role menu is closed first, because the role selector is hidden outside workflow 0.
    roleSelector.hidePopup();
    lastWorkflow = w;
    // The workflow is also published as a component property.
    getProperties().set(workflowModeProperty, w);

    roleSelector.setVisible(w == 0);
    groupViewButton.setVisible(true);
    groupViewButton.setButtonText("Ver grupo");

    const bool bass = w == 0;
    for (juce::Component* c :
         {static_cast<juce::Component*>(&bassBypassButton),
          static_cast<juce::Component*>(&bassExternalSelector),
          static_cast<juce::Component*>(&bassExternalType),
          static_cast<juce::Component*>(&bassTimingSelector),
          static_cast<juce::Component*>(&bassLearningStatus), static_cast<juce::Component*>(&activityGraph),
          static_cast<juce::Component*>(groupMix.get())})
        c->setVisible(bass);
    for (auto& knob : bassKnobs)
        knob->setVisible(bass);

    // setSize with an unchanged size may not trigger resized, so resized is called directly to
    // restack the sections.
    setSize(width, getHeight());
    resized();
    repaint();
}

void KelvarinPanel::resized()
{
    // A negative lastWorkflow is laid out as workflow 0.
    const int w = std::max(lastWorkflow, 0);
    workflowSelector.setBounds(435, 26, 320, 30);
    roleSelector.setBounds(860, 60, 220, 26);
    // The help text is narrower in GRAVES, where the role selector sits to its right at x 860.
    workflowHelp.setBounds(435, 60, w == 0 ? 410 : 640, 28);
    groupSelector.setBounds(150, 94, 130, 26);
    instanceNameEditor.setBounds(770, 26, 310, 30);
    groupViewButton.setBounds(24, 94, 116, 26);
    comparisonButton.setBounds(435, 94, 70, 26);
    copySettingsButton.setBounds(510, 94, 125, 26);
    pasteSettingsButton.setBounds(640, 94, 125, 26);
    matchedAuditionButton.setBounds(770, 94, 155, 26);
    advancedButton.setBounds(940, 94, 140, 26);
    inputMonoButton.setBounds(300, 94, 110, 26);
    bypassButton.setBounds(770, 0, 120, 24);
    disableAllButton.setBounds(900, 0, 180, 24);
    meterStrip.setBounds(24, 124, 1056, 42);

    // The de-esser editor shows only in workflows 3 and 4, as in sectionShown; the audition button
    // and total peak show only in GRAVES.
    deEsserEditor->setVisible(w >= 3);
    bassAudition.setVisible(w == 0);
    totalPeak.setVisible(w == 0);

    // Sections stack from sectionsTop in chain order, each h + sectionGap below the one before.
    // Hidden modules are skipped and keep an empty rectangle, which headerAt and paintOverChildren
    // rely on.
    const auto order = link.decodeOrder(link.requestedOrder());
    sections.fill({});
    int y = sectionsTop;
    for (const int module : order)
    {
        if (!sectionShown(module))
            continue;
        const int h = sectionHeights[module];
        switch (module)
        {
        case moduleConsole:
            consoleEditor->setBounds(88, y, 992, h);
            consoleMix->setBounds(24, y, 56, h);
            break;
        case moduleEq:
            eqEditor->setBounds(88, y, 992, h);
            // The advanced view shares the EQ section's rectangle; toggleAdvancedView makes only
            // one of the two visible.
            advancedView.setBounds(88, y, 992, h);
            eqMix->setBounds(24, y, 56, h);
            break;
        // The bass section has no editor of its own, so each of its controls is placed at an
        // offset from the section's top y.
        case moduleBass:
            bassBypassButton.setBounds(950, y + 42, 125, 28);
            bassExternalSelector.setBounds(500, y + 42, 175, 28);
            bassExternalType.setBounds(680, y + 42, 265, 28);
            bassTimingSelector.setBounds(108, y + 42, 375, 28);
            bassLearningStatus.setBounds(410, y + 5, 290, 28);
            bassAudition.setBounds(705, y + 5, 170, 26);
            totalPeak.setBounds(885, y + 5, 190, 26);
            activityGraph.setBounds(108, y + 78, 952, 140);
            groupMix->setBounds(24, y + 36, 56, 372);
            for (int i = 0; i < 3; ++i)
            {
                laneReadouts[static_cast<size_t>(i)].setBounds(readoutX[i], y + 222, 212, 28);
                laneHeldMaximums[static_cast<size_t>(i)].setBounds(heldX[i], y + 223, 104, 26);
            }
            for (int i = 0; i < 8; ++i)
                bassKnobs[static_cast<size_t>(i)]->setBounds(bassKnobTable[i].x, y + 258, 120, 140);
            break;
        case moduleCompressor:
            compressorEditor->setBounds(88, y, 992, h);
            compMix->setBounds(24, y, 56, h);
            break;
        case moduleDeEsser:
            deEsserEditor->setBounds(88, y, 992, h);
            break;
        case moduleMonoBass:
            monoBassEditor->setBounds(88, y, 992, h);
            break;
        default:
            break;
        }
        // Each shown module records a 992 px wide rectangle at x 88, used for header hits, drop
        // targets and the grip.
        sections[static_cast<size_t>(module)] = {88, y, 992, h};
        y += h + sectionGap;
    }

    sectionsEnd = y;
    // bassPlate is empty outside GRAVES, so paint draws the bass faceplate only there.
    bassPlate = sections[moduleBass];
    statusLine.setBounds(24, y + 10, 1056, 20);
    // The chain status and its reset button sit at fixed positions under the meter strip, whatever
    // the sections' order.
    moduleChainStatus.setBounds(24, 170, 890, 26);
    moduleChainReset.setBounds(925, 170, 155, 26);

    // The panel ends 150 px below the last section, which leaves room for the status line and
    // footer. Once the height matches, the check stops setSize from calling resized again.
    if (getHeight() != y + 150)
        setSize(width, y + 150);
}

void KelvarinPanel::paint(juce::Graphics& g)
{
    // A slight tint is mixed in: 3.5% toward stone in workflow 1, and toward the bass colour in
    // workflows 2..4.
    const int w = std::max(lastWorkflow, 0);
    auto fill = background;
    if (w == 1)
        fill = fill.interpolatedWith(stone, 0.035f);
    else if (w >= 2)
        fill = fill.interpolatedWith(bass, 0.035f);
    g.fillAll(fill);

    g.setColour(ink);
    g.setFont(plainFont(11.0f));
    g.drawText("MODO DE TRABAJO", 435, 0, 300, 24, juce::Justification::centredLeft);

    if (artwork.isValid())
    {
        // Only the top 92.5% of the artwork is drawn, fitted and centred in an 82 x 70 px box.
        const int shownHeight = juce::roundToInt(artwork.getHeight() * 0.925);
        g.drawImageWithin(artwork.getClippedImage({0, 0, artwork.getWidth(), shownHeight}), 24, 1, 82, 70,
                          juce::RectanglePlacement::centred);
    }

    g.setColour(bass);
    g.setFont(boldFont(14.0f));
    g.drawFittedText("QOR", 24, 72, 82, 16, juce::Justification::centred, 1, 0.8f);

    g.setColour(ink);
    g.setFont(titleFont(36.0f));
    g.drawText("KELVARIN", 126, 12, 290, 44, juce::Justification::centredLeft);
    g.setColour(muted);
    g.setFont(plainFont(11.0f));
    g.drawText("CARACTER / FRECUENCIA / ESPACIO", 128, 58, 290, 20, juce::Justification::centredLeft);

    if (w == 0 && !bassPlate.isEmpty())
    {
        faceplate(g, bassPlate.toFloat(), paper, this);
        g.setColour(ink);
        g.setFont(plainFont(17.0f));
        g.drawText("COMPRESOR DE GRAVES", 108, bassPlate.getY() + 3, 300, 28,
                   juce::Justification::centredLeft);
        g.setColour(labelInk);
        g.setFont(plainFont(12.0f));
        g.drawText("INTERACCION ENTRE PISTAS", 108, bassPlate.getY() + 42, 210, 28,
                   juce::Justification::centredLeft);
    }

    // The footer hangs below sectionsEnd, which resized sets: rules at +52 and +116, the image at
    // +60, and the credit line at +134 to +150, inside the 150 px the panel adds.
    const float e = static_cast<float>(sectionsEnd);
    g.setColour(chassis);
    g.drawLine(24.0f, e + 52.0f, 1080.0f, e + 52.0f);
    if (footerImage.isValid())
    {
        // Opacity is restored after the image so that later drawing is fully opaque.
        g.setOpacity(0.42f);
        g.drawImageAt(footerImage, 24, sectionsEnd + 60);
        g.setOpacity(1.0f);
    }
    g.setColour(chassis);
    g.drawLine(24.0f, e + 116.0f, 1080.0f, e + 116.0f);
    g.setColour(muted);
    g.setFont(plainFont(10.0f));
    g.drawText("Ilustraciones: grabados de onda trazados por el propio KELVARIN a partir de su paleta.", 24,
               sectionsEnd + 134, 1056, 16, juce::Justification::centredLeft);
}

// Drawn over the sections' editors, which fill their sections: the grip says where a section can
// be taken, and the drop target's outline where it will go.
void KelvarinPanel::paintOverChildren(juce::Graphics& g)
{
    g.setColour(muted);
    g.setFont(plainFont(14.0f));
    // A grip glyph is drawn at the header of each shown section.
    for (const auto& s : sections)
        if (!s.isEmpty())
            g.drawText("::", 91, s.getY() + 3, 15, 26, juce::Justification::centred);

    // During a drag the target section is outlined 2 px outside its rectangle. mouseUp clears
    // dragSource and repaints, which removes the outline.
    if (dragSource >= 0 && dropTarget >= 0)
    {
        g.setColour(bass);
        g.drawRoundedRectangle(sections[static_cast<size_t>(dropTarget)].expanded(2).toFloat(), 4.0f, 2.0f);
    }
}

} // namespace kelvarin_ui
