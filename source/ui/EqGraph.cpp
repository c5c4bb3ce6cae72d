/*
 * Draws the EQ section's graph inside its owning EqEditor and turns mouse gestures on it into
 * parameter writes. As a friend it reads the editor's link, selection and protect-drag state
 * directly. paint() builds its layers back to front: faceplate and header, plot background, the
 * mono-bass and protected zones, the before/after spectra and reference bands (only while the EQ
 * is active), the grid, the edited curve and the dashed action curve clipped to the plot, then the
 * points and a help line. Mouse handlers either set the protected range or move the point within
 * reach, and they bracket each write in host change gestures.
 */
#include "ui/EqGraph.h"

#include "core/DynamicEqDisplay.h"
#include "eq/CurveResponse.h"
#include "eq/EqCentres.h"
#include "eq/Spectrum.h"
#include "ui/EditorLink.h"
#include "ui/EqEditor.h"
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
constexpr int numDisplay = EqGraphAxes::numDisplayPoints;
constexpr float hitRadius = 25.0f;
constexpr float minimumQ = 0.3f, maximumQ = 4.0f;
const juce::Colour afterSpectrumColour{0xffc3b791u};
const juce::Rectangle<float> plotArea{47.0f, 51.0f, 642.0f, 142.0f};

// Converts a complex response to its magnitude in dB and then to a y pixel. The 1e-12 floor turns
// a zero response into -240 dB rather than passing zero to log10.
float curveY(std::complex<double> h)
{
    return EqGraphAxes::gainY(20.0 * std::log10(std::max(std::abs(h), 1e-12)));
}

// Joins the numDisplay curve samples, each at its fixed display x, into one open path. The first
// sample starts the subpath and the rest are lines from it.
juce::Path polyline(const float* ys)
{
    juce::Path path;
    for (int i = 0; i < numDisplay; ++i)
    {
        const juce::Point<float> p{EqGraphAxes::displayX(i), ys[i]};
        if (i == 0)
            path.startNewSubPath(p);
        else
            path.lineTo(p);
    }
    return path;
}

// Strokes the path with equal on and off lengths, then fills the resulting outline. For example,
// dash 4 gives 4 px drawn and 4 px gap.
void fillDashed(juce::Graphics& g, const juce::Path& path, float dash, float width)
{
    const float lengths[2] = {dash, dash};
    juce::Path dashed;
    juce::PathStrokeType(width).createDashedStroke(dashed, path, lengths, 2);
    g.fillPath(dashed);
}

// Any workflow outside 0..2 falls through to the channel title.
const char* titleText(int w)
{
    return w == 0 ? "EQ POR PUNTOS" : w == 1 ? "EQ / VOZ" : w == 2 ? "EQ / INSTRUMENTO" : "EQ DEL CANAL";
}
} // namespace

EqGraph::EqGraph(EqEditor& owner) : editor(owner)
{
    setComponentID("eqGraph");
}

// Built from the link's current sample rate on every call, so the frequency-to-x mapping follows a
// rate change without cached state.
EqGraphAxes EqGraph::axes() const
{
    return EqGraphAxes(editor.link.sampleRate());
}

// Half-open on the right and bottom edges: a point exactly on EqGraphAxes::right or bottom counts
// as outside.
bool EqGraph::insidePlot(juce::Point<float> p)
{
    return p.x >= EqGraphAxes::left && p.x < EqGraphAxes::right && p.y >= EqGraphAxes::top &&
           p.y < EqGraphAxes::bottom;
}

