#include "core/PluginProcessor.h"

#include "core/ParameterLayout.h"

#include <cmath>

namespace kelvarin
{
namespace
{
bool isMonoOrStereo(const juce::AudioChannelSet& set)
{
    return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
}

const char* const pointPrefixes[3] = {"eq", "dynEq", "maskEq"};
const char* const learnSuffixes[9] = {"Valid", "Rise", "Duration", "Interval", "Band1",
                                      "Band2", "Band3", "Band4",    "Band5"};
} // namespace

juce::AudioProcessor::BusesProperties KelvarinProcessor::busLayout()
{
    return BusesProperties()
        .withInput("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput("Output", juce::AudioChannelSet::stereo(), true)
        .withInput("Priority reference", juce::AudioChannelSet::stereo(), false);
}

KelvarinProcessor::KelvarinProcessor()
    : juce::AudioProcessor(busLayout()), parameters(*this, nullptr, "KELVARIN", createParameterLayout())
{
    resolveParameterTables();
    controls.capture(live);
    requestedOrder.store(chainOrderValue.asInt());
    oversamplingChoice.store(juce::jlimit(0, 2, controls.asInt(Live::consoleOversampling)));
    startTimerHz(10);
}

KelvarinProcessor::~KelvarinProcessor() { stopTimer(); }

void KelvarinProcessor::resolveParameterTables()
{
    for (auto* parameter : getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter))
            if (isLiveValueParameter(withId->paramID))
                liveValues.add(withId->paramID.toRawUTF8(), parameters.getRawParameterValue(withId->paramID));

    live = resolveLiveParameters(liveValues);
    chainOrderValue.source = parameters.getRawParameterValue("chainOrder");

    for (int k = 0; k < 3; ++k)
        for (int s = 0; s < 9; ++s)
            learnValues[static_cast<size_t>(k * 9 + s)].source =
                parameters.getRawParameterValue("bassLearn" + juce::String(k + 1) + learnSuffixes[s]);

    for (int family = 0; family < 3; ++family)
        for (int n = 0; n < 6; ++n)
        {
            const auto stem = juce::String(pointPrefixes[family]) + juce::String(n + 1);
            auto& point = pointValues[static_cast<size_t>(family)][static_cast<size_t>(n)];
            point.frequency.source = parameters.getRawParameterValue(stem + "Freq");
            point.gain.source = parameters.getRawParameterValue(stem + "Gain");
            point.q.source = parameters.getRawParameterValue(stem + "Q");
        }
}

bool KelvarinProcessor::isBusesLayoutSupported(const BusesLayout& layout) const
{
    const auto input = layout.getMainInputChannelSet();
    if (!isMonoOrStereo(input) || layout.getMainOutputChannelSet() != input)
        return false;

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
    const double fs = sampleRate > 0.0 ? sampleRate : 48000.0;
    const int choice = juce::jlimit(0, 2, controls.asInt(Live::consoleOversampling));
    const int channels = getTotalNumOutputChannels();

    const int drySamples = std::max(maximumBlockSize, 65536);
    if (dryBuffer.getNumChannels() != channels || dryBuffer.getNumSamples() != drySamples)
        dryBuffer.setSize(channels, drySamples);
    dryBuffer.clear();
    disableAll.prepare(fs, false);

    const double standard = Fade::standardCoefficient(fs);
    for (auto* fade : {&compareFade, &deEssListenFade})
    {
        fade->coefficient = standard;
        fade->jumpTo(0.0);
    }
    deEssListenHeld.store(false);

    requestedOrder.store(chainOrderValue.asInt());
    appliedOrder = -1;
    oversamplingChoice.store(choice);
    consoleLatency.store(consoleLatencies[static_cast<size_t>(choice)].load());

    const bool stereo = getMainBusNumInputChannels() > 1;
    const bool bypass = controls.on(Live::bypass);
    for (auto* mono : {&inputMonoA, &inputMonoB})
    {
        mono->fade.coefficient = standard;
        mono->fade.jumpTo(stereo && controls.on(Live::inputMono) && !bypass ? 1.0 : 0.0);
    }

    auto setMix = [standard](Fade& fade, double value) {
        fade.coefficient = standard;
        fade.jumpTo(value);
    };
    setMix(bassWetFade, controls.on(Live::bassBypass) || workflow != 0 ? 0.0 : 1.0);
    setMix(eqMixFade, juce::jlimit(0.0f, 1.0f, controls[Live::eqMix]));
    setMix(compMixFade, juce::jlimit(0.0f, 1.0f, controls[Live::compMix]));
    setMix(groupMixFade, juce::jlimit(0.0f, 1.0f, controls[Live::groupMix]));

    mainLookahead.clear();
    currentSampleRate.store(fs);
    updateLatency();

    timeline.forget();
}

void KelvarinProcessor::releaseResources() {}

int KelvarinProcessor::lookaheadFor(const ControlSnapshot& snapshot) const
{
    if (!(snapshot.on(Live::sidechain) && snapshot.on(Live::lookahead)))
        return 0;
    // Half away from zero: 88.2 samples at 44.1 kHz report 88, 96 at 48 kHz report 96.
    const double samples = std::round(0.002 * currentSampleRate.load());
    return juce::jlimit(0, 4095, static_cast<int>(samples));
}

void KelvarinProcessor::updateLatency()
{
    ControlSnapshot snapshot;
    snapshot.capture(live);
    lookaheadSamples.store(lookaheadFor(snapshot));
    setLatencySamples(lookaheadSamples.load() + consoleLatency.load());
}

void KelvarinProcessor::timerCallback()
{
    if (!transportPlaying.load())
        requestedOrder.store(chainOrderValue.asInt());

    ControlSnapshot snapshot;
    snapshot.capture(live);
    const int lookahead = lookaheadFor(snapshot);

    if (!transportPlaying.load())
    {
        const int choice = juce::jlimit(0, 2, snapshot.asInt(Live::consoleOversampling));
        oversamplingChoice.store(choice);
        consoleLatency.store(consoleLatencies[static_cast<size_t>(choice)].load());
    }

    if (lookahead == lookaheadSamples.load() && lookahead + consoleLatency.load() == getLatencySamples())
        return;
    updateLatency();
}

bool KelvarinProcessor::readPlayHead(std::int64_t& position)
{
    position = 0;
    auto* head = getPlayHead();
    if (head == nullptr)
        return false;
    const auto info = head->getPosition();
    if (!info.hasValue())
        return false;
    const auto samples = info->getTimeInSamples();
    if (!samples.hasValue())
        return false;
    position = *samples;
    return info->getIsPlaying() || isNonRealtime();
}

void KelvarinProcessor::resetTimeline()
{
    timelineResets.fetch_add(1, std::memory_order_relaxed);
}

void KelvarinProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    auto mainBus = getBusBuffer(buffer, false, 0);
    BlockContext block;
    block.numChannels = juce::jmin(2, mainBus.getNumChannels());
    block.numSamples = buffer.getNumSamples();
    if (block.numSamples <= 0 || block.numChannels <= 0)
        return;
    for (int c = 0; c < block.numChannels; ++c)
        block.channels[c] = mainBus.getWritePointer(c);

