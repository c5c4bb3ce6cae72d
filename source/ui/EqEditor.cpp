/*
 * Runs the EQ section of the editor. One set of point knobs is retargeted across points and three
 * parameter families. The attack and release knobs switch between live and learned parameters. A
 * reference selector is rebuilt per workflow, and a spectrum analyser is fed from the processor's
 * EQ ring. refresh re-derives the family and selection, keeps the reference list in step, sets
 * visibility and the status line, and drains the ring. Each user action writes parameters through
 * the link, then calls refresh or select so the display follows at once. resolveFamily caches the
 * family's parameter pointers, and select, pointParameter and the destructor rely on that cache.
 */
#include "ui/EqEditor.h"

#include "core/DynamicEqDisplay.h"
#include "eq/Spectrum.h"
#include "eq/SpectrumRing.h"
#include "ui/EditorLink.h"
#include "ui/Fonts.h"
#include "ui/Format.h"
#include "ui/ModuleAudition.h"
#include "ui/Palette.h"

namespace kelvarin_ui
{
namespace
{
using Attachment = juce::AudioProcessorValueTreeState;

// Display peak register of the dynamic EQ's reduction.
constexpr int eqPeakRegister = 4;
// Refreshes without new samples before the spectra start to fall (half a second at 30 Hz).
constexpr int spectrumHoldRefreshes = 15;
// Decibels the spectra drop on each refresh once they are stale.
constexpr float spectrumDecayDb = 2.0f;
// Named references get combo IDs from 10 up, leaving IDs 1 and 2 for the two fixed items.
constexpr int referenceItemOffset = 10;

// Indexed by field number (0 Freq, 1 Gain, 2 Q). Used both to build parameter IDs and as the
// second index into the cached pointer table.
const char* const fieldSuffix[3] = {"Freq", "Gain", "Q"};

// Replaces the slider's text conversion with a fixed number of decimals, so with 1 decimal a value
// of 12.345 shows as 12.3. updateText applies the new format immediately instead of on the next
// value change.
void setDecimals(Knob& knob, int decimals)
{
    knob.slider.textFromValueFunction = [decimals](double v) { return juce::String(v, decimals); };
    knob.slider.valueFromTextFunction = [](const juce::String& text) { return text.getDoubleValue(); };
    knob.slider.updateText();
}
} // namespace

void LearningButton::mouseDown(const juce::MouseEvent& e)
{
    // A right-button or Ctrl press runs onRightClick and never reaches TextButton, so the button
    // neither toggles nor clicks. rightPress is kept so that the matching mouseUp is swallowed as
    // well.
    rightPress = e.mods.isRightButtonDown() || e.mods.isCtrlDown();
    if (rightPress)
    {
        if (onRightClick)
            onRightClick();
        return;
    }
    juce::TextButton::mouseDown(e);
}

void LearningButton::mouseUp(const juce::MouseEvent& e)
{
    // Swallowing the release of a right press keeps TextButton from seeing an up without its down.
    // The flag is cleared here, so the next left press behaves normally.
    if (rightPress)
    {
        rightPress = false;
        return;
    }
    juce::TextButton::mouseUp(e);
}

// The analyser is created in the initialiser list because the refresh at the end of the
// constructor reaches feedSpectrum, which uses it.
EqEditor::EqEditor(EditorLink& editorLink)
    : link(editorLink), analyzer(std::make_unique<kelvarin::Spectrum>())
{
    setComponentID("pointEq");
    auto& parameters = link.parameters();

    addAndMakeVisible(eqGraph);

    eqBypassButton.setComponentID("eqBypassButton");
    eqBypassButton.setTooltip(
        "Pulsa para encender o apagar este modulo. OFF deja pasar el audio sin aplicar su "
        "efecto.");
    eqBypassButton.onClick = [this] { powerClicked(); };

    eqDynamicButton.setComponentID("eqDynamicButton");
    eqDynamicButton.setColour(juce::ToggleButton::textColourId, ink);
    eqDynamicButton.setColour(juce::ToggleButton::tickColourId, ink);
    eqDynamicButton.setTooltip(
        "Alterna entre dos curvas independientes: fija y dinamica. Cada una conserva "
        "frecuencia, ganancia y Q, tambien al guardar el proyecto. La dinamica actua solo "
        "con conflicto; al apagarla vuelve tu EQ fija.");
    eqDynamicButton.onClick = [this] { dynamicClicked(); };

    deltaButton.setComponentID("deltaButton");
    deltaButton.setTooltip(
        "Escucha solo la diferencia entre antes y despues de la EQ. Si la EQ no cambia el "
        "audio, oiras silencio. Desactivalo para volver al sonido completo; usa Bypass para "
        "comparar antes/despues.");

    wireModuleAudition(audition, link, compareEq);

    eqLearningButton.setComponentID("eqLearningButton");
    eqLearningButton.setTooltip(
        "Solo esta EQ; independiente de APRENDER GRAVES. TIEMPO REAL: sigue las zonas de conflicto. "
        "APRENDIDO: "
        "conserva las frecuencias y tiempos aprendidos; la reduccion sigue siendo dinamica y necesita "
        "referencia. Primera vez: analiza 8 segundos con ambas senales. Clic derecho: volver a aprender o "
        "puntos manuales.");
    eqLearningButton.onClick = [this] { learningClicked(); };
    eqLearningButton.onRightClick = [this] { learningMenu(); };

    protectCharacterButton.setComponentID("protectCharacterButton");
    protectCharacterButton.setTooltip(
        "Limita la reduccion dinamica conjunta en una zona importante. Activa y arrastra una franja sobre la "
        "grafica. Mayus+arrastrar permite cambiarla. Limite ajustable en ajustes avanzados. No modifica tu "
        "EQ "
        "fija ni el compresor general.");
    protectCharacterButton.onClick = [this] { protectClicked(); };

    pointSelector.setComponentID("eqPointSelector");
    pointSelector.addItemList({"1 - Graves (shelf)", "2 - Campana", "3 - Campana", "4 - Campana",
                               "5 - Campana", "6 - Agudos (shelf)"},
                              1);
    pointSelector.onChange = [this]
    {
        if (pointSelector.getSelectedId() > 0)
            select(pointSelector.getSelectedId() - 1);
    };

    // The point knobs start on the eq1 parameters only so that they can be built. select(0) at the
    // end reattaches them to the active family.
    frequencyKnob = std::make_unique<Knob>(parameters, "eq1Freq", "FRECUENCIA", " Hz");
    frequencyKnob->setComponentID("eqFrequencyKnob");
    frequencyKnob->slider.setTooltip("Frecuencia del punto seleccionado. Tambien puedes arrastrarlo "
                                     "horizontalmente.");
    gainKnob = std::make_unique<Knob>(parameters, "eq1Gain", "GANANCIA", " dB");
    gainKnob->setComponentID("eqGainKnob");
    gainKnob->slider.setTooltip("Realce o recorte del punto seleccionado. Arrastra verticalmente; doble clic "
                                "devuelve la ganancia a cero.");
    qKnob = std::make_unique<Knob>(parameters, "eq1Q", "ANCHURA / Q", "");
    qKnob->setComponentID("eqQKnob");
    qKnob->slider.setTooltip(
        "Anchura de la banda. Mayor Q significa mas estrecha. Tambien puedes usar la rueda "
        "sobre un punto.");

    amountKnob = std::make_unique<Knob>(parameters, "amount", "CANT.", "");
    amountKnob->setComponentID("eqAmountKnob");
    amountKnob->slider.setTooltip("Intensidad de la deteccion adaptativa. No cambia el nivel de la pista de "
                                  "referencia.");
    limitKnob = std::make_unique<Knob>(parameters, "cut", "MAX dB", " dB");
    limitKnob->setComponentID("eqLimitKnob");
    limitKnob->slider.setTooltip("Limite total de recorte de las cuatro zonas adaptativas.");
    attackKnob = std::make_unique<Knob>(parameters, "attack", "ATAQUE", " ms");
    attackKnob->setComponentID("eqAttackKnob");
    attackKnob->slider.setTooltip("Tiempo de entrada de la reduccion automatica, ademas del tiempo causal de "
                                  "analisis.");
    releaseKnob = std::make_unique<Knob>(parameters, "release", "RELEASE", " ms");
    releaseKnob->setComponentID("eqReleaseKnob");
    releaseKnob->slider.setTooltip("Recuperacion suave cuando desaparece el conflicto.");
    // The adaptive knobs are 68 px wide against 90 px for the point knobs, hence the smaller text
    // box and caption font.
    for (auto* knob : {amountKnob.get(), limitKnob.get(), attackKnob.get(), releaseKnob.get()})
    {
        knob->slider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 66, 24);
        knob->caption.setFont(plainFont(10.0f));
    }
    setDecimals(*attackKnob, 1);
    setDecimals(*releaseKnob, 1);

