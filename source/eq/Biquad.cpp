/*
 * Designs the EQ's second-order sections from EQ points and evaluates their frequency response.
 * Band 0 becomes a low shelf, band 5 a high shelf, and every other band a bell. Coefficients go
 * through Biquad::setCoefficients, which divides by a0, so response() uses 1 + a1 z^-1 + a2 z^-2
 * as its denominator.
 */
#include "eq/Biquad.h"

#include "dsp/Constants.h"

#include <algorithm>
#include <cmath>

namespace kelvarin
{
namespace
{
}

void configureEq(Biquad& section, double sampleRate, const EqPoint& point, int band)
{
    double frequency = point.frequency;
    // NaN falls to the lower limit rather than reaching the trigonometry.
    frequency = frequency >= 10.0 ? std::min(frequency, 0.45 * sampleRate) : 10.0;
    const double w = twoPi * frequency / sampleRate;

    // alpha = sin(w) / (2q): a larger Q gives a smaller alpha and a narrower bell.
    const double q = std::isnan(point.q) ? 0.7071 : std::clamp(static_cast<double>(point.q), 0.3, 4.0);
    const double alpha = std::sin(w) / (2.0 * q);

    double gain = point.gain;
    // A gain this small snaps to exactly 0, so A is exactly 1 and the numerator equals the
    // denominator, giving a flat section.
    gain = (std::isnan(gain) || std::abs(gain) < 1e-05) ? 0.0 : std::clamp(gain, -12.0, 12.0);
    // A is the square root of the linear gain. For -6 dB, A is about 0.708 and the bell's centre
    // gain A^2 is about 0.501, which is -6 dB.
    const double A = std::pow(10.0, gain / 40.0);

    const double cosW = std::cos(w);
    if (band == 0 || band == 5)
    {
        // Q stands in for the shelf slope parameter.
        const double shelf = 2.0 * std::sqrt(A) * alpha;
        if (band == 0)
            section.setCoefficients(
                A * ((A + 1.0) - (A - 1.0) * cosW + shelf), 2.0 * A * ((A - 1.0) - (A + 1.0) * cosW),
                A * ((A + 1.0) - (A - 1.0) * cosW - shelf), (A + 1.0) + (A - 1.0) * cosW + shelf,
                -2.0 * ((A - 1.0) + (A + 1.0) * cosW), (A + 1.0) + (A - 1.0) * cosW - shelf);
        else
            section.setCoefficients(
                A * ((A + 1.0) + (A - 1.0) * cosW + shelf), -2.0 * A * ((A - 1.0) + (A + 1.0) * cosW),
                A * ((A + 1.0) + (A - 1.0) * cosW - shelf), (A + 1.0) - (A - 1.0) * cosW + shelf,
                2.0 * ((A - 1.0) - (A + 1.0) * cosW), (A + 1.0) - (A - 1.0) * cosW - shelf);
    }
    else
    {
        // Numerator and denominator differ only in alpha * A against alpha / A, so the bell
        // returns to unity away from its centre.
        section.setCoefficients(1.0 + alpha * A, -2.0 * cosW, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * cosW,
                                1.0 - alpha / A);
    }
}

std::complex<double> response(const Biquad& s, double sampleRate, double frequencyHz)
{
    const double w = twoPi * frequencyHz / sampleRate;
    // z^-1 on the unit circle at angle w; z2 is z^-2.
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    return (s.b0 + s.b1 * z1 + s.b2 * z2) / (1.0 + s.a1 * z1 + s.a2 * z2);
}

double responseDb(const Biquad& section, double sampleRate, double frequencyHz)
{
    return 20.0 * std::log10(std::max(std::abs(response(section, sampleRate, frequencyHz)), 1e-12));
}
} // namespace kelvarin
