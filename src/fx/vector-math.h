#pragma once

// Logarithm and power of two over float arrays, written with plain arithmetic and bit moves
// so the compiler turns each loop into vector code (the library's logf and powf are calls it
// cannot vectorise). Both hold about 1e-7 relative error over their ranges. Loops that use
// them choose between computed values, never compute inside one arm of a choice.

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vecmath
{
inline std::int32_t floatBits (float x) noexcept
{
    std::int32_t i;
    std::memcpy (&i, &x, sizeof i);
    return i;
}

inline float bitsFloat (std::int32_t i) noexcept
{
    float x;
    std::memcpy (&x, &i, sizeof x);
    return x;
}

// Every sample +0 or -0: no sound, NaN or infinity. One pass of bit ORs, in vector code.
inline bool isSilent (const float* samples, int count) noexcept
{
    std::uint32_t any = 0;
    for (int i = 0; i < count; ++i)
        any |= (std::uint32_t)floatBits (samples[i]) & 0x7fffffffu;
    return any == 0;
}

// log2 (x) for normal positive x: exponent plus 2 atanh ((m - 1) / (m + 1)) / ln 2 with the
// mantissa m in [0.707, 1.414).
inline float log2Positive (float x) noexcept
{
    const std::int32_t bits = floatBits (x);
    // Moves mantissas above sqrt 2 down an octave, so the series argument stays below 0.172.
    const std::int32_t shifted = bits - 0x3f3504f3;
    const std::int32_t exponent = shifted >> 23;
    const float m = bitsFloat ((shifted & 0x007fffff) + 0x3f3504f3);
    const float s = (m - 1.0f) / (m + 1.0f);
    const float s2 = s * s;
    const float series = s * (2.0f + s2 * (2.0f / 3.0f + s2 * (2.0f / 5.0f + s2 * (2.0f / 7.0f + s2 * (2.0f / 9.0f)))));
    return (float)exponent + series * 1.4426950408889634f;
}

// 2^x for x in [-126, 127] (clamped): the nearest whole power times a Taylor series of the rest.
inline float exp2Clamped (float x) noexcept
{
    x = std::min (std::max (x, -126.0f), 127.0f);
    constexpr float roundingShift = 12582912.0f; // 1.5 * 2^23: adding it rounds to a whole number
    const float whole = (x + roundingShift) - roundingShift;
    const float t = (x - whole) * 0.6931471805599453f;
    const float p =
        1.0f +
        t * (1.0f +
             t * (0.5f + t * (1.0f / 6.0f +
                              t * (1.0f / 24.0f + t * (1.0f / 120.0f + t * (1.0f / 720.0f + t * (1.0f / 5040.0f)))))));
    return p * bitsFloat (((std::int32_t)whole + 127) << 23);
}
} // namespace vecmath