    eqReferenceSelector.setComponentID("eqReferenceSelector");
    eqReferenceSelector.setTooltip(
        "Elige la pista de referencia: una instancia KELVARIN del grupo por su nombre, o Cadena lateral de "
        "Logic. En este ultimo caso la pista se selecciona arriba, en la cabecera de Logic. La fuente "
        "externa es "
        "compartida por los modulos que la elijan. Usa nombres unicos.");
    eqReferenceSelector.onChange = [this] { referenceChosen(); };

    eqExternalType.setComponentID("eqExternalType");
    eqExternalType.addItemList({"Tipo externo: original", "Tipo externo: voz", "Tipo externo: principal",
                                "Tipo externo: acompanamiento"},
                               1);
    eqExternalType.setTooltip(
        "Tipo de la entrada externa compartida. La pista se elige en Side Chain de Logic.");

    eqApplicationSelector.setComponentID("eqApplicationSelector");
    eqApplicationSelector.addItemList({"GRAVES (hasta 300 Hz)", "UNMASK / VOZ / INST (rango amplio)"}, 1);
    eqApplicationSelector.onChange = [this] { applicationChanged(); };

    eqSpaceSelector.setComponentID("eqSpaceSelector");
    eqSpaceSelector.addItemList({"Estereo", "Centro (Mid)", "Laterales (Side)"}, 1);
    eqSpaceSelector.setTooltip(
        "Procesa toda la imagen, solo el centro o solo los laterales. En una instancia "
        "mono se procesa siempre la senal completa.");

