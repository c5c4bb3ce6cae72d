// The processor's saved state, its workflows with their A/B memories and the settings text:
// everything that reads or writes many parameters at once, on the message thread.
#include "core/PluginProcessor.h"

#include "core/HostGesture.h"
#include "group/References.h"
#include "group/Utf8Text.h"
#include "state/InitialWorkflows.h"
#include "state/SettingsText.h"
#include "state/StateMigration.h"
#include "state/StateTree.h"
#include "state/StateXml.h"

#include <algorithm>
#include <cmath>

namespace kelvarin
{
namespace
{
// They belong to the track rather than to its job, so a workflow switch never changes them.
bool keptThroughWorkflows(const juce::String& id)
{
    // selectWorkflow skips these IDs in applyParameterTree, so they keep the values the track has
    // whichever workflow is entered.
    static const juce::StringArray kept{"group", "bypass", "inputMono", "monoBassEnabled",
                                        "monoBassFrequency"};
    return kept.contains(id);
}

// Identity, wiring and auditions: A/B compares sound, never these.
bool keptThroughComparison(const juce::String& id)
{
    // switchComparison skips these IDs. Because delta and listenDry are here, an A/B switch never
    // turns an audition on or off.
    static const juce::StringArray kept{"monoBassEnabled",
                                        "monoBassFrequency",
                                        "inputMono",
                                        "delta",
                                        "listenDry",
                                        "group",
                                        "role",
                                        "subkick",
                                        "instrument",
                                        "override",
                                        "priority",
                                        "sidechain",
                                        "referenceRole",
                                        "externalSubkick",
                                        "externalInstrument",
                                        "lookahead",
                                        "referenceTrim",
                                        "externalTrim",
                                        "eqReferenceMode",
                                        "compDetector"};
    return kept.contains(id);
}

// A whole number from an attribute, clamped like a parameter value, or `fallback` when the
// attribute holds no number.
int wholeNumber(const juce::XmlElement& element, const juce::String& attribute, int fallback, int low,
                int high)
{
    // A missing attribute or one that holds no number gives fallback. Otherwise the text goes
    // through storedNumber, the same reading restored parameter values get.
    if (!element.hasAttribute(attribute))
        return fallback;
    const auto number = storedNumber(juce::var(element.getStringAttribute(attribute)));
    if (!number || std::isnan(*number))
        return fallback;
    // Clamped in double before the cast, so infinities land on low or high. With 0..4, "7.9" gives
    // 4 and "2.9" gives 2, since the cast truncates.
    return static_cast<int>(std::clamp(*number, static_cast<double>(low), static_cast<double>(high)));
}

// A name as the instance keeps it (its first 40 characters).
juce::String keptName(const juce::String& name)
{
    // Cut with utf8PrefixCharacters to maxNameCharacters on the UTF-8 form, then turned back into
    // a String.
    const auto utf8 = name.toStdString();
    const auto kept = utf8PrefixCharacters(utf8, maxNameCharacters);
    return juce::String::fromUTF8(kept.data(), static_cast<int>(kept.size()));
}

// The workflow snapshots of a saved document, by index; invalid where it has none.
std::array<juce::ValueTree, numWorkflows> readStoredSnapshots(const juce::XmlElement& document,
                                                              const ParameterCatalogue& catalogue)
{
    // Default ValueTrees are invalid, so an index with no usable MODE stays invalid and
    // selectWorkflow builds that workflow's initial setup when it is entered.
    std::array<juce::ValueTree, numWorkflows> snapshots;
    const auto* workflows = document.getChildByName(stateIds::workflows.toString());
    if (workflows == nullptr)
        return snapshots;
    for (const auto* mode : workflows->getChildWithTagNameIterator(stateIds::mode.toString()))
    {
        // A missing index reads as "-1" and is rejected by the test below.
        const auto indexText = juce::var(mode->getStringAttribute(stateIds::index.toString(), "-1"));
        const auto index = storedNumber(indexText);
        const auto* element = firstChildElement(*mode);
        // The index must be a whole number 0..4 ("2.5" is skipped), and the MODE's first child
        // element must carry the root tag.
        if (!index || *index < 0 || *index >= numWorkflows || *index != std::floor(*index) ||
            element == nullptr || !element->hasTagName(stateIds::root.toString()))
            continue;
        // Only the parameters are kept: a nested "WORKFLOWS" or `workflowMode` is dropped, and
        // no audition waits in a snapshot to come on later.
        auto snapshot = readParameterTree(*element, catalogue);
        forceAuditionsOff(snapshot);
        // The reference name is copied only when the saved element has one, shortened by keptName.
        if (element->hasAttribute(stateIds::referenceName.toString()))
            snapshot.setProperty(stateIds::referenceName,
                                 keptName(element->getStringAttribute(stateIds::referenceName.toString())),
                                 nullptr);
        snapshots[static_cast<size_t>(*index)] = snapshot; // a later MODE of the same index wins
    }
    return snapshots;
}
} // namespace

// The live parameters cleaned by cleanParameterTree, plus the selected reference name, with
// auditions forced off. Both saving and leaving a workflow take this snapshot.
juce::ValueTree KelvarinProcessor::workflowSnapshot()
{
    auto tree = cleanParameterTree(parameters.copyState(), catalogue);
    tree.setProperty(stateIds::referenceName, getSelectedReferenceName(), nullptr);
    forceAuditionsOff(tree);
    return tree;
}

void KelvarinProcessor::getStateInformation(juce::MemoryBlock& destination)
{
    // Read once, so workflowMode and the choice of which MODE gets the live snapshot agree.
    const int active = workflow.load();
    const auto activeSnapshot = workflowSnapshot();
    // A copy, so activeSnapshot can go into its MODE without the WORKFLOWS child and workflowMode
    // added to state below.
    auto state = activeSnapshot.createCopy();
    state.setProperty(stateIds::workflowMode, active, nullptr);

    juce::ValueTree workflows(stateIds::workflows);
    {
        std::lock_guard<std::mutex> guard(memory.lock);
        for (int index = 0; index < numWorkflows; ++index)
        {
            // The active workflow's memory holds what it had when last left, so the live snapshot
            // stands in for it. Workflows never entered stay invalid and get no MODE.
            auto snapshot = index == active ? activeSnapshot.createCopy()
                                            : memory.storedSnapshot[static_cast<size_t>(index)].createCopy();
            if (!snapshot.isValid())
                continue;
            juce::ValueTree mode(stateIds::mode);
            mode.setProperty(stateIds::index, index, nullptr);
            mode.appendChild(snapshot, nullptr);
            workflows.appendChild(mode, nullptr);
        }
    }
    state.appendChild(workflows, nullptr);
    state.setProperty(stateIds::displayName, getInstanceName(), nullptr);
    state.setProperty(stateIds::referenceName, getSelectedReferenceName(), nullptr);
    forceAuditionsOff(state);

    // If createXml gives nothing, destination is left untouched.
    if (auto xml = state.createXml())
        copyXmlToBinary(*xml, destination);
}

void KelvarinProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // Whatever the block holds, nothing that was listening or learning carries over.
    stopAuditionsAndLearning(AuditionStop::all);

