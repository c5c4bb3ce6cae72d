#pragma once

#include "ui/EqGraphAxes.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace kelvarin_ui
{
class EqEditor;

// The EQ editor's face and graph, drawn in the editor's own coordinates behind its controls:
// the plate and titles, the spectra before and after the EQ, the reference's bands, the mono-bass
// range, the protected band, the edited curve with its six points, the current action of the
// dynamic EQ and the corrector, and the help line. Dragging moves a point (frequency and gain, one
// host gesture per drag), the wheel sets its Q, a double click returns its gain to 0 dB, and a
// drag across the plot chooses the protected band while that choice is armed (or with Shift).
class EqGraph : public juce::Component
{
public:
    explicit EqGraph(EqEditor& editor);

    EqGraphAxes axes() const;

    // The point whose handle is nearest to `position` within 25 px, -1 when none is (or in the
    // adaptive mode, where the zones move by themselves).
    int closest(juce::Point<float> position) const;

    // The polyline a spectrum is drawn through (before the EQ, or after it).
    std::array<juce::Point<float>, EqGraphAxes::numDisplayPoints> spectrumPoints(bool afterEq) const;
    // The edited curve and the dynamic action as drawn (y per display point).
    std::array<float, EqGraphAxes::numDisplayPoints> editedCurve() const;
    std::array<float, EqGraphAxes::numDisplayPoints> actionCurve() const;

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

private:
    static bool insidePlot(juce::Point<float> p);
    void paintHeader(juce::Graphics& g, int w);
    void paintSpectra(juce::Graphics& g, const EqGraphAxes& a);
    void paintReferenceBands(juce::Graphics& g, const EqGraphAxes& a);
    void paintGrid(juce::Graphics& g, const EqGraphAxes& a);
    void paintPoints(juce::Graphics& g, const EqGraphAxes& a, bool active);
    juce::String helpText(bool active) const;
    void setPlain(juce::RangedAudioParameter* parameter, float value);

    EqEditor& editor;
};
} // namespace kelvarin_ui
