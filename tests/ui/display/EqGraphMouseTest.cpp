// The EQ graph under a real mouse on a (virtual) display: dragging a point, the wheel, the double
// click and the protected band, checked in the parameters the host sees and in its gestures.

#include "../MouseEvents.h"
#include "../UiFixture.h"
#include "GestureCounter.h"
#include "ScreenMouse.h"

#include "ui/EqEditor.h"

namespace kelvarin::test
{
namespace
{
using kelvarin_ui::EqGraphAxes;

// The editor on screen, scrolled so that the EQ section is in view.
struct GraphOnScreen : EditorFixture
{
    GraphOnScreen() : mouse(*editor)
    {
        editor->getViewport().setViewPosition(0, panel().sectionBounds(kelvarin_ui::moduleEq).getY() - 20);
        refresh();
    }

    kelvarin_ui::EqGraph& graph() { return find<kelvarin_ui::EqEditor>(panel(), "pointEq").graph(); }
    float value(const char* id) { return processor->parameters.getRawParameterValue(id)->load(); }

    ScreenMouse mouse;
};

// One turn of the wheel over a graph position, handed to the graph's handler as JUCE builds the
// event. (Through the window's peer, a turn that follows a double click and a parameter change
// did not reach the graph in this headless setup, while repeated turns alone did.)
void wheel(kelvarin_ui::EqGraph& graph, juce::Point<int> position, float deltaY)
{
    juce::MouseWheelDetails details{};
    details.deltaY = deltaY;
    graph.mouseWheelMove(mouseEventOn(graph, position.toFloat(), false, juce::ModifierKeys()), details);
}

juce::Point<int> handleOf(GraphOnScreen& f, const EqGraphAxes& axes, int point)
{
    const auto n = juce::String(point);
    return {juce::roundToInt(axes.x(f.value(("eq" + n + "Freq").toRawUTF8()))),
            juce::roundToInt(EqGraphAxes::gainY(f.value(("eq" + n + "Gain").toRawUTF8())))};
}
} // namespace

TEST(EqGraphMouse, DraggingAPointMovesItByTheMappingAsOneGesture)
{
    GraphOnScreen f;
    auto& graph = f.graph();
    const EqGraphAxes axes(48000.0);
    GestureCounter gestures(*f.processor);

    // Point 4 sits at 1000 Hz, 0 dB. Dragged to 87 px (+6 dB) at x 500.
    f.mouse.press(graph, handleOf(f, axes, 4));
    f.mouse.dragTo(graph, {500, 87});
    f.mouse.release();
    EXPECT_NEAR(f.value("eq4Freq"), axes.frequencyAt(500.0f), axes.frequencyAt(500.0f) * 1e-3);
    EXPECT_NEAR(f.value("eq4Gain"), 6.0f, 1e-4f);
    EXPECT_EQ(gestures.begins["eq4Freq"], 1);
    EXPECT_EQ(gestures.ends["eq4Freq"], 1);
    EXPECT_EQ(gestures.begins["eq4Gain"], 1);
    EXPECT_EQ(gestures.ends["eq4Gain"], 1);
    EXPECT_EQ(gestures.begins.size(), 2u) << "nothing else changed";
    EXPECT_EQ(find<kelvarin_ui::EqEditor>(f.panel(), "pointEq").selectedPoint(), 3);

    // Past the plot's corner: the lowest frequency and the deepest cut, exactly.
    f.mouse.press(graph, handleOf(f, axes, 4));
    f.mouse.dragTo(graph, {10, 330});
    f.mouse.release();
    EXPECT_NEAR(f.value("eq4Freq"), 20.0f, 1e-3f);
    EXPECT_EQ(f.value("eq4Gain"), -12.0f);
    EXPECT_EQ(gestures.begins["eq4Gain"], 2);
    EXPECT_EQ(gestures.ends["eq4Gain"], 2);

    // A press away from every handle changes nothing.
    f.mouse.press(graph, {600, 60});
    f.mouse.dragTo(graph, {620, 180});
    f.mouse.release();
    EXPECT_EQ(gestures.begins["eq4Gain"], 2);
    EXPECT_EQ(f.value("eq4Gain"), -12.0f);
}

TEST(EqGraphMouse, DoubleClickResetsTheGainAndTheWheelSetsQWithinItsRange)
{
    GraphOnScreen f;
    auto& graph = f.graph();
    const EqGraphAxes axes(48000.0);
    setPlain(*f.processor, "eq2Gain", -6.0f);
    setPlain(*f.processor, "eq2Q", 0.35f);
    f.refresh();
    GestureCounter gestures(*f.processor);

    const auto handle = handleOf(f, axes, 2);
    f.mouse.click(graph, handle);
    f.mouse.click(graph, handle);
    EXPECT_EQ(f.value("eq2Gain"), 0.0f);
    EXPECT_NEAR(f.value("eq2Freq"), 100.0f, 0.01f) << "a double click does not move the point";
    EXPECT_EQ(gestures.begins["eq2Gain"], gestures.ends["eq2Gain"]);

    // Q 0.35 scrolled down hard stops at 0.3; from 3, one notch up (x e^0.5 = 4.95) stops at 4.
    wheel(graph, handleOf(f, axes, 2), -2.0f);
    EXPECT_NEAR(f.value("eq2Q"), 0.3f, 1e-4f);
    setPlain(*f.processor, "eq2Q", 3.0f);
    wheel(graph, handleOf(f, axes, 2), 0.25f);
    EXPECT_NEAR(f.value("eq2Q"), 4.0f, 1e-4f);
    setPlain(*f.processor, "eq2Q", 1.0f);
    wheel(graph, handleOf(f, axes, 2), 0.1f);
    EXPECT_NEAR(f.value("eq2Q"), std::exp(0.2f), 0.01f);
    EXPECT_EQ(gestures.begins["eq2Q"], 3);
    EXPECT_EQ(gestures.ends["eq2Q"], 3);
}

TEST(EqGraphMouse, DraggingAcrossTheGraphChoosesTheProtectedBand)
{
    GraphOnScreen f;
    auto& graph = f.graph();
    const EqGraphAxes axes(48000.0);
    GestureCounter gestures(*f.processor);

    // The button arms the choice; a drag from right to left gives the band in order.
    f.mouse.clickCentre(find<juce::Component>(f.panel(), "protectCharacterButton"));
    EXPECT_EQ(f.value("protectEnabled"), 1.0f);
    f.mouse.press(graph, {520, 150});
    f.mouse.dragTo(graph, {300, 160});
    f.mouse.release();
    EXPECT_NEAR(f.value("protectLow"), axes.frequencyAt(300.0f), axes.frequencyAt(300.0f) * 2e-3);
    EXPECT_NEAR(f.value("protectHigh"), axes.frequencyAt(520.0f), axes.frequencyAt(520.0f) * 2e-3);
    EXPECT_EQ(gestures.begins["protectLow"], 1);
    EXPECT_EQ(gestures.ends["protectLow"], 1);
    EXPECT_EQ(gestures.begins["protectHigh"], 1);
    EXPECT_EQ(gestures.ends["protectHigh"], 1);

    // Disarmed: a plain drag no longer moves the band; with Shift it does.
    f.mouse.press(graph, {100, 70});
    f.mouse.dragTo(graph, {200, 70});
    f.mouse.release();
    EXPECT_NEAR(f.value("protectLow"), axes.frequencyAt(300.0f), axes.frequencyAt(300.0f) * 2e-3);
    const auto shift =
        juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    f.mouse.press(graph, {100, 70}, shift);
    f.mouse.dragTo(graph, {200, 70});
    f.mouse.release();
    EXPECT_NEAR(f.value("protectLow"), axes.frequencyAt(100.0f), axes.frequencyAt(100.0f) * 2e-3);
    EXPECT_NEAR(f.value("protectHigh"), axes.frequencyAt(200.0f), axes.frequencyAt(200.0f) * 2e-3);
    EXPECT_EQ(gestures.begins["protectLow"], 2);
    EXPECT_EQ(gestures.ends["protectHigh"], 2);
}

// The learning button: a click toggles the learned zones (and asks for a capture while there is
// no profile); a right click offers the three modes in a menu.
TEST(EqGraphMouse, TheLearningButtonTogglesAndItsMenuChoosesTheMode)
{
    GraphOnScreen f;
    setPlain(*f.processor, "eqDynamic", 1.0f);
    setPlain(*f.processor, "eqAdaptive", 1.0f);
    f.refresh();
    auto& button = find<juce::Component>(f.panel(), "eqLearningButton");
    ASSERT_TRUE(button.isShowing());

    f.mouse.clickCentre(button);
    EXPECT_EQ(f.value("eqLearned"), 1.0f);
    EXPECT_EQ(f.value("eqAdaptive"), 1.0f);

    f.mouse.click(button, button.getLocalBounds().getCentre(), juce::ModifierKeys::rightButtonModifier);
    pumpMessages(100); // the menu opens asynchronously
    ASSERT_TRUE(chooseFromOpenMenu("Usar puntos manuales")) << "the menu did not open";
    pumpMessages(50);
    EXPECT_EQ(f.value("eqAdaptive"), 0.0f);
    EXPECT_EQ(f.value("eqLearned"), 0.0f);
    f.refresh();
    EXPECT_EQ(dynamic_cast<juce::Button&>(button).getButtonText(), "EQ: PUNTOS MANUALES");

    f.mouse.click(button, button.getLocalBounds().getCentre(), juce::ModifierKeys::rightButtonModifier);
    pumpMessages(100);
    ASSERT_TRUE(chooseFromOpenMenu("Seguir en tiempo real"));
    pumpMessages(50);
    EXPECT_EQ(f.value("eqAdaptive"), 1.0f);
    EXPECT_EQ(f.value("eqLearned"), 0.0f);
}
} // namespace kelvarin::test
