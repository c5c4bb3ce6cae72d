// The panel's refresh: what it shows, derived from the processor's current values.

#include "ui/Format.h"
#include "ui/KelvarinPanel.h"
#include "ui/Palette.h"

namespace kelvarin_ui
{
namespace
{
// High-resolution millisecond counter, compared against the feedback and refusal deadlines.
double now()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// Indexes into Derived::lane and into the graph's three legends.
enum Lane
{
    laneKick = 0,
    laneBass = 1,
    laneSubkick = 2,
};

// Role badges in position order: the role each shows and its text.
constexpr int badgeRole[4] = {0, 3, 1, 2};
// Badge i shows role badgeRole[i] with badgeText[i]: position 1 shows role 3, "SUBBOMBO", and
// position 2 shows role 1, "BAJO".
const char* const badgeText[4] = {"BOMBO", "SUBBOMBO", "BAJO", "SUBGRAVES"};

// The panel's names of the seven roles (the group view's table says "Subgrave").
const char* panelRoleName(int role)
{
    static const char* const names[7] = {"Bombo", "Bajo",        "Subgraves",     "Subbombo",
                                         "Voz",   "Instrumento", "Acompanamiento"};
    // The role is clamped to 0–6, so -1 reads "Bombo" and 9 reads "Acompanamiento".
    return names[juce::jlimit(0, 6, role)];
}
} // namespace

// Values every step of a refresh reads, each read once.
struct KelvarinPanel::Derived
{
    // Workflow, clamped to 0–4. Only workflow 0 lists the bass module, and only 3 and 4 list the
    // de-esser.
    int w = 0;
    int group = 1;
    bool groupDisabled = false;
    bool playing = false;
    int role = 1;
    bool yields = true;
    bool bassActive = false;
    // Stays 0 unless the dynamic EQ or the bass corrector is active and the global bypass is off.
    float lane[3] = {}; // kick, bass, subkick
    float total = 0.0f;
    float dynamicEqTotal = 0.0f;
    bool learning = false;
    float progress = 0.0f;
    // Lane fed by the external sidechain, or -1 while the sidechain is off.
    int externalLane = -1;
    int yieldDepth = 0; // 0 when the track does not yield by role
};

KelvarinPanel::Derived KelvarinPanel::derive() const
{
    Derived d;
    d.w = juce::jlimit(0, 4, link.workflow());
    d.group = static_cast<int>(link.value("group"));
    d.groupDisabled = link.groupDisabled(d.group);
    d.playing = link.transportPlaying();
    d.role = link.selectedRole();

    const bool overrideOn = link.isOn("override");
    const int priority = static_cast<int>(link.value("priority"));
    // With override on, priorities 0–2 yield and 3 does not. Otherwise every role yields except 0
    // and 4.
    d.yields = overrideOn ? priority < 3 : (d.role != 0 && d.role != 4);
    // The bass corrector only counts in workflow 0, with the group enabled and its own bypass off.
    d.bassActive = d.w == 0 && !d.groupDisabled && link.value("bassBypass") < 0.5f;
    const bool dynamicEqActive =
        link.value("eqBypass") < 0.5f && link.value("eqEnabled") > 0.5f && link.value("eqDynamic") > 0.5f;
    // Reductions are read only when something can reduce. Otherwise the total and the lanes stay 0
    // and the readouts show zero. The dynamic EQ total below is read either way.
    if ((dynamicEqActive || d.bassActive) && link.value("bypass") < 0.5f)
    {
        d.total = link.totalReductionDb();
        for (int lane = 0; lane < 3; ++lane)
            d.lane[lane] = link.laneReductionDb(lane);
    }
    d.dynamicEqTotal = link.dynamicEqReductionDb();
    d.learning = link.bassLearningActive();
    d.progress = link.bassLearningProgress();

    if (link.isOn("sidechain"))
    {
        const int instrument = static_cast<int>(link.value("externalInstrument"));
        // Picks the external source's role. An instrument choice n ≥ 1 becomes n + 3; otherwise
        // the subkick switch gives 3; otherwise the reference role is used.
        const int o = instrument >= 1                ? instrument + 3
                      : link.isOn("externalSubkick") ? 3
                                                     : static_cast<int>(link.value("referenceRole"));
        // Roles 0 and 4 feed the kick lane, 3 and 5 the subkick lane, and the rest the bass lane.
        // For example, instrument 2 gives 5, which is the subkick lane.
        d.externalLane = (o == 0 || o == 4) ? laneKick : (o == 3 || o == 5) ? laneSubkick : laneBass;
    }

    // Priority 3 maps to depth 4, outside the 1–3 legend range, so a top-priority override names
    // no lanes.
    if (overrideOn)
        d.yieldDepth = priority == 3 ? 4 : priority;
    else if (d.role != 0 && d.role != 4)
        d.yieldDepth = (d.role == 3 || d.role == 5) ? 3 : d.role == 1 ? 2 : 1;
    return d;
}

void KelvarinPanel::refresh()
{
    const auto d = derive();

    // Applied first so that the layout and visibility below match the current workflow.
    applyWorkflow(d.w);

    const int order = link.requestedOrder();
    // Layout and repaint run only when the requested order changes, not on every refresh.
    if (order != lastOrder)
    {
        lastOrder = order;
        resized();
        repaint();
    }

    // Module chain line and its reset.
    {
        juce::StringArray names;
        for (const int module : link.decodeOrder(order))
            if ((module != moduleBass || d.w == 0) && (module != moduleDeEsser || d.w >= 3))
                names.add(moduleName(module));
        juce::String line;
        // A recently refused move outranks the pending notice. The order counts as pending while
        // the chainOrder parameter still differs from the requested order.
        if (now() < moveRefusedUntil)
            line = "Deten la reproduccion antes de cambiar el orden.";
        else if (static_cast<int>(link.value("chainOrder")) != order)
            line = "Orden pendiente: deten la reproduccion para aplicarlo.";
        else
            line = "RECORRIDO: " + names.joinIntoString(" > ") +
                   "   |   Arrastra cabeceras con reproduccion detenida";
        moduleChainStatus.setText(line, juce::dontSendNotification);
    }
    // Reset is only offered while the transport is stopped.
    moduleChainReset.setEnabled(!d.playing);

    // Timing selector.
    const bool learned = link.value("bassLearned") > 0.5f;
    bassTimingSelector.setEnabled(d.yields);
    // Item 4 means manual timing, 2 means learning with a profile already learned, 3 means a
    // finished profile, and 1 means following the audio.
    const int timingItem = link.value("adaptive") < 0.5f ? 4 : learned ? (d.learning ? 2 : 3) : 1;
    // Skipped while the user has an unconfirmed choice, so the refresh does not overwrite it.
    if (!timingShown.choicePending(bassTimingSelector))
    {
        timingShown.show(bassTimingSelector, timingItem);
        // A non-yielding track replaces the item text, and learning shows its progress, for
        // example 0.37 as "APRENDIENDO 37 %".
        if (!d.yields)
            timingShown.showText(bassTimingSelector, "PRIORIDAD MAXIMA / NO CEDE");
        else if (d.learning)
            timingShown.showText(bassTimingSelector,
                                 "APRENDIENDO " + juce::String(juce::roundToInt(d.progress * 100.0f)) + " %");
    }
    // For a non-yielding track this is the learning status that stays; the yielding branch further
    // down sets its own.
    if (!d.yields)
        bassLearningStatus.setText("Las otras pistas aprenden esta referencia", juce::dontSendNotification);

    bypassButton.setToggleState(link.isOn("bypass"), juce::dontSendNotification);

    // Disable all.
    disableAllButton.setToggleState(d.groupDisabled, juce::dontSendNotification);
    disableAllButton.setTooltip(
        "Desactiva el procesamiento de todos los KELVARIN del grupo " + juce::String(d.group) +
        ". Sin compensar volumen. Conserva ajustes y latencia. " +
        (link.sharedGroupControl() ? "Control compartido entre procesos."
                                   : "AVISO: comunicacion compartida no disponible; solo este proceso."));

    // Group and name, unless the user is typing there.
    if (!groupSelector.hasKeyboardFocus(true) && !groupShown.choicePending(groupSelector))
        groupShown.showText(groupSelector, "GRUPO " + juce::String(d.group));
    if (!instanceNameEditor.hasKeyboardFocus(true))
    {
        const auto name = link.instanceName();
        // Written only when it differs, and without a change notification.
        if (instanceNameEditor.getText() != name)
            instanceNameEditor.setText(name, false);
    }

    // Feedback of the settings buttons and the A/B memory.
    const double t = now();
    // Each label keeps its feedback text until its deadline, in now() milliseconds, has passed.
    copySettingsButton.setButtonText(t < copyFeedbackUntil ? "Copiado" : "Copiar ajustes");
    pasteSettingsButton.setButtonText(
        t < pasteFeedbackUntil ? (lastPasteAccepted ? "Pegado" : "Sin ajustes validos") : "Pegar ajustes");
    comparisonButton.setButtonText(link.comparisonShowsB() ? "A/B: B" : "A/B: A");

    // Bass corrector state.
    bassAudition.setEnabled(d.bassActive);
    bassBypassButton.showOn(d.bassActive);
    activityGraph.setActive(d.bassActive);
    for (int i = 0; i < 3; ++i)
    {
        laneReadouts[static_cast<size_t>(i)].setVisible(d.bassActive);
        laneHeldMaximums[static_cast<size_t>(i)].setVisible(d.bassActive);
        // Held maximums refresh even while hidden, so they are current when shown again.
        laneHeldMaximums[static_cast<size_t>(i)].refresh();
    }
    totalPeak.refresh();

    // The graph takes one sample per refresh, only while active: the lanes in kick, bass, subkick
    // order, plus the dynamic EQ total.
    if (activityGraph.isActive())
    {
        activityGraph.push(d.lane[laneKick], d.lane[laneBass], d.lane[laneSubkick], d.dynamicEqTotal);
        activityGraph.repaint();
    }

    // Module editors, then the meters.
    eqEditor->refresh();
    compressorEditor->refresh();
    consoleEditor->refresh();
    monoBassEditor->refresh();
    deEsserEditor->refresh();
    meterStrip.refresh();

    // Lane readouts and knob captions: a lane fed by the external sidechain says so.
    {
        struct LaneTexts
        {
            int lane;
            const char* readout;
            Knob* amountKnob;
            const char* amountCaption;
            Knob* curveKnob;
            const char* curveCaption;
        };
        // Rows are in screen order (kick, subkick, bass), so readout 1 shows the subkick lane and
        // readout 2 the bass lane.
        const LaneTexts texts[3] = {
            {laneKick, "CEDE AL BOMBO  -", bassKnobs[kickAmountKnob].get(), "CEDE AL BOMBO",
             bassKnobs[kickCurveKnob].get(), "FORMA BOMBO"},
            {laneSubkick, "CEDE AL SUBBOMBO  -", bassKnobs[subkickAmountKnob].get(), "CEDE SUBBOMBO",
             bassKnobs[subkickCurveKnob].get(), "FORMA SUBBOMBO"},
            {laneBass, "CEDE AL BAJO  -", bassKnobs[bassWeightKnob].get(), "CEDE AL BAJO",
             bassKnobs[bassCurveKnob].get(), "FORMA BAJO"},
        };
        for (int i = 0; i < 3; ++i)
        {
            const auto& row = texts[i];
            // When the sidechain feeds this row's lane, its readout and both captions name the
            // external source instead.
            const bool external = d.externalLane == row.lane;
            laneReadouts[static_cast<size_t>(i)].setText(
                juce::String(external ? "CEDE A SC EXTERNO  -" : row.readout) + oneDecimal(d.lane[row.lane]) +
                    " dB",
                juce::dontSendNotification);
            row.amountKnob->caption.setText(external ? "CEDE A SC EXTERNO" : row.amountCaption,
                                            juce::dontSendNotification);
            row.curveKnob->caption.setText(external ? "FORMA SC EXTERNO" : row.curveCaption,
                                           juce::dontSendNotification);
        }
    }

    // Role selector.
    if (!roleShown.choicePending(roleSelector))
    {
        // Roles 4–6 have no item here, so the box shows a prompt instead. Item IDs are role + 1
        // because a ComboBox ID of 0 means no selection.
        if (d.role > 3)
            roleShown.showText(roleSelector, "Identidad antigua: elegir un grave");
        else if (roleSelector.getSelectedId() != d.role + 1)
            roleShown.show(roleSelector, d.role + 1);
    }

    // Role badges: the selected one is wider and carries the total reduction.
    {
        // Badges show only in workflow 0, for roles 0–3, with the group enabled.
        const bool shown = d.w == 0 && d.role < 4 && !d.groupDisabled;
        // Badges run left to right from x 435 with 4 px gaps. For role 1 they sit at 435, 519, 603
        // (160 px wide) and 767.
        int x = 435;
        for (int i = 0; i < 4; ++i)
        {
            auto& badge = roleBadges[static_cast<size_t>(i)];
            const bool selected = badgeRole[i] == d.role;
            const int badgeWidth = selected ? 160 : 80;
            badge.setVisible(shown);
            badge.setBounds(x, 60, badgeWidth, 26);
            x += badgeWidth + 4;
            badge.setToggleState(selected, juce::dontSendNotification);
            badge.setButtonText(selected ? juce::String(badgeText[i]) + "  -" + oneDecimal(d.total) + " dB"
                                         : juce::String(badgeText[i]));
        }
    }

    // Shown exactly when the badges are hidden, taking their place.
    workflowHelp.setVisible(d.role > 3 || d.w != 0 || d.groupDisabled);

    // Graph legend and summary.
    {
        juce::String legends[3];
        juce::StringArray lanes;
        // An external sidechain replaces the role legends with a single entry for its lane.
        if (d.externalLane >= 0)
        {
            legends[d.externalLane] = "Cede a SC externo";
            lanes.add("sidechain externo");
        }
        else if (d.yieldDepth > 0 && d.yieldDepth <= 3)
        {
            legends[laneKick] = "Cede a bombo";
            lanes.add("bombo");
            if (d.yieldDepth != 3)
            {
                legends[laneSubkick] = "Cede a subbombo";
                lanes.add("subbombo");
            }
            if (d.yieldDepth <= 1)
            {
                legends[laneBass] = "Cede a bajo";
                lanes.add("bajo");
            }
        }
        // Legends are set and repainted only when they change, not on every refresh.
        if (legends[0] != activityGraph.legend(0) || legends[1] != activityGraph.legend(1) ||
            legends[2] != activityGraph.legend(2))
        {
            activityGraph.setLegends(legends[0], legends[1], legends[2]);
            activityGraph.repaint();
        }

        const bool adaptive = link.value("adaptive") >= 0.5f;
        // Puts the timing selector's choice into words.
        const char* timing = !adaptive ? "tiempos manuales"
                             : learned ? (d.learning ? "aprendizaje" : "perfil aprendido")
                                       : "sigue audio";
        juce::String summary = panelRoleName(d.role);
        // Off or bypassed is checked first. A yielding or sidechained track lists its references;
        // a protected one says it serves as the reference.
        if (!d.bassActive || link.value("bypass") > 0.5f)
            summary << " - compresor de graves OFF";
        else if (link.isOn("sidechain") || d.yields)
            summary << " | Referencias: "
                    << (lanes.isEmpty() ? juce::String("ninguna por prioridad") : lanes.joinIntoString(" + "))
                    << " | " << timing;
        else
            summary << " protegido - referencia para otras pistas";
        if (activityGraph.summary.getText() != summary)
            activityGraph.summary.setText(summary, juce::dontSendNotification);
    }

    // Learning status.
    juce::StringArray profiles;
    // Learned profiles in register order: 1 is kick, 2 is bass, 3 is subkick.
    if (link.value("bassLearn1Valid") > 0.5f)
        profiles.add("bombo");
    if (link.value("bassLearn2Valid") > 0.5f)
        profiles.add("bajo");
    if (link.value("bassLearn3Valid") > 0.5f)
        profiles.add("subbombo");
    // Only yielding tracks show learning progress, and an unlearned, idle track gets an empty
    // status.
    if (d.yields)
    {
        bassLearningStatus.setText(d.learning ? juce::String("Aprendiendo: reproduce ambas pistas")
                                   : learned  ? (profiles.isEmpty()
                                                     ? juce::String("Sin perfil: reproduce ambas pistas")
                                                     : "Perfil listo: " + profiles.joinIntoString(" / "))
                                              : juce::String(),
                                   juce::dontSendNotification);
        bassLearningStatus.setTooltip(
            "El perfil aprendido sigue verificando el conflicto en vivo y puede usar deteccion actual ante "
            "golpes distintos. Este texto permanece fijo durante la reproduccion.");
    }
    // The bass colour is used only when a finished profile has at least one valid lane.
    bassLearningStatus.setColour(juce::Label::textColourId,
                                 !profiles.isEmpty() && learned && !d.learning ? bass : labelInk);

    // Role selector colours.
    const juce::Colour roleColour = d.role == 0 ? kick : d.role == 3 ? subkick : d.role == 1 ? bass : stone;
    roleSelector.setColour(juce::ComboBox::backgroundColourId,
                           roleColour.withBrightness(roleColour.getBrightness() * 0.25f));
    roleSelector.setColour(juce::ComboBox::outlineColourId, roleColour);
    roleSelector.setColour(juce::ComboBox::textColourId, roleColour);

    workflowHelp.setText(workflowHelpText(d), juce::dontSendNotification);
    statusLine.setText(statusText(d), juce::dontSendNotification);
}

juce::String KelvarinPanel::workflowHelpText(const Derived& d) const
{
    // A disabled group overrides every workflow and role text.
    if (d.groupDisabled)
        return "TODOS DESACTIVADOS / sin compensar volumen";
    // Workflows 1–4 have fixed texts. Only workflow 0 goes on to check override, sidechain and
    // role.
    switch (d.w)
    {
    case 3:
        return "CANAL VOZ: colocalo en la propia VOZ. No necesita una referencia externa.";
    case 4:
        return "CANAL INSTRUMENTO: colocalo en el instrumento o SAMPLE que quieres tratar.";
    case 1:
        return "Coloca KELVARIN en el SAMPLE o ACOMPANAMIENTO que debe ceder a la VOZ.";
    case 2:
        return "Coloca KELVARIN en la pista que debe CEDER al instrumento de referencia.";
    default:
        break;
    }
    if (link.isOn("override"))
        return "Prioridad personalizada: revisa los ajustes avanzados";
    if (link.isOn("sidechain"))
        return "Referencia externa: una fuente seleccionada en el sidechain";
    switch (d.role)
    {
    case 0:
        return "BOMBO > SUBBOMBO > BAJO > SUBGRAVE     Prioridad del bombo conservada";
    case 3:
        return "BOMBO > SUBBOMBO     El subbombo cede durante el bombo";
    case 1:
        return "BOMBO + SUBBOMBO > BAJO     Mas espacio al bombo, menos al subbombo";
    default:
        return "BOMBO + SUBBOMBO + BAJO > SUBGRAVE     Tres envolventes, un limite conjunto";
    }
}

juce::String KelvarinPanel::statusText(const Derived& d) const
{
    const int n = link.higherReferenceCount();
    const juce::String noReferences("Sin referencias: comprueba el grupo o usa sidechain externo");
    juce::String text;
    // A negative slot index gives the full-group text.
    if (link.slotIndex() < 0)
        text = "Grupo lleno. Usa una referencia externa.";
    else if (link.isOn("sidechain"))
        text = n > 0 ? juce::String(n) + " entrada externa conectada" : noReferences;
    else if (d.playing)
    {
        // Roles 0 and 4 without override are references themselves and wait for none.
        if ((d.role != 0 && d.role != 4) || link.isOn("override"))
            text = n > 0 ? juce::String(n) + " referencias de mayor prioridad" : noReferences;
        else
            text = "Referencia prioritaria protegida de pistas inferiores";
    }
    else
        text = "Pulsa reproducir para conectar las pistas";

    // Any workflow other than 0 replaces the base text, including the full-group notice.
    if (d.w >= 3)
        text = "CANAL / procesamiento propio / sin limpieza automatica entre pistas";
    else if (d.w == 1 || d.w == 2)
        text = juce::String(d.w == 1 ? "ESPACIO PARA VOZ" : "ESPACIO PARA INSTRUMENTO") +
               " | Referencia seleccionada en la EQ";

    // Group and latency are appended in every case.
    text << "  |  Grupo " << d.group << "  |  " << link.reportedLatency() << " muestras de latencia";
    if (!link.sharedGroupControl())
        text << " | AVISO: control global limitado a este proceso";
    // Prefixed last so the disabled state leads the line.
    if (d.groupDisabled)
        text = "TODOS DESACTIVADOS / " + text;
    return text;
}
} // namespace kelvarin_ui