    eqMonoFocus.setComponentID("eqMonoFocus");
    eqMonoFocus.setText("MONO / SENAL COMPLETA", juce::dontSendNotification);
    eqMonoFocus.setFont(plainFont(13.0f));
    eqMonoFocus.setColour(juce::Label::textColourId, labelInk);
    eqMonoFocus.setTooltip(
        "Instancia mono: la EQ procesa toda la senal. No hay centro/laterales separados. La "
        "opcion estereo guardada se conserva para configuraciones estereo.");

    eqReferenceStatus.setComponentID("eqReferenceStatus");
    eqReferenceStatus.setFont(plainFont(11.0f));
    eqReferenceStatus.setColour(juce::Label::textColourId, labelInk);
    eqReferenceStatus.setTooltip("Si la EQ es dinamica necesita una referencia audible: selecciona la pista "
                                 "en Cadena lateral de Logic, o "
                                 "una instancia KELVARIN de este grupo. SIN REFERENCIA no significa que la "
                                 "EQ este corrigiendo. En Canal "
                                 "la EQ es fija y no usa referencia.");

    eqPeak.bind(link.displayPeaks(), eqPeakRegister, "eqPeak");

    // Attachments bind these buttons and boxes to fixed parameters. The point and timing knobs are
    // not attached here because their parameter IDs change with the family and the learned state.
    dynamicAttachment =
        std::make_unique<Attachment::ButtonAttachment>(parameters, "eqDynamic", eqDynamicButton);
    deltaAttachment = std::make_unique<Attachment::ButtonAttachment>(parameters, "delta", deltaButton);
    externalTypeAttachment =
        std::make_unique<Attachment::ComboBoxAttachment>(parameters, "externalInstrument", eqExternalType);
    applicationAttachment =
        std::make_unique<Attachment::ComboBoxAttachment>(parameters, "eqProfile", eqApplicationSelector);
    spaceAttachment =
        std::make_unique<Attachment::ComboBoxAttachment>(parameters, "eqSpace", eqSpaceSelector);

    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &eqBypassButton,  &eqDynamicButton,       &deltaButton,
             &audition,        &eqLearningButton,      &protectCharacterButton,
             &pointSelector,   frequencyKnob.get(),    gainKnob.get(),
             qKnob.get(),      amountKnob.get(),       limitKnob.get(),
             attackKnob.get(), releaseKnob.get(),      &eqReferenceSelector,
             &eqExternalType,  &eqApplicationSelector, &eqSpaceSelector,
             &eqMonoFocus,     &eqReferenceStatus,     &eqPeak})
        addAndMakeVisible(c);

    // A new editor shows only what plays from now on.
    link.eqGraphRing().skipToEnd();
    // Fills the pointer table with the fixed "eq" family first. select(0) then resolves the family
    // actually active and attaches the point knobs to its first point, and refresh sets visibility
    // and text.
    resolveFamily("eq");
    select(0);
    refresh();
}

