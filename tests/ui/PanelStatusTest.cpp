// What the panel's refresh shows for a table of processor states, read from the live
// components: status line, module-order line, help, bass-corrector texts and legends.

#include "PanelText.h"
#include "UiFixture.h"

#include "group/Registry.h"
#include "support/Signals.h"
#include "ui/EqEditor.h"
#include "ui/History.h"
#include "ui/Palette.h"

#include <functional>
#include <map>

namespace kelvarin::test
{
namespace
{
// Each test that plays or disables a group uses its own group number (this one, playingGroup,
// playingGroup + 1, playingGroup + 2), so its instances and its disabled flag stay apart from the
// other tests and from the default group 1 that most expectations name.
constexpr int disabledGroup = 9731;
constexpr int playingGroup = 9732;

// The status line of an idle instance in group 1 with no latency; the table below reuses it, and
// the shared-memory test expects it with a warning appended.
const juce::String stoppedStatus =
    "Pulsa reproducir para conectar las pistas  |  Grupo 1  |  0 muestras de latencia";
// Item texts of the workflow selector, indexed by workflow number 0 to 4; the workflow test reads
// entries 1 to 4 by its case number.
const char* const workflowItemTexts[5] = {"GRAVES", "ESPACIO PARA VOZ", "ESPACIO PARA INSTRUMENTO",
                                          "CANAL / VOZ", "CANAL / INSTRUMENTO - SAMPLE"};
// The module-order line of workflow 0, the only one that lists Graves; the workflow test expects
// the other workflows to drop it.
const juce::String defaultChain = "RECORRIDO: Consola > EQ > Graves > Compresor > Mono Bass   |   Arrastra "
                                  "cabeceras con reproduccion detenida";

// One row of the state table: parameters to set on a fresh fixture, then the texts and visibility
// the refreshed panel must show, keyed by component ID. Only the IDs listed are checked, so an
// empty map checks nothing.
struct StatusCase
{
    const char* name;
    // Plain parameter values by ID, applied with setPlain before the one idle block.
    std::map<juce::String, float> parameters;
    std::map<juce::String, juce::String> texts;
    // Component ID to the expected result of isVisible().
    std::map<juce::String, bool> visible;
    // Entry n is compared with History::legend(n) for lanes 0, 1 and 2.
    std::array<const char*, 3> legends; // kick, bass, subkick lanes
};

// Every case starts from a new EditorFixture, so each parameter not listed keeps its default; the
// first case sets none, which is why its rows pin the defaults: bass role, group 1, follow-audio
// timing, corrector on.
const StatusCase statusCases[] = {
    {"main bass, stopped",
     {},
     {{"statusLine", stoppedStatus},
      {"moduleChainStatus", defaultChain},
      {"bassActionSummary", "Bajo | Referencias: bombo + subbombo | sigue audio"},
      {"bassBypassButton", "ON"},
      {"bassTimingSelector", "SEGUIR AUDIO"},
      {"bassLearningStatus", ""},
      {"kickLaneReadout", "CEDE AL BOMBO  -0.0 dB"},
      {"subkickLaneReadout", "CEDE AL SUBBOMBO  -0.0 dB"},
      {"bassLaneReadout", "CEDE AL BAJO  -0.0 dB"},
      {"kickAmountKnob", "CEDE AL BOMBO"},
      {"bassCurveKnob", "FORMA BAJO"},
      {"roleSelector", "Bajo"},
      {"roleBadge0", "BOMBO"},
      {"roleBadge2", "BAJO  -0.0 dB"},
      {"groupSelector", "GRUPO 1"},
      {"copySettingsButton", "Copiar ajustes"},
      {"pasteSettingsButton", "Pegar ajustes"},
      {"comparisonButton", "A/B: A"},
      {"workflowHelp", "BOMBO + SUBBOMBO > BAJO     Mas espacio al bombo, menos al subbombo"}},
     {{"workflowHelp", false}, {"roleBadge0", true}, {"kickLaneReadout", true}, {"heldReduction2", true}},
     {"Cede a bombo", "", "Cede a subbombo"}},
    {"bypassed",
     {{"bypass", 1.0f}},
     {{"bassActionSummary", "Bajo - compresor de graves OFF"}, {"statusLine", stoppedStatus}},
     {{"kickLaneReadout", true}},
     {"Cede a bombo", "", "Cede a subbombo"}},
    {"bass corrector switched off",
     {{"bassBypass", 1.0f}},
     {{"bassBypassButton", "OFF"}, {"bassActionSummary", "Bajo - compresor de graves OFF"}},
     {{"kickLaneReadout", false}, {"heldReduction0", false}},
     {"Cede a bombo", "", "Cede a subbombo"}},
    {"sidechain feeding the bass lane",
     {{"sidechain", 1.0f}, {"referenceRole", 1.0f}},
     {{"statusLine",
       "Sin referencias: comprueba el grupo o usa sidechain externo  |  Grupo 1  |  0 muestras de latencia"},
      {"bassLaneReadout", "CEDE A SC EXTERNO  -0.0 dB"},
      {"kickLaneReadout", "CEDE AL BOMBO  -0.0 dB"},
      {"bassWeightKnob", "CEDE A SC EXTERNO"},
      {"bassCurveKnob", "FORMA SC EXTERNO"},
      {"kickAmountKnob", "CEDE AL BOMBO"},
      {"bassActionSummary", "Bajo | Referencias: sidechain externo | sigue audio"},
      {"workflowHelp", "Referencia externa: una fuente seleccionada en el sidechain"}},
     {},
     {"", "Cede a SC externo", ""}},
    {"sidechain with lookahead reports its latency",
     {{"sidechain", 1.0f}, {"lookahead", 1.0f}},
     {{"statusLine", "Sin referencias: comprueba el grupo o usa sidechain externo  |  Grupo 1  |  96 "
                     "muestras de latencia"}},
     {},
     {"Cede a SC externo", "", ""}},
    {"external subkick feeds the subkick lane",
     {{"sidechain", 1.0f}, {"externalSubkick", 1.0f}},
     {{"subkickLaneReadout", "CEDE A SC EXTERNO  -0.0 dB"},
      {"subkickAmountKnob", "CEDE A SC EXTERNO"},
      {"subkickCurveKnob", "FORMA SC EXTERNO"},
      {"kickAmountKnob", "CEDE AL BOMBO"}},
     {},
     {"", "", "Cede a SC externo"}},
    {"subkick",
     {{"role", 0.0f}, {"subkick", 1.0f}},
     {{"bassActionSummary", "Subbombo | Referencias: bombo | sigue audio"},
      {"roleSelector", "Subbombo"},
      {"roleBadge1", "SUBBOMBO  -0.0 dB"},
      {"roleBadge2", "BAJO"},
      {"workflowHelp", "BOMBO > SUBBOMBO     El subbombo cede durante el bombo"}},
     {{"workflowHelp", false}},
     {"Cede a bombo", "", ""}},
    {"kick does not yield",
     {{"role", 0.0f}},
     {{"bassTimingSelector", "PRIORIDAD MAXIMA / NO CEDE"},
      {"bassLearningStatus", "Las otras pistas aprenden esta referencia"},
      {"bassActionSummary", "Bombo protegido - referencia para otras pistas"},
      {"workflowHelp", "BOMBO > SUBBOMBO > BAJO > SUBGRAVE     Prioridad del bombo conservada"}},
     {},
     {"", "", ""}},
    {"override at the highest priority",
     {{"override", 1.0f}, {"priority", 3.0f}},
     {{"bassTimingSelector", "PRIORIDAD MAXIMA / NO CEDE"},
      {"bassActionSummary", "Bajo protegido - referencia para otras pistas"},
      {"workflowHelp", "Prioridad personalizada: revisa los ajustes avanzados"}},
     {},
     {"", "", ""}},
    {"sub / other yields to all three",
     {{"role", 2.0f}},
     {{"bassActionSummary", "Subgraves | Referencias: bombo + subbombo + bajo | sigue audio"},
      {"workflowHelp", "BOMBO + SUBBOMBO + BAJO > SUBGRAVE     Tres envolventes, un limite conjunto"},
      {"roleBadge3", "SUBGRAVES  -0.0 dB"}},
     {},
     {"Cede a bombo", "Cede a bajo", "Cede a subbombo"}},
    {"manual times",
     {{"adaptive", 0.0f}},
     {{"bassTimingSelector", "TIEMPOS MANUALES"},
      {"bassActionSummary", "Bajo | Referencias: bombo + subbombo | tiempos manuales"}},
     {},
     {"Cede a bombo", "", "Cede a subbombo"}},
    {"voice identity left from another workflow",
     {{"instrument", 1.0f}},
     {{"roleSelector", "Identidad antigua: elegir un grave"},
      {"bassTimingSelector", "PRIORIDAD MAXIMA / NO CEDE"},
      {"bassActionSummary", "Voz protegido - referencia para otras pistas"}},
     {{"workflowHelp", true}, {"roleBadge0", false}, {"roleBadge3", false}},
     {"", "", ""}},
};

// Checks only the IDs given; `<< id` adds the component to a failure message. shownText throws
// when the ID is missing or the component has no text.
void expectShows(kelvarin_ui::KelvarinPanel& panel, const std::map<juce::String, juce::String>& texts,
                 const std::map<juce::String, bool>& visible)
{
    // Texts first, then visibility; the two maps are independent, so an ID can appear in both.
    for (const auto& [id, text] : texts)
        EXPECT_EQ(shownText(panel, id), text) << id;
    for (const auto& [id, shown] : visible)
        EXPECT_EQ(find<juce::Component>(panel, id).isVisible(), shown) << id;
}

// Processes one block of silence with the transport stopped, as a host does between plays, and
// runs the processor's housekeeping.
void idleBlock(KelvarinProcessor& processor)
{
    // Two channels of 512 samples; a new juce::AudioBuffer is not zeroed, so the clear is what
    // makes the block silent.
    juce::AudioBuffer<float> buffer(2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    // The processor is fed the block before housekeeping, the same order as play() uses between
    // blocks.
    processor.processBlock(buffer, midi);
    // Housekeeping after the block, so whatever it updates is in place before a test refreshes the
    // panel.
    processor.runHousekeeping();
}
// The host's transport running for `seconds`: every instance processes its own audio, block by
// block, and the housekeeping runs every 100 ms as the processor's timer would. `afterBlock`
// runs after every block of all instances (where a test refreshes its panel).
void play(std::vector<KelvarinProcessor*> instances, std::vector<const std::vector<float>*> audio,
          double seconds, const std::function<void()>& afterBlock = {})
{
    // 512 samples at the 48 kHz this helper assumes.
    constexpr int blockSize = 512;
    // A play head that always reports playing at the running sample position; one object serves
    // every instance, so in each round all instances see the same time.
    struct PlayHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying(true);
            info.setTimeInSamples(position);
            return info;
        }
        // Starts at 0 and is advanced only after every instance has processed the current block.
        juce::int64 position = 0;
    } head;
    // Set before the first block; the loop at the end detaches it again because `head` is a local
    // that dies with this call.
    for (auto* p : instances)
        p->setPlayHead(&head);
    juce::MidiBuffer midi;
    // Seconds turn into samples at 48 kHz: 1.0 gives 48000, 3.0 gives 144000.
    const int length = static_cast<int>(seconds * 48000.0);
    // Only whole blocks are played: for 48000 samples that is 93 blocks (47616 samples), and the
    // last 384 samples are never processed. Each audio vector must hold at least `length` samples.
    for (int start = 0, sinceHousekeeping = 0; start + blockSize <= length; start += blockSize)
    {
        for (size_t i = 0; i < instances.size(); ++i)
        {
            juce::AudioBuffer<float> buffer(2, blockSize);
            // audio[i] feeds instances[i], the same mono signal into both channels, so the two
            // vectors must be the same size and in the same order.
            buffer.copyFrom(0, 0, audio[i]->data() + start, blockSize);
            buffer.copyFrom(1, 0, audio[i]->data() + start, blockSize);
            instances[i]->processBlock(buffer, midi);
        }
        // Advanced once per round, after all instances, so the next round reports the following
        // block's position.
        head.position += blockSize;
        // Runs before housekeeping, so a refresh here sees the state this block left.
        if (afterBlock)
            afterBlock();
        // 4800 samples is 100 ms at 48 kHz; with 512-sample blocks the counter reaches 5120 after
        // 10 blocks and resets to 0, so housekeeping runs every 10 blocks, about 107 ms, and the
        // surplus is dropped.
        if ((sinceHousekeeping += blockSize) >= 4800)
        {
            sinceHousekeeping = 0;
            for (auto* p : instances)
                p->runHousekeeping();
        }
    }
    // Detaches the play head before `head` goes out of scope, so no instance keeps a pointer to
    // it.
    for (auto* p : instances)
        p->setPlayHead(nullptr);
}
} // namespace

