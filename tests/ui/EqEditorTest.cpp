// The EQ section: the graph's coordinates against their formulas, the spectra of real audio
// played through the processor as the graph draws them, the EQ ring fed only while the editor is
// open, and the editor's refresh and actions on the real component tree.

#include "PanelText.h"
#include "UiFixture.h"

#include "eq/Spectrum.h"
#include "ui/EqEditor.h"
#include "ui/EqGraphAxes.h"

#include <cmath>
#include <vector>

namespace kelvarin::test
{
namespace
{
using kelvarin_ui::EqEditor;
using kelvarin_ui::EqGraphAxes;

EqEditor& eqEditorOf(EditorFixture& f)
{
    return find<EqEditor>(f.panel(), "pointEq");
}

// Plays `blocks` blocks of a sine of `amplitude` on both channels, refreshing the editor at
// 30 Hz of the timeline as the panel's timer would.
void playSine(EditorFixture& f, double frequency, float amplitude, int blocks, double& phase)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    double sinceRefresh = 0.0;
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto s = static_cast<float>(amplitude * std::sin(phase));
            phase += 2.0 * juce::MathConstants<double>::pi * frequency / rate;
            buffer.setSample(0, i, s);
            buffer.setSample(1, i, s);
        }
        f.processor->processBlock(buffer, midi);
        sinceRefresh += blockSize;
        if (sinceRefresh >= rate / 30.0)
        {
            sinceRefresh -= rate / 30.0;
            eqEditorOf(f).refresh();
        }
    }
}

// The display point whose frequency lies nearest to a bin centre of the 4096-point analysis.
int displayPointOnABin(const EqGraphAxes& axes, int from, int to)
{
    int best = from;
    double bestOffset = 1.0;
    for (int i = from; i <= to; ++i)
    {
        const double b = axes.displayFrequency(i) * 4096.0 / axes.sampleRate();
        const double offset = std::abs(b - std::round(b));
        if (offset < bestOffset)
        {
            bestOffset = offset;
            best = i;
        }
    }
    return best;
}
} // namespace

// x = 48 + 640 ln(f / 20) / ln(fMax / 20) with fMax = min(0.45 fs, 20 kHz); the values below are
// worked out by hand from that formula.
TEST(EqGraphAxes, FrequencyMapsToXOnTheLogScaleUpToTheRatesTopFrequency)
{
    struct Case
    {
        double rate, frequency;
        float x;
    };
    const Case cases[] = {
        // 48 kHz and 96 kHz: fMax 20 kHz, three decades over 640 px.
        {48000.0, 20.0, 48.0f},
        {48000.0, 200.0, 48.0f + 640.0f / 3.0f},
        {48000.0, 632.45553, 368.0f}, // the geometric middle
        {48000.0, 1000.0, 410.447f},
        {48000.0, 20000.0, 688.0f},
        {96000.0, 2000.0, 48.0f + 640.0f * 2.0f / 3.0f},
        {96000.0, 30000.0, 688.0f}, // above fMax: the right edge
        // 44.1 kHz: fMax = 19845 Hz.
        {44100.0, 19845.0, 688.0f},
        {44100.0, 20000.0, 688.0f},
        {44100.0, 1000.0, 410.852f},
        {44100.0, 630.0, 368.0f}, // sqrt(20 x 19845)
        // Below 20 Hz (and nonsense): the left edge.
        {48000.0, 10.0, 48.0f},
        {48000.0, 0.0, 48.0f},
        {48000.0, std::nan(""), 48.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.rate) + " Hz rate, " + juce::String(c.frequency) + " Hz");
        const EqGraphAxes axes(c.rate);
        EXPECT_NEAR(axes.x(c.frequency), c.x, 0.01f);
        if (c.frequency >= 20.0 && c.frequency <= axes.maxFrequency())
            EXPECT_NEAR(axes.frequencyAt(c.x), c.frequency, c.frequency * 1e-4);
    }
    EXPECT_DOUBLE_EQ(EqGraphAxes(44100.0).maxFrequency(), 19845.0);
    EXPECT_DOUBLE_EQ(EqGraphAxes(96000.0).maxFrequency(), 20000.0);
    // Positions outside the plot read as its edges.
    for (const double rate : {44100.0, 48000.0, 96000.0})
    {
        const EqGraphAxes axes(rate);
        EXPECT_DOUBLE_EQ(axes.frequencyAt(-50.0f), 20.0);
        EXPECT_NEAR(axes.frequencyAt(2000.0f), axes.maxFrequency(), 1e-6);
    }
}

