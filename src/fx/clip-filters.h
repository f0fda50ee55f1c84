#pragma once

#include <juce_core/juce_core.h>

// The previewed clip's low cut and high cut: one-pole (6 dB/oct) or one or two cookbook
// second-order sections (12 or 24 dB/oct).
struct ToneFilters
{
    struct Section
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    };

    bool lowCutOn = false;
    bool highCutOn = false;
    bool onePoleMode = false;
    float onePoleLowCut = 0.0f;
    float onePoleHighCut = 0.0f;
    Section lowCut[2];
    Section highCut[2];
    int lowCutSections = 0;
    int highCutSections = 0;
};

// Slope 0 one-pole, 1 one section, 2 two sections; a low cut below 20 Hz and a high cut below
// 1000 Hz stay off, and so does everything at rates below 1000 Hz.
ToneFilters designToneFilters (double rate, double lowHz, double highHz, int slope) noexcept;

// True when a new design needs the filter states cleared (a switch, the mode or a count changed).
bool toneFiltersNeedReset (const ToneFilters& before, const ToneFilters& after) noexcept;

// What the tone filters remember between blocks, per channel: the low cut's state pairs (or its
// one-pole state first), then the high cut's.
struct ToneFilterStates
{
    float lowCut[2][4]{};
    float highCut[2][4]{};
    void clear() noexcept { *this = ToneFilterStates(); }
};

inline bool toneFiltersActive (const ToneFilters& f) noexcept
{
    return f.lowCutOn || f.highCutOn;
}

// Runs the low cut, then the high cut, in place over the first two channels; the same pass
// serves the preview block by block and a whole buffer at once. No allocation.
void applyToneFilters (const ToneFilters& filters, ToneFilterStates& states, float* const* channels, int numChannels,
                       int numSamples) noexcept;

// The Edit panel's values of one clip.
struct ClipEditValues
{
    float volume = 1.0f;
    float attack = 0.0f, decay = 0.0f, sustain = 1.0f, release = 0.0f;
    int pitch = 0;    // semitones
    int fineTune = 0; // cents, -100..100
    float length = 1.0f;
    float low = 0.0f, high = 0.0f;
    float pan = 0.0f;
    float width = 1.0f;
    bool reverse = false;
};

// Reads a stored Edit text; fewer than 12 fields give the defaults. Values that are not
// finite numbers keep their defaults.
ClipEditValues parseClipEditText (const juce::String& text);
