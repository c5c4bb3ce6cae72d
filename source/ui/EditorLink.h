#pragma once

#include "ui/PeakRegisterAccess.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

namespace kelvarin
{
class IoMeters;
class KelvarinProcessor;
class SpectrumRing;
struct DynamicEqDisplay;
} // namespace kelvarin

namespace kelvarin_ui
{
// The editor's one connection to its processor: every value the editor reads and every call it
// makes goes through here, on the message thread. The editor writes only parameters (as host
// gestures where the user's action is a change of setting) and a few request flags.
class EditorLink
{
public:
    explicit EditorLink(kelvarin::KelvarinProcessor& processor);

    kelvarin::KelvarinProcessor& processor() { return owner; }
    juce::AudioProcessorValueTreeState& parameters();

    // Parameters by ID: the current plain value (0 for an unknown ID), a change as one host
    // gesture (begin, set, end; a change of 1e-07 or less of the normalised value is skipped),
    // and a plain notifying set without a gesture.
    float value(const juce::String& id) const;
    bool isOn(const juce::String& id) const { return value(id) > 0.5f; }
    void setWithGesture(const juce::String& id, float plainValue);
    void setWithoutGesture(const juce::String& id, float plainValue);

    // Transport, latency, identity.
    bool transportPlaying() const;
    int reportedLatency() const;
    int slotIndex() const;
    juce::String instanceName() const;
    void setInstanceName(const juce::String& name);
    int selectedRole() const;
    int higherReferenceCount() const;
    int mainBusChannels() const;

    // Group control.
    bool groupDisabled(int group) const;
    bool sharedGroupControl() const;
    void setGroupDisabled(int group, bool disabled);
    juce::String groupDescription() const;

    // Meters.
    const kelvarin::IoMeters& meters() const;
    void clearMeterHold(int channel);

    // The editor-open flag: while set, the audio thread feeds the editor's graph rings.
    void setEditorOpen(bool open);

    // Reductions published every block for the editor (positive dB).
    float totalReductionDb() const;
    float laneReductionDb(int lane) const; // 0 kick, 1 bass, 2 subkick
    float dynamicEqReductionDb() const;

    // The nine display peak registers.
    PeakRegisterAccess* displayPeaks() { return &peaks; }

    // Bass learning.
    bool bassLearningActive() const;
    float bassLearningProgress() const;
    void restartBassLearning(bool startCapture);

    // The EQ editor: what the dynamic EQ and the corrector do, the EQ ring the audio thread
    // feeds while the editor is open, the named reference and EQ learning.
    double sampleRate() const;
    const kelvarin::DynamicEqDisplay& dynamicEq() const;
    float differenceLevelDb() const;
    kelvarin::SpectrumRing& eqGraphRing();
    juce::StringArray eqReferences() const;
    juce::String selectedReferenceName() const;
    void setSelectedReferenceName(const juce::String& name);
    bool proposeDynamicCurveIfFlat();
    int firstActiveEqBand() const;
    void requestEqLearning();

    // Workflows, A/B and settings text.
    int workflow() const;
    void selectWorkflow(int index);
    bool comparisonShowsB() const;
    void switchComparison();
    void copyToOtherComparison();
    juce::String settingsText() const;
    bool pasteSettingsText(const juce::String& text);

    // Module order.
    int requestedOrder() const;
    std::array<int, 6> decodeOrder(int code) const;
    bool moveModule(int moduleId, int targetId);
    bool resetOrder(); // false (nothing changed) while the transport plays

    // Auditions held from the editor.
    void holdComparedModule(int module);
    void releaseComparedModule(int module);
    void endComparison(); // whichever module was held
    void releaseDeEsserListen();

private:
    // The processor's display peak registers behind the widgets' interface.
    class DisplayPeaks : public PeakRegisterAccess
    {
    public:
        explicit DisplayPeaks(kelvarin::KelvarinProcessor& processor) : owner(processor) {}
        float read(int index) const override;
        void clear(int index) override;

    private:
        kelvarin::KelvarinProcessor& owner;
    };

    kelvarin::KelvarinProcessor& owner;
    DisplayPeaks peaks{owner};

    JUCE_DECLARE_NON_COPYABLE(EditorLink)
};
} // namespace kelvarin_ui
