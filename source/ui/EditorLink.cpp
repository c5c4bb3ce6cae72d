#include "ui/EditorLink.h"

#include "core/PluginProcessor.h"
#include "group/References.h"

namespace kelvarin_ui
{
EditorLink::EditorLink(kelvarin::KelvarinProcessor& processor) : owner(processor) {}

juce::AudioProcessorValueTreeState& EditorLink::parameters()
{
    return owner.parameters;
}

float EditorLink::value(const juce::String& id) const
{
    const auto* raw = owner.parameters.getRawParameterValue(id);
    return raw != nullptr ? raw->load(std::memory_order_relaxed) : 0.0f;
}

void EditorLink::setWithGesture(const juce::String& id, float plainValue)
{
    auto* parameter = owner.parameters.getParameter(id);
    if (parameter == nullptr)
        return;
    const float normalised = parameter->convertTo0to1(plainValue);
    if (std::abs(normalised - parameter->getValue()) <= 1.0e-7f)
        return;
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(normalised);
    parameter->endChangeGesture();
}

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
    // Waits for the meters' editor calls of the auditions and metering work.
    juce::ignoreUnused(channel);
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
    // Waits for the per-lane reductions the processor publishes for the editor.
    juce::ignoreUnused(lane);
    return 0.0f;
}

float EditorLink::dynamicEqReductionDb() const
{
    // Waits for the dynamic EQ's published reduction.
    return 0.0f;
}

PeakRegisterAccess* EditorLink::displayPeaks()
{
    // Waits for the processor's display peak registers.
    return nullptr;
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

int EditorLink::workflow() const
{
    return 0;
} // waits for workflows
void EditorLink::selectWorkflow(int index)
{
    juce::ignoreUnused(index);
} // waits for workflows
bool EditorLink::comparisonShowsB() const
{
    return false;
} // waits for A/B
void EditorLink::switchComparison() {}      // waits for A/B
void EditorLink::copyToOtherComparison() {} // waits for A/B
juce::String EditorLink::settingsText() const
{
    return {};
} // waits for the settings text
bool EditorLink::pasteSettingsText(const juce::String& text) // waits for the settings text
{
    juce::ignoreUnused(text);
    return false;
}

int EditorLink::requestedOrder() const
{
    return 0;
} // waits for the module order
std::array<int, 6> EditorLink::decodeOrder(int code) const // waits for the module order
{
    juce::ignoreUnused(code);
    return {0, 1, 2, 3, 4, 5};
}
bool EditorLink::moveModule(int moduleId, int targetId) // waits for the module order
{
    juce::ignoreUnused(moduleId, targetId);
    return false;
}

void EditorLink::resetOrder()
{
    if (transportPlaying())
        return;
    setWithGesture("chainOrder", 0.0f);
    // The store of 0 into requestedOrder waits for the module order.
}

void EditorLink::holdComparedModule(int module)
{
    juce::ignoreUnused(module);
} // waits for auditions
void EditorLink::releaseComparedModule(int module)
{
    juce::ignoreUnused(module);
} // waits for auditions
void EditorLink::endComparison() {}        // waits for auditions
void EditorLink::releaseDeEsserListen() {} // waits for auditions
} // namespace kelvarin_ui
