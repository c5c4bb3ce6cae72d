// The console, compressor, de-esser and mono bass editors on the real component tree with the
// processor: what their controls write, what their texts say in each state, and how their
// graphs take what the audio thread hands them.

#include "MouseEvents.h"
#include "PanelText.h"
#include "UiFixture.h"

#include "support/Signals.h"
#include "ui/CompressorEditor.h"
#include "ui/ConsoleEditor.h"
#include "ui/ConsoleModelMenuItem.h"
#include "ui/DeEsserEditor.h"
#include "ui/MonoBassEditor.h"
#include "ui/ValveDetail.h"

#include <cmath>

namespace kelvarin::test
{
namespace
{
float valueOf(KelvarinProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue(id)->load();
}
} // namespace

TEST(ConsoleEditor, TheProfileListWritesOnlyTheParametersOfTheChosenProfile)
{
    EditorFixture f;
    auto& console = find<kelvarin_ui::ConsoleEditor>(f.panel(), "analogConsole");
    auto& profiles = console.profileSelector;
    auto choose = [&](int itemId)
    {
        profiles.setSelectedId(itemId, juce::sendNotificationSync);
        f.refresh();
    };

    choose(3); // BRITISH IRON
    EXPECT_EQ(valueOf(*f.processor, "consoleModel"), 1.0f);

    // TUBE 737 leaves model and profile alone, so switching it off by automation brings the
    // earlier model back.
    choose(7);
    EXPECT_EQ(valueOf(*f.processor, "consoleTube737"), 1.0f);
    EXPECT_EQ(valueOf(*f.processor, "consoleDualValve"), 0.0f);
    EXPECT_EQ(valueOf(*f.processor, "consoleModel"), 1.0f);
    EXPECT_EQ(profiles.getText(), "TUBE 737 / APROX.");
    setPlain(*f.processor, "consoleTube737", 0.0f);
    f.refresh();
    EXPECT_EQ(profiles.getText(), "BRITISH IRON");

    choose(2); // CLEAN leaves the British model
    EXPECT_EQ(valueOf(*f.processor, "consoleProfile"), 1.0f);
    EXPECT_EQ(valueOf(*f.processor, "consoleModel"), 0.0f);
    EXPECT_EQ(console.profileHelp.getText(), juce::String(kelvarin_ui::consoleModelInfo[1].character) + "\n" +
                                                 kelvarin_ui::consoleModelInfo[1].uses);
    EXPECT_FALSE(console.detailButton.isVisible());
    EXPECT_TRUE(console.variationToggle.isEnabled());

    choose(8);
    EXPECT_EQ(valueOf(*f.processor, "consoleDualValve"), 1.0f);
    EXPECT_TRUE(console.detailButton.isVisible());
    EXPECT_FALSE(console.variationToggle.isEnabled());
    EXPECT_FALSE(console.channelSlider.isEnabled());

    setPlain(*f.processor, "consoleTube737", 1.0f); // both on: Dual Valve wins
    f.refresh();
    EXPECT_EQ(profiles.getText(), "DUAL VALVE / EXPERIMENTAL");
    EXPECT_EQ(console.profileHelp.getTooltip(), kelvarin_ui::consoleProfileHelp(7));
}

TEST(ConsoleEditor, ADisabledGroupShowsTheConsoleOff)
{
    EditorFixture f;
    auto& console = find<kelvarin_ui::ConsoleEditor>(f.panel(), "analogConsole");
    setPlain(*f.processor, "consoleEnabled", 1.0f);
    f.refresh();
    EXPECT_EQ(console.powerButton.getButtonText(), "ON");
    EXPECT_TRUE(console.auditionButton.isEnabled());

    const int group = 4711;
    setPlain(*f.processor, "group", static_cast<float>(group));
    f.panel().link.setGroupDisabled(group, true);
    f.refresh();
    EXPECT_EQ(console.powerButton.getButtonText(), "OFF");
    EXPECT_FALSE(console.auditionButton.isEnabled());
    EXPECT_FALSE(static_cast<bool>(console.getProperties()["activityVisible"]));
    f.panel().link.setGroupDisabled(group, false);
}

// A recipe matches within 0.2 Hz on the filter limits and 0.001 elsewhere; choosing one writes
// its eight values, "Personalizado" writes nothing.
TEST(ValveDetail, RecipesAreRecognisedWithinTheirTolerancesAndChoosingOneWritesIt)
{
    EditorFixture f;
    kelvarin_ui::ValveDetail detail(f.panel().link);
    auto setRecipe = [&](int row)
    {
        for (int p = 0; p < 8; ++p)
            setPlain(*f.processor, kelvarin_ui::ValveDetail::recipeParameters[p],
                     kelvarin_ui::ValveDetail::recipeValues[row][p]);
    };
    setRecipe(1); // Voz
    EXPECT_EQ(detail.matchingRecipe(), 2);
    setPlain(*f.processor, "consoleValveHP", 160.15f);
    EXPECT_EQ(detail.matchingRecipe(), 2);
    setPlain(*f.processor, "consoleValveAir", 0.16f);
    EXPECT_EQ(detail.matchingRecipe(), 5);

    detail.recipeSelector.setSelectedId(3, juce::sendNotificationSync); // Bajo
    for (int p = 0; p < 8; ++p)
        EXPECT_NEAR(valueOf(*f.processor, kelvarin_ui::ValveDetail::recipeParameters[p]),
                    kelvarin_ui::ValveDetail::recipeValues[2][p], 0.01f)
            << kelvarin_ui::ValveDetail::recipeParameters[p];
    EXPECT_EQ(detail.matchingRecipe(), 3);
    const float drive = valueOf(*f.processor, "consoleDrive");
    detail.recipeSelector.setSelectedId(5, juce::sendNotificationSync);
    EXPECT_EQ(detail.matchingRecipe(), 3);
    EXPECT_EQ(valueOf(*f.processor, "consoleDrive"), drive);

    // Recipe 1 has the filter off: its two limits are disabled, keeping their values.
    setRecipe(0);
    pumpMessages(250);
    EXPECT_FALSE(detail.knobs[kelvarin_ui::ValveDetail::highPassKnob]->isEnabled());
    EXPECT_EQ(valueOf(*f.processor, "consoleValveHP"), 120.0f);
}

TEST(CompressorEditor, ThePowerButtonSwitchesOffThroughBypassAndOnThroughBoth)
{
    EditorFixture f;
    auto& compressor = find<kelvarin_ui::CompressorEditor>(f.panel(), "generalCompressor");
    setPlain(*f.processor, "compEnabled", 1.0f);
    setPlain(*f.processor, "compBypass", 1.0f);
    f.refresh();
    EXPECT_EQ(compressor.powerButton.getButtonText(), "OFF");

    compressor.powerButton.onClick();
    EXPECT_EQ(valueOf(*f.processor, "compBypass"), 0.0f);
    EXPECT_EQ(valueOf(*f.processor, "compEnabled"), 1.0f);
    EXPECT_EQ(compressor.powerButton.getButtonText(), "ON");

    compressor.powerButton.onClick();
    EXPECT_EQ(valueOf(*f.processor, "compBypass"), 1.0f);
    EXPECT_EQ(valueOf(*f.processor, "compEnabled"), 1.0f);

    // A disabled group: the click switches the module on, the button stays off.
    const int group = 4712;
    setPlain(*f.processor, "group", static_cast<float>(group));
    f.panel().link.setGroupDisabled(group, true);
    compressor.powerButton.onClick();
    EXPECT_EQ(valueOf(*f.processor, "compBypass"), 0.0f);
    EXPECT_EQ(compressor.powerButton.getButtonText(), "OFF");
    f.panel().link.setGroupDisabled(group, false);
    f.refresh();
    EXPECT_EQ(compressor.powerButton.getButtonText(), "ON");
}

TEST(CompressorEditor, TheOpticalModelRebindsAttackAndRelease)
{
    EditorFixture f;
    auto& compressor = find<kelvarin_ui::CompressorEditor>(f.panel(), "generalCompressor");
    compressor.modelSelector.setSelectedId(2, juce::sendNotificationSync);
    EXPECT_EQ(valueOf(*f.processor, "compOpto737"), 1.0f);
    auto& attack = compressor.knob(3).slider;
    auto& release = compressor.knob(4).slider;
    EXPECT_NEAR(attack.getValue(), valueOf(*f.processor, "opto737Attack"), 1e-4);
    EXPECT_NEAR(release.getValue(), valueOf(*f.processor, "opto737Release"), 1e-4);

    // The knob now moves the optical time, not the classic one.
    const float classic = valueOf(*f.processor, "compAttack");
    attack.setValue(attack.getMinimum() + 0.5 * (attack.getMaximum() - attack.getMinimum()),
                    juce::sendNotificationSync);
    EXPECT_NEAR(valueOf(*f.processor, "opto737Attack"), attack.getValue(), 1e-3);
    EXPECT_EQ(valueOf(*f.processor, "compAttack"), classic);

    setPlain(*f.processor, "compOpto737", 0.0f); // by the host
    f.refresh();
    EXPECT_EQ(compressor.modelSelector.getSelectedId(), 1);
    EXPECT_NEAR(attack.getValue(), classic, 1e-4);
}

// The editor takes the ring's entries into its history in order while the module is active,
// drops them while it is not, and starts from an empty history when it comes back.
TEST(CompressorEditor, TheHistoryTakesTheRingsEntriesOnlyWhileActive)
{
    EditorFixture f;
    auto& compressor = find<kelvarin_ui::CompressorEditor>(f.panel(), "generalCompressor");
    auto& ring = f.processor->getModuleGraphs().compressorGraph;
    setPlain(*f.processor, "compEnabled", 1.0f);
    setPlain(*f.processor, "compBypass", 0.0f);
    f.refresh();
    for (int i = 0; i < 5; ++i)
        ring.push({-40.0f + i, -42.0f + i, 2.0f});
    f.refresh();
    EXPECT_EQ(ring.pending(), 0u);
    for (int age = 0; age < 5; ++age)
    {
        EXPECT_EQ(compressor.historyEntry(age).first, -36.0f - age);
        EXPECT_EQ(compressor.historyEntry(age).second, -38.0f - age);
    }
    EXPECT_EQ(compressor.historyEntry(5).first, -100.0f);

    setPlain(*f.processor, "compBypass", 1.0f);
    f.refresh();
    ring.push({-10.0f, -12.0f, 2.0f});
    f.refresh();
    EXPECT_EQ(ring.pending(), 0u) << "entries are dropped while off";
    setPlain(*f.processor, "compBypass", 0.0f);
    f.refresh();
    EXPECT_EQ(compressor.historyEntry(0).first, -100.0f) << "the history restarts on switching on";

    // More than the ring holds between two refreshes: the surplus is dropped on the audio side.
    for (std::uint32_t i = 0; i < kelvarin::ModuleGraphs::CompressorFifo::capacity + 10; ++i)
        ring.push({-20.0f, -20.0f, 0.0f});
    EXPECT_EQ(ring.pending(), kelvarin::ModuleGraphs::CompressorFifo::capacity);
    f.refresh();
    EXPECT_EQ(ring.pending(), 0u);
}

TEST(DeEsserEditor, TextsFollowTheStateAndTheListenButton)
{
    EditorFixture f;
    f.panel().link.selectWorkflow(3);
    f.refresh();
    auto& deEsser = find<kelvarin_ui::DeEsserEditor>(f.panel(), "deEsserModule");
    setPlain(*f.processor, "deEssEnabled", 1.0f);
    f.refresh();
    EXPECT_EQ(deEsser.powerButton.getButtonText(), "ON");
    EXPECT_TRUE(deEsser.status.getText().startsWith("REDUCCION AGUDA  -")) << deEsser.status.getText();
    EXPECT_TRUE(deEsser.status.getText().endsWith(" dB"));

    deEsser.listenButton.setState(juce::Button::buttonDown);
    EXPECT_TRUE(f.processor->isDeEssListenHeld());
    f.refresh();
    EXPECT_EQ(deEsser.listenButton.getButtonText(), "OYENDO LO RETIRADO");
    deEsser.listenButton.setState(juce::Button::buttonNormal);
    EXPECT_FALSE(f.processor->isDeEssListenHeld());
    f.refresh();
    EXPECT_EQ(deEsser.listenButton.getButtonText(), "OIR ESES (MANTENER)");

    setPlain(*f.processor, "bypass", 1.0f);
    f.refresh();
    EXPECT_EQ(deEsser.status.getText(), "OFF / ajustes conservados");
    EXPECT_EQ(deEsser.powerButton.getButtonText(), "OFF");
    EXPECT_FALSE(deEsser.listenButton.isEnabled());
}

// The band curve is a first-order high pass turned down by the depth: 0 dB far below the
// crossover, -depth far above it, and at the crossover |1 - (1 - g)(1 + j)/2| = sqrt((1 + g^2)/2).
TEST(DeEsserEditor, TheBandCurveIsTheHighBandTurnedDown)
{
    const double fs = 48000.0;
    for (const double depth : {3.0, 6.0, 12.0})
    {
        const double g = std::pow(10.0, -depth / 20.0);
        EXPECT_NEAR(kelvarin_ui::DeEsserEditor::bandLevelDb(100.0, 6000.0, depth, fs), 0.0, 0.02) << depth;
        EXPECT_NEAR(kelvarin_ui::DeEsserEditor::bandLevelDb(20000.0, 2000.0, depth, fs), -depth, 0.15)
            << depth;
        EXPECT_NEAR(kelvarin_ui::DeEsserEditor::bandLevelDb(5000.0, 5000.0, depth, fs),
                    20.0 * std::log10(std::sqrt(0.5 * (1.0 + g * g))), 1e-9)
            << depth;
    }
    EXPECT_EQ(kelvarin_ui::DeEsserEditor::spectrumY(6.0f), 65.0f);
    EXPECT_EQ(kelvarin_ui::DeEsserEditor::spectrumY(-120.0f), 205.0f);
}

TEST(MonoBassEditor, TheStatusSaysWhatTheModuleDoesWithTheInput)
{
    struct Case
    {
        float enabled, inputMono, bypass;
        const char* status;
    };
    const Case cases[] = {
        {0, 0, 0, "OFF: estereo original"},
        {1, 0, 0, "Graves al centro / agudos estereo"},
        {1, 1, 0, "Mono general activo: en espera"},
        {1, 1, 1, "Omitir: sin conversion"},
    };
    EditorFixture f;
    auto& monoBass = find<kelvarin_ui::MonoBassEditor>(f.panel(), "monoBassModule");
    for (const auto& c : cases)
    {
        setPlain(*f.processor, "monoBassEnabled", c.enabled);
        setPlain(*f.processor, "inputMono", c.inputMono);
        setPlain(*f.processor, "bypass", c.bypass);
        f.refresh();
        EXPECT_EQ(monoBass.status.getText(), c.status);
        EXPECT_EQ(monoBass.powerButton.getButtonText(), c.enabled > 0.5f ? "ON" : "OFF");
    }

    // A mono track: nothing to convert, whatever the switches say.
    auto processor = std::make_unique<KelvarinProcessor>();
    auto layout = processor->getBusesLayout();
    layout.inputBuses.getReference(0) = juce::AudioChannelSet::mono();
    layout.outputBuses.getReference(0) = juce::AudioChannelSet::mono();
    ASSERT_TRUE(processor->setBusesLayout(layout));
    setPlain(*processor, "monoBassEnabled", 1.0f);
    kelvarin_ui::EditorLink link(*processor);
    kelvarin_ui::MonoBassEditor mono(link);
    EXPECT_EQ(mono.status.getText(), "Entrada mono: sin conversion");
}
} // namespace kelvarin::test