    // A block that cannot be read, or whose root tag is not the parameter tree's type, changes
    // nothing beyond the stop above.
    const auto document = readStateBlock(data, sizeInBytes);
    if (document == nullptr || !document->hasTagName(parameters.state.getType().toString()))
        return;

    // Every value read is finite and inside its parameter's range from here on.
    auto tree = readParameterTree(*document, catalogue);
    // workflowMode is clamped to 0..4; a missing or unreadable value gives 0.
    const int active = wholeNumber(*document, stateIds::workflowMode.toString(), 0, 0, numWorkflows - 1);
    repairMissingFeatures(tree, catalogue, active);
    // A state without protectArticulation gets 0.0 set here.
    if (!hasParam(tree, "protectArticulation"))
        setParam(tree, "protectArticulation", 0.0);

    // Loading replaces the whole memory: the saved snapshots come in and every A/B memory and flag
    // is cleared.
    auto snapshots = readStoredSnapshots(*document, catalogue);
    {
        std::lock_guard<std::mutex> guard(memory.lock);
        memory.storedSnapshot = snapshots;
        memory.storedComparison = {};
        memory.storedComparisonFlag = {};
        memory.comparison = {};
        memory.comparisonFlag = false;
    }
    workflow.store(active);

    // The migrations run in this order, then completion. forceAuditionsOff goes last so nothing
    // these steps wrote brings an audition on before replaceState.
    migrateSidechainReference(tree);
    migrateDynamicEq(tree);
    migrateUnmaskProfile(tree, catalogue);
    tree = completeParameterTree(tree, catalogue);
    forceAuditionsOff(tree);
    parameters.replaceState(tree);

    // The reference name is always taken from the document, while the display name changes only
    // when the attribute is present.
    setSelectedReferenceName(document->getStringAttribute(stateIds::referenceName.toString()));
    if (document->hasAttribute(stateIds::displayName.toString()))
        setInstanceName(document->getStringAttribute(stateIds::displayName.toString()));
}

// values lines up with catalogue.all(). A void entry, meaning a parameter the tree lacks, is left
// alone, as is any ID keep accepts. Every other value passes restoredValue (clamped, or the
// default for a non-number) and is set as a host gesture.
template <typename Keep> void KelvarinProcessor::applyParameterTree(const juce::ValueTree& tree, Keep keep)
{
    const auto values = valuesInParameterOrder(tree, catalogue);
    const auto& all = catalogue.all();
    for (size_t i = 0; i < all.size(); ++i)
    {
        auto& parameter = *all[i];
        if (values[i].isVoid() || keep(parameter.paramID))
            continue;
        setAsHostGesture(parameter, restoredValue(parameter, values[i]));
    }
}

juce::ValueTree KelvarinProcessor::initialWorkflow(int index)
{
    // The index is clamped to 0..4, and the live snapshot is the base, so parameters the workflow
    // does not define keep their current values.
    return initialWorkflowTree(workflowSnapshot(), juce::jlimit(0, numWorkflows - 1, index));
}

