// Damaged input at the plug-in's buses -- NaN, infinities, a huge finite value, subnormals --
// for one sample or one whole block, on the main or the sidechain bus, mono or stereo, with
// each module on alone and with the full strip: the track never goes silent or noisy for good.
// The transport keeps playing throughout; the output is finite again within 50 ms of the
// input (after the reported latency), and from then on it is exactly what a silent gap in the
// input would have given; the meters and the record published to the group stay finite.
#include "ProcessorFixture.h"

#include "group/Registry.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using namespace kelvarin;
using namespace kelvarin::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
constexpr int numBlocks = 80; // about 0.43 s
constexpr int length = blockSize * numBlocks;
constexpr int damagedBlock = 40;
constexpr int recovery = static_cast<int>(0.05 * rate);

using Settings = std::vector<std::pair<const char*, float>>;

struct Configuration
{
    const char* name;
    Settings settings;
    bool readsSidechain; // the sidechain's damage reaches a module
};

const Settings eqPoints = {{"eq1Gain", 6.0f}, {"eq3Gain", -6.0f}, {"eq5Gain", 9.0f}};
const Settings compressor = {{"compEnabled", 1.0f}, {"compThreshold", -35.0f}, {"compRatio", 4.0f}};
const Settings deEsser = {{"deEssEnabled", 1.0f}, {"deEssThreshold", -50.0f}};
const Settings monoBass = {{"monoBassEnabled", 1.0f}, {"monoBassFrequency", 150.0f}};
const Settings console4x = {{"consoleEnabled", 1.0f}, {"consoleOversampling", 2.0f}, {"consoleDrive", 0.7f}};
const Settings sidechainCorrector = {{"sidechain", 1.0f}, {"cut", 8.0f}};

Settings joined(std::initializer_list<Settings> parts)
{
    Settings all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::vector<Configuration> configurations()
{
    const Settings optical = {{"compOpto737", 1.0f}};
    const Settings externalDetector = {{"compDetector", 1.0f}};
    return {
        {"point EQ", eqPoints, false},
        {"compressor", compressor, false},
        {"optical compressor", joined({compressor, optical}), false},
        {"compressor on the sidechain", joined({compressor, externalDetector}), true},
        {"de-esser", deEsser, false},
        {"mono bass", monoBass, false},
        {"console at 4x", console4x, false},
        {"corrector in sidechain mode", sidechainCorrector, true},
        {"full strip", joined({eqPoints, compressor, deEsser, monoBass, console4x, sidechainCorrector}),
         true},
        {"full strip, optical on the sidechain",
         joined({eqPoints, compressor, optical, externalDetector, deEsser, monoBass, console4x,
                 sidechainCorrector}),
         true},
    };
}

struct Damage
{
    const char* name;
    float value;         // 0: the silent gap the damage is compared with
    bool subnormalBurst; // a burst of subnormals instead of one value
};

const Damage damages[] = {
    {"NaN", std::numeric_limits<float>::quiet_NaN(), false},
    {"+Inf", std::numeric_limits<float>::infinity(), false},
    {"-Inf", -std::numeric_limits<float>::infinity(), false},
    {"1e30", 1e30f, false},
    {"subnormal burst", 0.0f, true},
};

struct Placement
{
    const char* name;
    int first, count;
};

const Placement placements[] = {{"one sample", damagedBlock* blockSize + 77, 1},
                                {"one block", damagedBlock* blockSize, blockSize}};

// What the host sees of one run.
struct HostRun
{
    std::vector<std::vector<float>> output;
    int latency = 0;
    int timelineResets = 0;
    int blocksWithNonFiniteMeters = 0;
    int blocksWithNonFiniteRecord = 0;
};

bool finite(float v)
{
    return std::isfinite(v);
}

bool recordIsFinite(const Features& f)
{
    bool ok = finite(f.transient) && finite(f.noteLevel) && finite(f.noteDurationMs) &&
              finite(f.noteRiseMs) && std::isfinite(f.sampleRate) && finite(f.correctorCutDb) &&
              finite(f.eqCutDb) && finite(f.compCutDb) && finite(f.deEssCutDb);
    for (int b = 0; b < numLaneBands; ++b)
        ok = ok && finite(f.bandPower[b]);
    for (int i = 0; i < numSpectrumBands; ++i)
        ok = ok && finite(f.spectrum[i]) && finite(f.midSpectrum[i]) && finite(f.sideSpectrum[i]);
    return ok;
}

bool metersAreFinite(const KelvarinProcessor& p)
{
    bool ok = finite(p.getCompressorReductionDb()) && finite(p.getCorrectorCutDb());
    for (int c = 0; c < 4; ++c)
        ok = ok && finite(p.getMeters().peak(c)) && finite(p.getMeters().rms(c)) &&
             finite(p.getMeters().peakHold(c));
    return ok;
}

class BadInputTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;

    // A bass line with a hissy top on the main bus, a kick on the sidechain: every module and
    // the sidechain corrector have work to do.
    const std::vector<float> bass = bassTone(55.0, rate, length, 0.4);
    const std::vector<float> hiss = whiteNoise(length, 0.1, 21);
    const std::vector<float> kick = kickPattern(rate, length, 4.0, 0.8);

    // `damage` replaces the samples of `placement` on every channel of the main bus, or of the
    // sidechain bus with `onSidechain`.
    HostRun run(const Configuration& configuration, int channels, const Damage& damage,
            const Placement& placement, bool onSidechain) const
    {
        auto p = makeProcessor(channels, channels);
        for (const auto& [id, value] : configuration.settings)
            setParameter(*p, id, value);
        p->stopHousekeepingTimer();
        p->prepareToPlay(rate, blockSize);
        TestPlayHead head;
        p->setPlayHead(&head);

        HostRun result;
        result.latency = p->getLatencySamples();
        result.output.assign(static_cast<size_t>(channels), std::vector<float>(length));
        juce::AudioBuffer<float> buffer(p->getTotalNumInputChannels(), blockSize);
        juce::MidiBuffer midi;
        int resetsAtStart = 0;
        for (int b = 0; b < numBlocks; ++b)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const int n = b * blockSize + i;
                const bool damaged = n >= placement.first && n < placement.first + placement.count;
                const float bad =
                    damage.subnormalBurst
                        ? (n % 2 ? 1.0f : -1.0f) * std::numeric_limits<float>::denorm_min() * (n % 50)
                        : damage.value;
                for (int c = 0; c < channels; ++c)
                {
                    const float main = c == 0 ? bass[n] + hiss[n] : bass[n] - hiss[n];
                    buffer.setSample(c, i, damaged && !onSidechain ? bad : main);
                    buffer.setSample(channels + c, i, damaged && onSidechain ? bad : kick[n]);
                }
            }
            p->processBlock(buffer, midi);
            head.position += blockSize;
            if (b == 0)
                resetsAtStart = p->getTimelineResetCount();

            for (int c = 0; c < channels; ++c)
                std::copy_n(buffer.getReadPointer(c), blockSize, result.output[c].begin() + b * blockSize);
            result.blocksWithNonFiniteMeters += metersAreFinite(*p) ? 0 : 1;
            SlotReading reading{};
            if (readSlot(Registry::instance(), p->getSlotIndex(), reading))
                result.blocksWithNonFiniteRecord += recordIsFinite(reading.current) ? 0 : 1;
        }
        result.timelineResets = p->getTimelineResetCount() - resetsAtStart;
        return result;
    }
};
} // namespace