EqEditor::~EqEditor()
{
    // A drag still running when the editor is destroyed would leave the host inside open gestures.
    // These loops end them for the selected point's frequency and gain (fields 0 and 1) and for
    // both protect limits.
    if (pointDragging)
        for (int field = 0; field < 2; ++field)
            if (auto* p = pointParameter(selected, field))
                p->endChangeGesture();
    if (protectDragging)
        for (const char* id : {"protectLow", "protectHigh"})
            if (auto* p = link.parameters().getParameter(id))
                p->endChangeGesture();
}

int EqEditor::workflow() const
{
    // Clamped to 0..4, so an unexpected value still maps to a known layout. Elsewhere, 0 to 2
    // allow the dynamic curve, and 3 and 4 count as the channel workflows.
    return juce::jlimit(0, 4, link.workflow());
}

juce::String EqEditor::activeFamily() const
{
    // The prefix is "eq" (the fixed curve) unless workflow 0 to 2 has the dynamic curve on. In
    // that case an eqProfile above 0.5 (the second application item, wide range) gives "maskEq",
    // and anything else gives "dynEq".
    if (workflow() <= 2 && link.isOn("eqDynamic"))
        return link.value("eqProfile") > 0.5f ? "maskEq" : "dynEq";
    return "eq";
}

void EqEditor::resolveFamily(const juce::String& prefix)
{
    family = prefix;
    // Builds IDs such as "dynEq3Gain" for each point and field. The dynamic_cast leaves a null
    // entry for an ID that doesn't exist or isn't a ranged parameter, and pointParameter passes
    // that null on.
    for (int n = 0; n < numPoints; ++n)
        for (int field = 0; field < 3; ++field)
            points[static_cast<size_t>(n)][static_cast<size_t>(field)] =
                dynamic_cast<juce::RangedAudioParameter*>(
                    link.parameters().getParameter(prefix + juce::String(n + 1) + fieldSuffix[field]));
}

juce::RangedAudioParameter* EqEditor::pointParameter(int point, int field) const
{
    // Returns null for a point outside 0..numPoints-1 or a field outside 0..2, so callers make a
    // single null test instead of checking ranges.
    if (point < 0 || point >= numPoints || field < 0 || field > 2)
        return nullptr;
    return points[static_cast<size_t>(point)][static_cast<size_t>(field)];
}

bool EqEditor::eqActive() const
{
    // The EQ is active only when its group isn't disabled, its bypass is off and it is enabled.
    // This one result drives the power button, the audition button and whether the analyser takes
    // samples.
    return !link.groupDisabled(static_cast<int>(link.value("group"))) && !link.isOn("eqBypass") &&
           link.isOn("eqEnabled");
}

bool EqEditor::adaptiveMode() const
{
    // All three conditions are needed: a workflow up to 2, the dynamic curve and the adaptive
    // flag. The result chooses between the point knobs and the adaptive knobs.
    return workflow() <= 2 && link.isOn("eqDynamic") && link.isOn("eqAdaptive");
}

void EqEditor::select(int index)
{
    // An open point gesture belongs to the old point and family, so it is ended before the pointer
    // table is rebuilt.
    if (pointDragging)
    {
        for (int field = 0; field < 2; ++field)
            if (auto* p = pointParameter(selected, field))
                p->endChangeGesture();
        pointDragging = false;
    }
    resolveFamily(activeFamily());
    // An out-of-range index lands on the first or last point. The combo box is set without
    // notification, so its onChange doesn't call select a second time.
    selected = juce::jlimit(0, numPoints - 1, index);
    pointSelector.setSelectedId(selected + 1, juce::dontSendNotification);
    attachPointKnobs();
    repaint();
}

