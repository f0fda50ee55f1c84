#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform
{
// A FLAC frame of a stream of fixed-size blocks, as an encoder wrote it, numbered anew: the same
// frame holding `number`, with its header's CRC-8 and the frame's CRC-16 made again. The frames
// of a stream whose every frame stands alone (no stereo decision carried from frame to frame)
// can so be encoded by several encoders and joined. False, with out untouched, for bytes that
// are no whole frame of fixed-size blocks.
bool renumberFlacFrame (const std::uint8_t* frame, std::size_t size, std::uint32_t number,
                        std::vector<std::uint8_t>& out);
} // namespace platform
