#pragma once

namespace platform
{
// A clip's channels stand in the order of WAV and FLAC (front left, front right, centre, LFE,
// then the back and side pairs: 5.1 is L R C LFE BL BR); Ogg Vorbis, and Opus with mapping
// family 1, hold 3 to 8 channels in Vorbis order instead (5.1 is L C R BL BR LFE). Gives the
// Vorbis position of the clip's channel c of a sound of that many channels; c itself for 1,
// 2 or more than 8 channels, whose order both share or neither names.
constexpr int vorbisPositionOf (int channels, int c) noexcept
{
    constexpr int positions[6][8] = {
        {0, 2, 1},                // L R C           -> L C R
        {0, 1, 2, 3},             // L R BL BR       (the same)
        {0, 2, 1, 3, 4},          // L R C BL BR     -> L C R BL BR
        {0, 2, 1, 5, 3, 4},       // L R C LFE BL BR -> L C R BL BR LFE
        {0, 2, 1, 6, 5, 3, 4},    // L R C LFE BC SL SR -> L C R SL SR BC LFE
        {0, 2, 1, 7, 5, 6, 3, 4}, // L R C LFE BL BR SL SR -> L C R SL SR BL BR LFE
    };
    return channels >= 3 && channels <= 8 && c >= 0 && c < channels ? positions[channels - 3][c] : c;
}
} // namespace platform
