// The panel's actions through real mouse events on the real component tree, the window on a
// (virtual) display: what the user's clicks, holds and drags change in the processor.

#include "../PanelText.h"
#include "../UiFixture.h"
#include "GestureCounter.h"
#include "ScreenMouse.h"

#include "core/ModuleOrder.h"

#include <map>
#include <vector>

namespace kelvarin::test
{
namespace
{
float valueOf(KelvarinProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue(id)->load();
}

// One block with the host's transport running: the processor then counts as playing.
void playOneBlock(KelvarinProcessor& processor)
{
    struct Playing : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying(true);
            info.setTimeInSamples(0);
            return info;
        }
    } head;
    processor.setPlayHead(&head);
    juce::AudioBuffer<float> buffer(2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock(buffer, midi);
    processor.setPlayHead(nullptr);
}

// A fixture with the editor on screen and the view scrolled to a panel position.
struct OnScreenEditor : EditorFixture
{
    OnScreenEditor() : mouse(*editor) {}

    void scrollTo(int panelY) { editor->getViewport().setViewPosition(0, panelY); }

    ScreenMouse mouse;
};
} // namespace

TEST(PanelMouse, RoleBadgesChooseTheRoleAndNameADefaultNamedInstance)
{
    OnScreenEditor f;
    GestureCounter gestures(*f.processor);
    auto& panel = f.panel();
    ASSERT_TRUE(f.processor->getInstanceName().startsWith("KELVARIN"));
    // Left over from an instrument workflow, since the last refresh: the badges are still shown.
    setPlain(*f.processor, "instrument", 2.0f);

    f.mouse.clickCentre(find<juce::Component>(panel, "roleBadge0")); // BOMBO
    EXPECT_EQ(valueOf(*f.processor, "role"), 0.0f);
    EXPECT_EQ(valueOf(*f.processor, "subkick"), 0.0f);
    EXPECT_EQ(valueOf(*f.processor, "instrument"), 0.0f);
    EXPECT_EQ(f.processor->getInstanceName(), "Bombo");

    f.refresh(); // the badges move: the selected one is wider
    f.mouse.clickCentre(find<juce::Component>(panel, "roleBadge1")); // SUBBOMBO
    EXPECT_EQ(valueOf(*f.processor, "role"), 0.0f);
    EXPECT_EQ(valueOf(*f.processor, "subkick"), 1.0f);
    EXPECT_EQ(f.processor->getInstanceName(), "Bombo") << "a name the user gave stays";

    f.refresh();
    f.mouse.clickCentre(find<juce::Component>(panel, "roleBadge2")); // BAJO
    EXPECT_EQ(valueOf(*f.processor, "role"), 1.0f);
    EXPECT_EQ(valueOf(*f.processor, "subkick"), 0.0f);

    for (const char* id : {"role", "subkick", "instrument"})
    {
        EXPECT_GT(gestures.begins[id], 0) << id;
        EXPECT_EQ(gestures.begins[id], gestures.ends[id]) << id;
    }
}

// The role selector's list, opened with the mouse; the item is chosen through the menu itself.
TEST(PanelMouse, TheRoleSelectorsListChoosesTheRole)
{
    OnScreenEditor f;
    auto& selector = find<juce::ComboBox>(f.panel(), "roleSelector");
    f.mouse.clickCentre(selector);
    pumpMessages(100); // the list opens asynchronously
    ASSERT_TRUE(chooseFromOpenMenu("Subbombo")) << "the list did not open";
    pumpMessages(100); // the menu reports the choice asynchronously
    EXPECT_EQ(valueOf(*f.processor, "role"), 0.0f);
    EXPECT_EQ(valueOf(*f.processor, "subkick"), 1.0f);
    EXPECT_EQ(selector.getText(), "Subbombo");

    f.mouse.clickCentre(selector);
    pumpMessages(100);
    ASSERT_TRUE(chooseFromOpenMenu("Subgraves"));
    pumpMessages(100);
    EXPECT_EQ(valueOf(*f.processor, "role"), 2.0f);
    EXPECT_EQ(valueOf(*f.processor, "subkick"), 0.0f);
}