// Returns the point whose frequency/gain marker lies nearest the position, or -1 if none is closer
// than hitRadius (25 px). Adaptive mode always gives -1, so no graph gesture can select or edit
// points there. The strict comparison means that on a tie the lower index wins. Points missing a
// frequency or gain parameter are skipped.
int EqGraph::closest(juce::Point<float> position) const
{
    if (editor.adaptiveMode())
        return -1;
    const auto a = axes();
    int best = -1;
    float bestDistance = hitRadius;
    for (int n = 0; n < EqEditor::numPoints; ++n)
    {
        auto* f = editor.pointParameter(n, 0);
        auto* gain = editor.pointParameter(n, 1);
        if (f == nullptr || gain == nullptr)
            continue;
        const juce::Point<float> centre{a.x(f->convertFrom0to1(f->getValue())),
                                        EqGraphAxes::gainY(gain->convertFrom0to1(gain->getValue()))};
        const float distance = centre.getDistanceFrom(position);
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = n;
        }
    }
    return best;
}

// Samples the before or after bins at each display frequency and maps the level to y. The editor's
// analyzer supplies the bins, so the values are whatever it last held.
std::array<juce::Point<float>, EqGraphAxes::numDisplayPoints> EqGraph::spectrumPoints(bool afterEq) const
{
    const auto a = axes();
    const auto& spectrum = editor.spectrum();
    const auto& bins = afterEq ? spectrum.afterSpectrum() : spectrum.beforeSpectrum();
    std::array<juce::Point<float>, numDisplay> points;
    for (int i = 0; i < numDisplay; ++i)
        points[static_cast<size_t>(i)] = {EqGraphAxes::displayX(i),
                                          EqGraphAxes::levelY(a.spectrumLevel(bins, a.displayFrequency(i)))};
    return points;
}

// The curve the user has set, as y per display sample. It stays flat at zeroY while the EQ is off
// or in adaptive mode. A missing parameter reads as 0 for that field.
std::array<float, EqGraphAxes::numDisplayPoints> EqGraph::editedCurve() const
{
    const auto a = axes();
    std::array<float, numDisplay> ys;
    ys.fill(EqGraphAxes::zeroY);
    if (!editor.link.isOn("eqEnabled") || editor.adaptiveMode())
        return ys;
    kelvarin::EqCurve curve;
    for (int n = 0; n < EqEditor::numPoints; ++n)
    {
        auto& point = curve[static_cast<size_t>(n)];
        auto value = [&](int field)
        {
            auto* p = editor.pointParameter(n, field);
            return p != nullptr ? p->convertFrom0to1(p->getValue()) : 0.0f;
        };
        point = {value(0), value(1), value(2)};
    }
    // The sections are built once per call and evaluated at every display frequency, rather than
    // rebuilt per sample.
    const auto sections = kelvarin::curveSections(curve, a.sampleRate());
    for (int i = 0; i < numDisplay; ++i)
        ys[static_cast<size_t>(i)] = curveY(sections.at(a.displayFrequency(i)));
    return ys;
}

// What the dynamic EQ and the band corrector apply right now, read from the shared display state
// with relaxed loads. Each single value is current, but the set of values may mix refreshes.
std::array<float, EqGraphAxes::numDisplayPoints> EqGraph::actionCurve() const
{
    const auto a = axes();
    const auto& shown = editor.link.dynamicEq();
    kelvarin::EqCurve dynamicCurve;
    for (int n = 0; n < kelvarin::numEqPoints; ++n)
        dynamicCurve[static_cast<size_t>(n)] = shown.point(n);
    float cuts[kelvarin::numLaneBands];
    for (int b = 0; b < kelvarin::numLaneBands; ++b)
        cuts[b] = shown.correctorBandCutDb[static_cast<size_t>(b)].load(std::memory_order_relaxed);
    const double eqWet = shown.wet.load(std::memory_order_relaxed);
    const double correctorWet = shown.correctorWet.load(std::memory_order_relaxed);
    const auto dynamicSections = kelvarin::curveSections(dynamicCurve, a.sampleRate());
    const auto bells = kelvarin::laneBells(cuts, a.sampleRate());
    std::array<float, numDisplay> ys;
    for (int i = 0; i < numDisplay; ++i)
    {
        const double f = a.displayFrequency(i);
        // Each response is blended toward unity by its wet amount, 1 + wet*(H-1), and the two
        // blends are multiplied. With wet 0 the factor is 1 (0 dB). With wet 1 it is H. With wet
        // 0.5 and H = 0.5 it is 0.75, about -2.5 dB.
        const auto d =
            (1.0 + eqWet * (dynamicSections.at(f) - 1.0)) * (1.0 + correctorWet * (bells.at(f) - 1.0));
        ys[static_cast<size_t>(i)] = curveY(d);
    }
    return ys;
}

