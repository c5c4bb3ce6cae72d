#pragma once

#include "bass/Engine.h"
#include "core/ModuleOrder.h"
#include "dsp/AlignmentDelay.h"
#include "eq/ParametricEQ.h"
#include "modules/Compressor.h"
#include "modules/DeEsser.h"
#include "modules/MonoBass.h"

namespace kelvarin
{
// Modules a user can leave out to hear the chain without them (comparison identifiers,
// which differ from the chain identifiers of a module order).
enum ComparedModule : int
{
    compareNone = -1,
    compareConsole = 0,
    comparePointEq = 1,
    compareCompressor = 2,
    compareBassCorrector = 3,
};

constexpr int numComparableModules = 4;

// Chain identifier of a compared module.
constexpr int chainIdOf(int compared)
{
    constexpr int chainIds[numComparableModules] = {moduleConsole, modulePointEq, moduleCompressor,
                                                    moduleBassCorrector};
    return compared >= 0 && compared < numComparableModules ? chainIds[compared] : -1;
}

// The comparison copies of the modules. When a comparison starts they take over the running
// state of their main-chain counterparts, so the compared chain continues seamlessly; from
// the compared module on they process the comparison signal, in which the compared module's
// output is replaced by its input scaled to its measured loudness.
struct ComparisonChain
{
    ParametricEQ staticEq, dynamicEq;
    Engine engine;
    Compressor compressor;
    DeEsser deEsser;
    MonoBass monoBass;
    AlignmentDelay<2> lookahead; // default loop: the comparison signal's own lookahead
    int compared = compareNone;  // the module left out; compareNone while the chain does not run
};
} // namespace kelvarin
