/*
 * Panel for the processor's general compressor: a power button, a model selector and a detector
 * selector, six knobs from a table, two peak readouts, and a scrolling graph of detector and
 * output level with a threshold line you can drag. refresh(), called from the constructor and
 * after each choice or click, rebinds the attack and release knobs when the model changes and
 * works out whether the module is active. It also moves the processor's queued graph entries into
 * a ring buffer and repaints. paint draws the ring from oldest to newest. The mouse handlers drag
 * the threshold inside one host change gesture, which endDrag closes, including from the
 * destructor.
 */
#include "ui/CompressorEditor.h"

#include "core/PluginProcessor.h"
#include "ui/EditorLink.h"
#include "ui/Fonts.h"
#include "ui/Format.h"
#include "ui/ModuleAudition.h"
#include "ui/Palette.h"
#include "ui/WorkflowTint.h"

namespace kelvarin_ui
{
namespace
{
// The x positions step by 154 from 42. A null tooltip leaves the knob without one.
const KnobRow knobTable[6] = {
    {42, "compThreshold", "UMBRAL", " dB",
     "Nivel del detector a partir del que comprime. Tambien puedes arrastrar la linea de umbral."},
    {196, "compRatio", "RATIO", " : 1", nullptr},
    {350, "compKnee", "CURVA / RODILLA", " dB",
     "Rodilla en dB: 0 da una curva dura; valores mayores hacen mas gradual la entrada de compresion."},
    {504, "compAttack", "ATAQUE", " ms", nullptr},
    {658, "compRelease", "RECUPERACION", " ms", nullptr},
    {812, "compMakeup", "COMPENSACION", " dB",
     "Ganancia manual de compensacion. Tambien llega al analisis compartido; no es un limitador."},
};
} // namespace

CompressorEditor::CompressorEditor(EditorLink& editorLink)
    : link(editorLink), graphs(editorLink.processor().getModuleGraphs())
{
    setComponentID("generalCompressor");
    auto& parameters = link.parameters();

    powerButton.setComponentID("compBypassButton");
    powerButton.setTooltip(
        "Pulsa para encender o apagar este modulo. OFF deja pasar el audio sin aplicar su efecto.");
    powerButton.setBounds(860, 6, 125, 30);
    powerButton.onClick = [this] { powerClicked(); };

    wireModuleAudition(auditionButton, link, compareCompressor);
    auditionButton.setBounds(475, 7, 165, 28);

    // The reduction readout follows the compressor's register in the shared display peaks.
    reductionPeak.bind(link.displayPeaks(), kelvarin::DisplayPeakRegisters::compressor, "compressorPeak");
    reductionPeak.setBounds(382, 7, 88, 26);

    modelSelector.setComponentID("compModelSelector");
    modelSelector.addItem("ORIGINAL", 1);
    modelSelector.addItem("OPTICAL 737 / APROX.", 2);
    modelSelector.setTooltip(
        "Optical 737: detector de energia, atenuador optico no lineal y memoria de "
        "recuperacion. Aproximacion no calibrada al Avalon. Independiente del previo Tube 737.");
    modelSelector.setBounds(650, 7, 195, 28);
    modelSelector.onChange = [this]
    {
        // Item 2 writes 1 and any other item writes 0. The refresh that follows rebinds the attack
        // and release knobs at once.
        link.setWithGesture("compOpto737", modelSelector.getSelectedId() == 2 ? 1.0f : 0.0f);
        refresh();
    };

    // Builds one knob per table row at a shared top and size; knobs.size() must not exceed the six
    // table rows.
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        const auto& row = knobTable[i];
        knobs[i] = std::make_unique<Knob>(parameters, row.parameter, row.caption, row.suffix);
        if (row.tooltip != nullptr)
            knobs[i]->slider.setTooltip(row.tooltip);
        knobs[i]->setBounds(row.x, 143, 144, 132);
    }

    moderationLabel.setComponentID("compressorCoordination");
    moderationLabel.setFont(plainFont(11.0f));
    moderationLabel.setColour(juce::Label::textColourId, labelInk);
    moderationLabel.setBounds(20, 278, 750, 20);

    moderationPeak.bind(link.displayPeaks(), kelvarin::DisplayPeakRegisters::moderation, "coordinationPeak");
    moderationPeak.setBounds(780, 278, 200, 20);

    detectorSelector.setComponentID("compDetectorSelector");
    detectorSelector.addItem("Audio de esta pista", 1);
    detectorSelector.addItem("Cadena lateral de Logic (misma fuente externa)", 2);
    detectorSelector.setTooltip("Elige si el compresor sigue esta pista o la entrada Side Chain de Logic. La "
                                "entrada externa es compartida por los modulos que la seleccionen.");
    detectorSelector.setBounds(190, 302, 793, 28);
    // The attachment keeps the box and `compDetector` in step in both directions, so no onChange
    // is needed here.
    detectorAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment>(
        parameters, "compDetector", detectorSelector);

