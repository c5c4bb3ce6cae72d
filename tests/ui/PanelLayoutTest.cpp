// Where every component of the panel sits at the editor's initial size, against the layout
// tables of the panel (header, meter strip, module-order line, sections in chain order).

#include "UiFixture.h"

namespace kelvarin::test
{
namespace
{
struct Placement
{
    const char* id;
    juce::Rectangle<int> bounds; // panel coordinates
    bool visible = true;
};

// The bass workflow with the default order: Consola at 208, EQ at 440, Graves at 792,
// Compresor at 1214, Mono Bass at 1582 (each section's height plus 12 apart), ending at 1742.
const Placement bassWorkflowLayout[] = {
    // Header
    {"workflowSelector", {435, 26, 320, 30}},
    {"roleSelector", {860, 60, 220, 26}},
    {"workflowHelp", {435, 60, 410, 28}, false}, // shown for other workflows, roles or a disabled group
    {"groupSelector", {150, 94, 130, 26}},
    {"instanceNameEditor", {770, 26, 310, 30}},
    {"groupViewButton", {24, 94, 116, 26}},
    {"comparisonButton", {435, 94, 70, 26}},
    {"copySettingsButton", {510, 94, 125, 26}},
    {"pasteSettingsButton", {640, 94, 125, 26}},
    {"matchedAuditionButton", {770, 94, 155, 26}},
    {"advancedSettingsButton", {940, 94, 140, 26}},
    {"inputMonoButton", {300, 94, 110, 26}},
    {"bypassButton", {770, 0, 120, 24}},
    {"disableAllButton", {900, 0, 180, 24}},
    // Role badges of a main bass: the selected one 160 wide, the others 80, 4 apart from 435.
    {"roleBadge0", {435, 60, 80, 26}},
    {"roleBadge1", {519, 60, 80, 26}},
    {"roleBadge2", {603, 60, 160, 26}},
    {"roleBadge3", {767, 60, 80, 26}},
    // Meter strip and module-order line
    {"ioMeterStrip", {24, 124, 1056, 42}},
    {"inputPeakReset", {24 + 330, 124 + 4, 185, 34}},
    {"outputPeakReset", {24 + 858, 124 + 4, 185, 34}},
    {"moduleChainStatus", {24, 170, 890, 26}},
    {"moduleChainReset", {925, 170, 155, 26}},
    // Consola
    {"analogConsole", {88, 208, 992, 220}},
    {"consoleMix", {24, 208, 56, 220}},
    // EQ
    {"pointEq", {88, 440, 992, 340}},
    {"eqMix", {24, 440, 56, 340}},
    // Graves, offsets from its top at 792
    {"bassBypassButton", {950, 792 + 42, 125, 28}},
    {"bassExternalSelector", {500, 792 + 42, 175, 28}},
    {"bassExternalType", {680, 792 + 42, 265, 28}},
    {"bassTimingSelector", {108, 792 + 42, 375, 28}},
    {"bassLearningStatus", {410, 792 + 5, 290, 28}},
    {"moduleCompare3", {705, 792 + 5, 170, 26}},
    {"totalPeak", {885, 792 + 5, 190, 26}},
    {"activityGraph", {108, 792 + 78, 952, 140}},
    {"bassActionSummary", {108 + 16, 792 + 78 + 10, 952 - 32, 28}},
    {"groupMix", {24, 792 + 36, 56, 372}},
    {"kickLaneReadout", {108, 792 + 222, 212, 28}},
    {"heldReduction0", {322, 792 + 223, 104, 26}},
    {"subkickLaneReadout", {425, 792 + 222, 212, 28}},
    {"heldReduction1", {639, 792 + 223, 104, 26}},
    {"bassLaneReadout", {742, 792 + 222, 212, 28}},
    {"heldReduction2", {956, 792 + 223, 104, 26}},
    {"amountKnob", {92, 792 + 258, 120, 140}},
    {"cutKnob", {216, 792 + 258, 120, 140}},
    {"kickAmountKnob", {340, 792 + 258, 120, 140}},
    {"subkickAmountKnob", {464, 792 + 258, 120, 140}},
    {"bassWeightKnob", {588, 792 + 258, 120, 140}},
    {"kickCurveKnob", {712, 792 + 258, 120, 140}},
    {"subkickCurveKnob", {836, 792 + 258, 120, 140}},
    {"bassCurveKnob", {960, 792 + 258, 120, 140}},
    // Compresor, Mono Bass, then the status line 10 below the sections' end
    {"generalCompressor", {88, 1214, 992, 356}},
    {"compMix", {24, 1214, 56, 356}},
    {"monoBassModule", {88, 1582, 992, 148}},
    {"statusLine", {24, 1742 + 10, 1056, 20}},
};
} // namespace

TEST(PanelLayout, PlacesEveryComponentOfTheBassWorkflowAtTheInitialSize)
{
    EditorFixture f;
    ASSERT_EQ(f.editor->getWidth(), 1124);
    ASSERT_EQ(f.editor->getHeight(), 900);
    EXPECT_EQ(f.editor->getViewport().getBounds(), juce::Rectangle<int>(0, 0, 1124, 900));
    EXPECT_EQ(f.panel().getBounds(), juce::Rectangle<int>(0, 0, 1104, 1742 + 150));

    for (const auto& p : bassWorkflowLayout)
    {
        SCOPED_TRACE(p.id);
        auto* component = findById(f.panel(), p.id);
        ASSERT_NE(component, nullptr);
        EXPECT_EQ(boundsIn(f.panel(), *component), p.bounds);
        EXPECT_EQ(component->isVisible(), p.visible);
    }

    // The de-esser belongs to the channel workflows only.
    EXPECT_FALSE(find<juce::Component>(f.panel(), "deEsserModule").isVisible());
    EXPECT_TRUE(f.panel().sectionBounds(kelvarin_ui::moduleDeEsser).isEmpty());
}

TEST(PanelLayout, SectionHeadersAreTheTopStripOfEachLaidOutSectionLeftOfTheControls)
{
    EditorFixture f;
    const auto& panel = f.panel();
    struct Probe
    {
        int x, y, module;
    };
    const Probe probes[] = {
        {100, 208, kelvarin_ui::moduleConsole},
        {459, 208 + 31, kelvarin_ui::moduleConsole},
        {99, 208, -1},
        {460, 208, -1},
        {300, 208 + 32, -1},
        {300, 440, kelvarin_ui::moduleEq},
        {300, 792 + 10, kelvarin_ui::moduleBass},
        {300, 1214, kelvarin_ui::moduleCompressor},
        {300, 1582 + 31, kelvarin_ui::moduleMonoBass},
        {300, 1742, -1},
    };
    for (const auto& p : probes)
        EXPECT_EQ(panel.headerAt({p.x, p.y}), p.module) << p.x << ", " << p.y;
}

// A channel workflow lays out the de-esser and leaves out the corrector: Consola at 208, EQ at 440,
// Compresor at 792, De-esser at 1160, Mono Bass at 1572; the sections end at
// 208 + 220 + 340 + 356 + 400 + 148 + 5 x 12 = 1732 and the panel is 150 taller.
TEST(PanelLayout, AChannelWorkflowStacksTheDeEsserInsteadOfTheCorrector)
{
    EditorFixture f;
    find<juce::ComboBox>(f.panel(), "workflowSelector").setSelectedId(4, juce::sendNotificationSync);
    ASSERT_EQ(f.processor->getWorkflow(), 3);
    EXPECT_EQ(f.panel().getBounds(), juce::Rectangle<int>(0, 0, 1104, 1882));

    const Placement channelLayout[] = {
        {"workflowHelp", {435, 60, 640, 28}},
        {"analogConsole", {88, 208, 992, 220}},
        {"consoleMix", {24, 208, 56, 220}},
        {"pointEq", {88, 440, 992, 340}},
        {"eqMix", {24, 440, 56, 340}},
        {"generalCompressor", {88, 792, 992, 356}},
        {"compMix", {24, 792, 56, 356}},
        {"deEsserModule", {88, 1160, 992, 400}},
        {"monoBassModule", {88, 1572, 992, 148}},
        {"statusLine", {24, 1732 + 10, 1056, 20}},
    };
    for (const auto& p : channelLayout)
    {
        SCOPED_TRACE(p.id);
        auto& component = find<juce::Component>(f.panel(), p.id);
        EXPECT_EQ(boundsIn(f.panel(), component), p.bounds);
        EXPECT_TRUE(component.isVisible());
    }
    for (const char* hidden : {"roleSelector", "bassTimingSelector", "activityGraph", "groupMix", "cutKnob",
                               "moduleCompare3", "totalPeak"})
        EXPECT_FALSE(find<juce::Component>(f.panel(), hidden).isVisible()) << hidden;
    EXPECT_TRUE(f.panel().sectionBounds(kelvarin_ui::moduleBass).isEmpty());
    EXPECT_EQ(f.panel().headerAt({300, 1160}), kelvarin_ui::moduleDeEsser);
}

} // namespace kelvarin::test
