#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace platform
{
// The MD5 digest of bytes given in any number of pieces (FLAC keeps one of its samples in its
// stream header, to check a decode against).
class Md5
{
public:
    void add (const void* data, std::size_t size) noexcept;

    // The digest of everything added; the object is spent afterwards.
    std::array<std::uint8_t, 16> finish() noexcept;

private:
    void transform (const std::uint8_t* block) noexcept;

    std::uint32_t state[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
    std::uint8_t pending[64]{};
    std::size_t used = 0;
    std::uint64_t length = 0;
};
} // namespace platform
