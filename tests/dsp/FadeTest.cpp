#include "dsp/Fade.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kelvarin;

// Every mix, switch and crossfade glides through a Fade. A target that is not a finite number
// must not stick: the fade keeps gliding toward its last finite target and takes the next finite
// one as usual, so what it scales never turns NaN.
TEST(Fade, IgnoresTargetsAndJumpsThatAreNotFiniteNumbers)
{
    constexpr double sampleRate = 48000.0;
    for (const double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()})
    {
        SCOPED_TRACE(bad);
        Fade fade;
        fade.coefficient = Fade::standardCoefficient(sampleRate);
        fade.jumpTo(0.25);
        fade.target = 1.0;
        fade.tick();

        Fade reference = fade;
        fade.target = bad;
        fade.jumpTo(bad);
        for (int i = 0; i < 4800; ++i)
        {
            const double value = fade.tick();
            ASSERT_TRUE(std::isfinite(value)) << "sample " << i;
            ASSERT_EQ(value, reference.tick()) << "sample " << i;
        }
        // 100 ms is ten time constants: the fade has reached its last finite target.
        EXPECT_NEAR(fade.current, 1.0, 1e-4);

        fade.target = 0.0;
        for (int i = 0; i < 4800; ++i)
            fade.tick();
        EXPECT_NEAR(fade.current, 0.0, 1e-4);
    }
}
