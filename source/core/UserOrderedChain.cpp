// The block loop in the user's module order. The corrector and the dynamic EQ need the
// analysis of the whole chain before they act, so the block is worked in whole-block passes:
// the analysis pass runs the chain without the corrector and with the point EQ's static
// stage only; the analyzers and every control step then run over its result; the main pass
// runs the full chain on the host's buffer with that control; the comparison pass runs the
// modules after a compared one on the comparison signal. Each sample then ends in the output
// stage.
#include "core/ModuleControls.h"
#include "core/ModuleStages.h"
#include "core/PluginProcessor.h"

namespace kelvarin
{
namespace
{
// One frame of a buffer pair (a mono buffer uses channel 0 only).
struct FrameAccess
{
    float* channels[2];
    bool stereo;

    Frame get(int i) const { return {channels[0][i], stereo ? channels[1][i] : 0.0f}; }
    void set(int i, const Frame& f) const
    {
        channels[0][i] = f.l;
        if (stereo)
            channels[1][i] = f.r;
    }
};

FrameAccess framesOf(RoutedStorage::Channels& buffer, bool stereo)
{
    return {{buffer[0].data(), buffer[1].data()}, stereo};
}
} // namespace

void KelvarinProcessor::applyOrder()
{
    const int requested = requestedOrder.load(std::memory_order_relaxed);
    if (requested == appliedOrder)
        return;
    // The user-ordered chain's storage starts clean when that chain takes over from the default
    // loop (processBlock clears it then), so only a chain that ran in the last block is cleared here.
    if (lastBlockUserOrdered)
        clearUserOrderedChain();
    appliedOrder = requested;
    appliedOrderShown.store(requested, std::memory_order_relaxed);
}

void KelvarinProcessor::clearUserOrderedChain()
{
    routed.clear();
    routed.analysisEq.setPoints(staticCurve());
    routed.analysisEq.snapToTargets();
}

void KelvarinProcessor::runUserOrder(const BlockIo& io)
{
    const int n = io.numSamples;
    const int channels = io.numChannels;
    const bool stereo = channels > 1;
    const auto& settings = block.settings;
    const auto& running = output.running;

    const ModuleOrder order = decodeOrder(appliedOrder);
    int position[numModules] = {};
    for (int p = 0; p < numModules; ++p)
        position[order[static_cast<std::size_t>(p)]] = p;
    const auto before = [&](int first, int second) { return position[first] < position[second]; };

    const int compared = comparison.compared;
    const bool comparing = compared != compareNone;
    const int comparedPosition = comparing ? position[chainIdOf(compared)] : numModules;

    const FrameAccess mainBus{{io.channels[0], stereo ? io.channels[1] : io.channels[0]}, stereo};
    const FrameAccess analysis = framesOf(routed.analysis, stereo);
    const FrameAccess compare = framesOf(routed.comparison, stereo);
    const FrameAccess dry = framesOf(routed.dry, stereo);
    const FrameAccess eqDifference = framesOf(routed.eqDifference, stereo);
    const FrameAccess deEssDifference = framesOf(routed.deEssDifference, stereo);
    auto* const control = routed.control.data();
    auto* const records = routed.records.data();

    // Setup: the input into the analysis buffer and the dry copy, the block's control values,
    // the analysis pass's own modules and both routed consoles configured like the main ones.
    for (int ch = 0; ch < channels; ++ch)
    {
        std::copy_n(io.channels[ch], n, routed.analysis[static_cast<std::size_t>(ch)].data());
        std::copy_n(io.channels[ch], n, routed.dry[static_cast<std::size_t>(ch)].data());
    }
    if (sampleControlSettled())
        std::fill_n(control, n, advanceSampleControl());
    else
        for (int i = 0; i < n; ++i)
            control[i] = advanceSampleControl();
    routed.analysisEq.setPoints(staticCurve());
    routed.analysisMonoBass.setSettings(monoBassSettings(controls, stereo, false));
    const auto consoleControls = consoleSettings(controls);
    for (auto* routedConsole : {&routed.analysisConsole, &routed.comparisonConsole})
    {
        routedConsole->setOversampling(
            juce::jlimit(0, 2, oversamplingChoice.load(std::memory_order_relaxed)));
        routedConsole->setSettings(consoleControls, block.bypass);
    }

    // Analysis pass: the chain as the group should hear it, before the corrector acts.
    for (const int module : order)
        switch (module)
        {
        case moduleConsole:
            routed.analysisConsole.process(analysis.channels, channels, 0, n);
            break;
        case modulePointEq:
            for (int i = 0; i < n; ++i)
                analysis.set(i, staticEqStage(routed.analysisEq, analysis.get(i), control[i], channels,
                                              block.eqActive));
            break;
        case moduleCompressor:
            for (int i = 0; i < n; ++i)
                analysis.set(i, compressorStage(analysisCompressor, analysis.get(i), channels, block.bypass,
                                                0.0f, compressorDetector(io, i), control[i].compMix));
            break;
        case moduleDeEsser:
            for (int i = 0; i < n; ++i)
                analysis.set(i, deEsserStage(analysisDeEsser, analysis.get(i), channels));
            break;
        case moduleMonoBass:
            for (int i = 0; i < n; ++i)
                analysis.set(
                    i, monoBassStage(routed.analysisMonoBass, analysis.get(i), channels, block.monoInput));
            break;
        default: // the corrector acts on this analysis; it is not part of it
            break;
        }

    // Analysis and control: the analyzers hear the analysis pass; every 16 samples a control
    // step decides what the corrector and the dynamic EQ do over the next 16.
    for (int i = 0; i < n; ++i)
    {
        analyse(analysis.get(i), io, i);
        if (i % ControlRecord::interval == 0)
        {
            const int count = std::min(ControlRecord::interval, n - i);
            ControlRecord& record = records[i / ControlRecord::interval];
            controlStep(i, count, control[i], record);
            for (int k = i; k < i + count; ++k)
                control[k].budget = record.budget;
        }
    }

    // With the sidechain lookahead the whole main chain runs 2 ms late, so the corrector acts
    // on the sidechain's future.
    if (block.lookahead > 0)
        for (int i = 0; i < n; ++i)
            mainBus.set(i, through(mainBus.get(i), [&](float& l, float& r)
                                   { routed.mainLookahead.tick(l, r, channels, block.lookahead); }));

    // Main pass. At the compared module its input, scaled to its measured loudness, starts
    // the comparison signal.
    const bool dynamicStage = block.dynamicRuns;
    const float moderation =
        before(modulePointEq, moduleCompressor) || before(moduleBassCorrector, moduleCompressor)
            ? block.dynamicEnergyLoss
            : 0.0f;
    for (const int module : order)
        switch (module)
        {
        case moduleConsole:
        {
            const int chunk = std::max(1, console.chunkSize());
            auto& tracker = trackers[compareConsole];
            for (int start = 0; start < n; start += chunk)
            {
                const int count = std::min(chunk, n - start);
                console.process(io.channels, channels, start, count);
                for (int k = 0; k < count; ++k)
                {
                    const Frame in{console.alignedInput(0, k), stereo ? console.alignedInput(1, k) : 0.0f};
                    const Frame out = mainBus.get(start + k);
                    if (tracking[compareConsole])
                        tracker.tick(in.l, in.r, out.l, out.r, channels);
                    if (compared == compareConsole)
                        compare.set(start + k, in.scaled(tracker.ratio));
                }
            }
            break;
        }
        case modulePointEq:
        {
            auto& tracker = trackers[comparePointEq];
            for (int i = 0; i < n; ++i)
            {
                if (i % ControlRecord::interval == 0)
                    records[i / ControlRecord::interval].handToDynamicEq(dynamicEq);
                const Frame in = mainBus.get(i);
                Frame out = staticEqStage(staticEq, in, control[i], channels, block.eqActive);
                if (dynamicStage)
                    out = dynamicEqStage(dynamicEq, out, control[i], channels, block.eqActive);
                if (tracking[comparePointEq])
                    tracker.tick(in.l, in.r, out.l, out.r, channels);
                if (compared == comparePointEq)
                    compare.set(i, in.scaled(tracker.ratio));
                if (running.delta)
                    eqDifference.set(i, in - out);
                if (block.graphsWanted)
                    eqGraphRing.push({in.l, stereo ? in.r : in.l, out.l, stereo ? out.r : out.l});
                mainBus.set(i, out);
            }
            break;
        }
        case moduleBassCorrector:
        {
            auto& tracker = trackers[compareBassCorrector];
            for (int i = 0; i < n; ++i)
            {
                if (i % ControlRecord::interval == 0)
                    records[i / ControlRecord::interval].handToCorrector(engine);
                const Frame in = mainBus.get(i);
                const Frame out = correctorStage(engine, in, channels, settings, control[i].correctorDepth());
                if (tracking[compareBassCorrector])
                    tracker.tick(in.l, in.r, out.l, out.r, channels);
                if (compared == compareBassCorrector)
                    compare.set(i, in.scaled(tracker.ratio));
                mainBus.set(i, out);
            }
            break;
        }
        case moduleCompressor:
        {
            auto& tracker = trackers[compareCompressor];
            for (int i = 0; i < n; ++i)
            {
                const Frame in = mainBus.get(i);
                const Frame out = compressorStage(compressor, in, channels, block.bypass, moderation,
                                                  compressorDetector(io, i), control[i].compMix);
                if (moduleGraphs.feedsCompressor())
                    moduleGraphs.afterCompressor(compressor, control[i].compMix);
                if (tracking[compareCompressor])
                    tracker.tick(in.l, in.r, out.l, out.r, channels);
                if (compared == compareCompressor)
                    compare.set(i, in.scaled(tracker.ratio));
                mainBus.set(i, out);
            }
            break;
        }
        case moduleDeEsser:
            for (int i = 0; i < n; ++i)
            {
                const Frame in = mainBus.get(i);
                const Frame out = deEsserStage(deEsser, in, channels);
                if (moduleGraphs.feedsDeEsser())
                    moduleGraphs.afterDeEsser(deEsser, in, out, stereo);
                if (running.deEssListen)
                    deEssDifference.set(i, in - out);
                mainBus.set(i, out);
            }
            break;
        case moduleMonoBass:
            for (int i = 0; i < n; ++i)
                mainBus.set(i, monoBassStage(monoBass, mainBus.get(i), channels, block.monoInput));
            break;
        default:
            break;
        }

    // Comparison pass: the modules after the compared one, with the comparison copies.
    if (comparing)
        for (int p = comparedPosition + 1; p < numModules; ++p)
            switch (order[static_cast<std::size_t>(p)])
            {
            case moduleConsole:
                routed.comparisonConsole.process(compare.channels, channels, 0, n);
                break;
            case modulePointEq:
                for (int i = 0; i < n; ++i)
                {
                    if (i % ControlRecord::interval == 0)
                        records[i / ControlRecord::interval].handToDynamicEq(comparison.dynamicEq);
                    Frame f = staticEqStage(comparison.staticEq, compare.get(i), control[i], channels,
                                            block.eqActive);
                    if (dynamicStage)
                        f = dynamicEqStage(comparison.dynamicEq, f, control[i], channels, block.eqActive);
                    compare.set(i, f);
                }
                break;
            case moduleBassCorrector:
                for (int i = 0; i < n; ++i)
                {
                    if (i % ControlRecord::interval == 0)
                        records[i / ControlRecord::interval].handToCorrector(comparison.engine);
                    compare.set(i, correctorStage(comparison.engine, compare.get(i), channels, settings,
                                                  control[i].correctorDepth()));
                }
                break;
            case moduleCompressor:
                for (int i = 0; i < n; ++i)
                    compare.set(i,
                                compressorStage(comparison.compressor, compare.get(i), channels, block.bypass,
                                                0.0f, compressorDetector(io, i), control[i].compMix));
                break;
            case moduleDeEsser:
                for (int i = 0; i < n; ++i)
                    compare.set(i, deEsserStage(comparison.deEsser, compare.get(i), channels));
                break;
            case moduleMonoBass:
                for (int i = 0; i < n; ++i)
                    compare.set(
                        i, monoBassStage(comparison.monoBass, compare.get(i), channels, block.monoInput));
                break;
            default:
                break;
            }

    // Output stage. A difference taken before the console must wait for the console's
    // latency to stay aligned with the output.
    const int latency = consoleLatency.load(std::memory_order_relaxed);
    const int eqDifferenceDelay = before(modulePointEq, moduleConsole) ? latency : 0;
    const int deEssDifferenceDelay = before(moduleDeEsser, moduleConsole) ? latency : 0;
    const bool monoSumOff = inputMonoB.isOff();
    for (int i = 0; i < n; ++i)
    {
        const auto g = monoSumOff ? 0.0f : static_cast<float>(inputMonoB.fade.tick());
        Frame main = mainBus.get(i);
        if (!monoSumOff)
            main = through(main, [&](float& l, float& r) { MonoSumFade::mix(l, r, channels, g); });

        OutputStage::Sources sources;
        sources.dry = dry.get(i);
        if (block.reportedLatency > 0)
            sources.dry = through(sources.dry, [&](float& l, float& r)
                                  { routed.dryDelay.tick(l, r, channels, block.reportedLatency); });
        if (running.delta)
            sources.difference =
                through(eqDifference.get(i), [&](float& l, float& r)
                        { routed.eqDifferenceDelay.tick(l, r, channels, eqDifferenceDelay); });
        if (comparing)
        {
            sources.comparison = compare.get(i);
            if (!monoSumOff)
                sources.comparison = through(sources.comparison, [&](float& l, float& r)
                                             { MonoSumFade::mix(l, r, channels, g); });
        }
        if (running.deEssListen)
            sources.deEssDifference =
                through(deEssDifference.get(i), [&](float& l, float& r)
                        { routed.deEssDifferenceDelay.tick(l, r, channels, deEssDifferenceDelay); });
        finishSample(io, i, main, sources);
    }
    dynamicBudget = control[n - 1].budget;
}
} // namespace kelvarin