void EqEditor::attachPointKnobs()
{
    // IDs come from the family and the 1-based point number: family "dynEq" with selected 2 gives
    // dynEq3Freq, dynEq3Gain and dynEq3Q. The decimals are set after every attach, so these
    // formats are the ones in effect for the new parameters.
    const auto stem = family + juce::String(selected + 1);
    auto& parameters = link.parameters();
    frequencyKnob->attach(parameters, stem + "Freq");
    gainKnob->attach(parameters, stem + "Gain");
    qKnob->attach(parameters, stem + "Q");
    setDecimals(*frequencyKnob, 0);
    setDecimals(*gainKnob, 1);
    setDecimals(*qKnob, 2);
}

void EqEditor::attachTimingKnobs(bool learned)
{
    auto& parameters = link.parameters();
    attackKnob->attach(parameters, learned ? "eqLearnAttack" : "attack");
    releaseKnob->attach(parameters, learned ? "eqLearnRelease" : "release");
    setDecimals(*attackKnob, 1);
    setDecimals(*releaseKnob, 1);
    // Records which pair is attached, so refresh reattaches only when the learned state changes.
    learnedTiming = learned;
}

void EqEditor::resized()
{
    // Fixed pixel layout. The point knobs and the adaptive knobs share one area, as do the space
    // selector and the mono label, because refresh shows only one of each pair.
    eqGraph.setBounds(getLocalBounds());
    eqBypassButton.setBounds(860, 8, 125, 30);
    eqDynamicButton.setBounds(748, 8, 112, 30);
    deltaButton.setBounds(420, 8, 105, 30);
    audition.setBounds(267, 8, 145, 30);
    eqLearningButton.setBounds(535, 8, 205, 30);
    protectCharacterButton.setBounds(22, 215, 160, 24);
    pointSelector.setBounds(708, 42, 275, 28);
    frequencyKnob->setBounds(708, 75, 90, 130);
    gainKnob->setBounds(802, 75, 90, 130);
    qKnob->setBounds(896, 75, 90, 130);
    amountKnob->setBounds(708, 55, 68, 150);
    limitKnob->setBounds(777, 55, 68, 150);
    attackKnob->setBounds(846, 55, 68, 150);
    releaseKnob->setBounds(915, 55, 68, 150);
    layoutForWorkflow(workflow());
    eqExternalType.setBounds(708, 245, 275, 28);
    eqApplicationSelector.setBounds(120, 278, 565, 28);
    eqSpaceSelector.setBounds(708, 210, 275, 24);
    eqMonoFocus.setBounds(708, 210, 275, 24);
    eqReferenceStatus.setBounds(185, 310, 790, 22);
    eqPeak.setBounds(20, 310, 155, 22);
}

void EqEditor::layoutForWorkflow(int w)
{
    // In workflow 0 the selector ends at x 685, leaving the right of its row for the external-type
    // box, which only workflow 0 shows. Other workflows stretch it to x 983.
    eqReferenceSelector.setBounds(120, 245, w == 0 ? 565 : 863, 28);
}

//==============================================================================
// Actions

void EqEditor::powerClicked()
{
    // A disabled group or a bypassed EQ is switched on (bypass off, enabled on). An enabled EQ
    // gets bypassed. An EQ that is neither bypassed nor enabled is also switched on. A click in
    // the group-disabled state therefore writes the module's own parameters and leaves the group's
    // disabled flag as it is.
    const bool disabled = link.groupDisabled(static_cast<int>(link.value("group")));
    if (disabled || link.isOn("eqBypass"))
    {
        link.setWithGesture("eqBypass", 0.0f);
        link.setWithGesture("eqEnabled", 1.0f);
    }
    else if (link.isOn("eqEnabled"))
        link.setWithGesture("eqBypass", 1.0f);
    else
    {
        link.setWithGesture("eqBypass", 0.0f);
        link.setWithGesture("eqEnabled", 1.0f);
    }
    refresh();
}

void EqEditor::dynamicClicked()
{
    // Turning the dynamic curve on asks the processor for a starting curve if the current one is
    // flat, and switches adaptive detection on. Either way, select moves to the first active band
    // and re-resolves the family.
    if (eqDynamicButton.getToggleState())
    {
        link.proposeDynamicCurveIfFlat();
        link.setWithoutGesture("eqAdaptive", 1.0f);
    }
    select(link.firstActiveEqBand());
}