TEST(EqGraphAxes, GainAndSpectrumLevelMapToYWithTheirClamps)
{
    const std::pair<double, float> gains[] = {{12.0, 52.0f}, {6.0, 87.0f}, {0.0, 122.0f}, {-12.0, 192.0f}};
    for (const auto& [gain, y] : gains)
    {
        EXPECT_FLOAT_EQ(EqGraphAxes::gainY(gain), y);
        EXPECT_NEAR(EqGraphAxes::gainAt(y), gain, 1e-5);
    }
    EXPECT_FLOAT_EQ(EqGraphAxes::gainAt(300.0f), -12.0f); // dragged below the plot
    EXPECT_FLOAT_EQ(EqGraphAxes::gainAt(-40.0f), 12.0f);

    const std::pair<double, float> levels[] = {{0.0, 52.0f},    {6.0, 52.0f},     {-48.0, 122.0f},
                                               {-96.0, 192.0f}, {-120.0, 192.0f}, {-24.0, 87.0f}};
    for (const auto& [level, y] : levels)
        EXPECT_FLOAT_EQ(EqGraphAxes::levelY(level), y) << level << " dB";
    EXPECT_FLOAT_EQ(EqGraphAxes::levelY(-std::numeric_limits<double>::infinity()), 192.0f);
}

// A stereo sine of amplitude 0.5 has the power 0.25 (L + R), -6.02 dB: the after-EQ spectrum
// (flat EQ) peaks at the sine's display point, at that level within one display pixel.
TEST(EqEditorSpectrum, ASteadySineSitsAtItsFrequencyAndLevel)
{
    EditorFixture f;
    auto& editor = eqEditorOf(f);
    const EqGraphAxes axes(48000.0);
    for (const auto [from, to] : {std::pair{60, 80}, std::pair{120, 150}})
    {
        const int i = displayPointOnABin(axes, from, to);
        const double frequency = axes.displayFrequency(i);
        SCOPED_TRACE(juce::String(frequency) + " Hz");
        double phase = 0.0;
        playSine(f, frequency, 0.5f, 40, phase);
        for (const bool after : {false, true})
        {
            const auto points = editor.graph().spectrumPoints(after);
            size_t peak = 0;
            for (size_t k = 1; k < points.size(); ++k)
                if (points[k].y < points[peak].y)
                    peak = k;
            EXPECT_NEAR(points[peak].x, axes.x(frequency), 1.0f);
            EXPECT_NEAR(points[peak].y, EqGraphAxes::levelY(20.0 * std::log10(0.5)), 1.0f);
            // Far from the sine the spectrum lies on the floor line.
            EXPECT_FLOAT_EQ(points[5].y, EqGraphAxes::bottom);
        }
    }
}

// When the samples stop the spectra hold for 15 refreshes, then fall by 2 dB per refresh to the
// floor; switching the EQ off empties them at once.
TEST(EqEditorSpectrum, HoldsHalfASecondThenFallsAndEmptiesWhenTheEqGoesOff)
{
    EditorFixture f;
    auto& editor = eqEditorOf(f);
    double phase = 0.0;
    playSine(f, 1000.0, 0.5f, 40, phase);
    editor.refresh(); // the last samples played
    const int bin = static_cast<int>(std::round(1000.0 * 4096.0 / 48000.0));
    const float level = editor.spectrum().afterSpectrum()[static_cast<size_t>(bin)];
    ASSERT_GT(level, -12.0f);

    for (int r = 0; r < 15; ++r)
        editor.refresh();
    EXPECT_FLOAT_EQ(editor.spectrum().afterSpectrum()[static_cast<size_t>(bin)], level);
    for (int r = 1; r <= 3; ++r)
    {
        editor.refresh();
        EXPECT_NEAR(editor.spectrum().afterSpectrum()[static_cast<size_t>(bin)], level - 2.0f * r, 1e-4f);
    }
    for (int r = 0; r < 50; ++r)
        editor.refresh();
    EXPECT_FLOAT_EQ(editor.spectrum().afterSpectrum()[static_cast<size_t>(bin)], kelvarin::Spectrum::floorDb);

    playSine(f, 1000.0, 0.5f, 40, phase);
    ASSERT_GT(editor.spectrum().beforeSpectrum()[static_cast<size_t>(bin)], -12.0f);
    setPlain(*f.processor, "eqBypass", 1.0f);
    editor.refresh();
    EXPECT_FLOAT_EQ(editor.spectrum().beforeSpectrum()[static_cast<size_t>(bin)],
                    kelvarin::Spectrum::floorDb);
}