//==============================================================================
// Drawing

void EqGraph::paintHeader(juce::Graphics& g, int w)
{
    auto& link = editor.link;
    g.setColour(ink);
    g.setFont(plainFont(15.0f));
    g.drawText(titleText(w), juce::Rectangle<int>(20, 8, 240, 28), juce::Justification::centredLeft);
    // The reference label belongs to the point, voice and instrument workflows (0..2) only.
    if (w <= 2)
    {
        g.setColour(labelInk);
        g.setFont(plainFont(12.0f));
        g.drawText("REFERENCIA EQ", juce::Rectangle<int>(16, 245, 102, 28), juce::Justification::centredLeft);
    }
    if (w == 0)
    {
        g.setColour(labelInk);
        g.setFont(plainFont(11.0f));
        g.drawText("APLICACION", juce::Rectangle<int>(16, 278, 100, 28), juce::Justification::centredLeft);
        // eqProfile above 0.5 selects the wide-range text; otherwise the low-end conflict text is
        // shown.
        g.drawText(link.value("eqProfile") > 0.5f ? "Voz u otro instrumento: rango amplio"
                                                  : "Bombo / bajo / sub: conflictos graves",
                   juce::Rectangle<int>(708, 278, 275, 28), juce::Justification::centredLeft);
    }
    else if (w <= 2)
    {
        g.setColour(background);
        g.fillRoundedRectangle(20.0f, 280.0f, 952.0f, 24.0f, 3.0f);
        g.setColour(ink);
        g.setFont(plainFont(12.0f));
        // Reference mode 2 counts as sidechain. It draws a small up arrow at the bar's left and
        // shifts the status text 16 px right to clear it.
        const bool sidechainMode = static_cast<int>(link.value("eqReferenceMode")) == 2;
        if (sidechainMode)
        {
            g.drawLine(31.0f, 299.0f, 31.0f, 286.0f, 1.5f);
            g.drawLine(26.0f, 291.0f, 31.0f, 286.0f, 1.5f);
            g.drawLine(31.0f, 286.0f, 36.0f, 291.0f, 1.5f);
        }
        const auto& shown = link.dynamicEq();
        juce::String text;
        // A received reference takes precedence over both sidechain and internal-reference hints.
        // The voice or instrument wording follows the workflow.
        if (shown.referenceReceived.load(std::memory_order_relaxed))
            text = "REFERENCIA RECIBIDA / EQ: " + oneDecimal(shown.eqCutDb.load(std::memory_order_relaxed)) +
                   " dB (suma) / linea punteada: referencia por bandas";
        else if (sidechainMode)
            text = w == 1 ? "REFERENCIA SIN AUDIO: COMPRUEBA CADENA LATERAL O REPRODUCE LA VOZ"
                          : "REFERENCIA SIN AUDIO: COMPRUEBA CADENA LATERAL O REPRODUCE EL INSTRUMENTO";
        else
            text = "REFERENCIA KELVARIN: elige su nombre en el desplegable de esta EQ";
        g.drawText(text,
                   sidechainMode ? juce::Rectangle<int>(46, 280, 910, 24)
                                 : juce::Rectangle<int>(30, 280, 930, 24),
                   juce::Justification::centredLeft);
    }
}

