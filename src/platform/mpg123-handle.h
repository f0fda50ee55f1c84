#pragma once

#include <mpg123.h>

#include <memory>

// The libmpg123 decoder both MP3 readers of this layer share (not for use outside it: the
// library's types stay here).
namespace platform
{
struct Mpg123Deleter
{
    void operator() (mpg123_handle* h) const noexcept
    {
        mpg123_close (h);
        mpg123_delete (h);
    }
};
using Mpg123Handle = std::unique_ptr<mpg123_handle, Mpg123Deleter>;

// A decoder that gives 32-bit float samples at whatever rate and channel count the stream has,
// the encoder delay and padding a LAME or Lavf tag names already cut; null when none can be made.
Mpg123Handle makeFloatMp3Decoder();
} // namespace platform