// One fresh fixture per table row; parameters, one idle block, refresh, then texts, visibility and
// the three graph legends.
TEST(PanelStatus, ShowsTheTextsOfEachStateOfTheBassWorkflow)
{
    for (const auto& c : statusCases)
    {
        // Names the table row in every failure raised inside this iteration.
        SCOPED_TRACE(c.name);
        EditorFixture f;
        for (const auto& [id, value] : c.parameters)
            setPlain(*f.processor, id, value);
        // The panel is refreshed only after an idle block and housekeeping, so it reads the
        // processor after the new parameter values have gone through one block.
        idleBlock(*f.processor);
        f.refresh();
        expectShows(f.panel(), c.texts, c.visible);
        auto& graph = find<kelvarin_ui::History>(f.panel(), "activityGraph");
        // Lanes 0 to 2, the same order as StatusCase::legends.
        for (int lane = 0; lane < 3; ++lane)
            EXPECT_EQ(graph.legend(lane), c.legends[static_cast<size_t>(lane)]) << "lane " << lane;
    }
}

TEST(PanelStatus, ADisabledGroupSaysSoEverywhereAndHidesTheBadgesAndReadouts)
{
    EditorFixture f;
    // The group parameter takes the group number itself as its plain value.
    setPlain(*f.processor, "group", static_cast<float>(disabledGroup));
    auto& link = f.panel().link;
    // The disabled flag is set through the panel's link and can outlive this fixture, so the guard
    // below clears it when the test ends, even if a lookup throws first.
    link.setGroupDisabled(disabledGroup, true);
    struct Enable
    {
        kelvarin_ui::EditorLink& link;
        // Runs at scope exit, in reverse order of declaration, so it clears the flag before the
        // fixture `f` is destroyed.
        ~Enable() { link.setGroupDisabled(disabledGroup, false); }
    } enableAfterwards{link};

    f.refresh();
    expectShows(f.panel(),
                {{"statusLine", "TODOS DESACTIVADOS / Pulsa reproducir para conectar las pistas  |  Grupo "
                                "9731  |  0 muestras de latencia"},
                 {"workflowHelp", "TODOS DESACTIVADOS / sin compensar volumen"},
                 {"bassBypassButton", "OFF"},
                 {"bassActionSummary", "Bajo - compresor de graves OFF"},
                 {"groupSelector", "GRUPO 9731"}},
                {{"workflowHelp", true},
                 {"roleBadge0", false},
                 {"roleBadge2", false},
                 {"kickLaneReadout", false},
                 {"heldReduction1", false}});
    // The button's toggle state reflects the group's disabled flag, and its tooltip names the
    // group number.
    auto& disableAll = find<juce::TextButton>(f.panel(), "disableAllButton");
    EXPECT_TRUE(disableAll.getToggleState());
    EXPECT_EQ(disableAll.getTooltip(),
              "Desactiva el procesamiento de todos los KELVARIN del grupo 9731. Sin compensar volumen. "
              "Conserva ajustes y latencia. Control compartido entre procesos.");
    // A disabled group also leaves this module's compare button disabled.
    EXPECT_FALSE(find<juce::Button>(f.panel(), "moduleCompare3").isEnabled());
}

