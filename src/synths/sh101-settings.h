#pragma once

#include <juce_core/juce_core.h>

namespace Sh101
{
// The whole sound of the analog model. Every float runs 0..1. A plain value.
struct Settings
{
    float lfoRate = 0.45f;
    int lfoWave = 0; // 0 triangle, 1 square, 2 random steps, 3 noise
    float vcoMod = 0.0f;
    int range = 1; // 0 = 16', 1 = 8', 2 = 4', 3 = 2'
    float pulseWidth = 0.0f;
    int pwmSource = 1; // 0 LFO, 1 manual, 2 envelope
    float pulseLevel = 0.0f;
    float sawLevel = 0.85f;
    float subLevel = 0.0f;
    int subMode = 0;
    float noiseLevel = 0.0f;
    float cutoff = 0.62f;
    float resonance = 0.15f;
    float envAmount = 0.35f;
    float lfoAmount = 0.0f;
    float keyTrack = 0.5f;
    int vcaMode = 0; // 0 envelope, 1 gate
    float attack = 0.0f;
    float decay = 0.35f;
    float sustain = 0.6f;
    float release = 0.3f;
    int trigger = 0;   // 0 gate and trigger, 1 gate, 2 LFO
    int portaMode = 0; // 0 off, 1 on, 2 auto
    float portaTime = 0.25f;
    int voiceMode = 1; // 0 mono, 1 poly
    int voices = 8;
    int unison = 1;
    float detune = 0.2f;
    float spread = 0.5f;
    float drift = 0.25f;
    bool filterEnv = false;
    float fAttack = 0.0f;
    float fDecay = 0.35f;
    float fSustain = 0.4f;
    float fRelease = 0.3f;
    float level = 0.8f;
    float bendVco = 0.17f;
    float bendVcf = 0.0f;
    float lfoMod = 0.35f;

    Settings& clamp();
    bool equals (const Settings& other) const;

    juce::var toVar() const;
    static Settings fromVar (const juce::var& value, const Settings& base);

    // Factory preset 1..45; any other number gives the defaults ("Init").
    static Settings factoryPreset (int n);
};

constexpr int factoryPresetCount = 46; // entries 0..45, 0 being "Init"
juce::String factoryPresetName (int n);
juce::String factoryPresetCategory (int n); // empty for "Init" and unknown numbers

// Time and rate curves, x = setting 0..1.
double lfoRateHz (double x);
double attackSeconds (double x);
double decaySeconds (double x); // decay and release times
double portamentoSeconds (double x);
double baseCutoffHz (double x);

// "1.50 s" from one second on, "250 ms" below.
juce::String formatSecondsOrMs (double seconds);
} // namespace Sh101
