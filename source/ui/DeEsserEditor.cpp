/*
 * Shows the de-esser panel. The constructor lays out the power button, the listen button and three
 * knobs. refresh() pulls the spectrum and level entries queued in the module graphs and updates
 * the status text. paint() draws a spectrum plate with the band-reduction curves and a timeline of
 * detector level and reduction. Queued entries are always drained but kept only while the module
 * is active, and any change of active state clears the spectrum and history. The active state
 * reaches paint through the activityVisible property set in refresh.
 */
#include "ui/DeEsserEditor.h"

#include "core/PluginProcessor.h"
#include "ui/EditorLink.h"
#include "ui/Fonts.h"
#include "ui/Format.h"
#include "ui/Palette.h"
#include "ui/WorkflowTint.h"

#include <cmath>
#include <complex>

namespace kelvarin_ui
{
namespace
{
// 351 points, log-spaced from 100 Hz (i = 0) to 20 kHz (i = 350). The midpoint i = 175 is 100 *
// sqrt(200), about 1414 Hz.
constexpr int curvePoints = 351;
double curveFrequency(int i)
{
    return 100.0 * std::pow(200.0, i / 350.0);
}
// Flooring the rate at 8 kHz keeps every division by fs finite and positive, even if the processor
// reports a lower or zero rate.
double displayRate(EditorLink& link)
{
    return std::max(link.processor().getCurrentSampleRate(), 8000.0);
}
} // namespace

// Returns the magnitude in dB of 1 - (1 - g) * H. H is a first-order high-pass with the
// bilinear-prewarped ratio r, and g is the linear gain of -depthDb. The result is 0 dB well below
// the crossover and -depthDb well above it. At f equal to the crossover, r = 1 and |H| = 0.707;
// with a depth of 12 dB, g is about 0.251 and the result is about -2.7 dB.
double DeEsserEditor::bandLevelDb(double f, double crossover, double depthDb, double fs)
{
    // Both frequencies are capped below Nyquist, at 0.48 and 0.43 of fs, so both tangents stay
    // finite and positive.
    const double fe = std::min(f, 0.48 * fs);
    const double ce = std::min(crossover, 0.43 * fs);
    const double r = std::tan(juce::MathConstants<double>::pi * fe / fs) /
                     std::tan(juce::MathConstants<double>::pi * ce / fs);
    const std::complex<double> jr(0.0, r);
    const std::complex<double> h = jr / (1.0 + jr);
    const double g = std::pow(10.0, -depthDb / 20.0);
    // The floor keeps log10 away from zero, which limits the result to -160 dB.
    const double m = std::max(std::abs(1.0 - (1.0 - g) * h), 1.0e-8);
    return 20.0 * std::log10(m);
}

DeEsserEditor::DeEsserEditor(EditorLink& editorLink)
    : link(editorLink), graphs(editorLink.processor().getModuleGraphs()),
      spectrum(std::make_unique<kelvarin::Spectrum>())
{
    setComponentID("deEsserModule");

    powerButton.setComponentID("deEsserPower");
    powerButton.setTooltip(
        "Reduce las sibilancias en la posicion elegida de la cadena. OFF conserva el audio y "
        "ajustes. Las graficas de actividad se ocultan al apagarlo.");
    powerButton.setBounds(860, 8, 125, 30);
    powerButton.onClick = [this]
    {
        const auto* enabled = link.parameters().getParameter("deEssEnabled");
        link.setWithGesture("deEssEnabled", enabled != nullptr && enabled->getValue() > 0.5f ? 0.0f : 1.0f);
        refresh();
    };

    status.setColour(juce::Label::textColourId, ink);
    status.setBounds(300, 8, 300, 30);

    peak.bind(link.displayPeaks(), kelvarin::DisplayPeakRegisters::deEsser, "deEsserPeak");
    peak.setBounds(630, 8, 200, 30);

    listenButton.setComponentID("deEssListenButton");
    listenButton.setTooltip(
        "Mantener: escucha exactamente entrada menos salida del de-esser, sin igualar ni "
        "aumentar volumen. Sirve para ajustar lo que retira; puede incluir otros agudos. Si no "
        "hay reduccion oiras silencio. Soltar recupera el sonido normal.");
    listenButton.setBounds(22, 42, 320, 22);
    // Listening turns on only while the button is down and both the module and its group are
    // enabled. Every state change, release included, sends the held flag again.
    listenButton.onStateChange = [this]
    {
        const bool held = listenButton.isDown() && link.isOn("deEssEnabled") &&
                          !link.groupDisabled(static_cast<int>(link.value("group")));
        link.processor().setDeEssListenHeld(held);
    };

    struct KnobRow
    {
        const char* parameter;
        const char* caption;
        const char* suffix;
        int x;
        const char* tooltip;
    };
    const KnobRow knobTable[3] = {
        {"deEssFrequency", "FRECUENCIA", " Hz", 22,
         "Inicio progresivo de la banda aguda. La linea vertical y la curva discontinua siguen este ajuste; "
         "la "
         "curva continua muestra la atenuacion actual suavizada."},
        {"deEssThreshold", "UMBRAL", " dBFS", 132,
         "Umbral del detector de la banda aguda: linea discontinua en la grafica temporal. Baja hasta que "
         "las eses "
         "reduzcan unos 2 a 4 dB. No reconoce palabras."},
        {"deEssRange", "LIMITE", " dB", 242,
         "Maximo de reduccion de la banda aguda. Curva discontinua = limite configurado, curva continua = "
         "reduccion aplicada ahora. Escala derecha en dB de reduccion."},
    };
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        const auto& row = knobTable[i];
        knobs[i] = std::make_unique<Knob>(link.parameters(), row.parameter, row.caption, row.suffix);
        knobs[i]->slider.setTooltip(row.tooltip);
        knobs[i]->setBounds(row.x, 65, 105, 150);
        addAndMakeVisible(*knobs[i]);
    }
    for (juce::Component* c :
         {static_cast<juce::Component*>(&powerButton), static_cast<juce::Component*>(&status),
          static_cast<juce::Component*>(&peak), static_cast<juce::Component*>(&listenButton)})
        addAndMakeVisible(c);