TEST(PanelMouse, TypingAGroupNumberSetsItAndAnythingElsePutsTheGroupBack)
{
    OnScreenEditor f;
    auto& selector = find<juce::ComboBox>(f.panel(), "groupSelector");
    auto type = [&](const juce::String& text)
    {
        auto* label = dynamic_cast<juce::Label*>(selector.getChildComponent(0));
        ASSERT_NE(label, nullptr);
        f.mouse.clickCentre(*label); // an editable combo box edits on a click
        auto* editor = label->getCurrentTextEditor();
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        editor->insertTextAtCaret(text);
        label->hideEditor(false); // return
        pumpMessages();           // the combo box reports a typed text asynchronously
    };

    type("grupo 12");
    EXPECT_EQ(valueOf(*f.processor, "group"), 12.0f);
    for (const char* refused : {"0", "10000", "sin numero"})
    {
        type(refused);
        EXPECT_EQ(selector.getText(), "GRUPO 12") << refused;
        EXPECT_EQ(valueOf(*f.processor, "group"), 12.0f) << refused;
    }
    type("9999");
    EXPECT_EQ(valueOf(*f.processor, "group"), 9999.0f);
}

TEST(PanelMouse, TheBassPowerButtonSwitchesTheCorrectorAsAGesture)
{
    OnScreenEditor f;
    GestureCounter gestures(*f.processor);
    f.scrollTo(700);
    auto& power = find<juce::Button>(f.panel(), "bassBypassButton");
    EXPECT_EQ(power.getButtonText(), "ON");

    f.mouse.clickCentre(power);
    EXPECT_EQ(valueOf(*f.processor, "bassBypass"), 1.0f);
    EXPECT_EQ(power.getButtonText(), "OFF");
    f.mouse.clickCentre(power);
    EXPECT_EQ(valueOf(*f.processor, "bassBypass"), 0.0f);
    EXPECT_EQ(power.getButtonText(), "ON");
    EXPECT_EQ(gestures.begins["bassBypass"], 2);
    EXPECT_EQ(gestures.ends["bassBypass"], 2);
}

TEST(PanelMouse, TheMatchedDryIsHeardOnlyWhileItsButtonIsHeld)
{
    OnScreenEditor f;
    auto& button = find<juce::Component>(f.panel(), "matchedAuditionButton");
    f.mouse.press(button, button.getLocalBounds().getCentre());
    EXPECT_EQ(valueOf(*f.processor, "listenDry"), 1.0f);
    f.mouse.release();
    EXPECT_EQ(valueOf(*f.processor, "listenDry"), 0.0f);
}

TEST(PanelMouse, DisableAllSwitchesTheWholeGroupOffAndOnAgain)
{
    constexpr int group = 9741;
    OnScreenEditor f;
    setPlain(*f.processor, "group", static_cast<float>(group));
    auto& link = f.panel().link;
    struct Enable
    {
        kelvarin_ui::EditorLink& link;
        ~Enable() { link.setGroupDisabled(group, false); }
    } enableAfterwards{link};

    auto& button = find<juce::Button>(f.panel(), "disableAllButton");
    f.mouse.clickCentre(button);
    EXPECT_TRUE(f.processor->getGroupControl().isDisabled(group));
    EXPECT_TRUE(button.getToggleState());
    EXPECT_TRUE(shownText(f.panel(), "statusLine").startsWith("TODOS DESACTIVADOS / "));

    f.mouse.clickCentre(button);
    EXPECT_FALSE(f.processor->getGroupControl().isDisabled(group));
    EXPECT_FALSE(button.getToggleState());
    EXPECT_FALSE(shownText(f.panel(), "statusLine").startsWith("TODOS DESACTIVADOS"));
}

