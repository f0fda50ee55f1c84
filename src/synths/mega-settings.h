#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

namespace Mega
{
// Bit i set when settings operator index i is a carrier of algorithm 0..7.
constexpr int carrierMask[8] = {8, 8, 8, 8, 10, 14, 14, 15};

// The whole sound of the FM model: raw chip values of four operators and one
// channel, the engine's play settings and the macro controls. A plain value.
struct Settings
{
    struct Operator
    {
        int ar = 31;
        int d1r = 0;
        int sl = 0;
        int d2r = 0;
        int rr = 7;
        int tl = 0;
        int mul = 1;
        int dt = 0;
        int rs = 0;
        int am = 0;
        int ssg = 0; // 0 off, 1..8 = shape 0..7
        int vel = 0; // velocity sensitivity in tenths
        int ksl = 0; // attenuation above note 48

        bool operator== (const Operator& other) const;
    };

    int algorithm = 4;
    int feedback = 0;
    std::array<Operator, 4> operators{};
    int lfo = 0; // 0 off, 1..8 = chip LFO frequency code 0..7
    int ams = 0;
    int fms = 0;
    int voices = 6;
    int octave = 0;
    int tone = 0; // 0 clean, 1 warm, 2 gritty
    bool retrig = true;
    float glide = 0.0f;
    bool simple = false;
    int wave = 0;
    int layer = 0;
    float bright = 0.55f;
    float bite = 0.3f;
    float pluck = 0.0f;
    float attack = 0.0f;
    float decay = 0.45f;
    float sustain = 0.8f;
    float release = 0.3f;
    float wobble = 0.0f;
    float velocity = 0.5f;
    float bend = 0.17f;
    float vibrato = 0.3f;
    float level = 0.8f;

    static Settings makeDefault (bool keepRaw);

    Settings& clamp();
    Settings& applyMacro();
    bool equals (const Settings& other) const;
    bool chipEquals (const Settings& other) const;

    juce::var toVar() const;
    static Settings fromVar (const juce::var& value, const Settings& base);

    // A TFI instrument is exactly 42 bytes; anything else is refused and leaves the record alone.
    bool fromTfi (const void* data, size_t size);
    bool fromTfi (const juce::MemoryBlock& bytes) { return fromTfi (bytes.getData(), bytes.getSize()); }
    // Reads the file only when its size is that of a TFI instrument.
    bool fromTfiFile (const juce::File& file);

    static constexpr size_t tfiSize = 42;
};
} // namespace Mega
