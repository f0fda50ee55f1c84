#pragma once

#include "synths/mega-settings.h"
#include "synths/sh101-settings.h"

#include <juce_core/juce_core.h>

// One simple oscillator of the older patch fields; it shapes the vocoder carrier.
struct KeyboardOscillator
{
    int shape = 3; // 0 off, 1 sine, 2 triangle, 3 saw, 4 pulse, 5 noise
    int semi = 0;
    float level = 1.0f;
    float detune = 0.0f; // cents

    KeyboardOscillator& clamp();
    bool equals (const KeyboardOscillator& other) const;
    juce::var toVar() const;
    static KeyboardOscillator fromVar (const juce::var& value, const KeyboardOscillator& base);
};

// The whole sound of the keyboard synth (the patch body): which model plays, both models'
// records, and the older fields that patches and roll.json still carry. A plain value.
struct KeyboardSettings
{
    KeyboardSettings();

    KeyboardOscillator a{3, 0, 1.0f, 0.0f};
    KeyboardOscillator b{3, 0, 0.5f, 7.0f};
    float cutoff = 6500.0f;
    float resonance = 0.1f;
    float filterEnv = 0.2f;
    int filter = 0;
    int unison = 1;
    int polyphony = 16;
    float noise = 0.0f;
    float attack = 0.005f;
    float decay = 0.35f;
    float sustain = 0.75f;
    float release = 0.3f;
    float sampleLevel = 0.0f;
    float sampleStart = 0.0f;
    bool sampleLoop = false;
    int tune = 0;
    int engine = 8;
    float harmonics = 0.5f;
    float timbre = 0.5f;
    float morph = 0.5f;
    bool tone = true;
    int slope = 0;
    float drive = 0.0f;
    float keyTrack = 0.0f;
    float velCutoff = 0.0f;
    float velAmp = 1.0f;
    float fAttack = 0.005f;
    float fDecay = 0.35f;
    float fSustain = 0.75f;
    float fRelease = 0.3f;
    float glide = 0.0f;
    float sub = 0.0f;
    float pulseWidth = 0.5f;
    float spread = 0.3f;
    float width = 0.5f;
    int lfoShape = 0;
    float lfoRate = 4.0f;
    float lfoDepth = 0.0f;
    int lfoTarget = 0;
    int model = 1; // 1 the "101", 2 the "Mega"
    Sh101::Settings sh101;
    Mega::Settings mega;

    KeyboardSettings& clamp();
    bool equals (const KeyboardSettings& other) const;
    juce::var toVar() const;
    // Not an object: base unchanged (not clamped). Otherwise the record over base, clamped.
    static KeyboardSettings fromVar (const juce::var& value, const KeyboardSettings& base);
    // The sound of a roll.json written before patches existed.
    static KeyboardSettings forTone (const juce::String& name);
};

int readIntProperty (const juce::var& object, const juce::Identifier& key, int fallback);
float readFloatProperty (const juce::var& object, const juce::Identifier& key, float fallback);