void EqEditor::applicationChanged()
{
    // A new application switches the dynamic family between dynEq and maskEq, so the new family
    // may need a starting curve before select jumps to its first active band.
    if (workflow() <= 2 && link.isOn("eqDynamic"))
        link.proposeDynamicCurveIfFlat();
    select(link.firstActiveEqBand());
}

void EqEditor::referenceChosen()
{
    // Ignored while refresh is rebuilding or reselecting the list.
    if (rebuildingReferences)
        return;
    const int id = eqReferenceSelector.getSelectedId();
    // ID 2 is the external sidechain (mode 2) and ID 1 the group's instances (mode 0). IDs from 10
    // up are named references: ID 12 stores referenceNames[2] and sets mode 1. Any other ID, such
    // as 0 while a text is shown, writes nothing.
    if (id == 2)
    {
        link.setWithoutGesture("eqReferenceMode", 2.0f);
        link.setSelectedReferenceName({});
    }
    else if (id == 1)
    {
        link.setWithoutGesture("eqReferenceMode", 0.0f);
        link.setSelectedReferenceName({});
    }
    else if (id >= referenceItemOffset && id - referenceItemOffset < referenceNames.size())
    {
        link.setSelectedReferenceName(referenceNames[id - referenceItemOffset]);
        link.setWithoutGesture("eqReferenceMode", 1.0f);
    }
}

void EqEditor::protectClicked()
{
    // Flips protectEnabled from its parameter value rather than from the button's toggle state. A
    // new band selection is armed only when protection turns on, and refresh then sets the toggle
    // to match the parameter.
    const bool on = !link.isOn("protectEnabled");
    link.setWithoutGesture("protectEnabled", on ? 1.0f : 0.0f);
    protectSelectionArmed = on;
    refresh();
}

void EqEditor::learningClicked()
{
    // With adaptive on, the click toggles between real-time and learned. Switching to learned
    // requests a learning run only when no valid learned result exists, so an existing one is
    // reused. With adaptive off (manual points), the click goes to real-time adaptive, not
    // straight to learned.
    if (link.isOn("eqAdaptive"))
    {
        const bool learned = !link.isOn("eqLearned");
        link.setWithoutGesture("eqLearned", learned ? 1.0f : 0.0f);
        if (learned && !link.isOn("eqLearnValid"))
            link.requestEqLearning();
    }
    else
    {
        link.setWithoutGesture("eqAdaptive", 1.0f);
        link.setWithoutGesture("eqLearned", 0.0f);
    }
    refresh();
}

void EqEditor::learningMenu()
{
    juce::PopupMenu menu;
    menu.addItem(1, "Volver a aprender");
    menu.addItem(2, "Seguir en tiempo real");
    menu.addItem(3, "Usar puntos manuales");
    juce::Component::SafePointer<EqEditor> self(this);
    // The menu is asynchronous, so the callback holds a SafePointer. It does nothing if the editor
    // is gone or the menu was dismissed (result 0). Item 1 sets adaptive and learned and always
    // relearns, item 2 sets adaptive without learned, and item 3 clears both.
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&eqLearningButton),
                       [self](int result)
                       {
                           if (self == nullptr || result == 0)
                               return;
                           auto& l = self->link;
                           l.setWithoutGesture("eqAdaptive", result == 3 ? 0.0f : 1.0f);
                           l.setWithoutGesture("eqLearned", result == 1 ? 1.0f : 0.0f);
                           if (result == 1)
                               l.requestEqLearning();
                           self->refresh();
                       });
}

//==============================================================================
// Refresh

void EqEditor::rebuildReferences(int w)
{
    // Records the workflow the list was built for, so refresh rebuilds when the workflow changes.
    lastWorkflow = w;
    layoutForWorkflow(w);
    eqReferenceSelector.clear(juce::dontSendNotification);
    // The wording and order of the fixed items depend on the workflow, but ID 1 always means the
    // group and ID 2 the sidechain. This lets referenceChosen map IDs to modes without checking
    // the workflow.
    if (w == 0)
    {
        eqReferenceSelector.addItem("Instancias KELVARIN del grupo (mayor prioridad)", 1);
        eqReferenceSelector.addItem("Entrada externa de Logic: audio / instrumento / bus", 2);
    }
    else
    {
        eqReferenceSelector.addItem(w == 1
                                        ? "VOZ desde Cadena lateral de Logic (elegir en la cabecera)"
                                        : "INSTRUMENTO desde Cadena lateral de Logic (elegir en la cabecera)",
                                    2);
        eqReferenceSelector.addItem("Todas las referencias del grupo KELVARIN", 1);
    }
    for (int i = 0; i < referenceNames.size(); ++i)
        eqReferenceSelector.addItem(referenceNames[i], i + referenceItemOffset);
}