// A table name the system refuses (shared-memory names hold no inner slash): the instance falls
// back to controlling its group inside this process, and says so.
TEST(PanelStatus, WithoutSharedMemoryTheGroupControlWarnsThatItStaysInThisProcess)
{
    // The fixture is given the table name that the system refuses, so the group control cannot be
    // shared.
    EditorFixture f("/kelvarin/refused");
    // ASSERT, so the text checks below only run when the fallback really happened.
    ASSERT_FALSE(f.processor->getGroupControl().isShared());

    f.refresh();
    // The warning is appended after the ordinary stopped status with " | ".
    EXPECT_EQ(shownText(f.panel(), "statusLine"),
              stoppedStatus + " | AVISO: control global limitado a este proceso");
    EXPECT_EQ(find<juce::TextButton>(f.panel(), "disableAllButton").getTooltip(),
              "Desactiva el procesamiento de todos los KELVARIN del grupo 1. Sin compensar volumen. Conserva "
              "ajustes y "
              "latencia. AVISO: comunicacion compartida no disponible; solo este proceso.");
}

TEST(PanelStatus, AnInstanceWithoutARegistrySlotAsksForAnExternalReference)
{
    // The registry is one instance for the whole process and is shared with every other fixture.
    auto& registry = Registry::instance();
    std::vector<int> claimed;
    // Claims slots until claimSlot returns a negative value, which here means the registry is
    // full.
    for (int slot; (slot = claimSlot(registry)) >= 0;)
        claimed.push_back(slot);
    // Built while every slot is taken, so this instance gets none.
    EditorFixture f;
    // Slots are released so later tests can claim them; the instance built here keeps its index of
    // -1, as the next check shows.
    for (int slot : claimed)
        releaseSlot(registry, slot);
    ASSERT_EQ(f.processor->getSlotIndex(), -1);

    f.refresh();
    EXPECT_EQ(shownText(f.panel(), "statusLine"),
              "Grupo lleno. Usa una referencia externa.  |  Grupo 1  |  0 muestras de latencia");
}

