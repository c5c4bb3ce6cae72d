/*
 * Builds and drives the analog console panel. The constructor places fixed-position controls and
 * binds them to parameters through the link. refresh() re-reads those parameters to sync the
 * profile list, help text, power state and enabled controls, and paint() draws the labels plus
 * live readings from the processor's module graphs. The eight display profiles are spread over
 * four parameters: two flags, consoleModel and consoleProfile. displayProfile() decodes them,
 * chooseProfile() writes them, and each list item ID is one above its display index. refresh()
 * stores the active state in the activityVisible property that paint() reads, so a change shows
 * only after refresh has run.
 */
#include "ui/ConsoleEditor.h"

#include "core/PluginProcessor.h"
#include "ui/ConsoleModelMenuItem.h"
#include "ui/EditorLink.h"
#include "ui/Fonts.h"
#include "ui/Format.h"
#include "ui/ModuleAudition.h"
#include "ui/Palette.h"
#include "ui/WorkflowTint.h"

namespace kelvarin_ui
{
ConsoleEditor::ConsoleEditor(EditorLink& editorLink) : link(editorLink)
{
    setComponentID("analogConsole");
    auto& parameters = link.parameters();

    gainPeak.bind(link.displayPeaks(), kelvarin::DisplayPeakRegisters::consoleMeter, "consoleGainPeak");
    gainPeak.setBounds(820, 188, 165, 20);

    powerButton.setComponentID("consolePowerButton");
    powerButton.setBounds(860, 8, 125, 30);
    // Flips consoleEnabled from its normalized value. Above 0.5 counts as on and writes 0;
    // anything else, including a missing parameter, writes 1. refresh then updates the button and
    // the activity display at once.
    powerButton.onClick = [this]
    {
        const auto* enabled = link.parameters().getParameter("consoleEnabled");
        link.setWithGesture("consoleEnabled", enabled != nullptr && enabled->getValue() > 0.5f ? 0.0f : 1.0f);
        refresh();
    };

    wireModuleAudition(auditionButton, link, compareConsole);
    auditionButton.setBounds(650, 8, 185, 30);

    detailButton.setComponentID("dualValveDetailButton");
    detailButton.setTooltip("Abre las etapas del perfil Dual Valve. Los ajustes siguen activos al cerrar.");
    detailButton.setBounds(465, 8, 170, 30);
    detailButton.onClick = [this] { openDetail(); };

    profileSelector.setComponentID("consoleProfileSelector");
    profileSelector.setTooltip(
        "Abre para comparar los modelos. Cada opcion explica su caracter y usos sugeridos al "
        "pasar el raton. Las sugerencias no limitan su uso.");
    {
        // The menu items can outlive this editor, so their hover callback holds a weak reference
        // and does nothing once the editor is gone. The destructor clears the reference master for
        // this.
        juce::WeakReference<ConsoleEditor> self(this);
        for (int i = 0; i < numConsoleProfiles; ++i)
        {
            juce::PopupMenu::Item item(consoleModelInfo[i].name);
            // Item IDs start at 1 because 0 means no selection in a ComboBox, so each ID is the
            // display index plus one.
            item.itemID = i + 1;
            item.customComponent = new ConsoleModelMenuItem(
                i,
                [self](int hovered)
                {
                    auto* editor = self.get();
                    if (editor == nullptr)
                        return;
                    // On hover exit (-1) the help reverts to the selected profile. With nothing
                    // selected that index is -1, which consoleProfileHelp clamps to the first
                    // profile.
                    editor->showProfileHelp(hovered >= 0 ? hovered
                                                         : editor->profileSelector.getSelectedId() - 1);
                });
            profileSelector.getRootMenu()->addItem(std::move(item));
        }
    }
    profileSelector.setBounds(20, 64, 195, 30);
    profileSelector.onChange = [this] { chooseProfile(profileSelector.getSelectedId()); };

    oversamplingSelector.setComponentID("consoleOversamplingSelector");
    // Item IDs start at 1, matching the offset the combo box attachment uses between choice index
    // and item ID.
    oversamplingSelector.addItemList({"1x", "2x", "4x"}, 1);
    oversamplingSelector.setTooltip(
        "1x: sin latencia de Console. 2x/4x: filtros antialias de fase lineal con latencia "
        "compensada. El cambio se aplica con el transporte detenido.");
    oversamplingSelector.setBounds(230, 64, 105, 30);

    profileHelp.setComponentID("consoleProfileHelp");
    profileHelp.setFont(plainFont(11.0f));
    profileHelp.setColour(juce::Label::textColourId, labelInk);
    profileHelp.setJustificationType(juce::Justification::topLeft);
    profileHelp.setBounds(18, 99, 320, 43);

    struct KnobRow
    {
        const char* parameter;
        const char* caption;
        const char* suffix;
        bool percent;
        int x;
        const char* tooltip;
    };
    const KnobRow knobTable[3] = {
        {"consoleDrive", "DRIVE", "", true, 355,
         "Intensidad de las dos etapas no lineales, memoria y suavizado dependiente del nivel. Sin ruido "
         "artificial."},
        {"consoleCharacter", "CHARACTER", "", true, 510,
         "DUAL VALVE: cambia la asimetria de sus etapas; Detalle permite combinarlas. TUBE 737: memoria de "
         "carga de "
         "rejilla bajo sobrecarga (efecto sutil a nivel normal). Otros modelos: distribucion de armonicos: "
         "mas bajo "
         "prima simetria/impares; mas alto aumenta asimetria/pares."},
        {"consoleTrim", "OUTPUT TRIM", " dB", false, 665, nullptr},
    };
    // knobTable has one row per knob, in the same order as the knobs array.
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        const auto& row = knobTable[i];
        knobs[i] = std::make_unique<Knob>(parameters, row.parameter, row.caption, row.suffix);
        if (row.percent)
            knobs[i]->showInPercent();
        if (row.tooltip != nullptr)
            knobs[i]->slider.setTooltip(row.tooltip);
        knobs[i]->setBounds(row.x, 44, 136, 150);
        addAndMakeVisible(*knobs[i]);
    }

