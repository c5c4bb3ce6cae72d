/*
 * Collects, for one block, the loudest reference of each learning lane and whether the own track's
 * summed low-band power ever rose above the threshold power.
 */
#include "bass/BassFrame.h"

#include "bass/Conflict.h"

#include <cmath>

namespace kelvarin
{
namespace
{
double lanePowerSum(const Features& f)
{
    double sum = 0.0;
    for (float p : f.bandPower)
        sum += p;
    return sum;
}

int learningLane(int role)
{
    switch (role)
    {
        case roleKick: return laneKick;
        case roleMainBass: return laneBass;
        case roleSubkick: return laneSubkick;
        default: return -1;
    }
}
} // namespace

void BassFrame::add(const Features& own, const Features& ref, const Settings& s)
{
    if (!isHigherReference(ref, s))
        return;
    const int lane = learningLane(ref.role);
    if (lane < 0)
        return;

    // Once true it stays true until reset; the threshold is in dB, so -40 becomes a power of 1e-4.
    if (!ownActive)
        ownActive = lanePowerSum(own) > std::pow(10.0, s.threshold / 10.0);

    // On equal sums the earlier reference is kept.
    if (!present[lane] || lanePowerSum(ref) > lanePowerSum(reference[lane]))
        reference[lane] = ref;
    present[lane] = true;
}
} // namespace kelvarin
