/*
 * Forwards the editor's reads and requests to the processor that owns it, mostly as one-line
 * delegations, and adds its own logic only for parameter access, range checks and a few combined
 * calls. Parameter reads use the atomic raw values with relaxed loads. Parameter writes take plain
 * units, convert them to the normalised range and notify the host. The nested DisplayPeaks object
 * holds the same processor reference, so peak reads and clears reach the same processor as every
 * other call here.
 */
#include "ui/EditorLink.h"

#include "core/ModuleOrder.h"
#include "core/PluginProcessor.h"
#include "group/References.h"

namespace kelvarin_ui
{
EditorLink::EditorLink(kelvarin::KelvarinProcessor& processor) : owner(processor) {}

juce::AudioProcessorValueTreeState& EditorLink::parameters()
{
    return owner.parameters;
}

// Reads the atomic behind the parameter with a relaxed load, so it gets a current value but no
// ordering against other audio-thread writes. An ID with no parameter reads as 0, which isOn then
// treats as off.
float EditorLink::value(const juce::String& id) const
{
    const auto* raw = owner.parameters.getRawParameterValue(id);
    return raw != nullptr ? raw->load(std::memory_order_relaxed) : 0.0f;
}

// Converts the plain value to the parameter's normalised range before comparing. A value already
// stored, within 1e-07, produces no gesture and no host notification, as when an already-on switch
// is set to on again.
void EditorLink::setWithGesture(const juce::String& id, float plainValue)
{
    auto* parameter = owner.parameters.getParameter(id);
    if (parameter == nullptr)
        return;
    const float normalised = parameter->convertTo0to1(plainValue);
    if (std::abs(normalised - parameter->getValue()) <= 1.0e-7f)
        return;
    // Begin and end bracket the single set, so the host sees the change as one gesture.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(normalised);
    parameter->endChangeGesture();
}

// Same conversion but with no gesture brackets. An unknown ID is ignored, and unlike
// setWithGesture an unchanged value is still sent to the host.
void EditorLink::setWithoutGesture(const juce::String& id, float plainValue)
{
    if (auto* parameter = owner.parameters.getParameter(id))
        parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
}

bool EditorLink::transportPlaying() const
{
    return owner.isTransportPlaying();
}
int EditorLink::reportedLatency() const
{
    return owner.getLatencySamples();
}
int EditorLink::slotIndex() const
{
    return owner.getSlotIndex();
}
juce::String EditorLink::instanceName() const
{
    return owner.getInstanceName();
}
void EditorLink::setInstanceName(const juce::String& name)
{
    owner.setInstanceName(name);
}

int EditorLink::selectedRole() const
{
    // The role is derived from three parameter values read through value(), so any unknown ID
    // contributes 0 to the choice.
    return kelvarin::selectedRole(value("instrument"), value("role"), value("subkick"));
}

int EditorLink::higherReferenceCount() const
{
    return owner.getHigherReferenceCount();
}
int EditorLink::mainBusChannels() const
{
    return owner.getMainBusNumInputChannels();
}

bool EditorLink::groupDisabled(int group) const
{
    // Only groups 1 to 9999 are looked up. Group 0, or any number outside that range, reads as not
    // disabled without asking the group control.
    return group >= 1 && group <= 9999 && owner.getGroupControl().isDisabled(group);
}

bool EditorLink::sharedGroupControl() const
{
    return owner.getGroupControl().isShared();
}
void EditorLink::setGroupDisabled(int group, bool disabled)
{
    owner.getGroupControl().setDisabled(group, disabled);
}
juce::String EditorLink::groupDescription() const
{
    return owner.getGroupDescription();
}

const kelvarin::IoMeters& EditorLink::meters() const
{
    return owner.getMeters();
}

void EditorLink::clearMeterHold(int channel)
{
    // Clears the channel's held peak and its over indicator together, so one action resets both
    // readings.
    owner.clearMeterHold(channel);
    owner.clearMeterOver(channel);
}

void EditorLink::setEditorOpen(bool open)
{
    owner.setGraphsWanted(open);
}

float EditorLink::totalReductionDb() const
{
    return owner.getCorrectorCutDb();
}

float EditorLink::laneReductionDb(int lane) const
{
    // A lane below 0 or past the array's size reads as 0 dB instead of indexing the array. The
    // load is relaxed, so each lane is read on its own, with no ordering against the others.
    const auto& lanes = owner.getDynamicEqDisplay().correctorLaneCutDb;
    return lane >= 0 && lane < static_cast<int>(lanes.size())
               ? lanes[static_cast<size_t>(lane)].load(std::memory_order_relaxed)
               : 0.0f;
}

float EditorLink::dynamicEqReductionDb() const
{
    return owner.getDynamicEqDisplay().eqCutDb.load(std::memory_order_relaxed);
}

// peaks is declared after owner and built from it, so owner is already bound when this object is
// constructed, and both refer to the same processor.
float EditorLink::DisplayPeaks::read(int index) const
{
    return owner.getDisplayPeaks().read(index);
}

void EditorLink::DisplayPeaks::clear(int index)
{
    // Clearing goes through the processor's own clear call rather than through the peak object
    // that read() uses.
    owner.clearDisplayPeak(index);
}

bool EditorLink::bassLearningActive() const
{
    return owner.getBassLearningStatus().capturing;
}
float EditorLink::bassLearningProgress() const
{
    return owner.getBassLearningStatus().progress;
}

void EditorLink::restartBassLearning(bool startCapture)
{
    // A start opens a new capture (superseding any other); anything else ends the running one
    // and drops a result not yet written.
    if (startCapture)
        owner.requestBassLearning();
    else
        owner.stopAuditionsAndLearning();
}

double EditorLink::sampleRate() const
{
    return owner.getCurrentSampleRate();
}

const kelvarin::DynamicEqDisplay& EditorLink::dynamicEq() const
{
    return owner.getDynamicEqDisplay();
}

float EditorLink::differenceLevelDb() const
{
    return owner.getDifferenceLevelDb();
}

kelvarin::SpectrumRing& EditorLink::eqGraphRing()
{
    return owner.getEqGraphRing();
}

juce::StringArray EditorLink::eqReferences() const
{
    return owner.getOfferedReferenceNames();
}

juce::String EditorLink::selectedReferenceName() const
{
    return owner.getSelectedReferenceName();
}

void EditorLink::setSelectedReferenceName(const juce::String& name)
{
    owner.setSelectedReferenceName(name);
}

bool EditorLink::proposeDynamicCurveIfFlat()
{
    return owner.proposeDynamicCurveIfFlat();
}

int EditorLink::firstActiveEqBand() const
{
    // Passes on only the index of the first active band and drops the rest of what the processor
    // reports.
    return owner.firstActiveEqBand().index;
}

void EditorLink::requestEqLearning()
{
    owner.requestEqLearning();
}

int EditorLink::workflow() const
{
    return owner.getWorkflow();
}

void EditorLink::selectWorkflow(int index)
{
    owner.selectWorkflow(index);
}

bool EditorLink::comparisonShowsB() const
{
    return owner.isComparisonB();
}

void EditorLink::switchComparison()
{
    owner.switchComparison();
}

void EditorLink::copyToOtherComparison()
{
    owner.copyToComparison();
}

juce::String EditorLink::settingsText() const
{
    return owner.settingsText();
}

bool EditorLink::pasteSettingsText(const juce::String& text)
{
    return owner.pasteSettingsText(text);
}

int EditorLink::requestedOrder() const
{
    return owner.getRequestedOrder();
}

std::array<int, 6> EditorLink::decodeOrder(int code) const
{
    // Qualified with the kelvarin namespace so the call reaches the free function and doesn't
    // recurse into this member of the same name.
    return kelvarin::decodeOrder(code);
}

bool EditorLink::moveModule(int moduleId, int targetId)
{
    return owner.moveModule(moduleId, targetId);
}

bool EditorLink::resetOrder()
{
    return owner.resetModuleOrder();
}

void EditorLink::holdComparedModule(int module)
{
    owner.setComparedModule(module);
}

void EditorLink::releaseComparedModule(int module)
{
    owner.releaseComparedModule(module);
}

void EditorLink::endComparison()
{
    // Ends whatever audition is held by passing -1 as the compared module, rather than naming one
    // module to release.
    owner.setComparedModule(-1);
}

void EditorLink::releaseDeEsserListen()
{
    owner.setDeEssListenHeld(false);
}
} // namespace kelvarin_ui
