#pragma once

namespace kelvarin
{
// Static curve shared by the dynamics processors: a straight line of `slope` dB per dB above
// the knee, nothing below it, and a quadratic blend across a knee `knee` dB wide centred on
// the threshold. `over` is the level above the threshold in dB. The slope's sign decides
// whether the result is a gain change (negative slope) or a desired reduction (positive).
inline double softKnee(double over, double slope, double knee)
{
    if (knee <= 0.001)
        return over > 0.0 ? slope * over : 0.0;
    const double half = 0.5 * knee;
    if (over <= -half)
        return 0.0;
    if (over >= half)
        return slope * over;
    const double into = over + half;
    return slope * into * into / (2.0 * knee);
}
} // namespace kelvarin
