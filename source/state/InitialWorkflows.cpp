/*
 * Builds the parameter tree a workflow starts from: a deep copy of the given snapshot, with
 * learning results, protection and a custom chain order cleared, and then the values that define
 * the workflow's job written over it. Workflow 0 returns a plain setup and keeps the snapshot's
 * reference name. Workflows 1 and 2 go through spaceFor, a sidechain-led mask EQ with three cuts;
 * 3 and every other number go through channelFor. Each write goes through setExistingParam, so an
 * ID the tree lacks is passed over rather than added.
 */
#include "state/InitialWorkflows.h"

#include "eq/EqCentres.h"
#include "state/StateTree.h"

#include <initializer_list>
#include <utility>

namespace kelvarin
{
namespace
{
using Values = std::initializer_list<std::pair<const char*, double>>;

// Writes the pairs in list order, so if an ID appeared twice the later value would stand.
void set(juce::ValueTree& tree, Values values)
{
    for (const auto& [id, value] : values)
        setExistingParam(tree, id, value);
}

// Point n = 1..6 of a family back at its centre, flat, with the default Q.
void flattenPoints(juce::ValueTree& tree, const char* family)
{
    // n runs 1..6 and reads eqCentres[n - 1], so eqCentres needs at least six entries. For family
    // "maskEq" and n = 3 the IDs are maskEq3Freq, maskEq3Gain and maskEq3Q.
    for (int n = 1; n <= 6; ++n)
    {
        const auto stem = juce::String(family) + juce::String(n);
        setExistingParam(tree, stem + "Freq", eqCentres[n - 1]);
        setExistingParam(tree, stem + "Gain", 0.0);
        setExistingParam(tree, stem + "Q", 0.7071);
    }
}

void setPoint(juce::ValueTree& tree, int n, double frequency, double gain, double q)
{
    const auto stem = "maskEq" + juce::String(n);
    setExistingParam(tree, stem + "Freq", frequency);
    setExistingParam(tree, stem + "Gain", gain);
    setExistingParam(tree, stem + "Q", q);
}

// Workflows 1 and 2: the accompaniment makes room for a voice (1) or a lead instrument (2)
// heard on the host's sidechain.
void spaceFor(juce::ValueTree& tree, bool voice)
{
    set(tree, {{"instrument", 3},   {"override", 0},         {"sidechain", 0},
               {"lookahead", 0},    {"amount", 0.65},        {"cut", 4},
               {"threshold", -45},  {"adaptive", 1},         {"attack", 12},
               {"release", 160},    {"bassBypass", 1},       {"compBypass", 1},
               {"compEnabled", 0},  {"compDetector", 0},     {"eqEnabled", 1},
               {"eqBypass", 0},     {"eqDynamic", 1},        {"eqAdaptive", 1},
               {"eqProfile", 1},    {"eqReferenceMode", 2},  {"eqSpace", 0},
               {"eqMix", 1},        {"groupMix", 1},         {"compMix", 1},
               {"delta", 0},        {"listenDry", 0},        {"referenceTrim", 0},
               {"externalTrim", 0}, {"maskEqInitialized", 1}});
    // externalInstrument takes 1 for a voice and 2 for a lead instrument, the same numbers
    // channelFor writes to instrument.
    setExistingParam(tree, "externalInstrument", voice ? 1 : 2);
    // Both families are flattened before the cuts go in. Flattening after setPoint would put
    // points 3 to 5 back to gain 0.
    flattenPoints(tree, "maskEq");
    flattenPoints(tree, "eq");
    // Three cuts where the reference's body, presence and definition sit.
    setPoint(tree, 3, voice ? 500.0 : 400.0, -3.0, 1.4);
    setPoint(tree, 4, voice ? 1500.0 : 1000.0, -3.0, 1.4);
    setPoint(tree, 5, voice ? 3500.0 : 2500.0, -2.0, 1.4);
}

// Workflows 3 and 4: channel processing on the voice (3) or the instrument (4) itself.
void channelFor(juce::ValueTree& tree, bool voice)
{
    set(tree, {{"override", 0},
               {"sidechain", 0},
               {"lookahead", 0},
               {"bassBypass", 1},
               {"eqEnabled", 1},
               {"eqBypass", 0},
               {"eqDynamic", 0},
               {"eqAdaptive", 0},
               {"eqReferenceMode", 0},
               {"eqProfile", 1},
               {"eqMix", 1},
               {"eqSpace", 0},
               {"compEnabled", 0},
               {"compBypass", 0},
               {"compDetector", 0},
               {"compMix", 1},
               {"delta", 0},
               {"listenDry", 0}});
    setExistingParam(tree, "instrument", voice ? 1 : 2);
    flattenPoints(tree, "eq");
}
} // namespace

juce::ValueTree initialWorkflowTree(const juce::ValueTree& current, int workflow)
{
    auto tree = current.createCopy();
    // Learning results, the character protection and a custom module order belong to the
    // setup they were made for.
    set(tree, {{"chainOrder", 0},
               {"eqLearned", 0},
               {"eqLearnValid", 0},
               {"protectEnabled", 0},
               {"deEssEnabled", 0},
               {"bassLearned", 0},
               {"bassLearn1Valid", 0},
               {"bassLearn2Valid", 0},
               {"bassLearn3Valid", 0}});

    // Any number outside 0..2 reaches default, where only 3 counts as a voice: 4, or a stray 7,
    // gives channelFor(tree, false).
    switch (workflow)
    {
    case 0:
        set(tree, {{"instrument", 0},
                   {"override", 0},
                   {"sidechain", 0},
                   {"lookahead", 0},
                   {"bassBypass", 0},
                   {"eqProfile", 0},
                   {"eqDynamic", 0},
                   {"eqAdaptive", 0},
                   {"eqReferenceMode", 0}});
        // Returns before the reference name is cleared below, which is how workflow 0 keeps it.
        return tree;
    case 1:
    case 2:
        spaceFor(tree, workflow == 1);
        break;
    default:
        channelFor(tree, workflow == 3);
        break;
    }
    tree.setProperty(stateIds::referenceName, juce::String(), nullptr);
    return tree;
}
} // namespace kelvarin
