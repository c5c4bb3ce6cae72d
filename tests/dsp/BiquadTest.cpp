/*
 * Checks the biquad sections that configureEq designs for six EQ bands. Band 0 behaves as a low
 * shelf, bands 1 to 4 as bells and band 5 as a high shelf. Each test builds a fresh section
 * through designed, then either runs samples through tick or reads its magnitude in dB with
 * responseDb. Coefficients are compared with a relative tolerance, because the EqPoint fields are
 * floats.
 */
#include "eq/Biquad.h"
#include "eq/EqCentres.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using kelvarin::Biquad;
using kelvarin::configureEq;
using kelvarin::EqPoint;
using kelvarin::responseDb;

namespace
{
// Equal up to the float rounding of the point's fields (0.3 is not a float).
bool sameCoefficients(const Biquad& a, const Biquad& b)
{
    // The tolerance scales with 1 + |x|, so coefficients near zero are compared almost absolutely.
    // For b0 = 1.0 the allowed difference is 2e-7.
    const auto near = [](double x, double y) { return std::abs(x - y) <= 1e-7 * (1.0 + std::abs(x)); };
    return near(a.b0, b.b0) && near(a.b1, b.b1) && near(a.b2, b.b2) && near(a.a1, b.a1) && near(a.a2, b.a2);
}

Biquad designed(double rate, EqPoint p, int band)
{
    // A default-constructed section is used so that no filter state from earlier tick calls
    // carries into the result.
    Biquad s;
    configureEq(s, rate, p, band);
    return s;
}
} // namespace

TEST(Biquad, DefaultIsIdentity)
{
    Biquad s;
    for (float x : {0.5f, -0.25f, 1e-20f, 0.0f, 0.123456f})
        EXPECT_EQ(s.tick(x), x);
    // An identity section has a flat response, so it reads exactly 0 dB at any frequency.
    EXPECT_EQ(responseDb(s, 48000.0, 1000.0), 0.0);
}

TEST(Biquad, ZeroGainIsExactPassThroughInEveryShape)
{
    const auto noise = kelvarin::test::whiteNoise(4096, 0.9);
    for (int band = 0; band < 6; ++band)
        for (float frequency : {10.0f, 45.0f, 1000.0f, 19000.0f})
            for (float q : {0.3f, 0.7071f, 4.0f})
                for (float gain : {0.0f, 0.000001f, -0.000009f})
                {
                    // Gains of 1e-6 and -9e-6 dB must design like zero gain: every noise sample
                    // has to come out bit for bit unchanged, not merely close.
                    Biquad s = designed(44100.0, {frequency, gain, q}, band);
                    bool exact = true;
                    for (float x : noise)
                        exact = exact && s.tick(x) == x;
                    EXPECT_TRUE(exact)
                        << "band " << band << " f " << frequency << " q " << q << " gain " << gain;
                }
}

TEST(Biquad, ResponseMatchesTheShapeOfEachBand)
{
    const double rate = 48000.0;
    for (double gain : {-12.0, -3.0, 6.0, 12.0})
    {
        const float g = static_cast<float>(gain);
        // Bells peak at their centre by exactly the gain and vanish far away.
        for (int band = 1; band <= 4; ++band)
        {
            const auto s = designed(rate, {1000.0f, g, 2.0f}, band);
            EXPECT_NEAR(responseDb(s, rate, 1000.0), gain, 1e-9);
            EXPECT_NEAR(responseDb(s, rate, 20.0), 0.0, 0.05);
        }
        // Shelves: full gain on their side, unity on the other, half the gain at the corner.
        const auto low = designed(rate, {300.0f, g, 0.7071f}, 0);
        // 1e-3 Hz probes the low shelf's flat side, and 23999 Hz lies just under the 24 kHz
        // Nyquist frequency.
        EXPECT_NEAR(responseDb(low, rate, 1e-3), gain, 1e-6);
        EXPECT_NEAR(responseDb(low, rate, 23999.0), 0.0, 0.01);
        EXPECT_NEAR(responseDb(low, rate, 300.0), gain / 2.0, 1e-6);
        const auto high = designed(rate, {3500.0f, g, 0.7071f}, 5);
        EXPECT_NEAR(responseDb(high, rate, 24000.0), gain, 1e-6);
        EXPECT_NEAR(responseDb(high, rate, 1.0), 0.0, 0.01);
        EXPECT_NEAR(responseDb(high, rate, 3500.0), gain / 2.0, 1e-6);
    }
}

TEST(Biquad, DesignClampsEveryParameter)
{
    struct Case
    {
        double rate;
        EqPoint given;
        EqPoint same;
    };
    const Case cases[] = {
        {44100.0, {25000.0f, 6.0f, 1.0f}, {19845.0f, 6.0f, 1.0f}},
        {44100.0, {5.0f, 6.0f, 1.0f}, {10.0f, 6.0f, 1.0f}},
        {48000.0, {1000.0f, 30.0f, 1.0f}, {1000.0f, 12.0f, 1.0f}},
        {48000.0, {1000.0f, -40.0f, 1.0f}, {1000.0f, -12.0f, 1.0f}},
        {48000.0, {1000.0f, 6.0f, 100.0f}, {1000.0f, 6.0f, 4.0f}},
        {48000.0, {1000.0f, 6.0f, 0.01f}, {1000.0f, 6.0f, 0.3f}},
        {48000.0, {1000.0f, 0.000001f, 1.0f}, {1000.0f, 0.0f, 1.0f}},
    };
    for (const auto& c : cases)
        for (int band = 0; band < 6; ++band)
            EXPECT_TRUE(sameCoefficients(designed(c.rate, c.given, band), designed(c.rate, c.same, band)))
                << "band " << band << " f " << c.given.frequency << " gain " << c.given.gain << " q "
                << c.given.q;
}

TEST(Biquad, EveryDesignIsStableAndFinite)
{
    const float nan = std::nanf("");
    for (double rate : {22050.0, 44100.0, 192000.0})
        for (int band = 0; band < 6; ++band)
            for (float f : {0.0f, 10.0f, 19845.0f, 1e6f, nan})
                for (float g : {-12.0f, 12.0f, 1e9f, nan})
                    for (float q : {0.0f, 0.3f, 4.0f, 1e9f, nan})
                    {
                        // Zero, huge and NaN inputs must all still give a usable design.
                        const auto s = designed(rate, {f, g, q}, band);
                        // Poles inside the unit circle (stability triangle of a2, a1).
                        EXPECT_LT(std::abs(s.a2), 1.0);
                        // Together with the a2 check, this is the stability triangle for a
                        // second-order denominator.
                        EXPECT_LT(std::abs(s.a1), 1.0 + s.a2);
                        EXPECT_TRUE(std::isfinite(s.b0) && std::isfinite(s.b1) && std::isfinite(s.b2));
                    }
}

TEST(Biquad, ResponseNeverReturnsMinusInfinity)
{
    Biquad zero;
    zero.b0 = 0.0;
    // With b0 zeroed, the identity section has no numerator at all, and the response is floored at
    // -240 dB rather than -infinity.
    EXPECT_DOUBLE_EQ(responseDb(zero, 48000.0, 1000.0), -240.0);
}

TEST(Biquad, DefaultCentres)
{
    const double expected[] = {45, 100, 300, 1000, 3500, 10000};
    // memcmp compares bytes, so eqCentres must hold these exact double values in this order.
    EXPECT_EQ(std::memcmp(expected, kelvarin::eqCentres, sizeof(expected)), 0);
}
