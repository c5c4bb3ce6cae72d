#pragma once

#include "ui/ChoiceSync.h"
#include "ui/CompressorEditor.h"
#include "ui/ConsoleEditor.h"
#include "ui/DeEsserEditor.h"
#include "ui/EditorLink.h"
#include "ui/EqEditor.h"
#include "ui/History.h"
#include "ui/IoMeterStrip.h"
#include "ui/Knob.h"
#include "ui/MixFader.h"
#include "ui/MonoBassEditor.h"
#include "ui/PeakLabel.h"
#include "ui/PowerButton.h"
#include "ui/Style.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

namespace kelvarin
{
class KelvarinProcessor;
}

namespace kelvarin_ui
{
// Module identifiers of the chain (the order of `chainOrder`).
enum ModuleId : int
{
    moduleConsole = 0,
    moduleEq = 1,
    moduleBass = 2,
    moduleCompressor = 3,
    moduleDeEsser = 4,
    moduleMonoBass = 5,
    numModules = 6,
};

// The whole plug-in window's content: the header (workflow, role, group, name, A/B, settings
// exchange, auditions, global switches), the meter strip, the module-order line, one section per
// module stacked in chain order (drag a header to reorder), and the footer. It refreshes itself
// 30 times a second from the processor's published values.
class KelvarinPanel : public juce::Component, private juce::Timer
{
public:
    static constexpr int width = 1104;
    static constexpr int sectionsTop = 208;
    static constexpr int sectionGap = 12;
    static constexpr int headerHeight = 32;

    explicit KelvarinPanel(kelvarin::KelvarinProcessor& processor);
    ~KelvarinPanel() override;

    // The refresh the timer runs: every text, state, visibility and graph sample from the
    // processor's current values. Also run right after user actions.
    void refresh();

    static int sectionHeight(int module);
    static const char* moduleName(int module);
    bool sectionShown(int module) const;
    // The laid-out rectangle of a module's section (empty when not laid out).
    juce::Rectangle<int> sectionBounds(int module) const { return sections[static_cast<size_t>(module)]; }
    // The module whose section header holds the point, or -1.
    int headerAt(juce::Point<int> point) const;

    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

    EditorLink link;

private:
    void timerCallback() override { refresh(); }

    void buildHeader();
    void buildBassSection();
    void buildSections();
    void applyWorkflow(int w);
    void chooseRole(int itemId);
    void enterGroup();
    void chooseTiming(int itemId);
    void toggleAdvancedView();
    void showHeaderMenu(int module);
    void moveAcrossShownSections(int module, int direction);
    void reportMove(bool accepted);
    struct Derived;
    Derived derive() const;
    juce::String workflowHelpText(const Derived& d) const;
    juce::String statusText(const Derived& d) const;

    Style style;
    juce::Image artwork, footerImage;
    juce::TooltipWindow tooltips{this, 700};

    // Header
    juce::ComboBox workflowSelector, roleSelector, groupSelector;
    std::array<juce::TextButton, 4> roleBadges;
    juce::Label workflowHelp;
    juce::TextEditor instanceNameEditor;
    juce::TextButton groupViewButton{"Ver grupo"}, comparisonButton{"A/B: A"},
        copySettingsButton{"Copiar ajustes"}, pasteSettingsButton{"Pegar ajustes"},
        matchedAuditionButton{"Oir antes (mantener)"}, advancedButton{"Ajustes avanzados"},
        disableAllButton{"DESACTIVAR TODOS"};
    juce::ToggleButton inputMonoButton{"Mono"}, bypassButton{"Omitir"};
    IoMeterStrip meterStrip;
    juce::Label moduleChainStatus, statusLine;
    juce::TextButton moduleChainReset{"Orden original"};

    // Bass-corrector section
    PowerButton bassBypassButton{"OFF"};
    juce::ToggleButton bassExternalSelector{"Sidechain de Logic"};
    juce::ComboBox bassExternalType, bassTimingSelector;
    juce::Label bassLearningStatus;
    juce::TextButton bassAudition{"OIR ANTES"};
    PeakLabel totalPeak;
    History activityGraph;
    std::array<juce::Label, 3> laneReadouts;   // left to right: kick, subkick, bass
    std::array<PeakLabel, 3> laneHeldMaximums; // left to right: kick, subkick, bass
    enum BassKnob
    {
        amountKnob,
        cutKnob,
        kickAmountKnob,
        subkickAmountKnob,
        bassWeightKnob,
        kickCurveKnob,
        subkickCurveKnob,
        bassCurveKnob,
    };
    std::array<std::unique_ptr<Knob>, 8> bassKnobs; // by BassKnob, left to right

    // Module sections
    std::unique_ptr<ConsoleEditor> consoleEditor;
    std::unique_ptr<EqEditor> eqEditor;
    std::unique_ptr<CompressorEditor> compressorEditor;
    std::unique_ptr<DeEsserEditor> deEsserEditor;
    std::unique_ptr<MonoBassEditor> monoBassEditor;
    std::unique_ptr<MixFader> consoleMix, eqMix, compMix, groupMix;
    std::unique_ptr<juce::GenericAudioProcessorEditor> advancedEditor;
    juce::Viewport advancedView;

    // Attachments last: released before the components they hold.
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> inputMonoAttachment,
        sidechainAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> externalTypeAttachment;

    // The combo boxes the refresh sets, each with what the refresh last showed in it.
    ChoiceSync workflowShown{workflowSelector}, roleShown{roleSelector}, groupShown{groupSelector},
        timingShown{bassTimingSelector};

    int lastWorkflow = -1;
    int lastOrder = -1;
    std::array<juce::Rectangle<int>, numModules> sections{};
    int sectionsEnd = sectionsTop;
    juce::Rectangle<int> bassPlate;
    int dragSource = -1, dropTarget = -1;
    double copyFeedbackUntil = 0.0, pasteFeedbackUntil = 0.0, moveRefusedUntil = 0.0;
    bool lastPasteAccepted = false;
    bool advancedShown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KelvarinPanel)
};
} // namespace kelvarin_ui
