// What the panel's refresh shows for a table of processor states, read from the live
// components: status line, module-order line, help, bass-corrector texts and legends.

#include "PanelText.h"
#include "UiFixture.h"

#include "group/Registry.h"
#include "support/Signals.h"
#include "ui/History.h"
#include "ui/Palette.h"

#include <functional>
#include <map>

namespace kelvarin::test
{
namespace
{
constexpr int disabledGroup = 9731;
constexpr int playingGroup = 9732;

const juce::String stoppedStatus =
    "Pulsa reproducir para conectar las pistas  |  Grupo 1  |  0 muestras de latencia";
const juce::String defaultChain = "RECORRIDO: Consola > EQ > Graves > Compresor > Mono Bass   |   Arrastra "
                                  "cabeceras con reproduccion detenida";

struct StatusCase
{
    const char* name;
    std::map<juce::String, float> parameters;
    std::map<juce::String, juce::String> texts;
    std::map<juce::String, bool> visible;
    std::array<const char*, 3> legends; // kick, bass, subkick lanes
};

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
    {"learned character without a profile",
     {{"bassLearned", 1.0f}},
     {{"bassTimingSelector", "PERFIL APRENDIDO"},
      {"bassLearningStatus", "Sin perfil: reproduce ambas pistas"},
      {"bassActionSummary", "Bajo | Referencias: bombo + subbombo | perfil aprendido"}},
     {},
     {"Cede a bombo", "", "Cede a subbombo"}},
    {"learned kick and subkick profiles",
     {{"bassLearned", 1.0f}, {"bassLearn1Valid", 1.0f}, {"bassLearn3Valid", 1.0f}},
     {{"bassLearningStatus", "Perfil listo: bombo / subbombo"}},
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

void expectShows(kelvarin_ui::KelvarinPanel& panel, const std::map<juce::String, juce::String>& texts,
                 const std::map<juce::String, bool>& visible)
{
    for (const auto& [id, text] : texts)
        EXPECT_EQ(shownText(panel, id), text) << id;
    for (const auto& [id, shown] : visible)
        EXPECT_EQ(find<juce::Component>(panel, id).isVisible(), shown) << id;
}

// Processes one block of silence with the transport stopped, as a host does between plays, and
// runs the processor's housekeeping.
void idleBlock(KelvarinProcessor& processor)
{
    juce::AudioBuffer<float> buffer(2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock(buffer, midi);
    processor.runHousekeeping();
}
} // namespace

TEST(PanelStatus, ShowsTheTextsOfEachStateOfTheBassWorkflow)
{
    for (const auto& c : statusCases)
    {
        SCOPED_TRACE(c.name);
        EditorFixture f;
        for (const auto& [id, value] : c.parameters)
            setPlain(*f.processor, id, value);
        idleBlock(*f.processor);
        f.refresh();
        expectShows(f.panel(), c.texts, c.visible);
        auto& graph = find<kelvarin_ui::History>(f.panel(), "activityGraph");
        for (int lane = 0; lane < 3; ++lane)
            EXPECT_EQ(graph.legend(lane), c.legends[static_cast<size_t>(lane)]) << "lane " << lane;
    }
}

TEST(PanelStatus, ADisabledGroupSaysSoEverywhereAndHidesTheBadgesAndReadouts)
{
    EditorFixture f;
    setPlain(*f.processor, "group", static_cast<float>(disabledGroup));
    auto& link = f.panel().link;
    link.setGroupDisabled(disabledGroup, true);
    struct Enable
    {
        kelvarin_ui::EditorLink& link;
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
    auto& disableAll = find<juce::TextButton>(f.panel(), "disableAllButton");
    EXPECT_TRUE(disableAll.getToggleState());
    EXPECT_EQ(disableAll.getTooltip(),
              "Desactiva el procesamiento de todos los KELVARIN del grupo 9731. Sin compensar volumen. "
              "Conserva ajustes y latencia. Control compartido entre procesos.");
    EXPECT_FALSE(find<juce::Button>(f.panel(), "moduleCompare3").isEnabled());
}

// A table name the system refuses (shared-memory names hold no inner slash): the instance falls
// back to controlling its group inside this process, and says so.
TEST(PanelStatus, WithoutSharedMemoryTheGroupControlWarnsThatItStaysInThisProcess)
{
    EditorFixture f("/kelvarin/refused");
    ASSERT_FALSE(f.processor->getGroupControl().isShared());

    f.refresh();
    EXPECT_EQ(shownText(f.panel(), "statusLine"),
              stoppedStatus + " | AVISO: control global limitado a este proceso");
    EXPECT_EQ(find<juce::TextButton>(f.panel(), "disableAllButton").getTooltip(),
              "Desactiva el procesamiento de todos los KELVARIN del grupo 1. Sin compensar volumen. Conserva "
              "ajustes y "
              "latencia. AVISO: comunicacion compartida no disponible; solo este proceso.");
}

TEST(PanelStatus, AnInstanceWithoutARegistrySlotAsksForAnExternalReference)
{
    auto& registry = Registry::instance();
    std::vector<int> claimed;
    for (int slot; (slot = claimSlot(registry)) >= 0;)
        claimed.push_back(slot);
    EditorFixture f;
    for (int slot : claimed)
        releaseSlot(registry, slot);
    ASSERT_EQ(f.processor->getSlotIndex(), -1);

    f.refresh();
    EXPECT_EQ(shownText(f.panel(), "statusLine"),
              "Grupo lleno. Usa una referencia externa.  |  Grupo 1  |  0 muestras de latencia");
}

TEST(PanelStatus, ALearnedProfileLightsTheLearningStatusOnlyWhenReady)
{
    EditorFixture f;
    auto& status = find<juce::Label>(f.panel(), "bassLearningStatus");
    f.refresh();
    EXPECT_EQ(status.findColour(juce::Label::textColourId), kelvarin_ui::labelInk);
    setPlain(*f.processor, "bassLearned", 1.0f);
    f.refresh();
    EXPECT_EQ(status.findColour(juce::Label::textColourId), kelvarin_ui::labelInk) << "no profile yet";
    setPlain(*f.processor, "bassLearn2Valid", 1.0f);
    f.refresh();
    EXPECT_EQ(status.getText(), "Perfil listo: bajo");
    EXPECT_EQ(status.findColour(juce::Label::textColourId), kelvarin_ui::bass);
}

// While the transport plays, the status line counts the higher-priority references the last
// block found in the group: none, one (a kick playing beside the bass), or none because the
// track is the group's highest priority.
TEST(PanelStatus, WhilePlayingTheStatusLineCountsTheReferencesOfTheGroup)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    const int length = static_cast<int>(rate);
    const auto kick = kickPattern(rate, length, 4.0, 0.8);
    const auto bass = bassTone(55.0, rate, length, 0.4);

    struct PlayHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying(true);
            info.setTimeInSamples(position);
            return info;
        }
        juce::int64 position = 0;
    };

