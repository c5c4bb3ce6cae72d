// The reusable widgets of the editor: texts they show and type, what a click does, how they draw
// at the edges of their ranges.

#include "MouseEvents.h"
#include "UiFixture.h"

#include "ui/GroupSummaryPopup.h"
#include "ui/History.h"
#include "ui/IoMeterStrip.h"
#include "ui/Knob.h"
#include "ui/MixFader.h"
#include "ui/Palette.h"
#include "ui/PeakLabel.h"
#include "ui/WorkflowTint.h"

#include <cmath>

namespace kelvarin::test
{
namespace
{
juce::Label* textBoxOf(juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return label;
    return nullptr;
}

float plainValue(KelvarinProcessor& processor, const juce::String& id)
{
    return processor.parameters.getRawParameterValue(id)->load();
}

struct KnobCase
{
    const char* parameter;
    const char* suffix;
    float value;
    const char* shown;
    const char* typed;
    float typedValue;
};

// Amounts read in percent (the ID contains "amount", or is bassWeight); everything else with two
// decimals; the suffix follows the number in both.
const KnobCase knobCases[] = {
    {"kickAmount", "", 1.0f, "100 %", "35", 0.35f}, {"subkickAmount", "", 0.65f, "65 %", "12", 0.12f},
    {"bassWeight", "", 0.35f, "35 %", "80", 0.8f},  {"cut", " dB", 4.0f, "4.00 dB", "6.5", 6.5f},
    {"kickCurve", "", 1.0f, "1.00", "2.25", 2.25f},
};
} // namespace

TEST(Knob, ShowsAndTypesValuesInItsParametersUnits)
{
    KelvarinProcessor processor;
    for (const auto& c : knobCases)
    {
        SCOPED_TRACE(c.parameter);
        kelvarin_ui::Knob knob(processor.parameters, c.parameter, "CAPTION", c.suffix);
        knob.setSize(120, 140);
        setPlain(processor, c.parameter, c.value);

        auto* box = textBoxOf(knob.slider);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->getText(), c.shown);

        // Typing into the text box moves the parameter.
        box->setText(c.typed, juce::sendNotificationSync);
        EXPECT_NEAR(plainValue(processor, c.parameter), c.typedValue, 1e-4f);
    }
}

TEST(MixFader, ShowsPercentWithoutSpaceAndDoubleClickReturnsToFull)
{
    KelvarinProcessor processor;
    kelvarin_ui::MixFader fader(processor.parameters, "eqMix");
    fader.setSize(56, 340);
    EXPECT_EQ(fader.getComponentID(), "eqMix");
    auto* box = textBoxOf(fader.slider);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getText(), "100%");

    setPlain(processor, "eqMix", 0.3f);
    EXPECT_EQ(box->getText(), "30%");
    fader.slider.mouseDoubleClick(mouseEventOn(fader.slider, {20.0f, 100.0f}, false));
    EXPECT_FLOAT_EQ(plainValue(processor, "eqMix"), 1.0f);
}

// Nine registers as the audio thread leaves them.
struct Registers : kelvarin_ui::PeakRegisterAccess
{
    float read(int index) const override { return values[static_cast<size_t>(index)]; }
    void clear(int index) override { values[static_cast<size_t>(index)] = 0.0f; }
    std::array<float, 9> values{};
};

TEST(PeakLabel, ShowsReductionsNegatedAndTheConsoleMeterAsStoredAndClearsOnAClickOnly)
{
    Registers registers;
    registers.values[3] = 3.24f;
    registers.values[8] = 3.24f;

    kelvarin_ui::PeakLabel reduction, console, unbound;
    reduction.bind(&registers, 3, "held");
    console.bind(&registers, 8, "consoleHeld");
    EXPECT_EQ(reduction.getComponentID(), "held");
    EXPECT_EQ(reduction.getText(), "MAX -3.2 dB");
    EXPECT_EQ(console.getText(), "MAX 3.2 dB");
    EXPECT_EQ(unbound.getText(), "");

    reduction.setSize(104, 26);
    reduction.mouseUp(mouseEventOn(reduction, {50.0f, 10.0f}, true)); // a drag ending here
    EXPECT_FLOAT_EQ(registers.values[3], 3.24f);
    EXPECT_EQ(reduction.getText(), "MAX -3.2 dB");

    reduction.mouseUp(mouseEventOn(reduction, {50.0f, 10.0f}, false)); // a click
    EXPECT_EQ(registers.values[3], 0.0f);
    EXPECT_EQ(reduction.getText(), "MAX 0.0 dB");

    registers.values[3] = 1.0f; // the audio thread raises it again
    reduction.refresh();
    EXPECT_EQ(reduction.getText(), "MAX -1.0 dB");
}

