/*
 * Brings a parameter tree written by an earlier release up to the current set of parameters. Most
 * steps either add a missing parameter with its catalogue default or check a marker parameter to
 * tell which release wrote the tree. migrateDynamicEq moves the curve from the "eq" points to the
 * "dynEq" points. migrateUnmaskProfile reads the "dynEq" points, so it sees a moved curve only
 * when it runs after migrateDynamicEq. completeParameterTree works on a copy and returns a clean
 * tree with every parameter.
 */
#include "state/StateMigration.h"

#include "eq/EqCentres.h"
#include "state/StateTree.h"

#include <cmath>

namespace kelvarin
{
namespace
{
// The three values each EQ point stores; together with points 1 to 6 they give 18 parameters per
// family.
const char* const pointSuffixes[] = {"Freq", "Gain", "Q"};

// Builds an ID from family, point number and suffix; for example pointId("eq", 3, "Gain") gives
// "eq3Gain".
juce::String pointId(const char* family, int n, const char* suffix)
{
    return juce::String(family) + juce::String(n) + suffix;
}
} // namespace

void migrateDualValve(juce::ValueTree& tree, const ParameterCatalogue& catalogue)
{
    for (const char* id :
         {"consoleDualValve", "consolePentode", "consoleTriode", "consoleParallelSat", "consoleValveAlt",
          "consoleValveFilter", "consoleValveHP", "consoleValveLP", "consoleValveAir"})
        addDefaultIfMissing(tree, catalogue, id);
}

void migrateBassParameters(juce::ValueTree tree, const ParameterCatalogue& catalogue)
{
    // Covers every catalogue ID that starts with "bassLearn", so a new bass parameter needs no
    // change here. A juce::ValueTree is a handle to shared data, so the by-value parameter still
    // changes the caller's tree.
    for (const auto* parameter : catalogue.all())
        if (parameter->paramID.startsWith("bassLearn"))
            addDefaultIfMissing(tree, catalogue, parameter->paramID);
}

void repairMissingFeatures(juce::ValueTree& tree, const ParameterCatalogue& catalogue, int workflow)
{
    migrateDualValve(tree, catalogue);
    migrateBassParameters(tree, catalogue);
    // Written as 0 directly rather than looked up in the catalogue.
    if (!hasParam(tree, "chainOrder"))
        setParam(tree, "chainOrder", 0.0);
    for (const char* id : {"deEssEnabled", "deEssFrequency", "deEssThreshold", "deEssRange"})
        addDefaultIfMissing(tree, catalogue, id);
    if (!hasParam(tree, "eqAdaptive"))
        setParam(tree, "eqAdaptive", workflow >= 1 ? 1.0 : 0.0);
}

void migrateSidechainReference(juce::ValueTree& tree)
{
    constexpr double externalLogicSidechain = 2.0;
    // All three conditions must hold: no `compDetector` (an older state), `sidechain` on, and
    // `eqReferenceMode` still at 0. A state that already names a reference is left as it is.
    if (!hasParam(tree, "compDetector") && paramValue(tree, "sidechain", 0.0) > 0.5 &&
        paramValue(tree, "eqReferenceMode", 0.0) == 0.0)
        setParam(tree, "eqReferenceMode", externalLogicSidechain);
}

void migrateDynamicEq(juce::ValueTree& tree)
{
    // The presence of "dynEq1Gain" means the tree already has dynamic points. Without `eqDynamic`
    // on, there is no curve to move.
    if (hasParam(tree, "dynEq1Gain") || !(paramValue(tree, "eqDynamic", 0.0) > 0.5))
        return;
    setParam(tree, "dynEqInitialized", 1.0);
    // Copies only the point values the tree holds, so a point missing from the old state is not
    // created here.
    for (int n = 1; n <= 6; ++n)
        for (const char* suffix : pointSuffixes)
            if (hasParam(tree, pointId("eq", n, suffix)))
                setParam(tree, pointId("dynEq", n, suffix), paramValue(tree, pointId("eq", n, suffix), 0.0));
    // Only the gains are zeroed, and only where they exist. Frequencies and Qs stay, so the fixed
    // EQ is flat but keeps its layout.
    for (int n = 1; n <= 6; ++n)
        setExistingParam(tree, pointId("eq", n, "Gain"), 0.0);
}

void migrateUnmaskProfile(juce::ValueTree& tree, const ParameterCatalogue& catalogue)
{
    if (hasParam(tree, "eqProfile"))
        return;
    bool actsAbove300Hz = false;
    for (int n = 1; n <= 6; ++n)
    {
        const double gain = paramValue(tree, pointId("dynEq", n, "Gain"), 0.0);
        const double frequency = paramValue(tree, pointId("dynEq", n, "Freq"), eqCentres[n - 1]);
        // A missing frequency falls back to that point's centre and a missing gain to 0, so an
        // absent point never counts. For example, a point at 1000 Hz with +3 dB counts, and one at
        // 200 Hz with +6 dB does not.
        actsAbove300Hz = actsAbove300Hz || (frequency > 300.0 && std::abs(gain) > 0.001);
    }
    if (!actsAbove300Hz)
        return;

    setParam(tree, "eqProfile", 1.0);
    setParam(tree, "maskEqInitialized", 1.0);
    for (int n = 1; n <= 6; ++n)
        for (const char* suffix : pointSuffixes)
        {
            const auto dynamicId = pointId("dynEq", n, suffix);
            if (!hasParam(tree, dynamicId))
                continue;
            setParam(tree, pointId("maskEq", n, suffix), paramValue(tree, dynamicId, 0.0));
            // A dynamic point is reset to its default only when the catalogue knows its ID;
            // otherwise it keeps the copied value.
            if (const auto* parameter = catalogue.find(dynamicId))
                setParam(tree, dynamicId, plainDefault(*parameter));
        }
    setExistingParam(tree, "dynEqInitialized", 0.0);
}

juce::ValueTree completeParameterTree(const juce::ValueTree& tree, const ParameterCatalogue& catalogue)
{
    // Deep copy, so filling in defaults leaves the caller's tree unchanged.
    auto complete = tree.createCopy();
    for (const auto* parameter : catalogue.all())
        addDefaultIfMissing(complete, catalogue, parameter->paramID);
    // Cleaning puts the PARAMs in catalogue order and drops unknown IDs, so the parameters added
    // at the end above take their proper places.
    return cleanParameterTree(complete, catalogue);
}
} // namespace kelvarin