    controls.capture(live);

    // Keep a copy of the input for the disable-all crossfade and the auditions.
    const bool dryAvailable = dryBuffer.getNumSamples() >= block.numSamples &&
                              dryBuffer.getNumChannels() >= block.numChannels;
    if (dryAvailable)
    {
        for (int c = 0; c < block.numChannels; ++c)
        {
            if (buffer.hasBeenCleared())
                dryBuffer.clear(c, 0, block.numSamples);
            else
                dryBuffer.copyFrom(c, 0, mainBus, c, 0, block.numSamples);
            block.dry[c] = dryBuffer.getReadPointer(c);
        }
    }

    meterSums.clear();
    for (int i = 0; i < block.numSamples; ++i)
    {
        const float left = block.channels[0][i];
        meterSums.addInput(left, block.numChannels > 1 ? block.channels[1][i] : left);
    }

    std::int64_t position = 0;
    block.playing = readPlayHead(position);
    if (timeline.advance(block.playing, position, block.numSamples))
        resetTimeline();

    const bool stereo = block.numChannels > 1;
    const bool bypass = controls.on(Live::bypass);
    inputMonoA.fade.target = stereo && controls.on(Live::inputMono) && !bypass ? 1.0 : 0.0;
    inputMonoB.fade.target = inputMonoA.fade.target;
    if (stereo)
        for (int i = 0; i < block.numSamples; ++i)
            inputMonoA.apply(block.channels[0][i], block.channels[1][i], block.numChannels);
    else
        for (int i = 0; i < block.numSamples; ++i)
            inputMonoA.fade.tick();

    transportPlaying.store(block.playing, std::memory_order_relaxed);

    setBlockTargets(block);
    runDefaultOrder(block);

    meters.publish(meterSums.peaks, meterSums.sumsOfSquares, block.numSamples, currentSampleRate.load());
}

void KelvarinProcessor::setBlockTargets(const BlockContext& block)
{
    disableAll.fade.target = block.disabled ? 1.0 : 0.0;
    eqMixFade.target = juce::jlimit(0.0f, 1.0f, controls[Live::eqMix]);
    compMixFade.target = juce::jlimit(0.0f, 1.0f, controls[Live::compMix]);
    groupMixFade.target = juce::jlimit(0.0f, 1.0f, controls[Live::groupMix]);
    bassWetFade.target = !controls.on(Live::bassBypass) && workflow == 0 ? 1.0 : 0.0;
}

void KelvarinProcessor::runDefaultOrder(BlockContext& block)
{
    const int lookahead = juce::jlimit(0, 4095, lookaheadSamples.load(std::memory_order_relaxed));
    const int latency = juce::jlimit(0, 4095, getLatencySamples());
    const int channels = block.numChannels;

    for (int i = 0; i < block.numSamples; ++i)
    {
        float frame[2] = {block.channels[0][i], channels > 1 ? block.channels[1][i] : 0.0f};

        eqMixFade.tick();
        compMixFade.tick();
        groupMixFade.tick();
        bassWetFade.tick();

        mainLookahead.tick(frame, channels, lookahead);

        // Output stage.
        inputMonoB.apply(frame[0], frame[1], channels);

        float dry[2] = {frame[0], frame[1]};
        if (block.dry[0] != nullptr)
            for (int c = 0; c < channels; ++c)
                dry[c] = block.dry[c][i];
        disableAll.tick(frame, dry, channels, latency);

        meterSums.addOutput(frame[0], channels > 1 ? frame[1] : frame[0]);
        for (int c = 0; c < channels; ++c)
            block.channels[c][i] = frame[c];
    }
}

juce::AudioProcessorEditor* KelvarinProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor(*this);
}

void KelvarinProcessor::getStateInformation(juce::MemoryBlock& destination)
{
    if (auto xml = parameters.copyState().createXml())
        copyXmlToBinary(*xml, destination);
}

void KelvarinProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;
    auto xml = getXmlFromBinary(data, sizeInBytes);
    if (xml == nullptr || !xml->hasTagName(parameters.state.getType()))
        return;
    parameters.replaceState(juce::ValueTree::fromXml(*xml));
}
} // namespace kelvarin

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new kelvarin::KelvarinProcessor();
}
