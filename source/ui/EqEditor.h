#pragma once

#include "ui/EqGraph.h"
#include "ui/Knob.h"
#include "ui/PeakLabel.h"
#include "ui/PowerButton.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>

namespace kelvarin
{
class Spectrum;
}

namespace kelvarin_ui
{
class EditorLink;

// A text button whose right click (or Ctrl click) runs its own handler instead of a click.
class LearningButton : public juce::TextButton
{
public:
    std::function<void()> onRightClick;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

private:
    bool rightPress = false;
};

// The body of the panel's EQ section (992 x 340): the EQ's switch, fixed or dynamic curve, the
// dynamic EQ's reference and application, one point at a time on three knobs (or on the graph),
// the adaptive unmask with its learning, the protected band, the EQ difference and the
// hold-to-listen comparison, and the graph with the spectra before and after the EQ. It reads the
// processor on the panel's 30 Hz refresh and writes only parameters and request flags.
class EqEditor : public juce::Component
{
public:
    static constexpr int numPoints = 6;

    explicit EqEditor(EditorLink& link);
    ~EqEditor() override;

    // Makes `index` (0..5) the point the knobs and the graph edit, in the family in force.
    void select(int index);
    void refresh();

    void resized() override;

    // What the graph and the tests read.
    int selectedPoint() const { return selected; }
    const juce::String& familyPrefix() const { return family; }
    juce::RangedAudioParameter* pointParameter(int point, int field) const; // field 0 Hz, 1 dB, 2 Q
    bool eqActive() const;
    bool adaptiveMode() const;
    bool protectArmed() const { return protectSelectionArmed; }
    const kelvarin::Spectrum& spectrum() const { return *analyzer; }
    EditorLink& editorLink() { return link; }
    EqGraph& graph() { return eqGraph; }

private:
    friend class EqGraph;

    juce::String activeFamily() const;
    void resolveFamily(const juce::String& prefix);
    void attachPointKnobs();
    void attachTimingKnobs(bool learned);
    void rebuildReferences(int w);
    void showReference();
    void powerClicked();
    void dynamicClicked();
    void applicationChanged();
    void referenceChosen();
    void protectClicked();
    void learningClicked();
    void learningMenu();
    void feedSpectrum(bool active);
    void layoutForWorkflow(int w);
    int workflow() const;

    EditorLink& link;
    EqGraph eqGraph{*this};

    PowerButton eqBypassButton{"OFF"};
    juce::ToggleButton eqDynamicButton{"Dinamico"}, deltaButton{"Delta"};
    juce::TextButton audition{"OIR ANTES"};
    LearningButton eqLearningButton;
    juce::TextButton protectCharacterButton{"PROTEGER CARACTER"};
    juce::ComboBox pointSelector, eqReferenceSelector, eqExternalType, eqApplicationSelector, eqSpaceSelector;
    std::unique_ptr<Knob> frequencyKnob, gainKnob, qKnob;
    std::unique_ptr<Knob> amountKnob, limitKnob, attackKnob, releaseKnob;
    juce::Label eqMonoFocus, eqReferenceStatus;
    PeakLabel eqPeak;

    // Editor state.
    int selected = 0;
    juce::String family{"eq"};
    std::array<std::array<juce::RangedAudioParameter*, 3>, numPoints> points{};
    bool pointDragging = false;
    bool protectSelectionArmed = false;
    bool protectDragging = false;
    float protectAnchor = 0.0f;
    juce::StringArray referenceNames;
    bool rebuildingReferences = false;
    int lastWorkflow = -1;
    bool learnedTiming = false;

    std::unique_ptr<kelvarin::Spectrum> analyzer;
    int staleRefreshes = 0;
    unsigned refreshCount = 0;
    bool lastActive = false;

    // Attachments last: released before the components they hold.
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> dynamicAttachment, deltaAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> externalTypeAttachment,
        applicationAttachment, spaceAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EqEditor)
};
} // namespace kelvarin_ui