// With the learned character on, the processor captures every lane that has no profile yet (the
// capture waits for audio while the transport is stopped): the panel says it is learning. With a
// profile for every lane nothing is captured: the panel names the profiles, in the accent colour.
TEST(PanelStatus, TheLearnedCharacterShowsTheCaptureOrTheProfilesItUses)
{
    EditorFixture f;
    auto& panel = f.panel();
    auto& status = find<juce::Label>(panel, "bassLearningStatus");
    f.refresh();
    // With learning off, the status label uses the ordinary label ink.
    EXPECT_EQ(status.findColour(juce::Label::textColourId), kelvarin_ui::labelInk);

    setPlain(*f.processor, "bassLearned", 1.0f);
    idleBlock(*f.processor);
    // The capture starts with the transport stopped and no audio, which is why the timing selector
    // below reads 0 %.
    ASSERT_TRUE(f.processor->getBassLearningStatus().capturing);
    f.refresh();
    EXPECT_EQ(shownText(panel, "bassTimingSelector"), "APRENDIENDO 0 %");
    EXPECT_EQ(status.getText(), "Aprendiendo: reproduce ambas pistas");
    EXPECT_EQ(status.findColour(juce::Label::textColourId), kelvarin_ui::labelInk);
    EXPECT_EQ(shownText(panel, "bassActionSummary"), "Bajo | Referencias: bombo + subbombo | aprendizaje");

    // A second fixture in which every lane already holds a profile, so nothing is left to capture.
    EditorFixture withProfiles;
    auto& profiled = withProfiles.panel();
    setPlain(*withProfiles.processor, "bassLearned", 1.0f);
    // Lanes 1 to 3; each gets a Valid flag and a non-zero Band1 value.
    for (const char* lane : {"bassLearn1", "bassLearn2", "bassLearn3"})
    {
        setPlain(*withProfiles.processor, juce::String(lane) + "Valid", 1.0f);
        setPlain(*withProfiles.processor, juce::String(lane) + "Band1", 1.0f); // a profile has band power
    }
    idleBlock(*withProfiles.processor);
    // With all three profiles present the processor captures nothing.
    ASSERT_FALSE(withProfiles.processor->getBassLearningStatus().capturing);
    withProfiles.refresh();
    auto& profileStatus = find<juce::Label>(profiled, "bassLearningStatus");
    EXPECT_EQ(shownText(profiled, "bassTimingSelector"), "PERFIL APRENDIDO");
    EXPECT_EQ(profileStatus.getText(), "Perfil listo: bombo / bajo / subbombo");
    // A profile in use switches the label to the bass accent colour instead of the label ink.
    EXPECT_EQ(profileStatus.findColour(juce::Label::textColourId), kelvarin_ui::bass);
    EXPECT_EQ(shownText(profiled, "bassActionSummary"),
              "Bajo | Referencias: bombo + subbombo | perfil aprendido");
}

