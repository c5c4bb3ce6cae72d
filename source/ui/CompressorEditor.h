#pragma once

#include "core/ModuleGraphs.h"
#include "ui/Knob.h"
#include "ui/PeakLabel.h"
#include "ui/PowerButton.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

namespace kelvarin_ui
{
class EditorLink;

// The "Compresor" section: six knobs, the model and detector choices, the power and audition
// buttons, the held reduction and moderation readouts, and a six-second level history (detector
// and output level, one entry per 10 ms from the audio thread's graph ring) across which the
// threshold is a dashed line the mouse can drag.
class CompressorEditor : public juce::Component
{
public:
    static constexpr int historyLength = 600;
    // The graph plate and its level scale: 0 dB at the top, -60 dB and below at the bottom.
    static constexpr float graphLeft = 42.0f, graphTop = 44.0f, graphWidth = 922.0f, graphHeight = 92.0f;
    static float levelY(float db) { return graphTop + graphHeight * juce::jlimit(0.0f, 1.0f, db / -60.0f); }
    // The threshold a drag at height y sets.
    static float thresholdAt(float y)
    {
        return juce::jlimit(-60.0f, 0.0f, (y - graphTop) * -60.0f / graphHeight);
    }

    explicit CompressorEditor(EditorLink& link);
    ~CompressorEditor() override;

    void refresh();
    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

    // History entry `age` back from the newest (0 = newest): detector and output level, dB.
    std::pair<float, float> historyEntry(int age) const;
    bool isDragging() const { return dragging; }
    // The knobs left to right: UMBRAL, RATIO, CURVA / RODILLA, ATAQUE, RECUPERACION, COMPENSACION.
    Knob& knob(int index) { return *knobs[static_cast<size_t>(index)]; }

    PowerButton powerButton{"OFF"};
    juce::TextButton auditionButton{"OIR ANTES"};
    juce::ComboBox modelSelector, detectorSelector;
    juce::Label moderationLabel;

private:
    enum KnobIndex
    {
        thresholdKnob,
        ratioKnob,
        kneeKnob,
        attackKnob,
        releaseKnob,
        makeupKnob,
    };
    bool isActive() const;
    void powerClicked();
    void clearHistory();
    void endDrag();

    EditorLink& link;
    kelvarin::ModuleGraphs& graphs;
    std::array<std::unique_ptr<Knob>, 6> knobs;
    PeakLabel reductionPeak, moderationPeak;
    bool opticalBinding = false;
    bool lastActive = false;
    std::array<std::pair<float, float>, historyLength> history{};
    unsigned historyWrites = 0;
    bool dragging = false;
    juce::RangedAudioParameter* threshold = nullptr;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> detectorAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CompressorEditor)
};
} // namespace kelvarin_ui
