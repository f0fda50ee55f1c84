#include "platform/md5.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform
{
namespace
{
// The sine table: the integer part of |sin (i + 1)| * 2^32.
struct SineTable
{
    std::uint32_t k[64];
    SineTable() noexcept
    {
        for (int i = 0; i < 64; ++i)
            k[i] = (std::uint32_t) (std::fabs (std::sin ((double)(i + 1))) * 4294967296.0);
    }
};

const SineTable& sineTable() noexcept
{
    static const SineTable table;
    return table;
}

constexpr int shifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

inline std::uint32_t rotateLeft (std::uint32_t x, int n) noexcept
{
    return (x << n) | (x >> (32 - n));
}
} // namespace

void Md5::transform (const std::uint8_t* block) noexcept
{
    std::uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = (std::uint32_t)block[4 * i] | (std::uint32_t)block[4 * i + 1] << 8 |
               (std::uint32_t)block[4 * i + 2] << 16 | (std::uint32_t)block[4 * i + 3] << 24;
    const auto& k = sineTable().k;
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i)
    {
        std::uint32_t f;
        int g;
        switch (i / 16)
        {
        case 0:
            f = (b & c) | (~b & d);
            g = i;
            break;
        case 1:
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
            break;
        case 2:
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
            break;
        default:
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
            break;
        }
        f += a + k[i] + m[g];
        a = d;
        d = c;
        c = b;
        b += rotateLeft (f, shifts[i / 16][i % 4]);
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void Md5::add (const void* data, std::size_t size) noexcept
{
    const auto* p = static_cast<const std::uint8_t*> (data);
    length += size;
    if (used > 0)
    {
        const auto take = std::min (size, sizeof (pending) - used);
        std::memcpy (pending + used, p, take);
        used += take;
        p += take;
        size -= take;
        if (used < sizeof (pending))
            return;
        transform (pending);
        used = 0;
    }
    for (; size >= 64; p += 64, size -= 64)
        transform (p);
    std::memcpy (pending, p, size);
    used = size;
}

std::array<std::uint8_t, 16> Md5::finish() noexcept
{
    const std::uint64_t bits = length * 8;
    const std::uint8_t one = 0x80, zero = 0;
    add (&one, 1);
    while (used != 56)
        add (&zero, 1);
    std::uint8_t tail[8];
    for (int i = 0; i < 8; ++i)
        tail[i] = (std::uint8_t) (bits >> (8 * i));
    add (tail, 8);
    std::array<std::uint8_t, 16> digest{};
    for (int i = 0; i < 16; ++i)
        digest[(size_t)i] = (std::uint8_t) (state[i / 4] >> (8 * (i % 4)));
    return digest;
}
} // namespace platform
