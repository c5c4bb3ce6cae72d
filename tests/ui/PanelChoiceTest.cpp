// A combo box reports a choice made in its list on a later message. The panel's refresh runs 30
// times a second and sets the same boxes from the processor: a refresh that falls between a choice
// and its notification must not undo the choice.

#include "PanelText.h"
#include "UiFixture.h"

namespace kelvarin::test
{
TEST(PanelChoices, ARefreshBetweenAChoiceAndItsNotificationKeepsTheChoice)
{
    struct Case
    {
        const char* box;
        int itemId; // as the box's list would select it
        const char* parameter;
        float expected;
    };
    const Case cases[] = {
        {"roleSelector", 4, "subkick", 1.0f},           // Subbombo
        {"roleSelector", 1, "role", 0.0f},              // Bombo
        {"bassTimingSelector", 4, "adaptive", 0.0f},    // TIEMPOS MANUALES
        {"bassTimingSelector", 3, "bassLearned", 1.0f}, // PERFIL APRENDIDO
        {"groupSelector", 7, "group", 7.0f},            // GRUPO 7
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.box) + " item " + std::to_string(c.itemId));
        EditorFixture f;
        auto& box = find<juce::ComboBox>(f.panel(), c.box);
        box.setSelectedId(c.itemId, juce::sendNotificationAsync);
        f.refresh(); // the timer, before the notification
        pumpMessages();
        EXPECT_EQ(f.processor->parameters.getRawParameterValue(c.parameter)->load(), c.expected);
        f.refresh();
        EXPECT_EQ(box.getSelectedId(), c.itemId) << "the box shows what the processor now holds";
    }
}
} // namespace kelvarin::test