// While the transport plays, the status line counts the higher-priority references the last
// block found in the group: none, one (a kick playing beside the bass), or none because the
// track is the group's highest priority.
TEST(PanelStatus, WhilePlayingTheStatusLineCountsTheReferencesOfTheGroup)
{
    // Each signal is 48000 samples at 48 kHz, one second, matching the 1.0 passed to play().
    const auto kick = kickPattern(48000.0, 48000, 4.0, 0.8);
    const auto bass = bassTone(55.0, 48000.0, 48000, 0.4);
    const juce::String suffix = "  |  Grupo 9732  |  0 muestras de latencia";

    EditorFixture bassAlone;
    // The bass instance plays alone in its group first, so there is no reference yet.
    setPlain(*bassAlone.processor, "group", playingGroup);
    play({bassAlone.processor.get()}, {&bass}, 1.0);
    bassAlone.refresh();
    EXPECT_EQ(shownText(bassAlone.panel(), "statusLine"),
              "Sin referencias: comprueba el grupo o usa sidechain externo" + suffix);

    EditorFixture kickTrack;
    setPlain(*kickTrack.processor, "group", playingGroup);
    setPlain(*kickTrack.processor, "role", 0.0f);
    // Both instances play together in the same group; the bass instance is the same one as before,
    // so only the kick track is new.
    play({kickTrack.processor.get(), bassAlone.processor.get()}, {&kick, &bass}, 1.0);
    kickTrack.refresh();
    bassAlone.refresh();
    EXPECT_EQ(shownText(kickTrack.panel(), "statusLine"),
              "Referencia prioritaria protegida de pistas inferiores" + suffix);
    // The kick, role 0, is one reference above the bass.
    EXPECT_EQ(shownText(bassAlone.panel(), "statusLine"), "1 referencias de mayor prioridad" + suffix);
}