    for (juce::Component* c :
         {static_cast<juce::Component*>(&powerButton), static_cast<juce::Component*>(&auditionButton),
          static_cast<juce::Component*>(&reductionPeak), static_cast<juce::Component*>(&modelSelector),
          static_cast<juce::Component*>(&moderationLabel), static_cast<juce::Component*>(&moderationPeak),
          static_cast<juce::Component*>(&detectorSelector)})
        addAndMakeVisible(c);
    for (auto& knob : knobs)
        addAndMakeVisible(*knob);

    // May be null when the ID is unknown; mouseDown then never starts a drag.
    threshold = parameters.getParameter("compThreshold");
    // Skips entries already queued, so the graph starts with no old data. The history is then
    // filled with floor values.
    graphs.compressorGraph.skipToEnd();
    clearHistory();
    refresh();
}

CompressorEditor::~CompressorEditor()
{
    // Ends a drag that is still open, so every beginChangeGesture gets its end.
    endDrag();
}

bool CompressorEditor::isActive() const
{
    // Active needs all three: the track's group enabled, `compBypass` below 0.5, and `compEnabled`
    // above 0.5.
    return !link.groupDisabled(static_cast<int>(link.value("group"))) && link.value("compBypass") < 0.5f &&
           link.value("compEnabled") > 0.5f;
}

void CompressorEditor::powerClicked()
{
    const bool groupDisabled = link.groupDisabled(static_cast<int>(link.value("group")));
    // If the module is inactive for any of the three reasons, the click clears bypass and turns
    // the module on. Otherwise it only bypasses. The group state itself is never changed.
    if (groupDisabled || link.value("compBypass") >= 0.5f || link.value("compEnabled") <= 0.5f)
    {
        link.setWithGesture("compBypass", 0.0f);
        link.setWithGesture("compEnabled", 1.0f);
    }
    else
        link.setWithGesture("compBypass", 1.0f);
    refresh();
}

void CompressorEditor::clearHistory()
{
    // -100 dB in both traces marks a slot that holds no data yet.
    history.fill({-100.0f, -100.0f});
    historyWrites = 0;
}

std::pair<float, float> CompressorEditor::historyEntry(int age) const
{
    const auto n = static_cast<unsigned>(historyLength);
    // Age 0 is the newest entry. For example, after 5 writes with a length of 8, age 0 reads slot
    // 4 and age 2 reads slot 2.
    return history[(historyWrites + n - 1u - static_cast<unsigned>(age) % n) % n];
}

void CompressorEditor::refresh()
{
    const bool optical = link.isOn("compOpto737");
    modelSelector.setSelectedId(optical ? 2 : 1, juce::dontSendNotification);
    // Rebinds only when the model has changed, so a refresh does not reattach the knobs each time.
    if (optical != opticalBinding)
    {
        knobs[attackKnob]->attach(link.parameters(), optical ? "opto737Attack" : "compAttack");
        knobs[releaseKnob]->attach(link.parameters(), optical ? "opto737Release" : "compRelease");
        opticalBinding = optical;
    }

    const bool active = isActive();
    auditionButton.setEnabled(active);
    powerButton.showOn(active);
    getProperties().set("activityVisible", active);
    // Each switch between active and inactive clears the graph.
    if (active != lastActive)
    {
        clearHistory();
        lastActive = active;
    }

    reductionPeak.refresh();
    moderationPeak.refresh();
    moderationLabel.setVisible(active);

    // Entries that arrive while the module is off are dropped, so a switch-on starts fresh.
    graphs.compressorGraph.drain(
        [this, active](const kelvarin::CompressorGraphEntry& entry)
        {
            if (!active)
                return;
            // Writes over the oldest slot. Once the count passes historyLength, the ring holds the
            // latest historyLength entries.
            history[historyWrites % historyLength] = {entry.detectorDb, entry.outputDb};
            ++historyWrites;
        },
        kelvarin::ModuleGraphs::CompressorFifo::capacity);

    // A relaxed atomic read of a value shown only as text.
    moderationLabel.setText(
        "Moderacion automatica: " + juce::String(graphs.moderationDb.load(std::memory_order_relaxed), 2) +
            " dB menos por el espacio de la EQ dinamica",
        juce::dontSendNotification);
    repaint();
}