TEST(PanelMouse, TheAdvancedButtonShowsTheGenericEditorInPlaceOfTheEq)
{
    OnScreenEditor f;
    auto& button = find<juce::Button>(f.panel(), "advancedSettingsButton");
    auto& advanced = find<juce::Component>(f.panel(), "advancedSettings");
    auto& eq = find<juce::Component>(f.panel(), "pointEq");
    EXPECT_FALSE(advanced.isVisible());

    f.mouse.clickCentre(button);
    EXPECT_TRUE(advanced.isVisible());
    EXPECT_FALSE(eq.isVisible());
    EXPECT_EQ(advanced.getBounds(), eq.getBounds());
    EXPECT_EQ(button.getButtonText(), "Cerrar ajustes avanzados");

    f.mouse.clickCentre(button);
    EXPECT_FALSE(advanced.isVisible());
    EXPECT_TRUE(eq.isVisible());
    EXPECT_EQ(button.getButtonText(), "Ajustes avanzados");
}
// Copying in one instance and pasting in another carries the sound settings and keeps the
// destination's identity; text that is no settings is refused and changes nothing.
TEST(PanelMouse, CopyAndPasteCarrySoundSettingsBetweenInstancesAndRefuseAnythingElse)
{
    OnScreenEditor source;
    const std::pair<const char*, float> sound[] = {
        {"cut", 9.0f}, {"kickAmount", 0.4f}, {"eqMix", 0.7f}, {"compMix", 0.25f}};
    for (const auto& [id, value] : sound)
        setPlain(*source.processor, id, value);
    source.mouse.clickCentre(find<juce::Component>(source.panel(), "copySettingsButton"));
    EXPECT_EQ(shownText(source.panel(), "copySettingsButton"), "Copiado");

    OnScreenEditor destination;
    setPlain(*destination.processor, "group", 7.0f);
    destination.processor->setInstanceName("Destino");
    GestureCounter gestures(*destination.processor);
    auto& paste = find<juce::Component>(destination.panel(), "pasteSettingsButton");
    destination.mouse.clickCentre(paste);
    EXPECT_EQ(shownText(paste), "Pegado");
    for (const auto& [id, value] : sound)
    {
        EXPECT_NEAR(valueOf(*destination.processor, id), value, 1.0e-6f) << id;
        EXPECT_EQ(gestures.begins[id], 1) << id;
        EXPECT_EQ(gestures.ends[id], 1) << id;
    }
    EXPECT_EQ(valueOf(*destination.processor, "group"), 7.0f);
    EXPECT_EQ(destination.processor->getInstanceName(), "Destino");

    // Anything else on the clipboard: refused, every parameter as it was.
    for (const char* garbage : {"", "Copiar ajustes", "<KELVARIN_SETTINGS><broken", "<OTHER/>"})
    {
        SCOPED_TRACE(garbage);
        juce::SystemClipboard::copyTextToClipboard(garbage);
        std::vector<float> before;
        for (auto* parameter : destination.processor->getParameters())
            before.push_back(parameter->getValue());
        destination.mouse.clickCentre(paste);
        EXPECT_EQ(shownText(paste), "Sin ajustes validos");
        size_t i = 0;
        for (auto* parameter : destination.processor->getParameters())
            EXPECT_EQ(parameter->getValue(), before[i++]) << i;
    }
    pumpMessages(2100);
    destination.refresh();
    EXPECT_EQ(shownText(paste), "Pegar ajustes");
}