void KelvarinProcessor::selectWorkflow(int index, bool keepIdentity)
{
    // Runs even when the target is already active, which then returns with nothing else changed.
    stopAuditionsAndLearning(AuditionStop::deEsserOnly);
    const int target = juce::jlimit(0, numWorkflows - 1, index);
    const int current = workflow.load();
    if (target == current)
        return;

    // Taken before anything changes. The leaving workflow's snapshot, A/B memory and flag are
    // stored under one lock.
    const auto leaving = workflowSnapshot();
    juce::ValueTree entering, enteringComparison;
    bool enteringComparisonFlag = false;
    {
        std::lock_guard<std::mutex> guard(memory.lock);
        memory.storedSnapshot[static_cast<size_t>(current)] = leaving;
        memory.storedComparison[static_cast<size_t>(current)] = memory.comparison;
        memory.storedComparisonFlag[static_cast<size_t>(current)] = memory.comparisonFlag;
        // A copy, so repairMissingFeatures below alters only what is applied, not the memory.
        entering = memory.storedSnapshot[static_cast<size_t>(target)].createCopy();
        enteringComparison = memory.storedComparison[static_cast<size_t>(target)];
        enteringComparisonFlag = memory.storedComparisonFlag[static_cast<size_t>(target)];
    }
    if (!entering.isValid())
        entering = initialWorkflow(target);

    repairMissingFeatures(entering, catalogue, target);
    // keptThroughWorkflows IDs always stay; with keepIdentity the preserveOnPaste IDs stay too.
    applyParameterTree(entering,
                       [keepIdentity](const juce::String& id) {
                           return keptThroughWorkflows(id) || (keepIdentity && kelvarin::preserveOnPaste(id));
                       });
    // When pasting, the instance keeps its own reference name.
    if (!keepIdentity)
        setSelectedReferenceName(entering[stateIds::referenceName].toString());

    {
        std::lock_guard<std::mutex> guard(memory.lock);
        // The entering workflow's A/B memory goes live only after its parameters are applied; the
        // workflow number is stored last and the host told.
        memory.comparison = enteringComparison;
        memory.comparisonFlag = enteringComparisonFlag;
    }
    workflow.store(target);
    notifyStateChanged();
}

// Swaps the live settings with memory.comparison, except the keptThroughComparison IDs, and flips
// the flag. With A live and B stored, a switch makes B live, stores A and sets the flag.
void KelvarinProcessor::switchComparison()
{
    stopAuditionsAndLearning(AuditionStop::none);
    // Captured before applying, so it becomes the stored side afterwards.
    const auto current = cleanParameterTree(parameters.copyState(), catalogue);
    juce::ValueTree incoming;
    {
        std::lock_guard<std::mutex> guard(memory.lock);
        // With nothing stored, the first switch applies a copy of the live settings.
        if (!memory.comparison.isValid())
            memory.comparison = current.createCopy(); // the first switch shows the same settings
        incoming = memory.comparison.createCopy();
    }
    // Applied outside the lock, which is taken again only to store the result.
    applyParameterTree(incoming, keptThroughComparison);
    {
        std::lock_guard<std::mutex> guard(memory.lock);
        memory.comparison = current;
        memory.comparisonFlag = !memory.comparisonFlag;
    }
}

void KelvarinProcessor::copyToComparison()
{
    const auto current = cleanParameterTree(parameters.copyState(), catalogue);
    std::lock_guard<std::mutex> guard(memory.lock);
    // Overwrites the stored side with the live settings and leaves the flag as it was.
    memory.comparison = current;
}

bool KelvarinProcessor::isComparisonB() const
{
    std::lock_guard<std::mutex> guard(memory.lock);
    return memory.comparisonFlag;
}

void KelvarinProcessor::clearComparison()
{
    std::lock_guard<std::mutex> guard(memory.lock);
    memory.comparison = {};
    memory.comparisonFlag = false;
}

void KelvarinProcessor::notifyStateChanged()
{
    // Tells the host that state beyond parameter values has changed.
    updateHostDisplay(juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged(true));
}

juce::String KelvarinProcessor::settingsText()
{
    return makeSettingsText(catalogue, workflow.load());
}

bool KelvarinProcessor::preserveOnPaste(const juce::String& id)
{
    return kelvarin::preserveOnPaste(id);
}

bool KelvarinProcessor::pasteSettingsText(const juce::String& text, juce::String* whyRefused)
{
    // A refused text changes nothing; the reason goes to whyRefused when one is given.
    const auto reading = readSettingsText(text, catalogue);
    if (!reading.accepted)
    {
        if (whyRefused != nullptr)
            *whyRefused = reading.problem;
        return false;
    }
    // The switch ends learning runs (with the EQ-learning reset) before anything changes, and
    // saves the destination's own workflow; the pasted values then go on top.
    selectWorkflow(reading.workflow, true);
    for (const auto& change : reading.changes)
        setNormalisedAsHostGesture(*change.parameter, change.normalisedValue);
    // The A/B memory is cleared after the paste, with the flag back to false.
    clearComparison();
    notifyStateChanged();
    return true;
}
} // namespace kelvarin