// The audio thread feeds the EQ ring only while an editor is open: counted at the ring over
// real blocks before, during and after the editor's life.
TEST(EqEditorSpectrum, TheAudioThreadWritesNothingToTheRingWithTheEditorClosed)
{
    KelvarinProcessor processor;
    processor.getGroupControl() = GroupControl(privateGroupTable());
    processor.prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    auto play = [&](int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < 512; ++i)
            {
                buffer.setSample(0, i, 0.25f * std::sin(0.05f * static_cast<float>(i)));
                buffer.setSample(1, i, buffer.getSample(0, i));
            }
            processor.processBlock(buffer, midi);
        }
    };
    auto& ring = processor.getEqGraphRing();
    const auto start = ring.written();
    play(8);
    EXPECT_EQ(ring.written(), start) << "no editor yet";

    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
    const auto opened = ring.written();
    play(8);
    EXPECT_EQ(ring.written() - opened, 8u * 512u) << "one entry per sample while open";

    editor.reset();
    const auto closed = ring.written();
    play(8);
    EXPECT_EQ(ring.written(), closed) << "nothing after the editor closed";
    processor.releaseResources();
}

TEST(EqEditorRefresh, DinamicoProposesACurveAndTheKnobsEditTheFamilyInForce)
{
    EditorFixture f;
    auto& editor = eqEditorOf(f);
    auto& panel = f.panel();
    EXPECT_EQ(editor.familyPrefix(), "eq");
    EXPECT_EQ(editor.pointParameter(0, 0)->paramID, "eq1Freq");
    EXPECT_TRUE(find<juce::Component>(panel, "eqFrequencyKnob").isVisible());

    setPlain(*f.processor, "eqProfile", 1.0f); // unmask
    find<juce::Button>(panel, "eqDynamicButton").triggerClick();
    pumpMessages();
    EXPECT_EQ(f.processor->parameters.getRawParameterValue("eqDynamic")->load(), 1.0f);
    EXPECT_EQ(f.processor->parameters.getRawParameterValue("eqAdaptive")->load(), 1.0f);
    EXPECT_EQ(editor.familyPrefix(), "maskEq");
    const int band = f.processor->firstActiveEqBand().index;
    EXPECT_NE(f.processor->firstActiveEqBand().gainDb, 0.0f) << "a flat dynamic curve gets a proposal";
    EXPECT_EQ(editor.selectedPoint(), band);
    f.refresh();
    // Adaptive: the four adaptive knobs replace the point knobs, the learning button shows.
    EXPECT_FALSE(find<juce::Component>(panel, "eqFrequencyKnob").isVisible());
    EXPECT_TRUE(find<juce::Component>(panel, "eqAmountKnob").isVisible());
    EXPECT_EQ(shownText(panel, "eqLearningButton"), "EQ: TIEMPO REAL");
    EXPECT_EQ(editor.graph().closest({400.0f, 122.0f}), -1) << "no handles in the adaptive mode";

    setPlain(*f.processor, "eqAdaptive", 0.0f);
    setPlain(*f.processor, "eqProfile", 0.0f);
    f.refresh();
    EXPECT_EQ(editor.familyPrefix(), "dynEq");
    EXPECT_EQ(editor.pointParameter(editor.selectedPoint(), 1)->paramID,
              "dynEq" + juce::String(editor.selectedPoint() + 1) + "Gain");
    EXPECT_EQ(shownText(panel, "eqLearningButton"), "EQ: PUNTOS MANUALES");

    // From manual points the learning button returns to real-time adaptive, without a capture.
    find<juce::Button>(panel, "eqLearningButton").triggerClick();
    pumpMessages();
    EXPECT_EQ(f.processor->parameters.getRawParameterValue("eqAdaptive")->load(), 1.0f);
    EXPECT_EQ(f.processor->parameters.getRawParameterValue("eqLearned")->load(), 0.0f);
}

