/*
 * Runs the processor's host-facing lifecycle outside the block loop. Construction claims a
 * registry slot and resolves every parameter into range-bound live values before the first control
 * capture. prepareToPlay rebuilds buffers, modules and fades from one control snapshot and reports
 * latency. A 10 Hz message-thread timer takes order and oversampling changes only while the
 * transport is stopped, writes learned bass profiles, copies the name to the slot and re-reports
 * latency when it moved. Module-order edits go through the `chainOrder` parameter as host
 * gestures, and auditions and learning are stopped through shared atomics.
 */
#include "core/PluginProcessor.h"

#include "core/HostGesture.h"
#include "core/ModuleControls.h"
#include "core/ParameterLayout.h"
#include "group/GroupDescription.h"
#include "group/References.h"
#include "ui/KelvarinEditor.h"

#include <cmath>

namespace kelvarin
{
namespace
{
// Used both for the main input and for an enabled sidechain.
bool isMonoOrStereo(const juce::AudioChannelSet& set)
{
    return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
}

// ID stems of the three point families, in the order of `pointValues`: static, dynamic, unmask.
const char* const pointPrefixes[3] = {"eq", "dynEq", "maskEq"};
// One suffix per stored value of a lane; its position here is the value's offset inside the lane's
// block of `learnValues`.
const char* const learnSuffixes[bassProfileValuesPerLane] = {
    "Valid", "Rise", "Duration", "Interval", "Band1", "Band2", "Band3", "Band4", "Band5"};
} // namespace

juce::AudioProcessor::BusesProperties KelvarinProcessor::busLayout()
{
    // The priority reference is input bus 1 and is disabled by default (false), so hosts start it
    // off.
    return BusesProperties()
        .withInput("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput("Output", juce::AudioChannelSet::stereo(), true)
        .withInput("Priority reference", juce::AudioChannelSet::stereo(), false);
}

KelvarinProcessor::KelvarinProcessor()
    : juce::AudioProcessor(busLayout()), parameters(*this, nullptr, "KELVARIN", createParameterLayout())
{
    // Claimed first: the instance name and the timer both use `slotIndex`.
    slotIndex = claimSlot(*registry);
    catalogue.build(getParameters());
    resolveParameterTables();
    // Must follow `resolveParameterTables`, which fills `live`; before it every entry is an empty
    // `LiveValue`.
    controls.capture(live);
    requestedOrder.store(chainOrderValue.asInt());
    // Clamped to 0..2 because the choice indexes `consoleLatencies`.
    oversamplingChoice.store(juce::jlimit(0, 2, controls.asInt(Live::consoleOversampling)));
    names.setInstanceName(defaultInstanceName(slotIndex), *registry, slotIndex);
    // Started last, once every table the callback reads exists.
    startTimerHz(10);
}

KelvarinProcessor::~KelvarinProcessor()
{
    // Stopped before the slot is released, so no callback can use a freed slot.
    stopTimer();
    releaseSlot(*registry, slotIndex);
    // The group-control lease is given up and the table unmapped by its own destructor.
}

void KelvarinProcessor::resolveParameterTables()
{
    // Every value the audio code reads carries its parameter's range and default, resolved here
    // once: whatever float a host or a restore leaves in a parameter, the audio code reads a
    // finite value inside the range.
    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            if (isLiveValueParameter(ranged->paramID))
                liveValues.add(ranged->paramID.toRawUTF8(), parameters.getRawParameterValue(ranged->paramID),
                               valueRangeOf(*ranged));

    // A missing ID asserts in debug builds and yields a default `LiveValue` otherwise.
    const auto resolve = [this](const juce::String& id)
    {
        auto* parameter = parameters.getParameter(id);
        jassert(parameter != nullptr);
        if (parameter == nullptr)
            return LiveValue{};
        return LiveValue{parameters.getRawParameterValue(id), valueRangeOf(*parameter)};
    };

    live = resolveLiveParameters(liveValues);
    chainOrderValue = resolve("chainOrder");
    bypassParameter = parameters.getParameter("bypass");

    for (int k = 0; k < numLanes; ++k)
        for (int s = 0; s < bassProfileValuesPerLane; ++s)
        {
            // For example k 0, s 1 gives "bassLearn1Rise" at index 1; lane k's values start at k *
            // bassProfileValuesPerLane.
            const auto id = "bassLearn" + juce::String(k + 1) + learnSuffixes[s];
            const auto index = static_cast<size_t>(k * bassProfileValuesPerLane + s);
            learnValues[index] = resolve(id);
            learnParameters[index] = parameters.getParameter(id);
        }

    for (int family = 0; family < 3; ++family)
        for (int n = 0; n < 6; ++n)
        {
            // For example family 1, n 2 gives the stem "dynEq3", read as dynEq3Freq, dynEq3Gain
            // and dynEq3Q.
            const auto stem = juce::String(pointPrefixes[family]) + juce::String(n + 1);
            auto& point = pointValues[static_cast<size_t>(family)][static_cast<size_t>(n)];
            point.frequency = resolve(stem + "Freq");
            point.gain = resolve(stem + "Gain");
            point.q = resolve(stem + "Q");
        }
}

void KelvarinProcessor::setInstanceName(const juce::String& name)
{
    names.setInstanceName(name.toStdString(), *registry, slotIndex);
}

void KelvarinProcessor::setSelectedReferenceName(const juce::String& name)
{
    names.setSelectedReferenceName(name.toStdString());
}

juce::String KelvarinProcessor::getSelectedReferenceName() const
{
    return juce::String::fromUTF8(names.selectedReferenceName().c_str());
}

juce::StringArray KelvarinProcessor::getOfferedReferenceNames() const
{
    // A local snapshot, so this message-thread call leaves `controls` to the processing side.
    ControlSnapshot snapshot;
    snapshot.capture(live);
    const int role = selectedRole(snapshot[Live::instrument], snapshot[Live::role], snapshot[Live::subkick]);
    const int priority = effectivePriority(snapshot.on(Live::override), snapshot.asInt(Live::priority), role);
    juce::StringArray offered;
    for (const auto& name :
         availableEqReferences(*registry, slotIndex, snapshot.asInt(Live::group), workflow.load(), priority))
        offered.add(juce::String::fromUTF8(name.c_str()));
    return offered;
}

juce::String KelvarinProcessor::getGroupDescription() const
{
    ControlSnapshot snapshot;
    snapshot.capture(live);
    const int group = snapshot.asInt(Live::group);
    OwnInstanceStatus own;
    own.role = selectedRole(snapshot[Live::instrument], snapshot[Live::role], snapshot[Live::subkick]);
    own.workflow = workflow.load();
    // Shown as disabled when bypassed or when group control has switched this group off.
    own.disabled = snapshot.on(Live::bypass) || groupControl.isDisabled(group);
    own.correctorCutDb = correctorCutDb.load(std::memory_order_relaxed);
    own.compCutDb = compressorReductionDb.load(std::memory_order_relaxed);
    own.deEssCutDb = deEsserReductionDb.load(std::memory_order_relaxed);
    return juce::String::fromUTF8(groupDescription(*registry, slotIndex, group, own).c_str());
}

bool KelvarinProcessor::isBusesLayoutSupported(const BusesLayout& layout) const
{
    const auto input = layout.getMainInputChannelSet();
    // Only mono to mono or stereo to stereo; the output always mirrors the input.
    if (!isMonoOrStereo(input) || layout.getMainOutputChannelSet() != input)
        return false;

    // The sidechain may be absent or disabled; when enabled it must be mono or stereo.
    if (layout.inputBuses.size() > 1)
    {
        const auto& sidechain = layout.inputBuses.getReference(1);
        if (!sidechain.isDisabled() && !isMonoOrStereo(sidechain))
            return false;
    }
    return true;
}

void KelvarinProcessor::prepareToPlay(double sampleRate, int maximumBlockSize)
{
    controls.capture(live);
    block.workflow = workflow.load();
    // A non-positive rate falls back to 48 kHz for everything prepared below.
    const double fs = sampleRate > 0.0 ? sampleRate : 48000.0;
    const int choice = juce::jlimit(0, 2, controls.asInt(Live::consoleOversampling));
    const int channels = getTotalNumOutputChannels();
    const bool stereo = getMainBusNumInputChannels() > 1;

    // At least 65536 samples, or the maximum block if larger; reallocated only when the shape
    // changes, but always cleared.
    const int drySamples = std::max(maximumBlockSize, 65536);
    if (dryBuffer.getNumChannels() != channels || dryBuffer.getNumSamples() != drySamples)
        dryBuffer.setSize(channels, drySamples);
    dryBuffer.clear();
    output.prepare(fs, groupControl.isDisabled(controls.asInt(Live::group)));
    const double standard = Fade::standardCoefficient(fs);
    deEssListenHeld.store(false);
    comparison.compared = compareNone;
    for (auto& tracker : trackers)
        tracker.prepare(fs);

    console.prepare(fs, std::max(1, maximumBlockSize), channels, choice, consoleSettings(controls));
    analysisRun.prepare(std::max(1, maximumBlockSize));
    routed.prepare(fs, maximumBlockSize, channels, choice, consoleSettings(controls),
                   monoBassSettings(controls, stereo, true));

    // `appliedOrder` at -1 makes the first block apply the requested order whatever it is.
    requestedOrder.store(orderCodeOf(chainOrderValue.get()));
    appliedOrder = -1;
    appliedOrderShown.store(-1, std::memory_order_relaxed);
    // The latency of each oversampling choice is cached so the timer can switch the reported
    // latency without touching the console.
    for (int k = 0; k < 3; ++k)
        consoleLatencies[static_cast<size_t>(k)].store(console.latency(k));
    oversamplingChoice.store(choice);
    consoleLatency.store(consoleLatencies[static_cast<size_t>(choice)].load());

    focus.prepare(fs, stereo ? 2 : 1, controls.asInt(Live::eqSpace));

    const bool bypass = controls.on(Live::bypass);
    for (auto* mono : {&inputMonoA, &inputMonoB})
    {
        mono->fade.coefficient = standard;
        // The input mono sum starts fully in only on a stereo bus with `inputMono` on and bypass
        // off.
        mono->fade.jumpTo(stereo && controls.on(Live::inputMono) && !bypass ? 1.0 : 0.0);
    }

    // `jumpTo` starts each mix at its target, so playback begins without a glide.
    auto setMix = [standard](Fade& fade, double value)
    {
        fade.coefficient = standard;
        fade.jumpTo(value);
    };
    // The bass corrector is wet only in workflow 0 with `bassBypass` off.
    setMix(bassWetFade, controls.on(Live::bassBypass) || block.workflow != 0 ? 0.0 : 1.0);
    setMix(eqMixFade, juce::jlimit(0.0f, 1.0f, controls[Live::eqMix]));
    setMix(compMixFade, juce::jlimit(0.0f, 1.0f, controls[Live::compMix]));
    setMix(groupMixFade, juce::jlimit(0.0f, 1.0f, controls[Live::groupMix]));

    dynamicBudget = 1.0f;
    prepareModules(fs, maximumBlockSize, stereo);
    moduleGraphs.prepare(fs);
    dynamicActiveFade.coefficient = standard;
    // The dynamic EQ's depth starts at 1 only with `eqDynamic` on and a workflow below 3.
    dynamicActiveFade.jumpTo(controls.on(Live::eqDynamic) && workflow.load() < 3 ? 1.0 : 0.0);
    block.dynamicRuns = false;
    dynamicDisplayAtRest = false;
    clearAlignmentRings();
    lastLookahead = 0;
    lastReportedLatency = 0;
    // Stored before `updateLatency`, since `lookaheadFor` reads this rate.
    currentSampleRate.store(fs);
    updateLatency();

    timeline.forget();
    bassLearning.forgetTimeline();
    // Clears this instance's published record so the group does not read one from before the
    // restart.
    clearOwnSlot(*registry, slotIndex);

    // Playback starts on the static curve without a glide.
    for (auto* eq : {&staticEq, &routed.analysisEq})
    {
        eq->setPoints(staticCurve());
        eq->snapToTargets();
    }
}

void KelvarinProcessor::prepareModules(double fs, int, bool stereo)
{
    // Both modules are prepared with at least 8000 Hz, whatever rate was chosen above.
    monoBass.prepare(std::max(fs, 8000.0), monoBassSettings(controls, stereo, true));

    const auto deEss = deEsserSettings(controls);
    deEsser.prepare(std::max(fs, 8000.0), deEss);
    // The analysis branch's instances start as copies, so that the default-order loop finds
    // their states equal bit for bit and works each pair once.
    analysisDeEsser = deEsser;

    // The compressor also receives the bypass state, and its copy is taken only afterwards.
    compressor.prepare(fs, compressorSettings(controls), controls.on(Live::bypass));
    analysisCompressor = compressor;

    engine.prepare(fs);
    staticEq.prepare(fs);
    dynamicEq.prepare(fs);
    dynamicControl.prepare(fs);
    sidechainAnalyzer.prepare(fs);
}

void KelvarinProcessor::releaseResources()
{
    clearOwnSlot(*registry, slotIndex);
}

int KelvarinProcessor::lookaheadFor(const ControlSnapshot& snapshot) const
{
    // Lookahead applies only when the sidechain and lookahead are both on.
    if (!(snapshot.on(Live::sidechain) && snapshot.on(Live::lookahead)))
        return 0;
    // Half away from zero: 88.2 samples at 44.1 kHz report 88, 96 at 48 kHz report 96.
    const double samples = std::round(0.002 * currentSampleRate.load());
    // Clamped to 0..4095 samples; 2 ms stays below that up to about 2 MHz.
    return juce::jlimit(0, 4095, static_cast<int>(samples));
}

void KelvarinProcessor::updateLatency()
{
    ControlSnapshot snapshot;
    snapshot.capture(live);
    lookaheadSamples.store(lookaheadFor(snapshot));
    // For example 96 lookahead samples at 48 kHz plus a console latency of 0 reports 96.
    const int latency = lookaheadSamples.load() + consoleLatency.load();
    reportedLatency.store(latency);
    setLatencySamples(latency);
}

void KelvarinProcessor::timerCallback()
{
    const bool playing = transportPlaying.load();
    // While playing, a changed `chainOrder` stays unrequested until the stop.
    if (!playing)
        requestedOrder.store(orderCodeOf(chainOrderValue.get()));

    ControlSnapshot snapshot;
    snapshot.capture(live);
    groupControl.refresh(snapshot.asInt(Live::group));
    writeLearnedBassProfile(snapshot);
    deliverEqLearningResult();
    names.copyNameToSlot(*registry, slotIndex);

    const int lookahead = lookaheadFor(snapshot);
    if (!playing)
    {
        const int choice = juce::jlimit(0, 2, snapshot.asInt(Live::consoleOversampling));
        oversamplingChoice.store(choice);
        consoleLatency.store(consoleLatencies[static_cast<size_t>(choice)].load());
    }

    // Skips the host call when neither the lookahead nor the total changed, so the host is not
    // told every tick.
    if (lookahead == lookaheadSamples.load() && lookahead + consoleLatency.load() == reportedLatency.load())
        return;
    updateLatency();
}

void KelvarinProcessor::writeLearnedBassProfile(const ControlSnapshot& snapshot)
{
    // A result waits until the bass workflow runs with the learned character switched on; one
    // from before the latest request or cancel is dropped by the exchange.
    const auto result = bassLearningExchange.waitingResult();
    // Workflow 0 is the bass workflow; the result keeps waiting in the exchange until it runs with
    // `bassLearned` on.
    if (!result || workflow.load() != 0 || !snapshot.on(Live::bassLearned))
        return;
    // Each value reaches the host as a gesture; a parameter whose ID did not resolve is skipped.
    for (size_t k = 0; k < learnParameters.size(); ++k)
        if (learnParameters[k] != nullptr)
            setAsHostGesture(*learnParameters[k], (*result)[k]);
    // Marked written only after every value has been set.
    bassLearningExchange.resultWritten();
}

bool KelvarinProcessor::moveModule(int moduleId, int targetId)
{
    // Refused during playback so the order never changes under the running chain.
    if (transportPlaying.load())
        return false;
    const auto order = decodeOrder(orderCodeOf(chainOrderValue.get()));
    const int code = encodeOrder(kelvarin::moveModule(order, moduleId, targetId));
    // A move that leaves the order unchanged sends no gesture but still reports success.
    if (code != encodeOrder(order))
        setOrderParameter(code);
    return true;
}

bool KelvarinProcessor::resetModuleOrder()
{
    if (transportPlaying.load())
        return false;
    setOrderParameter(defaultOrderCode);
    return true;
}

void KelvarinProcessor::setOrderParameter(int code)
{
    if (auto* parameter = parameters.getParameter("chainOrder"))
        setAsHostGesture(*parameter, static_cast<float>(code));
    // Read back through the parameter, so the request carries the value the parameter actually
    // holds.
    requestedOrder.store(orderCodeOf(chainOrderValue.get()));
}

void KelvarinProcessor::setComparedModule(int moduleId)
{
    // Any identifier outside 0..3 holds no module (-1).
    comparedModule.store(moduleId >= 0 && moduleId <= 3 ? moduleId : -1);
}

void KelvarinProcessor::releaseComparedModule(int moduleId)
{
    // Clears only if `moduleId` is still the held module; a button pressed since keeps its hold.
    comparedModule.compare_exchange_strong(moduleId, -1);
}

void KelvarinProcessor::stopAuditionsAndLearning(AuditionStop auditions)
{
    bassLearningExchange.cancel();
    eqLearningExchange.cancel();
    // `all` also releases the compare hold; `all` and `deEsserOnly` both end the de-esser listen.
    if (auditions == AuditionStop::all)
        comparedModule.store(-1);
    if (auditions != AuditionStop::none)
        deEssListenHeld.store(false);
}

juce::AudioProcessorEditor* KelvarinProcessor::createEditor()
{
    // The host takes ownership of the returned editor.
    return new kelvarin_ui::KelvarinEditor(*this);
}
} // namespace kelvarin

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The host takes ownership of the returned processor.
    return new kelvarin::KelvarinProcessor();
}