    // Entries queued before the editor opened are skipped, so the graphs start from now.
    graphs.deEsserSamples.skipToEnd();
    graphs.deEsserLevels.skipToEnd();
    clearGraphs();
}

DeEsserEditor::~DeEsserEditor()
{
    // Releases the listen hold through the link so it does not outlast the editor.
    link.releaseDeEsserListen();
}

bool DeEsserEditor::isActive() const
{
    // Unlike the listen check, this also counts the global bypass as inactive.
    return !link.groupDisabled(static_cast<int>(link.value("group"))) && link.value("bypass") < 0.5f &&
           link.value("deEssEnabled") > 0.5f;
}

void DeEsserEditor::clearGraphs()
{
    spectrum->reset();
    // Blank history: a detector level of -100 dB sits on the plate's bottom, and a reduction of 0
    // dB sits on its top.
    history.fill({-100.0f, 0.0f});
    historyWrites = 0;
}

void DeEsserEditor::refresh()
{
    const bool active = isActive();
    listenButton.setEnabled(active);
    listenButton.setButtonText(link.processor().isDeEssListenHeld() ? "OYENDO LO RETIRADO"
                                                                    : "OIR ESES (MANTENER)");

    powerButton.showOn(active);
    getProperties().set("activityVisible", active);
    peak.refresh();

    // Clearing on any change of active state means that switching back on shows no stale activity.
    if (active != lastActive)
    {
        clearGraphs();
        lastActive = active;
    }

    // The FIFO is drained even while inactive, and at most one capacity's worth of entries is
    // taken per refresh.
    const int received = graphs.deEsserSamples.drain(
        [this, active](const kelvarin::SpectrumEntry& entry)
        {
            if (active)
                spectrum->append(entry);
        },
        kelvarin::ModuleGraphs::DeEsserSampleFifo::capacity);
    if (active && received > 0)
    {
        // Analysis runs on every second refresh that received data (counter values 1, 3, 5 and so
        // on). A refresh with no data calls decay(2.0f) instead, and an inactive refresh that
        // received data does neither.
        if (analyzerRefreshes++ % 2 == 1)
            spectrum->analyze();
    }
    else if (received == 0)
        spectrum->decay(2.0f);

    graphs.deEsserLevels.drain(
        [this, active](const kelvarin::DeEsserLevelEntry& entry)
        {
            if (!active)
                return;
            // history is a ring: historyWrites % historyLength is the next slot, which is also the
            // oldest entry once the ring has filled.
            history[historyWrites % historyLength] = entry;
            ++historyWrites;
        },
        kelvarin::ModuleGraphs::DeEsserLevelFifo::capacity);

    // Frame counts are published as component properties. historyFrames is the total written, not
    // capped at historyLength.
    getProperties().set("spectrumFramesReceived", received);
    getProperties().set("historyFrames", static_cast<int>(historyWrites));

    status.setText(active ? "REDUCCION AGUDA  -" +
                                oneDecimal(graphs.deEsserReductionDb.load(std::memory_order_relaxed)) + " dB"
                          : juce::String("OFF / ajustes conservados"),
                   juce::dontSendNotification);
    repaint();
}