// The workflow list switches the whole instance, and the A/B button its two versions; every
// parameter they move reaches the host as a gesture.
TEST(PanelMouse, TheWorkflowListAndTheABButtonMoveTheSettingsAsGestures)
{
    OnScreenEditor f;
    GestureCounter gestures(*f.processor);
    auto& panel = f.panel();
    auto expectWholeGestures = [&gestures]
    {
        int total = 0;
        for (const auto& [id, begins] : gestures.begins)
        {
            EXPECT_EQ(begins, gestures.ends[id]) << id;
            total += begins;
        }
        EXPECT_GT(total, 0);
        gestures.begins.clear();
        gestures.ends.clear();
    };

    f.mouse.clickCentre(find<juce::Component>(panel, "workflowSelector"));
    pumpMessages(100);
    ASSERT_TRUE(chooseFromOpenMenu("CANAL / VOZ"));
    pumpMessages(100);
    EXPECT_EQ(f.processor->getWorkflow(), 3);
    EXPECT_FALSE(panel.sectionBounds(kelvarin_ui::moduleDeEsser).isEmpty());
    EXPECT_TRUE(panel.sectionBounds(kelvarin_ui::moduleBass).isEmpty());
    expectWholeGestures();

    auto& ab = find<juce::Component>(panel, "comparisonButton");
    const float a = valueOf(*f.processor, "eqMix");
    f.mouse.clickCentre(ab);
    EXPECT_TRUE(f.processor->isComparisonB());
    EXPECT_EQ(shownText(ab), "A/B: B");
    setPlain(*f.processor, "eqMix", 0.3f); // version B differs
    f.mouse.clickCentre(ab);
    EXPECT_EQ(shownText(ab), "A/B: A");
    EXPECT_EQ(valueOf(*f.processor, "eqMix"), a);
    expectWholeGestures();

    // Alt + click copies the version shown into the other memory and stays on it.
    setPlain(*f.processor, "eqMix", 0.6f);
    f.mouse.click(
        ab, ab.getLocalBounds().getCentre(),
        juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier));
    EXPECT_EQ(shownText(ab), "A/B: A");
    EXPECT_FALSE(f.processor->isComparisonB());
    f.mouse.clickCentre(ab);
    EXPECT_NEAR(valueOf(*f.processor, "eqMix"), 0.6f, 1.0e-6f);
}

// Holding the corrector's audition compares the module for as long as the button is down.
TEST(PanelMouse, TheBassAuditionComparesTheCorrectorWhileItIsHeld)
{
    OnScreenEditor f;
    f.scrollTo(700);
    auto& button = find<juce::Component>(f.panel(), "moduleCompare3");
    f.mouse.press(button, button.getLocalBounds().getCentre());
    EXPECT_EQ(f.processor->getComparedModule(), 3);
    EXPECT_EQ(shownText(button), "ANTES / NIVEL");
    f.mouse.release();
    EXPECT_EQ(f.processor->getComparedModule(), -1);
    EXPECT_EQ(shownText(button), "OIR ANTES");
}

// "Ver grupo" opens the group view beside the button; the view goes on after the window closes
// and then says that the instance is gone.
TEST(PanelMouse, TheGroupViewShowsTheGroupAndOutlivesTheWindow)
{
    auto f = std::make_unique<OnScreenEditor>();
    f->mouse.clickCentre(find<juce::Component>(f->panel(), "groupViewButton"));
    pumpMessages(100);
    juce::TextEditor* text = nullptr;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0 && text == nullptr;)
        if (auto* found = findById(*desktop.getComponent(i), "groupSummaryText"))
            text = dynamic_cast<juce::TextEditor*>(found);
    ASSERT_NE(text, nullptr) << "no group view on the desktop";
    EXPECT_EQ(text->getText(), f->processor->getGroupDescription());
    juce::Component::SafePointer<juce::Component> view(text);

    f.reset();
    pumpMessages(400); // two polls at 5 Hz
    ASSERT_NE(view.getComponent(), nullptr);
    EXPECT_EQ(text->getText(), "Instancia cerrada");
    if (auto* box = view->findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
    pumpMessages(50);
}

