#pragma once

namespace kelvarin
{
// The control values one sample of the module chain reads: the module mixes, the stereo
// focus weights, the dynamic mode's fade and the depth budget the dynamic EQ shares with the corrector. The
// default loop makes one per sample; the user-ordered chain makes the whole block's at its start.
struct SampleControl
{
    float eqMix = 1.0f;
    float compMix = 1.0f;
    float groupMix = 1.0f;
    float bassWet = 1.0f;
    float budget = 1.0f;        // 1 while no cooperation with the corrector limits the depth
    float dynamicActive = 1.0f; // the dynamic mode's fade: 1 while it is in force
    double midWeight = 1.0;
    double sideWeight = 1.0;

    // Depth of the corrector and of the dynamic EQ stage.
    float correctorDepth() const { return groupMix * bassWet * budget; }
    float dynamicEqDepth() const { return eqMix * groupMix * budget; }
};
} // namespace kelvarin
