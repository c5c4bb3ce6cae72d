#pragma once

#include "core/ModuleGraphs.h"
#include "eq/Spectrum.h"
#include "ui/Knob.h"
#include "ui/PeakLabel.h"
#include "ui/PowerButton.h"

#include <array>
#include <memory>

namespace kelvarin_ui
{
class EditorLink;

// The "De-esser" section: three knobs, the hold-to-listen button for what the de-esser takes
// out, a frequency graph (spectra in and out, the configured band limit and the band's current
// attenuation) and a three-second time graph (detector level against the threshold, and the
// reduction), both fed from the audio thread's de-esser rings.
class DeEsserEditor : public juce::Component
{
public:
    static constexpr int historyLength = 300;
    // Frequency graph: 100 Hz .. 20 kHz across x 370 .. 955.
    static double frequencyX(double hz) { return 370.0 + 585.0 * std::log(hz / 100.0) / std::log(200.0); }
    // A spectrum level at the frequency graph's height: 0 dBFS at the top, -90 dB at the bottom.
    static float spectrumY(float db) { return 65.0f + 140.0f * juce::jlimit(0.0f, 1.0f, db / -90.0f); }
    // The band's attenuation (dB, <= 0) at `f` for a crossover `crossover` and a depth `depthDb`.
    static double bandLevelDb(double f, double crossover, double depthDb, double sampleRate);

    explicit DeEsserEditor(EditorLink& link);
    ~DeEsserEditor() override;

    void refresh();
    void paint(juce::Graphics& g) override;

    PowerButton powerButton{"OFF"};
    juce::Label status;
    juce::TextButton listenButton{"OIR ESES (MANTENER)"};

private:
    bool isActive() const;
    void clearGraphs();

    EditorLink& link;
    kelvarin::ModuleGraphs& graphs;
    std::array<std::unique_ptr<Knob>, 3> knobs;
    PeakLabel peak;
    std::unique_ptr<kelvarin::Spectrum> spectrum;
    std::array<kelvarin::DeEsserLevelEntry, historyLength> history{};
    unsigned historyWrites = 0;
    unsigned analyzerRefreshes = 0;
    bool lastActive = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DeEsserEditor)
};
} // namespace kelvarin_ui