TEST(EqEditorRefresh, ReferenceSelectorStatusAndPowerFollowTheProcessor)
{
    EditorFixture f;
    auto& panel = f.panel();
    f.refresh();
    auto& selector = find<juce::ComboBox>(panel, "eqReferenceSelector");
    EXPECT_EQ(selector.getText(), "Instancias KELVARIN del grupo (mayor prioridad)");
    EXPECT_EQ(shownText(panel, "eqReferenceStatus"), "EQ fija: no utiliza referencia");

    // A named reference no longer offered keeps its mode and says so.
    f.processor->setSelectedReferenceName("Voz principal");
    setPlain(*f.processor, "eqReferenceMode", 1.0f);
    f.refresh();
    EXPECT_EQ(selector.getText(), "Voz principal (no disponible / prioridad)");
    EXPECT_EQ(f.processor->parameters.getRawParameterValue("eqReferenceMode")->load(), 1.0f);

    // Choosing the sidechain item.
    selector.setSelectedId(2, juce::sendNotificationSync);
    EXPECT_EQ(f.processor->parameters.getRawParameterValue("eqReferenceMode")->load(), 2.0f);
    EXPECT_EQ(f.processor->getSelectedReferenceName(), "");
    setPlain(*f.processor, "eqDynamic", 1.0f);
    f.refresh();
    EXPECT_TRUE(find<juce::Component>(panel, "eqExternalType").isVisible());
    EXPECT_EQ(shownText(panel, "eqReferenceStatus"), "SIN REFERENCIA AUDIBLE / EQ dinamica sin actuar");

    // A disabled group: OFF, no audition; a click turns the EQ on.
    setPlain(*f.processor, "eqBypass", 1.0f);
    f.processor->getGroupControl().setDisabled(1, true);
    f.refresh();
    EXPECT_EQ(shownText(panel, "eqBypassButton"), "OFF");
    EXPECT_FALSE(find<juce::Component>(panel, "moduleCompare1").isEnabled());
    EXPECT_EQ(shownText(panel, "eqReferenceStatus"), "EQ OFF: ajustes conservados");
    find<juce::Button>(panel, "eqBypassButton").triggerClick();
    pumpMessages();
    EXPECT_EQ(f.processor->parameters.getRawParameterValue("eqBypass")->load(), 0.0f);
    EXPECT_EQ(f.processor->parameters.getRawParameterValue("eqEnabled")->load(), 1.0f);
    f.processor->getGroupControl().setDisabled(1, false);
    f.refresh();
    EXPECT_EQ(shownText(panel, "eqBypassButton"), "ON");

    // The channel workflows: fixed EQ, no reference.
    f.processor->selectWorkflow(3);
    f.refresh();
    EXPECT_FALSE(selector.isVisible());
    EXPECT_FALSE(find<juce::Component>(panel, "eqDynamicButton").isVisible());
    EXPECT_FALSE(find<juce::Component>(panel, "protectCharacterButton").isVisible());
    EXPECT_EQ(shownText(panel, "eqReferenceStatus"),
              "EQ de esta pista / fija / sin referencia externa. Los otros modos conservan su EQ dinamica.");
}

// The edited curve as drawn: a bell reaches its gain at its centre (the peaking design's defining
// property), stays flat far from it, and a point's handle sits on the curve there.
TEST(EqEditorRefresh, TheEditedCurveReachesABellsGainAtItsCentre)
{
    EditorFixture f;
    auto& editor = eqEditorOf(f);
    const EqGraphAxes axes(48000.0);
    const int centre = 110;
    setPlain(*f.processor, "eq3Freq", static_cast<float>(axes.displayFrequency(centre)));
    setPlain(*f.processor, "eq3Gain", 6.0f);
    setPlain(*f.processor, "eq3Q", 2.0f);
    f.refresh();
    const auto curve = editor.graph().editedCurve();
    EXPECT_NEAR(curve[static_cast<size_t>(centre)], EqGraphAxes::gainY(6.0), 0.05f);
    EXPECT_NEAR(curve[5], EqGraphAxes::zeroY, 0.05f);
    EXPECT_NEAR(curve[175], EqGraphAxes::zeroY, 0.05f);
    EXPECT_EQ(editor.graph().closest({EqGraphAxes::displayX(centre), EqGraphAxes::gainY(6.0)}), 2);
    // Two handles on one spot: the lower-numbered point is hit; nothing beyond 25 px.
    setPlain(*f.processor, "eq4Freq", static_cast<float>(axes.displayFrequency(centre)));
    setPlain(*f.processor, "eq4Gain", 6.0f);
    EXPECT_EQ(editor.graph().closest({EqGraphAxes::displayX(centre) + 3.0f, EqGraphAxes::gainY(6.0)}), 2);
    EXPECT_EQ(editor.graph().closest({EqGraphAxes::displayX(centre), EqGraphAxes::gainY(6.0) + 26.0f}), -1);

    // Switched off (or bypassed with the EQ off) the edited curve lies flat.
    setPlain(*f.processor, "eqEnabled", 0.0f);
    f.refresh();
    EXPECT_FLOAT_EQ(editor.graph().editedCurve()[static_cast<size_t>(centre)], EqGraphAxes::zeroY);
}
} // namespace kelvarin::test
