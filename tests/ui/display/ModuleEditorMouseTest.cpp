// The module editors through real mouse events on the window: the compressor's threshold line
// dragged with the mouse, and the console's profile list chosen from.

#include "../UiFixture.h"
#include "GestureCounter.h"
#include "ScreenMouse.h"

#include "ui/CompressorEditor.h"

namespace kelvarin::test
{
namespace
{
float valueOf(KelvarinProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue(id)->load();
}

// The editor on screen, scrolled so that a module's section is at the top of the view.
struct OnScreenSection : EditorFixture
{
    explicit OnScreenSection(int module) : mouse(*editor)
    {
        editor->getViewport().setViewPosition(0, panel().sectionBounds(module).getY() - 8);
    }
    ScreenMouse mouse;
};
} // namespace

// The threshold line of a -30 dB threshold lies at y 44 + 92 * 30 / 60 = 90 of the section.
// A press 9 px off it takes hold of it, 10 px off does not; the drag sets the threshold the
// height gives (-60 dB per 92 px from the top), clamped to 0 and -60 dB outside the graph, and
// the host sees the whole drag as one gesture.
TEST(ModuleEditorMouse, TheCompressorThresholdLineIsDraggedAsOneGesture)
{
    OnScreenSection f(kelvarin_ui::moduleCompressor);
    setPlain(*f.processor, "compEnabled", 1.0f);
    setPlain(*f.processor, "compBypass", 0.0f);
    setPlain(*f.processor, "compThreshold", -30.0f);
    f.refresh();
    auto& compressor = find<kelvarin_ui::CompressorEditor>(f.panel(), "generalCompressor");
    ASSERT_EQ(compressor.powerButton.getButtonText(), "ON");
    GestureCounter gestures(*f.processor);

    f.mouse.press(compressor, {500, 80}); // 10 px above the line
    f.mouse.dragTo(compressor, {500, 120});
    f.mouse.release();
    EXPECT_EQ(valueOf(*f.processor, "compThreshold"), -30.0f);
    EXPECT_EQ(gestures.begins["compThreshold"], 0);

    f.mouse.press(compressor, {500, 81}); // 9 px above
    f.mouse.dragTo(compressor, {300, 113});
    EXPECT_TRUE(compressor.isDragging());
    EXPECT_NEAR(valueOf(*f.processor, "compThreshold"), kelvarin_ui::CompressorEditor::thresholdAt(113.0f),
                0.051f);
    EXPECT_NEAR(valueOf(*f.processor, "compThreshold"), -45.0f, 0.051f);
    f.mouse.dragTo(compressor, {700, 10}); // above the graph
    EXPECT_EQ(valueOf(*f.processor, "compThreshold"), 0.0f);
    f.mouse.dragTo(compressor, {700, 200}); // below it, over the knobs
    EXPECT_EQ(valueOf(*f.processor, "compThreshold"), -60.0f);
    f.mouse.dragTo(compressor, {700, 62});
    f.mouse.release();
    EXPECT_FALSE(compressor.isDragging());
    EXPECT_NEAR(valueOf(*f.processor, "compThreshold"), -(62.0f - 44.0f) * 60.0f / 92.0f, 0.051f);
    EXPECT_EQ(gestures.begins["compThreshold"], 1);
    EXPECT_EQ(gestures.ends["compThreshold"], 1);

    // Switched off (the power button shows it on the next refresh), the line cannot be taken.
    setPlain(*f.processor, "compBypass", 1.0f);
    f.refresh();
    const float before = valueOf(*f.processor, "compThreshold");
    const int y = juce::roundToInt(kelvarin_ui::CompressorEditor::levelY(before));
    f.mouse.press(compressor, {500, y});
    f.mouse.dragTo(compressor, {500, y + 30});
    f.mouse.release();
    EXPECT_EQ(valueOf(*f.processor, "compThreshold"), before);
    EXPECT_EQ(gestures.begins["compThreshold"], 1);
}

// The console's profile list shows every profile's own item; choosing one sets the profile's
// parameters.
TEST(ModuleEditorMouse, TheConsoleProfileListChoosesAProfile)
{
    OnScreenSection f(kelvarin_ui::moduleConsole);
    auto& profiles = find<juce::ComboBox>(f.panel(), "consoleProfileSelector");
    // A pop-up menu closes at once while the process is not in front; on a loaded machine the
    // window can take a moment to get there, so the list is opened again until the choice lands.
    bool listOpened = false;
    for (int attempt = 0; attempt < 5 && valueOf(*f.processor, "consoleModel") != 1.0f; ++attempt)
    {
        f.mouse.clickCentre(profiles);
        pumpMessages(100); // the list opens asynchronously
        if (!chooseFromOpenMenu("BRITISH IRON"))
            continue;
        listOpened = true;
        // The menu reports the choice, and the combo box its change, on later messages.
        for (int wait = 0; wait < 50 && valueOf(*f.processor, "consoleModel") != 1.0f; ++wait)
            pumpMessages(20);
    }
    ASSERT_TRUE(listOpened) << "the list did not open";
    EXPECT_EQ(valueOf(*f.processor, "consoleModel"), 1.0f);
    EXPECT_EQ(profiles.getText(), "BRITISH IRON");
}
} // namespace kelvarin::test