void EqEditor::showReference()
{
    // Mode 2 selects the sidechain item, and any mode other than 1 or 2 selects the group item.
    const int mode = static_cast<int>(link.value("eqReferenceMode"));
    if (mode == 2)
        eqReferenceSelector.setSelectedId(2, juce::dontSendNotification);
    else if (mode == 1)
    {
        const auto name = link.selectedReferenceName();
        const int index = referenceNames.indexOf(name);
        if (index >= 0)
            eqReferenceSelector.setSelectedId(index + referenceItemOffset, juce::dontSendNotification);
        else
        {
            const auto text = name + " (no disponible / prioridad)";
            if (eqReferenceSelector.getText() != text || eqReferenceSelector.getSelectedId() != 0)
                eqReferenceSelector.setText(text, juce::dontSendNotification);
        }
    }
    else
        eqReferenceSelector.setSelectedId(1, juce::dontSendNotification);
}

void EqEditor::refresh()
{
    const int w = workflow();
    const auto& shown = link.dynamicEq();

    // 1-2. Peak label; the selection follows a change of workflow or family.
    eqPeak.refresh();
    // lastWorkflow still holds the previous workflow here, because only rebuildReferences below
    // updates it. A change to a workflow other than 0 jumps to the first active band. A change to
    // 0, or a family change alone, keeps the selected point.
    if (w != lastWorkflow || activeFamily() != family)
        select(w != lastWorkflow && w != 0 ? link.firstActiveEqBand() : selected);

    // 3-4. Reference selector.
    rebuildingReferences = true;
    const auto available = link.eqReferences();
    // Rebuilds on a new name list, an empty box or a workflow change. Otherwise only the selection
    // is shown again, so the items aren't recreated on every refresh.
    if (available != referenceNames || eqReferenceSelector.getNumItems() == 0 || w != lastWorkflow)
    {
        referenceNames = available;
        rebuildReferences(w);
    }
    showReference();
    rebuildingReferences = false;

    // 5-6. Visibility and the learning button.
    const bool sidechainMode = static_cast<int>(link.value("eqReferenceMode")) == 2;
    const bool dynamicOn = link.isOn("eqDynamic");
    const bool channel = w >= 3;
    eqExternalType.setVisible(w == 0 && sidechainMode);
    eqApplicationSelector.setVisible(w == 0);
    eqLearningButton.setVisible(!channel && dynamicOn);
    const bool adaptive = adaptiveMode();
    const bool learnedOn = link.isOn("eqLearned");
    juce::String learningText;
    // Outside learned adaptive mode the text reads real-time or manual points. In learned mode, a
    // running learn shows whole-percent progress (0.427 reads APRENDIENDO 43 %), and a finished
    // one shows APRENDIDO.
    if (!(adaptive && learnedOn))
        learningText = adaptive ? "EQ: TIEMPO REAL" : "EQ: PUNTOS MANUALES";
    else if (shown.learningActive.load(std::memory_order_relaxed))
        learningText =
            "EQ: APRENDIENDO " +
            juce::String(juce::roundToInt(shown.learningProgress.load(std::memory_order_relaxed) * 100.0f)) +
            " %";
    else
        learningText = "EQ: APRENDIDO";
    eqLearningButton.setButtonText(learningText);
    eqLearningButton.setToggleState(learnedOn, juce::dontSendNotification);

    // 7. Learned timing.
    const bool learnedTimes = learnedOn && link.isOn("eqLearnValid");
    // Learned times are used only when learned mode is on and the learned result is valid. Until
    // then the knobs stay on the live attack and release.
    if (learnedTimes != learnedTiming)
        attachTimingKnobs(learnedTimes);
    attackKnob->caption.setText(learnedTimes ? "ATAQUE APR." : "ATAQUE", juce::dontSendNotification);
    releaseKnob->caption.setText(learnedTimes ? "RELEASE APR." : "RELEASE", juce::dontSendNotification);

    // 8-10. Protect, knob sets, power.
    protectCharacterButton.setToggleState(link.isOn("protectEnabled"), juce::dontSendNotification);
    // The point knobs and the adaptive knobs occupy the same area, so exactly one set is visible.
    for (auto* knob : {frequencyKnob.get(), gainKnob.get(), qKnob.get()})
        knob->setVisible(!adaptive);
    pointSelector.setVisible(!adaptive);
    for (auto* knob : {amountKnob.get(), limitKnob.get(), attackKnob.get(), releaseKnob.get()})
        knob->setVisible(adaptive);
    const bool active = eqActive();
    audition.setEnabled(active);
    eqBypassButton.showOn(active);

    // 11. Reference status line.
    const bool received = shown.referenceReceived.load(std::memory_order_relaxed);
    const int mode = static_cast<int>(link.value("eqReferenceMode"));
    const juce::String referenceName = mode == 2   ? juce::String("Cadena lateral de Logic")
                                       : mode == 1 ? link.selectedReferenceName()
                                                   : juce::String("referencias KELVARIN del grupo");
    juce::String status;
    // Checked in priority order: off, channel workflow, a received reference with the dynamic
    // curve on (showing the summed cut to one decimal), then the no-reference text. Step 14 below
    // may still replace this status.
    if (!active)
        status = "EQ OFF: ajustes conservados";
    else if (channel)
        status = "EQ fija: no utiliza referencia";
    else if (received && dynamicOn)
        status = link.instanceName() + " deja espacio a " + referenceName +
                 " | EQ: " + oneDecimal(shown.eqCutDb.load(std::memory_order_relaxed)) +
                 " dB (suma de bandas)";
    else
        status =
            dynamicOn ? "SIN REFERENCIA AUDIBLE / EQ dinamica sin actuar" : "EQ fija: no utiliza referencia";

    // 12. Properties for the panel and tests.
    getProperties().set("referenceReceived", received);
    getProperties().set("learningProgress", shown.learningProgress.load(std::memory_order_relaxed));
    getProperties().set("activityVisible", active);

    // 13. Spectra.
    feedSpectrum(active);

    // 14. Channel workflows.
    eqReferenceSelector.setVisible(!channel);
    eqDynamicButton.setVisible(!channel);
    protectCharacterButton.setVisible(!channel);
    // Replaces the channel text from step 11 with a longer one. The label is written only when its
    // text actually changes.
    if (channel)
        status =
            "EQ de esta pista / fija / sin referencia externa. Los otros modos conservan su EQ dinamica.";
    if (eqReferenceStatus.getText() != status)
        eqReferenceStatus.setText(status, juce::dontSendNotification);

    // 15. Mono instances have no stereo focus.
    const bool mono = link.mainBusChannels() == 1;
    eqSpaceSelector.setVisible(!mono);
    eqMonoFocus.setVisible(mono);

    repaint();
}

void EqEditor::feedSpectrum(bool active)
{
    // Resets the analyser whenever the active state changes, so a spectrum from before the change
    // isn't mixed with the new one.
    if (active != lastActive)
        analyzer->reset();
    lastActive = active;

    // The ring is drained on every call, up to its capacity, even while inactive, so old samples
    // don't build up. Only active calls append them to the analyser.
    const int read = link.eqGraphRing().drain(
        [this, active](const kelvarin::SpectrumEntry& entry)
        {
            if (active)
                analyzer->append(entry);
        },
        kelvarin::SpectrumRing::capacity);
    // staleRefreshes counts consecutive calls that read nothing. Analysis runs only on refreshes
    // that read samples and have an odd count, so at most every second refresh.
    staleRefreshes = read > 0 ? 0 : staleRefreshes + 1;
    if (active && read > 0 && (refreshCount % 2u) == 1u)
        analyzer->analyze();
    ++refreshCount;
    // Once more than 15 refreshes in a row are empty (the 16th onward), each further one lowers
    // the spectra by 2 dB. The display falls away instead of freezing when the ring stops
    // delivering.
    if (staleRefreshes > spectrumHoldRefreshes)
        analyzer->decay(spectrumDecayDb);
}
} // namespace kelvarin_ui