void EqGraph::paintSpectra(juce::Graphics& g, const EqGraphAxes&)
{
    // The before spectrum is drawn first, so the after spectrum's stronger fill (0.22 against 0.12
    // alpha) sits on top.
    for (const bool after : {false, true})
    {
        const auto colour = after ? afterSpectrumColour : muted;
        const auto points = spectrumPoints(after);
        juce::Path line, area;
        // The fill starts and ends at the plot's bottom corners, so the area under the spectrum
        // line closes down to the bottom edge.
        area.startNewSubPath(EqGraphAxes::left, EqGraphAxes::bottom);
        for (int i = 0; i < numDisplay; ++i)
        {
            const auto p = points[static_cast<size_t>(i)];
            area.lineTo(p);
            if (i == 0)
                line.startNewSubPath(p);
            else
                line.lineTo(p);
        }
        area.lineTo(EqGraphAxes::right, EqGraphAxes::bottom);
        area.closeSubPath();
        g.setColour(colour.withAlpha(after ? 0.22f : 0.12f));
        g.fillPath(area);
        g.setColour(colour.withAlpha(0.65f));
        g.strokePath(line, juce::PathStrokeType(1.0f));
    }
}

void EqGraph::paintReferenceBands(juce::Graphics& g, const EqGraphAxes& a)
{
    const auto& shown = editor.link.dynamicEq();
    // Nothing is drawn until the dynamic EQ reports a received reference.
    if (!shown.referenceReceived.load(std::memory_order_relaxed))
        return;
    juce::Path energy;
    for (int j = 0; j < kelvarin::numSpectrumBands; ++j)
    {
        // Band j is centred at 25*2^(j/2.5): j=0 is 25 Hz, j=5 is 100 Hz, j=10 is 400 Hz. The loop
        // stops at the first band above the axis's maximum frequency.
        const double f = 25.0 * std::pow(2.0, j / 2.5);
        if (f > a.maxFrequency())
            break;
        const float x0 = a.x(f);
        // Bands with conflict above 0.08 are shaded from f to 1.15 f, capped at the maximum
        // frequency and at least 1 px wide.
        if (shown.conflict[static_cast<size_t>(j)].load(std::memory_order_relaxed) > 0.08f)
        {
            const float x1 = std::max(a.x(std::min(1.15 * f, a.maxFrequency())), x0 + 1.0f);
            g.setColour(bass.withAlpha(0.09f));
            g.fillRect(juce::Rectangle<float>(x0, EqGraphAxes::top, x1 - x0,
                                              EqGraphAxes::bottom - EqGraphAxes::top));
        }
        const double e = shown.referenceEnergy[static_cast<size_t>(j)].load(std::memory_order_relaxed);
        // Energy is treated as power (10*log10), with a 1e-10 floor that pins silent bands at -100
        // dB.
        const juce::Point<float> p{x0, EqGraphAxes::levelY(10.0 * std::log10(std::max(e, 1e-10)))};
        if (j == 0)
            energy.startNewSubPath(p);
        else
            energy.lineTo(p);
    }
    g.setColour(ink.withAlpha(0.9f));
    const float lengths[2] = {3.0f, 3.0f};
    juce::Path dashed;
    juce::PathStrokeType(1.2f).createDashedStroke(dashed, energy, lengths, 2);
    g.fillPath(dashed);
}

void EqGraph::paintGrid(juce::Graphics& g, const EqGraphAxes& a)
{
    g.setFont(plainFont(11.0f));
    // The dB rows are fixed pixel heights with fixed labels, not positions computed through gainY.
    const std::pair<float, const char*> rows[3] = {{192.0f, "-12"}, {122.0f, "0"}, {52.0f, "12"}};
    for (const auto& [y, label] : rows)
    {
        g.setColour(muted.withAlpha(0.2f));
        g.drawLine(EqGraphAxes::left, y, EqGraphAxes::right, y);
        g.setColour(muted);
        g.drawText(label, juce::Rectangle<float>(3.0f, y - 9.0f, 36.0f, 18.0f),
                   juce::Justification::centredRight);
    }
    for (const int f : {20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000})
    {
        if (f > a.maxFrequency())
            continue;
        const float x = a.x(f);
        g.setColour(muted.withAlpha(0.1f));
        g.drawLine(x, EqGraphAxes::top, x, EqGraphAxes::bottom);
        g.setColour(labelInk);
        // Integer division labels 1000 as "1k" and 20000 as "20k".
        g.drawText(f >= 1000 ? juce::String(f / 1000) + "k" : juce::String(f),
                   juce::Rectangle<float>(x - 22.0f, 195.0f, 44.0f, 18.0f), juce::Justification::centred);
    }
}

