#pragma once

#include "ui/Knob.h"
#include "ui/PeakLabel.h"
#include "ui/PowerButton.h"
#include "ui/ValveDetail.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

namespace kelvarin_ui
{
class EditorLink;

// The "Consola" section: the sound profile (eight entries over four parameters, each
// explained in the list and below it), oversampling, drive, character, trim, auto gain, the
// virtual channel, the harmonic-activity and auto-gain readings, and the Dual Valve detail panel.
class ConsoleEditor : public juce::Component
{
public:
    explicit ConsoleEditor(EditorLink& link);
    ~ConsoleEditor() override;

    void refresh();
    // Shows a profile's help text below the profile list (index clamped to 0..7).
    void showProfileHelp(int index);
    // The display profile index (0..7) the four profile parameters select.
    int displayProfile() const;
    // Opens (or reopens) the Dual Valve detail panel in a call-out box on the desktop.
    void openDetail();
    ValveDetail* detail() { return valveDetail.get(); }

    void paint(juce::Graphics& g) override;

    PowerButton powerButton{"OFF"};
    juce::TextButton auditionButton{"OIR ANTES"}, detailButton{"Detalle..."};
    juce::ComboBox profileSelector, oversamplingSelector;
    juce::Label profileHelp;
    juce::ToggleButton autoGainToggle{"AUTO GAIN"}, variationToggle{"Variacion de canal"};
    juce::Slider channelSlider;

private:
    bool isActive() const;
    void chooseProfile(int itemId);

    EditorLink& link;
    PeakLabel gainPeak;
    std::unique_ptr<ValveDetail> valveDetail;
    std::unique_ptr<juce::CallOutBox> detailBox;
    int shownProfile = -1;
    std::array<std::unique_ptr<Knob>, 3> knobs; // DRIVE, CHARACTER, OUTPUT TRIM
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> oversamplingAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> autoGainAttachment,
        variationAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> channelAttachment;

    JUCE_DECLARE_WEAK_REFERENCEABLE(ConsoleEditor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ConsoleEditor)
};
} // namespace kelvarin_ui
