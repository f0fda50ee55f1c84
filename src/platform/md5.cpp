/*
 * Computes an MD5 digest from bytes that arrive in pieces of any size. add gathers them into
 * 64-byte blocks and passes each to transform, which mixes it into state; bytes short of a block
 * wait in pending, with used below 64 between calls. finish sends the padding and the message
 * length through add as well, then reads the digest out of state, so it has to come once, after
 * the last add.
 */
#include "platform/md5.h"

#include <algorithm>
#include <cstring>

namespace platform
{
namespace
{
// n has to lie between 1 and 31, as a shift by 32 is undefined; the steps use 4 to 23. For
// example, 0x80000001 rotated by 4 gives 0x00000018.
inline std::uint32_t rotateLeft (std::uint32_t x, int n) noexcept
{
    return (x << n) | (x >> (32 - n));
}

inline std::uint32_t loadLittle (const std::uint8_t* p) noexcept
{
    std::uint32_t v;
    // Copied rather than read through a cast pointer, since p may have any alignment. The bytes 01
    // 02 03 04 give 0x04030201 on either byte order.
    std::memcpy (&v, p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32 (v);
#endif
    return v;
}

// One step of each round: the round's function of b, c and d, the message word, the constant
// (the integer part of |sin (i + 1)| * 2^32) and the shift, spelled out so that every step is a
// handful of instructions with nothing looked up.
#define MD5_STEP(f, a, b, c, d, x, k, s)                                                                               \
    a += f (b, c, d) + (x) + (k);                                                                                      \
    a = rotateLeft (a, s) + (b)

// Picks bit by bit: c where b has a 1, d where it has a 0, without a branch.
inline std::uint32_t roundF (std::uint32_t b, std::uint32_t c, std::uint32_t d) noexcept
{
    return d ^ (b & (c ^ d));
}
// The same choice steered by d: b where d has a 1, c where it has a 0.
inline std::uint32_t roundG (std::uint32_t b, std::uint32_t c, std::uint32_t d) noexcept
{
    return c ^ (d & (b ^ c));
}
inline std::uint32_t roundH (std::uint32_t b, std::uint32_t c, std::uint32_t d) noexcept
{
    return b ^ c ^ d;
}
inline std::uint32_t roundI (std::uint32_t b, std::uint32_t c, std::uint32_t d) noexcept
{
    return c ^ (b | ~d);
}
} // namespace

// Reads exactly 64 bytes and changes only state; the buffering is left to add. The sums rely on
// unsigned wrap-around modulo 2^32.
void Md5::transform (const std::uint8_t* block) noexcept
{
    std::uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = loadLittle (block + 4 * i);
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    // Each step rewrites its first argument, so the roles shift by one from line to line and
    // return after four. Every step needs the result of the one before, so the order is fixed.
    // This round takes the words in order.
    MD5_STEP (roundF, a, b, c, d, m[0], 0xd76aa478u, 7);
    MD5_STEP (roundF, d, a, b, c, m[1], 0xe8c7b756u, 12);
    MD5_STEP (roundF, c, d, a, b, m[2], 0x242070dbu, 17);
    MD5_STEP (roundF, b, c, d, a, m[3], 0xc1bdceeeu, 22);
    MD5_STEP (roundF, a, b, c, d, m[4], 0xf57c0fafu, 7);
    MD5_STEP (roundF, d, a, b, c, m[5], 0x4787c62au, 12);
    MD5_STEP (roundF, c, d, a, b, m[6], 0xa8304613u, 17);
    MD5_STEP (roundF, b, c, d, a, m[7], 0xfd469501u, 22);
    MD5_STEP (roundF, a, b, c, d, m[8], 0x698098d8u, 7);
    MD5_STEP (roundF, d, a, b, c, m[9], 0x8b44f7afu, 12);
    MD5_STEP (roundF, c, d, a, b, m[10], 0xffff5bb1u, 17);
    MD5_STEP (roundF, b, c, d, a, m[11], 0x895cd7beu, 22);
    MD5_STEP (roundF, a, b, c, d, m[12], 0x6b901122u, 7);
    MD5_STEP (roundF, d, a, b, c, m[13], 0xfd987193u, 12);
    MD5_STEP (roundF, c, d, a, b, m[14], 0xa679438eu, 17);
    MD5_STEP (roundF, b, c, d, a, m[15], 0x49b40821u, 22);

    // The word index starts at 1 and goes up by 5 modulo 16: 1, 6, 11, 0.
    MD5_STEP (roundG, a, b, c, d, m[1], 0xf61e2562u, 5);
    MD5_STEP (roundG, d, a, b, c, m[6], 0xc040b340u, 9);
    MD5_STEP (roundG, c, d, a, b, m[11], 0x265e5a51u, 14);
    MD5_STEP (roundG, b, c, d, a, m[0], 0xe9b6c7aau, 20);
    MD5_STEP (roundG, a, b, c, d, m[5], 0xd62f105du, 5);
    MD5_STEP (roundG, d, a, b, c, m[10], 0x02441453u, 9);
    MD5_STEP (roundG, c, d, a, b, m[15], 0xd8a1e681u, 14);
    MD5_STEP (roundG, b, c, d, a, m[4], 0xe7d3fbc8u, 20);
    MD5_STEP (roundG, a, b, c, d, m[9], 0x21e1cde6u, 5);
    MD5_STEP (roundG, d, a, b, c, m[14], 0xc33707d6u, 9);
    MD5_STEP (roundG, c, d, a, b, m[3], 0xf4d50d87u, 14);
    MD5_STEP (roundG, b, c, d, a, m[8], 0x455a14edu, 20);
    MD5_STEP (roundG, a, b, c, d, m[13], 0xa9e3e905u, 5);
    MD5_STEP (roundG, d, a, b, c, m[2], 0xfcefa3f8u, 9);
    MD5_STEP (roundG, c, d, a, b, m[7], 0x676f02d9u, 14);
    MD5_STEP (roundG, b, c, d, a, m[12], 0x8d2a4c8au, 20);

    // The word index starts at 5 and goes up by 3 modulo 16: 5, 8, 11, 14, 1.
    MD5_STEP (roundH, a, b, c, d, m[5], 0xfffa3942u, 4);
    MD5_STEP (roundH, d, a, b, c, m[8], 0x8771f681u, 11);
    MD5_STEP (roundH, c, d, a, b, m[11], 0x6d9d6122u, 16);
    MD5_STEP (roundH, b, c, d, a, m[14], 0xfde5380cu, 23);
    MD5_STEP (roundH, a, b, c, d, m[1], 0xa4beea44u, 4);
    MD5_STEP (roundH, d, a, b, c, m[4], 0x4bdecfa9u, 11);
    MD5_STEP (roundH, c, d, a, b, m[7], 0xf6bb4b60u, 16);
    MD5_STEP (roundH, b, c, d, a, m[10], 0xbebfbc70u, 23);
    MD5_STEP (roundH, a, b, c, d, m[13], 0x289b7ec6u, 4);
    MD5_STEP (roundH, d, a, b, c, m[0], 0xeaa127fau, 11);
    MD5_STEP (roundH, c, d, a, b, m[3], 0xd4ef3085u, 16);
    MD5_STEP (roundH, b, c, d, a, m[6], 0x04881d05u, 23);
    MD5_STEP (roundH, a, b, c, d, m[9], 0xd9d4d039u, 4);
    MD5_STEP (roundH, d, a, b, c, m[12], 0xe6db99e5u, 11);
    MD5_STEP (roundH, c, d, a, b, m[15], 0x1fa27cf8u, 16);
    MD5_STEP (roundH, b, c, d, a, m[2], 0xc4ac5665u, 23);

    // The word index starts at 0 and goes up by 7 modulo 16: 0, 7, 14, 5.
    MD5_STEP (roundI, a, b, c, d, m[0], 0xf4292244u, 6);
    MD5_STEP (roundI, d, a, b, c, m[7], 0x432aff97u, 10);
    MD5_STEP (roundI, c, d, a, b, m[14], 0xab9423a7u, 15);
    MD5_STEP (roundI, b, c, d, a, m[5], 0xfc93a039u, 21);
    MD5_STEP (roundI, a, b, c, d, m[12], 0x655b59c3u, 6);
    MD5_STEP (roundI, d, a, b, c, m[3], 0x8f0ccc92u, 10);
    MD5_STEP (roundI, c, d, a, b, m[10], 0xffeff47du, 15);
    MD5_STEP (roundI, b, c, d, a, m[1], 0x85845dd1u, 21);
    MD5_STEP (roundI, a, b, c, d, m[8], 0x6fa87e4fu, 6);
    MD5_STEP (roundI, d, a, b, c, m[15], 0xfe2ce6e0u, 10);
    MD5_STEP (roundI, c, d, a, b, m[6], 0xa3014314u, 15);
    MD5_STEP (roundI, b, c, d, a, m[13], 0x4e0811a1u, 21);
    MD5_STEP (roundI, a, b, c, d, m[4], 0xf7537e82u, 6);
    MD5_STEP (roundI, d, a, b, c, m[11], 0xbd3af235u, 10);
    MD5_STEP (roundI, c, d, a, b, m[2], 0x2ad7d2bbu, 15);
    MD5_STEP (roundI, b, c, d, a, m[9], 0xeb86d391u, 21);

    // Added to the old state, not stored over it, which chains this block to those before.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}
#undef MD5_STEP

void Md5::add (const void* data, std::size_t size) noexcept
{
    const auto* p = static_cast<const std::uint8_t*> (data);
    length += size;
    if (used > 0)
    {
        // Tops up a block begun earlier. With 60 bytes waiting and 10 given, 4 complete the block
        // and the other 6 end up in pending.
        const auto take = std::min (size, sizeof (pending) - used);
        std::memcpy (pending + used, p, take);
        used += take;
        p += take;
        size -= take;
        // The input is used up here; going on would reset used and lose the waiting bytes.
        if (used < sizeof (pending))
            return;
        transform (pending);
        used = 0;
    }
    // Whole blocks are hashed straight from the caller's memory, without a copy through pending.
    for (; size >= 64; p += 64, size -= 64)
        transform (p);
    std::memcpy (pending, p, size);
    used = size;
}

std::array<std::uint8_t, 16> Md5::finish() noexcept
{
    // Taken before the padding, because add counts the padding bytes into length too.
    const std::uint64_t bits = length * 8;
    const std::uint8_t one = 0x80, zero = 0;
    add (&one, 1);
    // Leaves room for the 8 length bytes. A 3-byte message gets 52 zeros and fits one block; after
    // 60 bytes the zeros fill that block and run on to 56 in a second one, 59 in all.
    while (used != 56)
        add (&zero, 1);
    std::uint8_t tail[8];
    // Lowest byte first: 3 bytes are 24 bits, so tail starts with 0x18.
    for (int i = 0; i < 8; ++i)
        tail[i] = (std::uint8_t) (bits >> (8 * i));
    // Brings used from 56 to 64, which makes add run the last transform before state is read.
    add (tail, 8);
    std::array<std::uint8_t, 16> digest{};
    // Each state word goes out lowest byte first, so the digest is the same on either byte order.
    for (int i = 0; i < 16; ++i)
        digest[(size_t)i] = (std::uint8_t) (state[i / 4] >> (8 * (i % 4)));
    return digest;
}
} // namespace platform