void EqGraph::paintPoints(juce::Graphics& g, const EqGraphAxes& a, bool active)
{
    // In adaptive mode only dynamic points 1 to 4 are shown, as unnumbered dots. They appear only
    // while active and only where a point is cutting by at least 0.05 dB.
    if (editor.adaptiveMode())
    {
        if (!active)
            return;
        const auto& shown = editor.link.dynamicEq();
        g.setColour(bass);
        for (int n = 1; n <= 4; ++n)
        {
            const auto p = shown.point(n);
            if (p.gain <= -0.05f)
                g.fillEllipse(juce::Rectangle<float>(8.0f, 8.0f)
                                  .withCentre({a.x(p.frequency), EqGraphAxes::gainY(p.gain)}));
        }
        return;
    }
    g.setFont(plainFont(10.0f));
    for (int n = 0; n < EqEditor::numPoints; ++n)
    {
        auto* f = editor.pointParameter(n, 0);
        auto* gain = editor.pointParameter(n, 1);
        if (f == nullptr || gain == nullptr)
            continue;
        const float x = a.x(f->convertFrom0to1(f->getValue()));
        const float y = EqGraphAxes::gainY(gain->convertFrom0to1(gain->getValue()));
        // The selected point is drawn with ink and background swapped so it stands out from the
        // others.
        const bool chosen = n == editor.selectedPoint();
        g.setColour(chosen ? ink : chassis);
        g.fillEllipse(x - 7.0f, y - 7.0f, 14.0f, 14.0f);
        g.setColour(chosen ? background : ink);
        g.drawText(juce::String(n + 1), juce::Rectangle<float>(x - 7.0f, y - 8.0f, 14.0f, 16.0f),
                   juce::Justification::centred);
    }
}

// Picks one message by priority: armed protect selection, EQ inactive, delta listening (with a
// separate text below -80 dB of difference), adaptive learning state, then plain versus dynamic
// editing. Workflow 3 and above always gets the plain text.
juce::String EqGraph::helpText(bool active) const
{
    auto& link = editor.link;
    if (editor.protectArmed())
        return "Arrastra sobre la grafica para elegir la zona protegida";
    if (!active)
        return "EQ OFF: ajustes conservados; sin actividad de sonido.";
    if (link.isOn("delta"))
        return link.differenceLevelDb() < -80.0f
                   ? "SOLO DELTA: diferencia nula o muy baja. Desactiva Delta para oir la mezcla."
                   : "SOLO DELTA: oyes la diferencia de EQ, no la mezcla. Desactivalo para volver al sonido "
                     "completo.";
    if (editor.adaptiveMode())
    {
        if (link.dynamicEq().learningActive.load(std::memory_order_relaxed))
            return "APRENDIENDO: reproduce ambas pistas; las pausas no cuentan.";
        return link.isOn("eqLearned") ? "APRENDIDO: zonas fijas; reduccion dinamica segun la referencia."
                                      : "TIEMPO REAL: zonas moviles / curva discontinua = reduccion actual.";
    }
    if (editor.workflow() >= 3 || !link.isOn("eqDynamic"))
        return "Espectro antes/despues de EQ - arrastra / rueda: Q / doble clic: 0 dB";
    return "DINAMICO: puntos = profundidad maxima; curva ocre = accion actual.";
}

