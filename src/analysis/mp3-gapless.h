#pragma once

#include "app/shared-audio.h"

#include <cstddef>

// The encoder delay and padding that an MP3's Xing or Info frame carries in its LAME tag.
// True with delay (samples to skip at the start, the encoder's own delay plus the
// decoder's 529) and padding (samples to drop at the end) when the bytes carry them.
// Reads only within [bytes, bytes + numBytes).
bool readMp3GaplessInfo (const void* bytes, size_t numBytes, int& delay, int& padding);

// The bit rate of an MPEG audio stream in bits per second, from bytes that start after its
// ID3v2 tags (mpegBytesAfterTags): what a VBR stream's Xing frame or VBRI header gives for its
// bytes over its frames, else the first frame's own (a CBR stream's, whose Info frame names it
// too), or at a free-format rate the length of its first frame. 0 when they hold no frame.
// fromHeaderFrame, when given, tells whether a Xing frame or VBRI header named it.
int readMp3BitRate (const void* bytes, size_t numBytes, bool* fromHeaderFrame = nullptr);

// The average bit rate in bits per second over every frame of the MPEG audio stream that
// starts at the stream's position (after its ID3v2 tags), read to its end: a VBR stream's
// that names it in no header frame. Bytes between frames (damage, tags at the end) are not
// counted. 0 when the stream holds no frame or is of a free-format rate.
int readMpegAverageBitRate (juce::InputStream& stream);

// The layer (1, 2 or 3) of the first MPEG audio frame of the bytes, 0 for none.
int readMpegLayer (const void* bytes, size_t numBytes);

// The decoded sound without the delay and padding the first 64 KiB of the MP3 name; the
// decoded buffer itself when they are missing or would leave fewer than 64 samples.
SharedAudioBuffer trimMp3Gapless (const SharedAudioBuffer& decoded, const void* headBytes, size_t numBytes);
