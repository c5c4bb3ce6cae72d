#pragma once

#include "eq/EqPoint.h"

#include <complex>

namespace kelvarin
{
// One normalised second-order section in transposed direct form II. Coefficients are already
// divided by a0; the default section is the identity.
struct Biquad
{
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
    double z1 = 0.0;
    double z2 = 0.0;

    // One sample through the section. The state stays in double; the output is rounded to
    // float because that is what the next section (or the host) sees.
    float tick(float input)
    {
        const double x = input;
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return static_cast<float>(y);
    }

    void resetState()
    {
        z1 = 0.0;
        z2 = 0.0;
    }

    void setCoefficients(double nb0, double nb1, double nb2, double na0, double na1, double na2)
    {
        b0 = nb0 / na0;
        b1 = nb1 / na0;
        b2 = nb2 / na0;
        a1 = na1 / na0;
        a2 = na2 / na0;
    }
};

// Designs `section` for the point at `band` (0 low shelf, 1..4 bell, 5 high shelf), clamping
// frequency to 10 Hz .. 0.45 * sampleRate, Q to 0.3..4 and gain to +-12 dB. State is left alone.
void configureEq(Biquad& section, double sampleRate, const EqPoint& point, int band);

// Complex response of the section at `frequencyHz`. Curves are the product of their sections.
std::complex<double> response(const Biquad& section, double sampleRate, double frequencyHz);

// Magnitude of the section at `frequencyHz`, dB, never below -240 dB.
double responseDb(const Biquad& section, double sampleRate, double frequencyHz);
} // namespace kelvarin
