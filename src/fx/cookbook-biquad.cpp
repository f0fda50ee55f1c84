/*
 * Fills in the coefficients of a biquad for five filter shapes. Each shape computes its raw terms
 * and hands them to set, which scales them so that a0 is 1, the form run expects. The delay states
 * are not touched, so a filter can be redesigned while it runs.
 */
#include "fx/cookbook-biquad.h"

#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
}

void CookbookBiquad::set (double nb0, double nb1, double nb2, double a0, double na1, double na2) noexcept
{
    // Falls back to passing the signal through, since dividing by such an a0 would spoil all five
    // coefficients.
    if (a0 == 0.0 || !std::isfinite (a0))
    {
        identity();
        return;
    }
    b0 = nb0 / a0;
    b1 = nb1 / a0;
    b2 = nb2 / a0;
    a1 = na1 / a0;
    a2 = na2 / a0;
}

void CookbookBiquad::lowPass (double rate, double hz, double q) noexcept
{
    const double w0 = twoPi * hz / rate, c = std::cos (w0), alpha = std::sin (w0) / (2.0 * q);
    set ((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}

void CookbookBiquad::highPass (double rate, double hz, double q) noexcept
{
    const double w0 = twoPi * hz / rate, c = std::cos (w0), alpha = std::sin (w0) / (2.0 * q);
    set ((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}

void CookbookBiquad::bell (double rate, double hz, double q, double db) noexcept
{
    // The square root of the linear gain, because the peak gain comes out as A * A: 6 dB gives
    // about 1.413, squared 1.995.
    const double A = std::pow (10.0, db / 40.0);
    const double w0 = twoPi * hz / rate, c = std::cos (w0), alpha = std::sin (w0) / (2.0 * q);
    set (1 + alpha * A, -2 * c, 1 - alpha * A, 1 + alpha / A, -2 * c, 1 - alpha / A);
}

void CookbookBiquad::lowShelf (double rate, double hz, double slope, double db) noexcept
{
    const double A = std::pow (10.0, db / 40.0);
    const double w0 = twoPi * hz / rate, c = std::cos (w0);
    // For slopes above 1 with a large gain the sum can turn negative; the floor of 0 keeps the
    // root real.
    const double alpha = std::sin (w0) / 2.0 * std::sqrt (std::max ((A + 1.0 / A) * (1.0 / slope - 1.0) + 2.0, 0.0));
    const double t = 2.0 * std::sqrt (A) * alpha;
    set (A * ((A + 1) - (A - 1) * c + t), 2 * A * ((A - 1) - (A + 1) * c), A * ((A + 1) - (A - 1) * c - t),
         (A + 1) + (A - 1) * c + t, -2 * ((A - 1) + (A + 1) * c), (A + 1) + (A - 1) * c - t);
}

void CookbookBiquad::highShelf (double rate, double hz, double slope, double db) noexcept
{
    const double A = std::pow (10.0, db / 40.0);
    const double w0 = twoPi * hz / rate, c = std::cos (w0);
    const double alpha = std::sin (w0) / 2.0 * std::sqrt (std::max ((A + 1.0 / A) * (1.0 / slope - 1.0) + 2.0, 0.0));
    const double t = 2.0 * std::sqrt (A) * alpha;
    set (A * ((A + 1) + (A - 1) * c + t), -2 * A * ((A - 1) + (A + 1) * c), A * ((A + 1) + (A - 1) * c - t),
         (A + 1) - (A - 1) * c + t, 2 * ((A - 1) - (A + 1) * c), (A + 1) - (A - 1) * c - t);
}