    auto play = [&](std::vector<KelvarinProcessor*> instances, std::vector<const std::vector<float>*> audio)
    {
        PlayHead head;
        for (auto* p : instances)
            p->setPlayHead(&head);
        juce::MidiBuffer midi;
        for (int start = 0; start + blockSize <= length; start += blockSize)
        {
            for (size_t i = 0; i < instances.size(); ++i)
            {
                juce::AudioBuffer<float> buffer(2, blockSize);
                buffer.copyFrom(0, 0, audio[i]->data() + start, blockSize);
                buffer.copyFrom(1, 0, audio[i]->data() + start, blockSize);
                instances[i]->processBlock(buffer, midi);
            }
            head.position += blockSize;
        }
        for (auto* p : instances)
            p->setPlayHead(nullptr);
    };
    const juce::String suffix = "  |  Grupo 9732  |  0 muestras de latencia";

    EditorFixture bassAlone;
    setPlain(*bassAlone.processor, "group", playingGroup);
    play({bassAlone.processor.get()}, {&bass});
    bassAlone.refresh();
    EXPECT_EQ(shownText(bassAlone.panel(), "statusLine"),
              "Sin referencias: comprueba el grupo o usa sidechain externo" + suffix);

    EditorFixture kickTrack;
    setPlain(*kickTrack.processor, "group", playingGroup);
    setPlain(*kickTrack.processor, "role", 0.0f);
    play({kickTrack.processor.get(), bassAlone.processor.get()}, {&kick, &bass});
    kickTrack.refresh();
    bassAlone.refresh();
    EXPECT_EQ(shownText(kickTrack.panel(), "statusLine"),
              "Referencia prioritaria protegida de pistas inferiores" + suffix);
    EXPECT_EQ(shownText(bassAlone.panel(), "statusLine"), "1 referencias de mayor prioridad" + suffix);
}
} // namespace kelvarin::test
