/*
 * Draws and drives the mono-bass section. The constructor builds the power button, a frequency
 * knob bound to monoBassFrequency and a status label. refresh derives the lamp and the status text
 * from the processor and the parameters. paint draws a 20 Hz to 20 kHz bar; the zone up to the set
 * frequency, on a log scale, is highlighted only while isWorking holds.
 */
#include "ui/MonoBassEditor.h"

#include "core/PluginProcessor.h"
#include "ui/EditorLink.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/WorkflowTint.h"

#include <cmath>

namespace kelvarin_ui
{
MonoBassEditor::MonoBassEditor(EditorLink& editorLink) : link(editorLink)
{
    setComponentID("monoBassModule");

    powerButton.setComponentID("monoBassPower");
    powerButton.setTooltip(
        "Centra progresivamente los graves conservando los laterales superiores. Independiente "
        "de EQ y compresores; Mono general tiene prioridad. En una entrada mono no modifica el "
        "audio.");
    powerButton.setBounds(24, 74, 135, 30);
    powerButton.onClick = [this]
    {
        const auto* enabled = link.parameters().getParameter("monoBassEnabled");
        // Flips the switch: a normalised value above 0.5 counts as on and writes 0, and anything
        // else, including a missing parameter, writes 1.
        link.setWithGesture("monoBassEnabled",
                            enabled != nullptr && enabled->getValue() > 0.5f ? 0.0f : 1.0f);
        // Updates the lamp and the status at once instead of waiting for the next outside refresh.
        refresh();
    };
    addAndMakeVisible(powerButton);

    frequencyKnob = std::make_unique<Knob>(link.parameters(), "monoBassFrequency", "FREQUENCY", " Hz");
    frequencyKnob->caption.setColour(juce::Label::textColourId, ink);
    frequencyKnob->slider.setComponentID("monoBassFrequency");
    // Replaces the Knob's two-decimal text with one decimal, so 120 reads "120.0 Hz". The Knob's
    // parser is kept.
    frequencyKnob->slider.textFromValueFunction = [](double v) { return juce::String(v, 1); };
    frequencyKnob->slider.updateText();
    frequencyKnob->slider.setTooltip(
        "Frecuencia de transicion, 40-250 Hz. La atenuacion de Side es progresiva, con "
        "12 dB/octava hacia los graves. El centro queda intacto.");
    frequencyKnob->setBounds(195, 4, 132, 132);
    addAndMakeVisible(*frequencyKnob);

    status.setFont(plainFont(11.0f));
    status.setColour(juce::Label::textColourId, labelInk);
    addAndMakeVisible(status);

    refresh();
}

bool MonoBassEditor::isWorking() const
{
    return link.processor().getTotalNumOutputChannels() == 2 && link.isOn("monoBassEnabled") &&
           link.value("inputMono") < 0.5f && link.value("bypass") < 0.5f;
}

void MonoBassEditor::refresh()
{
    const bool on = link.isOn("monoBassEnabled");
    powerButton.showOn(on);

    juce::String text;
    // The checks run in priority order, so with bypass on and the module on, the status still says
    // the conversion is skipped.
    if (link.processor().getTotalNumOutputChannels() != 2)
        text = "Entrada mono: sin conversion";
    else if (link.value("bypass") > 0.5f)
        text = "Omitir: sin conversion";
    else if (link.value("inputMono") > 0.5f)
        text = "Mono general activo: en espera";
    else if (on)
        text = "Graves al centro / agudos estereo";
    else
        text = "OFF: estereo original";
    status.setText(text, juce::dontSendNotification);
    repaint();
}

void MonoBassEditor::resized()
{
    // The width is clamped at 0 so a narrow section never gets negative bounds.
    status.setBounds(355, 110, std::max(getWidth() - 375, 0), 24);
}

void MonoBassEditor::paint(juce::Graphics& g)
{
    faceplate(g, getLocalBounds().toFloat(), cream, this);
    g.setColour(ink);
    g.setFont(plainFont(16.0f));
    g.drawText("MONO BASS", 20, 5, 170, 28, juce::Justification::centredLeft);

    g.setColour(background);
    g.fillRoundedRectangle(367.0f, 43.0f, 590.0f, 62.0f, 3.0f);
    // Clamped to at least 1 Hz so the log below stays defined.
    const double f = std::max(1.0, static_cast<double>(link.value("monoBassFrequency")));
    // Maps 20 Hz to 20 kHz, a factor of 1000, logarithmically over the 590 px bar starting at x
    // 367. 120 Hz gives 367 + 590 × log(6)/log(1000) ≈ 520, and 20 kHz gives 957.
    const float x = static_cast<float>(367.0 + 590.0 * std::log(f / 20.0) / std::log(1000.0));
    const bool working = isWorking();
    if (working)
    {
        g.setColour(bass.withAlpha(0.2f));
        // Below 20 Hz, x falls left of the bar, and the clamp keeps the fill width at 0.
        g.fillRect(367.0f, 43.0f, std::max(x - 367.0f, 0.0f), 62.0f);
        g.setColour(ink.withAlpha(0.6f));
        g.drawVerticalLine(juce::roundToInt(x), 43.0f, 105.0f);
    }
    g.setColour(ink);
    g.setFont(plainFont(11.0f));
    g.drawText("20 Hz", 374, 47, 70, 16, juce::Justification::centredLeft);
    g.drawText("20 kHz", 882, 47, 68, 16, juce::Justification::centredRight);
    g.drawText(working ? "ZONA MONO PROGRESIVA / SIDE ATENUADO" : "ZONA DE TRANSICION CONFIGURADA", 374, 78,
               570, 19, juce::Justification::centredLeft);
}
} // namespace kelvarin_ui
