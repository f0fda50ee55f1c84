#pragma once

#include <juce_core/juce_core.h>

// Everything that shapes the Sampler's sound, as one plain record the audio thread copies whole.
struct SamplerSettings
{
    float level = 0.8f;
    float start = 0.0f;
    float end = 1.0f;
    bool on = true;
    int tune = 0;
    int root = 60;
    float rootCents = 0.0f;
    float attack = 0.01f;
    float decay = 0.12f;
    float sustain = 0.8f;
    float release = 0.3f;
    float fine = 0.0f;
    float velocity = 0.8f;
    float tone = 0.0f;
    int voiceMode = 0; // 0 poly, 1 mono (legato)
    float glide = 0.0f;
    bool filterOn = false;
    int filterType = 0; // 0 low-pass, 1 high-pass, 2 band-pass, 3 notch
    int slope = 0;      // 0 is 12 dB, 1 is 24 dB per octave
    float cutoff = 20000.0f;
    float resonance = 0.0f;
    float filterEnv = 0.0f;
    float keyTrack = 0.0f;
    float drive = 0.0f;
    float lfoRate = 5.0f;
    float lfoDepth = 0.0f;
    int lfoTarget = -1; // -1 none, 0 pitch, 1 cutoff, 2 level
    bool lfoSync = false;
    float lfoSpeed = 0.5f;
    bool loop = false;
    bool reverse = false;
    bool bounce = false;
};

// sampler.json: the settings, the sample's name and the keyboard's base note.
namespace SamplerFile
{
constexpr int highestStoredKeyBase = 116;

// The file's text: one key per line in a fixed order, CRLF line ends.
juce::String write (const SamplerSettings& settings, const juce::String& name, int keyBase);

// Reads parsed file content onto the settings, name and key base; fields whose key is missing
// keep their value. False, changing nothing, when the content is not an object. The filter
// and the drive always come back off.
bool read (const juce::var& parsed, SamplerSettings& settings, juce::String& name, int& keyBase);

// A base note as stored: whole octaves toward zero, 0..116.
int storedKeyBase (double value);
} // namespace SamplerFile