// With the learned character on and no profile yet, a bass playing beside a kick learns it (about
// eight seconds): the timing selector counts the capture up and the texts say that it learns.
TEST(PanelStatus, ALearningRunShowsItsProgress)
{
    // Three seconds at 48 kHz, 144000 samples, both for the signals and for play().
    const int length = 3 * 48000;
    const auto kick = kickPattern(48000.0, length, 2.0, 0.8);
    const auto bass = bassTone(55.0, 48000.0, length, 0.4);
    EditorFixture kickTrack, bassTrack;
    // Both tracks go in playingGroup + 1, a group the previous test does not use.
    for (auto* f : {&kickTrack, &bassTrack})
        setPlain(*f->processor, "group", playingGroup + 1);
    setPlain(*kickTrack.processor, "role", 0.0f);
    setPlain(*bassTrack.processor, "bassLearned", 1.0f);

    // Three seconds of a capture that needs about eight, so it is still running afterwards.
    play({kickTrack.processor.get(), bassTrack.processor.get()}, {&kick, &bass}, 3.0);
    const auto status = bassTrack.processor->getBassLearningStatus();
    ASSERT_TRUE(status.capturing);
    // The bounds keep the progress away from both ends, so the text checked below is a mid-capture
    // value.
    ASSERT_GT(status.progress, 0.05f);
    ASSERT_LT(status.progress, 0.95f);

    bassTrack.refresh();
    auto& panel = bassTrack.panel();
    // The expected text comes from the progress itself: 0.372 gives 37.2, rounded to 37, so
    // "APRENDIENDO 37 %".
    EXPECT_EQ(shownText(panel, "bassTimingSelector"),
              "APRENDIENDO " + juce::String(juce::roundToInt(status.progress * 100.0f)) + " %");
    // Selected ID 0 means no item is chosen, so the shown text is not one of the combo box's
    // items.
    EXPECT_EQ(find<juce::ComboBox>(panel, "bassTimingSelector").getSelectedId(), 0) << "a text of its own";
    EXPECT_EQ(shownText(panel, "bassLearningStatus"), "Aprendiendo: reproduce ambas pistas");
    EXPECT_EQ(shownText(panel, "bassActionSummary"), "Bajo | Referencias: bombo + subbombo | aprendizaje");
}
// Each workflow, as the workflow selector switches to it: the status line, the help line, the
// module-order line (Graves only in the low end, De-esser only in the channel workflows) and what
// the low-end controls leave on screen.
TEST(PanelStatus, EachWorkflowSaysWhereTheInstanceGoesAndListsItsModules)
{
    const juce::String suffix = "  |  Grupo 1  |  0 muestras de latencia";
    const juce::String drag = "   |   Arrastra cabeceras con reproduccion detenida";
    struct WorkflowCase
    {
        int workflow;
        juce::String status, help, chain;
    };
    // Workflows 1 to 4; workflow 0 is covered by the state table above.
    const WorkflowCase cases[] = {
        {1, "ESPACIO PARA VOZ | Referencia seleccionada en la EQ" + suffix,
         "Coloca KELVARIN en el SAMPLE o ACOMPANAMIENTO que debe ceder a la VOZ.",
         "RECORRIDO: Consola > EQ > Compresor > Mono Bass" + drag},
        {2, "ESPACIO PARA INSTRUMENTO | Referencia seleccionada en la EQ" + suffix,
         "Coloca KELVARIN en la pista que debe CEDER al instrumento de referencia.",
         "RECORRIDO: Consola > EQ > Compresor > Mono Bass" + drag},
        {3, "CANAL / procesamiento propio / sin limpieza automatica entre pistas" + suffix,
         "CANAL VOZ: colocalo en la propia VOZ. No necesita una referencia externa.",
         "RECORRIDO: Consola > EQ > Compresor > De-esser > Mono Bass" + drag},
        {4, "CANAL / procesamiento propio / sin limpieza automatica entre pistas" + suffix,
         "CANAL INSTRUMENTO: colocalo en el instrumento o SAMPLE que quieres tratar.",
         "RECORRIDO: Consola > EQ > Compresor > De-esser > Mono Bass" + drag},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("workflow " + std::to_string(c.workflow));
        EditorFixture f;
        // Selector item IDs are the workflow number plus 1; sendNotificationSync runs the change
        // handler before the next line, so the processor's workflow can be asserted at once.
        find<juce::ComboBox>(f.panel(), "workflowSelector")
            .setSelectedId(c.workflow + 1, juce::sendNotificationSync);
        ASSERT_EQ(f.processor->getWorkflow(), c.workflow);
        idleBlock(*f.processor);
        f.refresh();
        expectShows(f.panel(),
                    {{"statusLine", c.status},
                     {"workflowHelp", c.help},
                     {"moduleChainStatus", c.chain},
                     {"workflowSelector", juce::String(workflowItemTexts[c.workflow])}},
                    {{"workflowHelp", true},
                     {"roleSelector", false},
                     {"roleBadge0", false},
                     {"bassTimingSelector", false},
                     {"activityGraph", false},
                     {"groupMix", false},
                     {"cutKnob", false},
                     {"moduleCompare3", false},
                     {"deEsserModule", c.workflow >= 3}});
        // In these workflows the help label takes a fixed width of 640.
        EXPECT_EQ(find<juce::Label>(f.panel(), "workflowHelp").getWidth(), 640);
        // The bass module's section has empty bounds, which means it takes no space in the layout.
        EXPECT_TRUE(f.panel().sectionBounds(kelvarin_ui::moduleBass).isEmpty());
    }
}

