#include "fx/vector-math.h"

#include <gtest/gtest.h>

#include <cmath>

// Against the library's log2 and exp2 in double, over every octave the units use.
TEST (VectorMath, Log2AndExp2HoldFloatPrecision)
{
    double worstLog = 0.0, worstExp = 0.0;
    for (double x = 1.0e-7; x < 1.0e4; x *= 1.0007)
    {
        const float f = (float)x;
        const double exact = std::log2 ((double)f);
        // Relative to the value for large logarithms, where a float's own step is larger.
        worstLog = std::max (worstLog,
                             std::abs ((double)vecmath::log2Positive (f) - exact) / std::max (1.0, std::abs (exact)));
    }
    for (double x = -125.0; x <= 126.0; x += 0.0137)
    {
        const float f = (float)x;
        const double exact = std::exp2 ((double)f);
        worstExp = std::max (worstExp, std::abs ((double)vecmath::exp2Clamped (f) - exact) / exact);
    }
    EXPECT_LT (worstLog, 4e-7);
    EXPECT_LT (worstExp, 4e-7);

    // Exact at the powers of two, and clamped outside the float range.
    for (int e = -20; e <= 20; ++e)
    {
        EXPECT_EQ (vecmath::log2Positive (std::ldexp (1.0f, e)), (float)e);
        EXPECT_EQ (vecmath::exp2Clamped ((float)e), std::ldexp (1.0f, e));
    }
    EXPECT_EQ (vecmath::exp2Clamped (-1000.0f), std::ldexp (1.0f, -126));
    EXPECT_EQ (vecmath::exp2Clamped (1000.0f), std::ldexp (1.0f, 127));
}