void DeEsserEditor::paint(juce::Graphics& g)
{
    const double fs = displayRate(link);
    faceplate(g, getLocalBounds().toFloat(), stone, this);
    g.setColour(ink);
    g.setFont(plainFont(15.0f));
    g.drawText("DE-ESSER", 20, 8, 270, 28, juce::Justification::centredLeft);

    g.setColour(background);
    g.fillRoundedRectangle(370.0f, 65.0f, 585.0f, 140.0f, 3.0f);
    g.fillRoundedRectangle(40.0f, 255.0f, 915.0f, 100.0f, 3.0f);

    g.setFont(plainFont(10.0f));
    g.setColour(labelInk);
    g.drawText("ESPECTRO: entrada ocre / salida gris    CURVAS: limite - - / actual clara", 370, 42, 600, 20,
               juce::Justification::centredLeft);

    const struct
    {
        int y;
        const char* text;
    } reductionScale[3] = {{65, "0"}, {135, "-6"}, {205, "-12"}};
    for (const auto& step : reductionScale)
    {
        // The rows use bandPath's mapping of 140 px per 12 dB: 0 dB at y 65, -6 dB at 135 and -12
        // dB at 205.
        g.setColour(muted.withAlpha(0.2f));
        g.drawHorizontalLine(step.y, 370.0f, 955.0f);
        g.setColour(labelInk);
        g.drawText(step.text, 957, step.y - 6, 32, 12, juce::Justification::centredLeft);
    }
    g.drawText("Espectro: -90 a 0 dBFS (izq.) / Curva: 0 a -12 dB (der.)", 370, 225, 600, 16,
               juce::Justification::centredLeft);

    const struct
    {
        double hz;
        const char* text;
    } ticks[6] = {{100, "100"}, {1000, "1k"}, {3000, "3k"}, {6000, "6k"}, {10000, "10k"}, {20000, "20k"}};
    for (const auto& tick : ticks)
    {
        const int x = juce::roundToInt(frequencyX(tick.hz));
        g.setColour(muted.withAlpha(0.12f));
        g.drawVerticalLine(x, 65.0f, 205.0f);
        g.setColour(labelInk);
        g.drawText(tick.text, x - 18, 207, 36, 15, juce::Justification::centred);
    }
    g.setColour(labelInk);
    // These left-hand labels belong to the spectrum scale, 0 to -90 dBFS over the same 140 px.
    g.drawText("0", 340, 59, 28, 12, juce::Justification::centredRight);
    g.drawText("-45", 340, 129, 28, 12, juce::Justification::centredRight);
    g.drawText("-90", 340, 199, 28, 12, juce::Justification::centredRight);

    const bool active = getProperties()["activityVisible"];
    const double frequency = link.value("deEssFrequency");
    const double range = link.value("deEssRange");
    getProperties().set("configuredFrequency", frequency);
    getProperties().set("configuredRange", range);
    // The frequency is kept at 1 Hz or above before it is mapped to x.
    const float bandX = static_cast<float>(frequencyX(std::max(frequency, 1.0)));

    // Samples any level function at the 351 log-spaced frequencies into one open path.
    auto curve = [&](auto levelAt)
    {
        juce::Path path;
        for (int i = 0; i < curvePoints; ++i)
        {
            const double f = curveFrequency(i);
            const float x = static_cast<float>(frequencyX(f));
            const float y = levelAt(f);
            if (i == 0)
                path.startNewSubPath(x, y);
            else
                path.lineTo(x, y);
        }
        return path;
    };
    if (active)
    {
        g.setColour(bass.withAlpha(0.08f));
        g.fillRect(bandX, 65.0f, 955.0f - bandX, 140.0f);
        auto spectrumPath = [&](const std::array<float, kelvarin::Spectrum::numBins>& bins)
        {
            return curve(
                [&](double f)
                {
                    // Each frequency reads its nearest FFT bin, f / fs * Spectrum::size rounded,
                    // clamped to the valid bin range.
                    const int bin = juce::jlimit(0, kelvarin::Spectrum::numBins - 1,
                                                 juce::roundToInt(f / fs * kelvarin::Spectrum::size));
                    return spectrumY(bins[static_cast<size_t>(bin)]);
                });
        };
        g.setColour(bass.withAlpha(0.6f));
        g.strokePath(spectrumPath(spectrum->beforeSpectrum()), juce::PathStrokeType(1.0f));
        g.setColour(ink.withAlpha(0.45f));
        g.strokePath(spectrumPath(spectrum->afterSpectrum()), juce::PathStrokeType(1.0f));
    }
    auto bandPath = [&](double crossover, double depth)
    {
        return curve(
            [&](double f)
            { return static_cast<float>(65.0 + 140.0 * bandLevelDb(f, crossover, depth, fs) / -12.0); });
    };
    {
        juce::Path dashed;
        const float dashes[] = {5.0f, 4.0f};
        // The dashed curve uses the knob's frequency and range and is drawn even while inactive.
        // The solid curve below uses the processor's current crossover and reduction.
        juce::PathStrokeType(1.4f).createDashedStroke(dashed, bandPath(frequency, range), dashes, 2);
        g.setColour(bass.withAlpha(0.8f));
        g.fillPath(dashed);
    }
    if (active)
    {
        g.setColour(juce::Colour(0xfff0e6bcu));
        g.strokePath(bandPath(graphs.deEsserCrossoverHz.load(std::memory_order_relaxed),
                              graphs.deEsserReductionDb.load(std::memory_order_relaxed)),
                     juce::PathStrokeType(2.0f));
    }
    g.setColour(bass);
    g.drawVerticalLine(juce::roundToInt(bandX), 65.0f, 205.0f);

    const float thresholdDb = link.value("deEssThreshold");
    // The threshold maps 0..-72 dBFS onto the 100 px time plate, so -36 dBFS lands at y 305.
    const float yThreshold = 255.0f + 100.0f * juce::jlimit(0.0f, 1.0f, thresholdDb / -72.0f);
    const float dashes[] = {5.0f, 4.0f};
    g.setColour(bass);
    g.drawDashedLine({40.0f, yThreshold, 955.0f, yThreshold}, dashes, 2, 1.0f);

    g.setFont(plainFont(10.0f));
    g.setColour(labelInk);
    g.drawText("TIEMPO: detector ocre / reduccion clara / UMBRAL " + oneDecimal(thresholdDb) + " dBFS", 40,
               355, 600, 20, juce::Justification::centredLeft);
    // The span assumes one history entry per round(0.01 * fs) samples, at least 1. At 44.1 kHz
    // that is 441 samples, so 600 entries cover 441 * 600 / 44100 = 6.0 s.
    const double span = std::max(1.0, std::round(0.01 * fs)) * historyLength / fs;
    g.drawText("Reduccion: 0 a -12 dB / aprox. " + oneDecimal(span) + " s", 630, 355, 330, 20,
               juce::Justification::centredRight);

    if (!active)
    {
        g.drawText("OFF / sin actividad mostrada", 40, 255, 915, 100, juce::Justification::centred);
        return;
    }
    juce::Path detector, reduction;
    for (int i = 0; i < historyLength; ++i)
    {
        // Starting at historyWrites modulo the length walks from oldest to newest, so the oldest
        // entry is at x 40 and the newest at x 955.
        const auto& entry = history[(historyWrites + static_cast<unsigned>(i)) % historyLength];
        const float x = 40.0f + static_cast<float>(i) * 915.0f / (historyLength - 1);
        const float yLevel = 255.0f + 100.0f * juce::jlimit(0.0f, 1.0f, entry.detectorDb / -72.0f);
        // Reduction is drawn downward from the top at 100 px per 12 dB, so a 6 dB reduction lands
        // at y 305, the plate's middle.
        const float yReduction = 255.0f + entry.reductionDb * 100.0f / 12.0f;
        if (i == 0)
        {
            detector.startNewSubPath(x, yLevel);
            reduction.startNewSubPath(x, yReduction);
        }
        else
        {
            detector.lineTo(x, yLevel);
            reduction.lineTo(x, yReduction);
        }
    }
    g.setColour(bass);
    g.strokePath(detector, juce::PathStrokeType(1.0f));
    g.setColour(juce::Colour(0xfff0e6bcu));
    g.strokePath(reduction, juce::PathStrokeType(2.0f));
}
} // namespace kelvarin_ui