// Dragging a section's header onto another section moves that module to the other's place in the
// chain, as one host gesture; while the host plays, the chain stays as it is and the line says why.
TEST(PanelMouse, DraggingASectionHeaderOntoAnotherSectionMovesTheModule)
{
    OnScreenEditor f;
    GestureCounter gestures(*f.processor);
    auto& panel = f.panel();
    f.scrollTo(400); // the EQ's header and the compressor's section both on screen
    auto drag = [&](int fromY, int toY)
    {
        f.mouse.press(panel, {200, fromY});
        f.mouse.dragTo(panel, {600, toY});
        f.mouse.release();
    };

    // EQ (header at 440) onto the compressor (1214 .. 1570): the modules between move up.
    drag(450, 1300);
    EXPECT_EQ(kelvarin::decodeOrder(orderCodeOf(valueOf(*f.processor, "chainOrder"))),
              (kelvarin::ModuleOrder{0, 2, 3, 1, 4, 5}));
    EXPECT_EQ(gestures.begins["chainOrder"], 1);
    EXPECT_EQ(gestures.ends["chainOrder"], 1);
    f.refresh();
    // Sections restacked: Consola 208, Graves 440, Compresor 862, EQ 1230, Mono Bass 1582.
    EXPECT_EQ(panel.sectionBounds(kelvarin_ui::moduleBass).getY(), 440);
    EXPECT_EQ(panel.sectionBounds(kelvarin_ui::moduleCompressor).getY(), 862);
    EXPECT_EQ(panel.sectionBounds(kelvarin_ui::moduleEq).getY(), 1230);
    EXPECT_EQ(find<juce::Component>(panel, "pointEq").getY(), 1230);
    EXPECT_EQ(shownText(panel, "moduleChainStatus"),
              "RECORRIDO: Consola > Graves > Compresor > EQ > Mono Bass   |   Arrastra cabeceras con "
              "reproduccion detenida");

    // The host plays: a drag changes nothing.
    playOneBlock(*f.processor);
    const float before = valueOf(*f.processor, "chainOrder");
    drag(450, 900); // Graves (now at 440) onto the compressor
    EXPECT_EQ(valueOf(*f.processor, "chainOrder"), before);
    EXPECT_EQ(gestures.begins["chainOrder"], 1);
    EXPECT_EQ(shownText(panel, "moduleChainStatus"), "Deten la reproduccion antes de cambiar el orden.");
    EXPECT_FALSE(find<juce::Button>(panel, "moduleChainReset").isEnabled());
}

// The header's menu (right button): "Mover arriba" on the first section changes nothing; "Mover
// abajo" steps over a section the workflow hides (Graves, in the voice workflow) to the next one
// laid out.
TEST(PanelMouse, TheHeaderMenuMovesASectionPastTheHiddenOnes)
{
    OnScreenEditor f;
    auto& panel = f.panel();
    auto chooseFromHeaderMenu = [&](int headerY, const char* item)
    {
        f.mouse.click(panel, {200, headerY}, juce::ModifierKeys::rightButtonModifier);
        pumpMessages(100);
        ASSERT_TRUE(chooseFromOpenMenu(item)) << "no header menu";
        pumpMessages(100);
    };

    chooseFromHeaderMenu(208 + 10, "Mover arriba"); // Consola, the first section
    EXPECT_EQ(valueOf(*f.processor, "chainOrder"), 0.0f);

    find<juce::ComboBox>(panel, "workflowSelector").setSelectedId(2, juce::sendNotificationSync);
    ASSERT_EQ(f.processor->getWorkflow(), 1);
    ASSERT_TRUE(panel.sectionBounds(kelvarin_ui::moduleBass).isEmpty());
    chooseFromHeaderMenu(440 + 10, "Mover abajo"); // EQ, above the hidden Graves
    EXPECT_EQ(kelvarin::decodeOrder(orderCodeOf(valueOf(*f.processor, "chainOrder"))),
              (kelvarin::ModuleOrder{0, 2, 3, 1, 4, 5}));
    EXPECT_EQ(shownText(panel, "moduleChainStatus"),
              "RECORRIDO: Consola > Compresor > EQ > Mono Bass   |   Arrastra cabeceras con reproduccion "
              "detenida");
}
} // namespace kelvarin::test
