#pragma once

#include "app/shared-audio.h"

#include <cstddef>

// The encoder delay and padding that an MP3's Xing or Info frame carries in its LAME tag.
// True with delay (samples to skip at the start, the encoder's own delay plus the
// decoder's 529) and padding (samples to drop at the end) when the bytes carry them.
// Reads only within [bytes, bytes + numBytes).
bool readMp3GaplessInfo (const void* bytes, size_t numBytes, int& delay, int& padding);

// The bit rate of an MP3's sound in bits per second, from the first 64 KiB of the file: what a
// VBR stream's Xing frame gives for its bytes over its frames, else the first frame's own (a
// CBR stream's, whose Info frame names it too). Tags and the header frame count for nothing.
// 0 when the bytes hold no Layer III frame.
int readMp3BitRate (const void* bytes, size_t numBytes);

// The decoded sound without the delay and padding the first 64 KiB of the MP3 name; the
// decoded buffer itself when they are missing or would leave fewer than 64 samples.
SharedAudioBuffer trimMp3Gapless (const SharedAudioBuffer& decoded, const void* headBytes, size_t numBytes);