void CompressorEditor::paint(juce::Graphics& g)
{
    faceplate(g, getLocalBounds().toFloat(), stone, this);
    g.setColour(ink);
    g.setFont(plainFont(15.0f));
    g.drawText("COMPRESOR GENERAL", 20, 6, 280, 28, juce::Justification::centredLeft);

    // Reads the activity that the last refresh stored, so paint needs no parameter reads for it.
    const bool active = getProperties()["activityVisible"];
    g.setColour(muted);
    g.setFont(plainFont(12.0f));
    g.drawText(active ? "-" + oneDecimal(link.processor().getCompressorReductionDb()) + " dB"
                      : juce::String("OFF"),
               300, 6, 80, 28, juce::Justification::centredLeft);

    g.setColour(labelInk);
    g.setFont(plainFont(11.0f));
    g.drawText("REFERENCIA", 20, 302, 165, 28, juce::Justification::centredLeft);
    g.drawText(link.value("compDetector") > 0.5f
                   ? "Pista externa: elige la fuente en Side Chain del marco de Logic. Sin senal externa no "
                     "comprime."
                   : "Sigue el audio de esta pista. Puedes elegir la entrada externa para hacer sidechain.",
               22, 332, 950, 14, juce::Justification::centredLeft);

    g.setColour(background);
    g.fillRoundedRectangle(graphLeft, graphTop, graphWidth, graphHeight, 3.0f);
    g.setFont(plainFont(10.0f));
    // Draws six grid lines, at 0, -12, -24, -36, -48 and -60 dB.
    for (int v = 0; v >= -60; v -= 12)
    {
        const int y = juce::roundToInt(levelY(static_cast<float>(v)));
        g.setColour(muted.withAlpha(0.12f));
        g.drawHorizontalLine(y, graphLeft, graphLeft + graphWidth);
        g.setColour(muted);
        g.drawText(juce::String(v), 3, y - 7, 31, 14, juce::Justification::centredRight);
    }
    // When off, only the frame and grid are drawn: no traces and no threshold line.
    if (!active)
        return;

    juce::Path detector, output;
    for (int i = 0; i < historyLength; ++i)
    {
        // Starts at the slot the next write will use, so the oldest entry is at the left and the
        // newest at the right.
        const auto& entry = history[(historyWrites + static_cast<unsigned>(i)) % historyLength];
        const float x = graphLeft + static_cast<float>(i) * graphWidth / (historyLength - 1);
        if (i == 0)
        {
            detector.startNewSubPath(x, levelY(entry.first));
            output.startNewSubPath(x, levelY(entry.second));
        }
        else
        {
            detector.lineTo(x, levelY(entry.first));
            output.lineTo(x, levelY(entry.second));
        }
    }
    g.setColour(juce::Colour(0xff998e64u).withAlpha(0.8f));
    g.strokePath(detector, juce::PathStrokeType(1.3f));
    g.setColour(juce::Colour(0xffe7daadu).withAlpha(0.8f));
    g.strokePath(output, juce::PathStrokeType(2.0f));

    const float thresholdDb = link.value("compThreshold");
    const float yT = levelY(thresholdDb);
    const float dashes[] = {5.0f, 4.0f};
    g.setColour(ink);
    g.drawDashedLine({graphLeft, yT, graphLeft + graphWidth, yT}, dashes, 2, 1.5f);
    g.setFont(plainFont(11.0f));
    g.drawText("UMBRAL " + oneDecimal(thresholdDb) + " dBFS", 764, juce::roundToInt(yT) - 18, 196, 16,
               juce::Justification::centredRight);
}

void CompressorEditor::mouseDown(const juce::MouseEvent& e)
{
    const auto p = e.getEventRelativeTo(this).position;
    // A drag starts only with the power button on, a known threshold parameter, and a press inside
    // the graph area.
    if (!powerButton.getToggleState() || threshold == nullptr || p.x < graphLeft ||
        p.x >= graphLeft + graphWidth || p.y < graphTop || p.y >= graphTop + graphHeight)
        return;
    // The press must also land within 10 pixels of the threshold line.
    if (std::abs(p.y - levelY(link.value("compThreshold"))) >= 10.0f)
        return;
    dragging = true;
    threshold->beginChangeGesture();
}

void CompressorEditor::mouseDrag(const juce::MouseEvent& e)
{
    if (!dragging)
        return;
    const auto p = e.getEventRelativeTo(this).position;
    // Maps the mouse height back to a threshold value and sends it to the host normalised.
    threshold->setValueNotifyingHost(threshold->convertTo0to1(thresholdAt(p.y)));
    repaint();
}

void CompressorEditor::mouseUp(const juce::MouseEvent&)
{
    endDrag();
}

void CompressorEditor::endDrag()
{
    if (!dragging)
        return;
    // Closes the gesture opened in mouseDown; the dragging flag makes a second call do nothing.
    threshold->endChangeGesture();
    dragging = false;
}
} // namespace kelvarin_ui