void EqGraph::paint(juce::Graphics& g)
{
    auto& link = editor.link;
    const int w = editor.workflow();
    const auto a = axes();

    faceplate(g, editor.getLocalBounds().toFloat(), paper, &editor);
    paintHeader(g, w);
    const bool active = editor.eqActive();

    g.setColour(background);
    g.fillRoundedRectangle(plotArea, 3.0f);

    const float plotHeight = EqGraphAxes::bottom - EqGraphAxes::top;
    // The mono-bass zone is shaded only when it can act: more than one main-bus channel, mono bass
    // on, input not already mono, and no bypass. Its edge frequency is clamped to 40..250 Hz.
    if (link.mainBusChannels() > 1 && link.isOn("monoBassEnabled") && !link.isOn("inputMono") &&
        !link.isOn("bypass"))
    {
        const float x = a.x(juce::jlimit(40.0f, 250.0f, link.value("monoBassFrequency")));
        g.setColour(bass.withAlpha(0.09f));
        g.fillRect(
            juce::Rectangle<float>(EqGraphAxes::left, EqGraphAxes::top, x - EqGraphAxes::left, plotHeight));
        g.setColour(muted.withAlpha(0.5f));
        g.drawLine(x, EqGraphAxes::top, x, EqGraphAxes::bottom);
        g.setFont(plainFont(10.0f));
        g.drawText("MONO BASS", juce::Rectangle<int>(53, 177, 90, 14), juce::Justification::centredLeft);
    }

    if (link.isOn("protectEnabled"))
    {
        // min/max lets a reversed low/high pair still draw left to right. The band is at least 2
        // px wide even when low equals high.
        const float low = link.value("protectLow"), high = link.value("protectHigh");
        const float x0 = a.x(std::min(low, high));
        const float x1 = std::max(a.x(std::max(low, high)), x0 + 2.0f);
        g.setColour(bass.withAlpha(0.2f));
        g.fillRect(juce::Rectangle<float>(x0, EqGraphAxes::top, x1 - x0, plotHeight));
        g.setColour(ink);
        g.setFont(plainFont(10.0f));
        g.drawText("PROTEGER", juce::Rectangle<float>(x0 + 3.0f, 54.0f, 90.0f, 14.0f),
                   juce::Justification::centredLeft);
    }

    if (active)
    {
        paintSpectra(g, a);
        paintReferenceBands(g, a);
    }

    paintGrid(g, a);

    {
        // The clip is restored when this block ends, so the curves cannot spill outside the plot
        // while the points drawn after them still can.
        juce::Graphics::ScopedSaveState clip(g);
        g.reduceClipRegion(plotArea.toNearestInt());
        const auto edited = editedCurve();
        g.setColour(ink);
        g.strokePath(polyline(edited.data()), juce::PathStrokeType(2.0f));
        if (active)
        {
            const auto action = actionCurve();
            g.setColour(bass);
            fillDashed(g, polyline(action.data()), 4.0f, 1.7f);
        }
    }

    paintPoints(g, a, active);

    g.setColour(labelInk);
    g.setFont(plainFont(11.0f));
    g.drawText(helpText(active), juce::Rectangle<int>(190, 217, 500, 18), juce::Justification::centredLeft);
}

//==============================================================================
// Mouse