    autoGainToggle.setTooltip(
        "Compensacion RMS lenta y enlazada en estereo, hasta +/-6 dB. No equivale a medicion LUFS.");
    autoGainToggle.setBounds(820, 60, 160, 30);
    variationToggle.setTooltip(
        "Variaciones muy pequenas y deterministas; el mismo canal virtual se conserva con el "
        "proyecto y se aplica igual a L/R.");
    variationToggle.setBounds(20, 144, 175, 28);

    channelSlider.setSliderStyle(juce::Slider::IncDecButtons);
    channelSlider.setTextBoxStyle(juce::Slider::TextBoxLeft, false, 55, 25);
    channelSlider.setColour(juce::Slider::textBoxBackgroundColourId, background);
    channelSlider.setColour(juce::Slider::textBoxTextColourId, ink);
    channelSlider.setBounds(210, 146, 125, 25);

    for (juce::Component* c :
         {static_cast<juce::Component*>(&gainPeak), static_cast<juce::Component*>(&powerButton),
          static_cast<juce::Component*>(&auditionButton), static_cast<juce::Component*>(&detailButton),
          static_cast<juce::Component*>(&profileSelector),
          static_cast<juce::Component*>(&oversamplingSelector), static_cast<juce::Component*>(&profileHelp),
          static_cast<juce::Component*>(&autoGainToggle), static_cast<juce::Component*>(&variationToggle),
          static_cast<juce::Component*>(&channelSlider)})
        addAndMakeVisible(c);

    // The attachments are made after the controls exist and take their values from the parameter
    // state. The final refresh below then syncs the controls that have no attachment.
    oversamplingAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment>(
        parameters, "consoleOversampling", oversamplingSelector);
    autoGainAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(
        parameters, "consoleAutoGain", autoGainToggle);
    variationAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(
        parameters, "consoleVariation", variationToggle);
    channelAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(
        parameters, "consoleChannel", channelSlider);

    refresh();
}

ConsoleEditor::~ConsoleEditor()
{
    // The call-out box holds a reference to the detail panel, so the box is destroyed first.
    detailBox.reset();
    valveDetail.reset();
    masterReference.clear();
}

// The parameters take precedence in this order: Dual Valve flag, then Tube 737 flag, then a
// nonzero consoleModel, then consoleProfile. Example: consoleModel 3 with both flags off gives 3 +
// 1 = 4, VALVE 72. consoleModel 0 with consoleProfile 1 gives 1, CLEAN.
int ConsoleEditor::displayProfile() const
{
    if (link.isOn("consoleDualValve"))
        return 7;
    if (link.isOn("consoleTube737"))
        return 6;
    const int model = static_cast<int>(link.value("consoleModel"));
    if (model != 0)
        return juce::jlimit(0, numConsoleProfiles - 1, model + 1);
    return juce::jlimit(0, 1, static_cast<int>(link.value("consoleProfile")));
}

bool ConsoleEditor::isActive() const
{
    // The group index is stored as a float parameter value and truncated to int here.
    return link.isOn("consoleEnabled") && !link.groupDisabled(static_cast<int>(link.value("group")));
}

void ConsoleEditor::chooseProfile(int s)
{
    // ID 0 (nothing selected) or any lower ID changes nothing.
    if (s < 1)
        return;
    // Both flags are written on every choice, so at most one of them stays on. For IDs 7 and 8,
    // consoleModel and consoleProfile keep their old values, since displayProfile checks the flags
    // first.
    link.setWithGesture("consoleTube737", s == 7 ? 1.0f : 0.0f);
    link.setWithGesture("consoleDualValve", s == 8 ? 1.0f : 0.0f);
    // IDs 3 to 6 map to consoleModel 1 to 4; for example ID 5 gives model 3, which decodes to
    // display index 4. IDs 1 and 2 set consoleProfile to 0 or 1 and zero consoleModel, so the
    // model does not override the profile.
    if (s >= 3 && s <= 6)
        link.setWithGesture("consoleModel", static_cast<float>(s - 2));
    else if (s == 1 || s == 2)
    {
        link.setWithGesture("consoleProfile", static_cast<float>(s - 1));
        link.setWithGesture("consoleModel", 0.0f);
    }
    // Recording the index here stops the next refresh from rewriting the help text just shown.
    shownProfile = s - 1;
    showProfileHelp(s - 1);
}

