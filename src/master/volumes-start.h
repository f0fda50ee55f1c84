#pragma once

#include <array>

// The levels in session.json that the mixer's owners read when they are built: the master, the
// drums, the sequence, the Sampler, the tracks and the Vocoder (each at most +6 dB), Match and its
// trim, and the arrangement's loop and focus. Message thread.
struct VolumesStart
{
    static constexpr float maxVolume = 1.9953f; // +6 dB
    float master = 1.0f, drum = 1.0f, sequence = 1.0f, sampler = 1.0f, vocoderLevel = 1.0f;
    std::array<float, 8> tracks{1, 1, 1, 1, 1, 1, 1, 1};
    bool arrangeLoop = true;
    bool matchPageVolume = false;
    double matchTrim = 1.0;
    int focusWidth = 0;
};
VolumesStart readVolumesStart();

// "concertA", 432 to 448 Hz.
int readConcertA();