// A bass playing beside a kick of its group: the panel shows what the corrector takes away, in
// the kick lane's readout, its held maximum, the total on the role badge and the graph's kick row.
TEST(PanelStatus, WhilePlayingBesideAKickTheReadoutsShowTheKickLanesReduction)
{
    // Two seconds at 48 kHz, the length the play() call below uses.
    const int length = 2 * 48000;
    const auto kick = kickPattern(48000.0, length, 4.0, 0.8);
    const auto bass = bassTone(55.0, 48000.0, length, 0.4);
    EditorFixture kickTrack, bassTrack;
    // Both tracks go in playingGroup + 2, a group the earlier playing tests do not use.
    for (auto* f : {&kickTrack, &bassTrack})
        setPlain(*f->processor, "group", playingGroup + 2);
    setPlain(*kickTrack.processor, "role", 0.0f);

    auto& panel = bassTrack.panel();
    auto& graph = find<kelvarin_ui::History>(panel, "activityGraph");
    auto& eqGraph = find<kelvarin_ui::EqEditor>(panel, "pointEq").graph();
    // Display axes at the 48 kHz sample rate, used to find which display point lies nearest a
    // frequency.
    const kelvarin_ui::EqGraphAxes axes(48000.0);
    // Nearest display point by log distance, that is by frequency ratio: for 55 Hz, a point at 60
    // Hz (|ln(60/55)| ≈ 0.087) beats one at 50 Hz (|ln(50/55)| ≈ 0.095).
    auto displayPointAt = [&](double frequency)
    {
        int nearest = 0;
        for (int i = 1; i < kelvarin_ui::EqGraphAxes::numDisplayPoints; ++i)
            if (std::abs(std::log(axes.displayFrequency(i) / frequency)) <
                std::abs(std::log(axes.displayFrequency(nearest) / frequency)))
                nearest = i;
        return static_cast<size_t>(nearest);
    };
    // Turns a y coordinate into dB at 24 dB per 140 pixels, positive above zeroY: y = zeroY + 14
    // gives -2.4 dB.
    auto actionDb = [](float y) { return (kelvarin_ui::EqGraphAxes::zeroY - y) * 24.0f / 140.0f; };
    // Both start at 0, so min and max keep only values that go past zero.
    float deepestActionAtLane = 0.0f, largestActionFarAway = 0.0f;
    float largestKickSample = 0.0f, largestReadout = 0.0f;
    int blocks = 0;
    play({kickTrack.processor.get(), bassTrack.processor.get()}, {&kick, &bass}, 2.0,
         [&]
         {
             // Every third 512-sample block is 1536 samples, 32 ms, so about 31 refreshes per
             // second.
             if (++blocks % 3 != 0) // about 30 refreshes a second, as the panel's timer
                 return;
             bassTrack.refresh();
             largestKickSample = std::max(largestKickSample, graph.sample(0, 0));
             const auto readout = shownText(panel, "kickLaneReadout");
             // An ASSERT inside the lambda returns only from the lambda, so playback continues
             // after a failure.
             ASSERT_TRUE(readout.startsWith("CEDE AL BOMBO  -")) << readout;
             // Reads the number after the first '-': "CEDE AL BOMBO  -2.5 dB" becomes "2.5 dB",
             // and getFloatValue gives 2.5.
             largestReadout =
                 std::max(largestReadout, readout.fromFirstOccurrenceOf("-", false, false).getFloatValue());
             const auto action = eqGraph.actionCurve();
             // min, because a cut shows as a negative dB value.
             deepestActionAtLane = std::min(deepestActionAtLane, actionDb(action[displayPointAt(55.0)]));
             largestActionFarAway =
                 std::max(largestActionFarAway, std::abs(actionDb(action[displayPointAt(2000.0)])));
         });
    EXPECT_GT(largestKickSample, 0.1f) << "the graph's kick row moved";
    EXPECT_LT(deepestActionAtLane, -0.1f) << "the EQ graph's action curve shows the corrector's cut at 55 Hz";
    // The absolute value is taken, so a boost at 2 kHz would fail this check as much as a cut.
    EXPECT_LT(largestActionFarAway, 0.05f) << "and nothing at 2 kHz, far above the lane bands";

    EXPECT_GT(largestReadout, 0.1f) << "the kick lane's readout moved";
    // Read after playback has stopped, so the held maximum must remain from the blocks that
    // played.
    EXPECT_TRUE(shownText(panel, "heldReduction0").startsWith("MAX -")) << shownText(panel, "heldReduction0");
    // A held maximum that never moved would still read -0.0 dB and pass the prefix check above, so
    // this check is needed.
    EXPECT_NE(shownText(panel, "heldReduction0"), "MAX -0.0 dB");
}

} // namespace kelvarin::test