TEST(WorkflowTint, LeansTowardsEachWorkflowsColourFromTheNearestAncestorsMode)
{
    const juce::Colour input = kelvarin_ui::chassis;
    auto towards = [&input](juce::uint32 target, double amount)
    {
        const juce::Colour t(target);
        auto mix = [amount](int a, int b) { return a + (b - a) * amount; };
        return std::array<double, 3>{mix(input.getRed(), t.getRed()), mix(input.getGreen(), t.getGreen()),
                                     mix(input.getBlue(), t.getBlue())};
    };
    struct Case
    {
        int mode;
        std::array<double, 3> expected;
    };
    const Case cases[] = {
        {0, {double(input.getRed()), double(input.getGreen()), double(input.getBlue())}},
        {-1, {double(input.getRed()), double(input.getGreen()), double(input.getBlue())}},
        {1, towards(0xffb6bb95, 0.88)},
        {2, towards(0xffa4924b, 0.4)},
        {3, towards(0xffc2aaa0, 0.55)},
        {4, towards(0xffc2aaa0, 0.55)},
    };

    juce::Component outer, panel, section, widget;
    outer.addAndMakeVisible(panel);
    panel.addAndMakeVisible(section);
    section.addAndMakeVisible(widget);
    EXPECT_EQ(kelvarin_ui::workflowTint(&widget, input), input) << "no ancestor carries a mode";
    EXPECT_EQ(kelvarin_ui::workflowTint(nullptr, input), input);

    outer.getProperties().set(kelvarin_ui::workflowModeProperty, 2); // farther up: not the one read
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        panel.getProperties().set(kelvarin_ui::workflowModeProperty, c.mode);
        const auto tinted = kelvarin_ui::workflowTint(&widget, input);
        EXPECT_NEAR(tinted.getRed(), c.expected[0], 1.5); // 8-bit channels, truncated
        EXPECT_NEAR(tinted.getGreen(), c.expected[1], 1.5);
        EXPECT_NEAR(tinted.getBlue(), c.expected[2], 1.5);
        EXPECT_EQ(tinted.getAlpha(), 255);
    }
}

// The activity graph's lines stay inside the plot: reductions beyond 9 dB run along its bottom
// edge, negative values along its top.
TEST(History, ClampsItsLinesToTheNineDecibelPlot)
{
    kelvarin_ui::History graph;
    graph.setSize(952, 140);
    // Plot: x from 44 to 44 + (952 - 44) - 35 = 917, y from 48 to 48 + (140 - 48) - 24 = 116.
    const int plotLeft = 44, plotRight = 917, plotTop = 48, plotBottom = 116;

    // Rows of the plot where the kick lane's colour runs across: the other lanes are held at
    // 4.5 dB, in the middle, out of the way.
    auto kickRowsWithLine = [&](float value)
    {
        for (int i = 0; i < kelvarin_ui::History::length; ++i)
            graph.push(value, 4.5f, 4.5f, 4.5f);
        const auto image = graph.createComponentSnapshot(graph.getLocalBounds(), true, 1.0f);
        const auto ink = kelvarin_ui::kick;
        auto isKick = [&ink](juce::Colour c)
        {
            return std::abs(c.getRed() - ink.getRed()) + std::abs(c.getGreen() - ink.getGreen()) +
                       std::abs(c.getBlue() - ink.getBlue()) <
                   30;
        };
        std::vector<int> rows;
        for (int y = plotTop - 4; y <= plotBottom + 4; ++y)
        {
            int lit = 0;
            for (int x = plotLeft + 20; x < plotRight - 20; ++x)
                lit += isKick(image.getPixelAt(x, y)) ? 1 : 0;
            if (lit > (plotRight - plotLeft - 40) * 9 / 10)
                rows.push_back(y);
        }
        return rows;
    };

    const auto bottom = kickRowsWithLine(25.0f);
    ASSERT_FALSE(bottom.empty());
    EXPECT_GE(bottom.front(), plotBottom - 2);
    EXPECT_LE(bottom.back(), plotBottom + 2);

    const auto top = kickRowsWithLine(-4.0f);
    ASSERT_FALSE(top.empty());
    EXPECT_LE(top.back(), plotTop + 2);
    EXPECT_GE(top.front(), plotTop - 2);
}