namespace kelvarin::test
{
// Hovering a profile in the list previews its help text without changing the choice; leaving it
// shows the chosen profile's again; an entry outliving its editor ignores the mouse.
TEST(ConsoleEditor, HoveringTheProfileListPreviewsTheHelpText)
{
    juce::ReferenceCountedObjectPtr<juce::PopupMenu::CustomComponent> studioItem;
    {
        EditorFixture f;
        auto& console = find<kelvarin_ui::ConsoleEditor>(f.panel(), "analogConsole");
        for (juce::PopupMenu::MenuItemIterator items(*console.profileSelector.getRootMenu()); items.next();)
            if (items.getItem().itemID == 4)
                studioItem = items.getItem().customComponent;
        ASSERT_NE(studioItem, nullptr);
        EXPECT_EQ(studioItem->getComponentID(), "consoleModelHelp3");

        studioItem->mouseEnter(mouseEventOn(*studioItem, {5.0f, 5.0f}, false));
        EXPECT_EQ(console.profileHelp.getText(), kelvarin_ui::consoleProfileHelp(3));
        f.refresh(); // the refresh keeps the preview: the shown profile has not changed
        EXPECT_EQ(console.profileHelp.getText(), kelvarin_ui::consoleProfileHelp(3));
        EXPECT_EQ(valueOf(*f.processor, "consoleModel"), 0.0f);
        studioItem->mouseExit(mouseEventOn(*studioItem, {5.0f, 5.0f}, false));
        EXPECT_EQ(console.profileHelp.getText(), kelvarin_ui::consoleProfileHelp(0));
    }
    studioItem->mouseEnter(mouseEventOn(*studioItem, {5.0f, 5.0f}, false));
}

// Real blocks through the processor with the panel open: the de-esser editor receives every
// frame the de-esser processed since its last refresh and one level entry per 10 ms.
TEST(DeEsserEditor, ReceivesEveryFrameAndALevelEntryEvery10Ms)
{
    EditorFixture f; // 48 kHz, blocks of 512
    f.panel().link.selectWorkflow(3);
    setPlain(*f.processor, "deEssEnabled", 1.0f);
    f.refresh();
    auto& deEsser = find<kelvarin_ui::DeEsserEditor>(f.panel(), "deEsserModule");
    ASSERT_EQ(deEsser.powerButton.getButtonText(), "ON");

    juce::AudioBuffer<float> buffer(2, 480);
    juce::MidiBuffer midi;
    const auto hiss = whiteNoise(480 * 10, 0.3, 5);
    for (int block = 0; block < 10; ++block)
    {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom(c, 0, hiss.data() + block * 480, 480);
        f.processor->processBlock(buffer, midi);
    }
    f.refresh();
    EXPECT_EQ(static_cast<int>(deEsser.getProperties()["spectrumFramesReceived"]), 4800);
    EXPECT_EQ(static_cast<int>(deEsser.getProperties()["historyFrames"]), 10);

    setPlain(*f.processor, "deEssEnabled", 0.0f); // off: nothing more is written
    f.refresh();
    f.processor->processBlock(buffer, midi);
    f.refresh();
    EXPECT_EQ(static_cast<int>(deEsser.getProperties()["spectrumFramesReceived"]), 0);
    EXPECT_EQ(deEsser.status.getText(), "OFF / ajustes conservados");
}
} // namespace kelvarin::test
