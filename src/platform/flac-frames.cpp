#include "platform/flac-frames.h"

#include <array>

namespace platform
{
namespace
{
// CRC-8 of the frame header: polynomial x^8 + x^2 + x + 1, from 0, most significant bit first.
// CRC-16 of the whole frame: x^16 + x^15 + x^2 + 1, the same way.
struct CrcTables
{
    std::array<std::uint8_t, 256> crc8{};
    std::array<std::uint16_t, 256> crc16{};
    CrcTables() noexcept
    {
        for (unsigned i = 0; i < 256; ++i)
        {
            unsigned c8 = i, c16 = i << 8;
            for (int b = 0; b < 8; ++b)
            {
                c8 = (c8 & 0x80) != 0 ? ((c8 << 1) ^ 0x07) : (c8 << 1);
                c16 = (c16 & 0x8000) != 0 ? ((c16 << 1) ^ 0x8005) : (c16 << 1);
            }
            crc8[i] = (std::uint8_t)c8;
            crc16[i] = (std::uint16_t)c16;
        }
    }
};

const CrcTables& tables() noexcept
{
    static const CrcTables t;
    return t;
}

// The CRC-16 of bytes, from a running value.
std::uint16_t crc16Of (const std::uint8_t* bytes, std::size_t count, std::uint16_t crc = 0) noexcept
{
    const auto& t = tables();
    for (std::size_t i = 0; i < count; ++i)
        crc = (std::uint16_t) ((crc << 8) ^ t.crc16[(crc >> 8) ^ bytes[i]]);
    return crc;
}

// a * b modulo the CRC-16's polynomial, both of degree below 16.
std::uint16_t multiplyModulo (std::uint16_t a, std::uint16_t b) noexcept
{
    std::uint32_t product = 0;
    for (int bit = 15; bit >= 0; --bit)
    {
        product <<= 1;
        if ((product & 0x10000u) != 0)
            product ^= 0x18005u;
        if ((b >> bit) & 1u)
            product ^= a;
    }
    return (std::uint16_t)product;
}

// crc * x^(8 * bytes) modulo the polynomial: what a CRC of some bytes becomes once that many more
// bytes follow them. The CRC of A then B is shifted (CRC (A), |B|) ^ CRC (B), from 0.
std::uint16_t shifted (std::uint16_t crc, std::size_t bytes) noexcept
{
    std::uint16_t power = 0x0100; // x^8
    std::uint16_t result = 1;
    for (; bytes > 0; bytes >>= 1)
    {
        if ((bytes & 1) != 0)
            result = multiplyModulo (result, power);
        power = multiplyModulo (power, power);
    }
    return multiplyModulo (crc, result);
}

// The bytes of a coded frame number from its first byte: its leading one bits, or one.
int codedLength (std::uint8_t first) noexcept
{
    if ((first & 0x80) == 0)
        return 1;
    int ones = 0;
    while (ones < 8 && (first & (0x80 >> ones)) != 0)
        ++ones;
    return ones >= 2 && ones <= 6 ? ones : 0;
}

// The frame number in the UTF-8-like coding of the format.
void codeNumber (std::uint32_t n, std::vector<std::uint8_t>& out)
{
    if (n < 0x80)
    {
        out.push_back ((std::uint8_t)n);
        return;
    }
    int length = n < 0x800 ? 2 : n < 0x10000 ? 3 : n < 0x200000 ? 4 : n < 0x4000000 ? 5 : 6;
    out.push_back ((std::uint8_t) ((0xff00 >> length) | (n >> (6 * (length - 1)))));
    for (int i = length - 2; i >= 0; --i)
        out.push_back ((std::uint8_t) (0x80 | ((n >> (6 * i)) & 0x3f)));
}
} // namespace

bool renumberFlacFrame (const std::uint8_t* frame, std::size_t size, std::uint32_t number,
                        std::vector<std::uint8_t>& out)
{
    // Sync and fixed-size blocks, the block size and rate codes, the channels and depth.
    if (frame == nullptr || size < 8 || frame[0] != 0xff || frame[1] != 0xf8 || number >= 0x80000000u)
        return false;
    const int numberLength = codedLength (frame[4]);
    if (numberLength == 0)
        return false;
    const int sizeCode = frame[2] >> 4, rateCode = frame[2] & 0x0f;
    const int extra = (sizeCode == 6   ? 1
                       : sizeCode == 7 ? 2
                                       : 0) +
                      (rateCode == 12                     ? 1
                       : rateCode >= 13 && rateCode <= 14 ? 2
                                                          : 0);
    const std::size_t headerEnd = 4 + (std::size_t)numberLength + (std::size_t)extra; // the CRC-8's byte
    if (headerEnd + 1 + 2 > size)
        return false;

    const auto& t = tables();
    out.clear();
    out.reserve (size + 6);
    out.insert (out.end(), frame, frame + 4);
    codeNumber (number, out);
    out.insert (out.end(), frame + 4 + numberLength, frame + headerEnd);
    std::uint8_t crc8 = 0;
    for (const auto b : out)
        crc8 = t.crc8[crc8 ^ b];
    out.push_back (crc8);
    // Only the header changed: the frame's CRC-16 follows from the one it carries, without a pass
    // over its body (the sum of the old and new headers' CRCs, carried past the body's bytes).
    const std::size_t body = size - 2 - (headerEnd + 1);
    const auto carried = (std::uint16_t) ((frame[size - 2] << 8) | frame[size - 1]);
    const auto crc16 = (std::uint16_t) (
        carried ^ shifted ((std::uint16_t) (crc16Of (frame, headerEnd + 1) ^ crc16Of (out.data(), out.size())), body));
    out.insert (out.end(), frame + headerEnd + 1, frame + size - 2);
    out.push_back ((std::uint8_t) (crc16 >> 8));
    out.push_back ((std::uint8_t)crc16);
    return true;
}
} // namespace platform