TEST(History, SwitchingOffAndOnStartsFromAnEmptyGraph)
{
    kelvarin_ui::History graph;
    graph.push(3.0f, 2.0f, 1.0f, 4.0f);
    graph.setActive(true); // unchanged: keeps the samples
    EXPECT_EQ(graph.sample(0, 0), 3.0f);
    graph.setActive(false);
    EXPECT_FALSE(static_cast<bool>(graph.getProperties()["activityVisible"]));
    graph.setActive(true);
    for (int row = 0; row < kelvarin_ui::History::numRows; ++row)
        EXPECT_EQ(graph.sample(row, 0), 0.0f);
    graph.push(1.0f, 2.0f, 3.0f, std::nanf(""));
    EXPECT_EQ(graph.sample(2, 0), 3.0f);
    EXPECT_EQ(graph.sample(3, 0), 0.0f) << "a value that is not a number is not drawn";
}
// The group view's text box follows its source, and leaves a reader's selection alone while the
// text stays the same.
TEST(GroupSummaryPopup, ReplacesItsTextOnlyWhenTheSourceChanges)
{
    juce::String source = "GRUPO 1\nKELVARIN 1  Bajo\nKELVARIN 2  Bombo";
    kelvarin_ui::GroupSummaryPopup popup([&source] { return source; });
    EXPECT_EQ(popup.getComponentID(), "groupSummaryPopup");
    EXPECT_EQ(popup.getBounds(), juce::Rectangle<int>(0, 0, 760, 330));
    EXPECT_EQ(popup.text.getBounds(), popup.getLocalBounds());
    EXPECT_TRUE(popup.text.isReadOnly());
    EXPECT_EQ(popup.text.getText(), source) << "read at once on construction";

    popup.text.setHighlightedRegion({8, 18});
    popup.poll();
    EXPECT_EQ(popup.text.getHighlightedRegion(), juce::Range<int>(8, 18));

    source = "GRUPO 1\nKELVARIN 1  Bajo  -2.5 dB";
    popup.poll();
    EXPECT_EQ(popup.text.getText(), source);
}

// The meter strip on a real block: a single full-scale sample on the input's right channel warns
// on the input side until its reset is pressed; with the input summed to mono the output holds
// half of it and does not warn; the peak marker falls by 0.88 per refresh once the input is quiet.
TEST(IoMeterStrip, WarnsOfAFullScaleSampleUntilResetAndLetsItsMarkerFall)
{
    EditorFixture f;
    setPlain(*f.processor, "inputMono", 1.0f);
    auto& strip = find<kelvarin_ui::IoMeterStrip>(f.panel(), "ioMeterStrip");
    auto& input = find<juce::TextButton>(f.panel(), "inputPeakReset");
    auto& output = find<juce::TextButton>(f.panel(), "outputPeakReset");
    f.refresh();
    EXPECT_EQ(input.getButtonText(), "MAX -120.0 dBFS");
    EXPECT_EQ(output.getButtonText(), "MAX -120.0 dBFS");

    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    buffer.clear();
    buffer.setSample(1, 100, 1.0f);
    f.processor->processBlock(buffer, midi);
    f.refresh();
    EXPECT_EQ(input.getButtonText(), ">=0 dBFS | 0.0 dBFS");
    EXPECT_EQ(input.findColour(juce::TextButton::textColourOffId), juce::Colour(0xffedac80));
    EXPECT_TRUE(output.getButtonText().startsWith("MAX -")) << output.getButtonText();
    EXPECT_EQ(output.findColour(juce::TextButton::textColourOffId), kelvarin_ui::ink);
    EXPECT_EQ(strip.shownPeak(1), 1.0f);

    for (int refresh = 1; refresh <= 3; ++refresh)
    {
        buffer.clear();
        f.processor->processBlock(buffer, midi);
        f.refresh();
        EXPECT_NEAR(strip.shownPeak(1), std::pow(0.88f, static_cast<float>(refresh)), 1.0e-6f);
    }
    EXPECT_EQ(input.getButtonText(), ">=0 dBFS | 0.0 dBFS") << "held until reset";

    strip.inputReset.onClick();
    EXPECT_EQ(input.getButtonText(), "MAX -120.0 dBFS");
    EXPECT_EQ(input.findColour(juce::TextButton::textColourOffId), kelvarin_ui::ink);
    EXPECT_TRUE(output.getButtonText().startsWith("MAX -")) << "the output side keeps its hold";
    EXPECT_NE(output.getButtonText(), "MAX -120.0 dBFS");
}

} // namespace kelvarin::test