TEST_F(BadInputTest, DamagedInputNeverLatchesAndTheTrackComesBackAsAfterASilentGap)
{
    const Damage silentGap{"silence", 0.0f, false};
    for (const auto& configuration : configurations())
        for (int channels : {1, 2})
            for (bool onSidechain : {false, true})
            {
                if (onSidechain && !configuration.readsSidechain)
                    continue;
                for (const auto& placement : placements)
                {
                    const HostRun gap = run(configuration, channels, silentGap, placement, onSidechain);
                    for (const auto& damage : damages)
                    {
                        SCOPED_TRACE(std::string(configuration.name) +
                                     (channels == 1 ? ", mono" : ", stereo") +
                                     (onSidechain ? ", sidechain: " : ", main: ") + damage.name + ", " +
                                     placement.name);
                        const HostRun hit = run(configuration, channels, damage, placement, onSidechain);
                        // The output that may still differ from the silent gap: from where the
                        // damage comes out (after the latency) until 50 ms after it has passed.
                        // Not a single output sample may be non-finite, not even there.
                        const int from = placement.first + hit.latency;
                        const int to = placement.first + placement.count + hit.latency + recovery;
                        int nonFinite = 0, differences = 0, firstDifference = -1;
                        for (int c = 0; c < channels; ++c)
                            for (int n = 0; n < length; ++n)
                            {
                                const float y = hit.output[c][n];
                                nonFinite += std::isfinite(y) ? 0 : 1;
                                if (n >= from && n < to)
                                    continue;
                                if (!damage.subnormalBurst && y != gap.output[c][n])
                                {
                                    ++differences;
                                    firstDifference = firstDifference < 0 ? n : firstDifference;
                                }
                            }
                        EXPECT_EQ(nonFinite, 0);
                        EXPECT_EQ(differences, 0) << "first at sample " << firstDifference;
                        EXPECT_EQ(hit.timelineResets, 0) << "the transport never stopped";
                        EXPECT_EQ(hit.blocksWithNonFiniteMeters, 0);
                        EXPECT_EQ(hit.blocksWithNonFiniteRecord, 0);
                    }
                }
            }
}