void EqGraph::setPlain(juce::RangedAudioParameter* parameter, float value)
{
    // Parameters hold normalized values, so the plain value is mapped to 0..1 first. A null
    // parameter is ignored.
    if (parameter != nullptr)
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

void EqGraph::mouseDown(const juce::MouseEvent& e)
{
    auto& link = editor.link;
    const auto position = e.position;
    // A protect drag starts inside the plot when the editor armed it, or with Shift while
    // protection is on. It takes precedence over point picking.
    if (insidePlot(position) &&
        (editor.protectSelectionArmed || (e.mods.isShiftDown() && link.isOn("protectEnabled"))))
    {
        editor.protectDragging = true;
        editor.protectAnchor = static_cast<float>(axes().frequencyAt(position.x));
        // Both ends start at the clicked frequency, so the range is zero-width until the drag
        // widens it. Each end's gesture is opened here and closed in mouseUp.
        for (const char* id : {"protectLow", "protectHigh"})
        {
            auto* p = dynamic_cast<juce::RangedAudioParameter*>(link.parameters().getParameter(id));
            if (p == nullptr)
                continue;
            p->beginChangeGesture();
            setPlain(p, editor.protectAnchor);
        }
        repaint();
        return;
    }
    // Only frequency and gain gestures are opened. A drag never changes Q, which the wheel
    // handles.
    const int hit = closest(position);
    if (hit < 0)
        return;
    editor.select(hit);
    for (int field = 0; field < 2; ++field)
        if (auto* p = editor.pointParameter(hit, field))
            p->beginChangeGesture();
    editor.pointDragging = true;
}

void EqGraph::mouseDrag(const juce::MouseEvent& e)
{
    auto& link = editor.link;
    const auto a = axes();
    if (editor.protectDragging)
    {
        // The anchor stays fixed and the pointer gives the other end, so dragging either way
        // works. For example, anchor 200 Hz dragged to 100 Hz sets low 100 and high 200.
        const auto f = static_cast<float>(a.frequencyAt(e.position.x));
        setPlain(dynamic_cast<juce::RangedAudioParameter*>(link.parameters().getParameter("protectLow")),
                 std::min(editor.protectAnchor, f));
        setPlain(dynamic_cast<juce::RangedAudioParameter*>(link.parameters().getParameter("protectHigh")),
                 std::max(editor.protectAnchor, f));
    }
    else if (editor.pointDragging)
    {
        // editor.selected was set by select(hit) in mouseDown, so this moves the point that was
        // grabbed.
        setPlain(editor.pointParameter(editor.selected, 0), static_cast<float>(a.frequencyAt(e.position.x)));
        setPlain(editor.pointParameter(editor.selected, 1), EqGraphAxes::gainAt(e.position.y));
    }
    repaint();
}

void EqGraph::mouseUp(const juce::MouseEvent&)
{
    auto& link = editor.link;
    if (editor.protectDragging)
    {
        // Closing the gestures here pairs them with the begins in mouseDown. Clearing the armed
        // flag means each arm of the protect button allows one selection.
        for (const char* id : {"protectLow", "protectHigh"})
            if (auto* p = link.parameters().getParameter(id))
                p->endChangeGesture();
        editor.protectDragging = false;
        editor.protectSelectionArmed = false;
        repaint();
    }
    else if (editor.pointDragging)
    {
        for (int field = 0; field < 2; ++field)
            if (auto* p = editor.pointParameter(editor.selected, field))
                p->endChangeGesture();
        editor.pointDragging = false;
    }
}

void EqGraph::mouseDoubleClick(const juce::MouseEvent& e)
{
    const int hit = closest(e.position);
    if (hit < 0)
        return;
    editor.select(hit);
    // Resets only gain to 0 dB, as one complete gesture. Frequency and Q stay as they were.
    if (auto* gain = editor.pointParameter(hit, 1))
    {
        gain->beginChangeGesture();
        setPlain(gain, 0.0f);
        gain->endChangeGesture();
    }
    repaint();
}

void EqGraph::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const int hit = closest(e.position);
    if (hit < 0)
    {
        juce::Component::mouseWheelMove(e, wheel); // the panel scrolls
        return;
    }
    editor.select(hit);
    if (auto* q = editor.pointParameter(hit, 2))
    {
        // The wheel scales Q multiplicatively. For example, deltaY 0.1 multiplies Q by exp(0.2),
        // about 1.22, so equal wheel steps give equal ratios.
        float value = q->convertFrom0to1(q->getValue()) * std::exp(2.0f * wheel.deltaY);
        value = std::min(value, maximumQ);
        // The negated comparison also catches NaN, not just values below 0.3, and replaces both
        // with the minimum.
        if (!(value >= minimumQ))
            value = minimumQ;
        q->beginChangeGesture();
        setPlain(q, value);
        q->endChangeGesture();
    }
    repaint();
}
} // namespace kelvarin_ui