void ConsoleEditor::showProfileHelp(int index)
{
    const auto text = consoleProfileHelp(index);
    profileHelp.setText(text, juce::dontSendNotification);
    profileHelp.setTooltip(text);
}

void ConsoleEditor::refresh()
{
    gainPeak.refresh();
    const int a = displayProfile();
    // Only Dual Valve (index 7) has a detail panel, and choosing it disables the channel variation
    // controls.
    detailButton.setVisible(a == 7);
    variationToggle.setEnabled(a != 7);
    channelSlider.setEnabled(a != 7);
    // dontSendNotification keeps this sync from firing onChange and writing the parameters back
    // through chooseProfile.
    profileSelector.setSelectedId(a + 1, juce::dontSendNotification);
    // The help text is rewritten only when the decoded profile changes, so refreshes leave a hover
    // preview in place otherwise.
    if (a != shownProfile)
    {
        shownProfile = a;
        showProfileHelp(a);
    }

    const bool active = isActive();
    auditionButton.setEnabled(active);
    powerButton.showOn(active);
    getProperties().set("activityVisible", active);
    repaint();
}

void ConsoleEditor::openDetail()
{
    // The old box is destroyed before valveDetail is replaced, because it still refers to the
    // previous panel.
    detailBox.reset();
    valveDetail = std::make_unique<ValveDetail>(link);
    valveDetail->setLookAndFeel(&getLookAndFeel());
    // A null parent puts the box on the desktop, pointing at the detail button's screen area.
    detailBox = std::make_unique<juce::CallOutBox>(*valveDetail, detailButton.getScreenBounds(), nullptr);
    detailBox->setVisible(true);
    // The box goes modal without taking keyboard focus, and detailBox keeps owning it.
    detailBox->enterModalState(false);
}

void ConsoleEditor::paint(juce::Graphics& g)
{
    faceplate(g, getLocalBounds().toFloat(), cream, this);
    g.setColour(ink);
    g.setFont(plainFont(16.0f));
    g.drawText("ANALOG CONSOLE", 20, 8, 260, 30, juce::Justification::centredLeft);

    g.setColour(labelInk);
    g.setFont(plainFont(11.0f));
    g.drawText("PROFILE", 20, 41, 180, 22, juce::Justification::centredLeft);
    g.drawText("OVERSAMPLING", 230, 41, 105, 22, juce::Justification::centredLeft);
    g.drawText("CANAL VIRTUAL", 220, 171, 130, 18, juce::Justification::centredLeft);
    g.drawText("Actividad armonica*", 820, 101, 160, 23, juce::Justification::centredLeft);

    const bool active = getProperties()["activityVisible"];
    const auto& status = link.processor().getModuleGraphs();
    // Maps the drive estimate from -80..-20 dB onto 0..1 of the bar. At -50 dB the bar is half
    // full, and at or below -80 dB it is empty. An inactive module shows no fill.
    const float level =
        active ? juce::jlimit(0.0f, 1.0f,
                              (status.consoleDriveDb.load(std::memory_order_relaxed) + 80.0f) / 60.0f)
               : 0.0f;
    g.setColour(background);
    g.fillRoundedRectangle(824.0f, 130.0f, 150.0f, 9.0f, 4.0f);
    if (level > 0.0f)
    {
        g.setColour(juce::Colour(0xffa4924bu));
        g.fillRoundedRectangle(824.0f, 130.0f, 150.0f * level, 9.0f, 4.0f);
    }

    g.setColour(labelInk);
    g.drawText("*Estimacion no lineal", 820, 143, 160, 20, juce::Justification::centredLeft);
    const float autoGain = active ? status.consoleAutoGainDb.load(std::memory_order_relaxed) : 0.0f;
    g.drawText("Auto Gain: " + oneDecimal(autoGain) + " dB", 820, 166, 165, 20,
               juce::Justification::centredLeft);
    // A difference between the parameter and the choice the processor is running with is shown as
    // pending, because the change applies only while the transport is stopped.
    const bool pending =
        link.processor().getOversamplingChoice() != static_cast<int>(link.value("consoleOversampling"));
    g.drawText(
        pending ? "Oversampling pendiente: detiene el transporte para aplicarlo."
                : "Coloracion en la posicion indicada en RECORRIDO. Cada modulo tiene ON/OFF independiente.",
        20, 190, 790, 18, juce::Justification::centredLeft);
}
} // namespace kelvarin_ui
