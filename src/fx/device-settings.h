#pragma once

#include <cstdint>

#include <juce_core/juce_core.h>

// The settings of one device chain: plain values, copied whole, no pointers.
// Readers of the text and JSON forms clamp to the ranges noted per field.

struct EqBand
{
    bool on = false;
    int type = 0;       // 0 Bell, 1 Notch, 2 Low cut, 3 High cut, 4 Low shelf, 5 High shelf
    float hz = 1000.0f; // 20..20000
    float db = 0.0f;    // -12..12
    float q = 0.7f;     // 0.2..12
    int slope = 12;     // 12, 24 or 96 dB per octave
};

struct EqSettings
{
    bool on = false;
    EqBand bands[8];

    // Gives the bands their default types and frequencies, all off and flat; keeps `on`.
    void setDefaultBands();
};

struct FxSlotSettings
{
    bool on = false;
    int type = 0; // reverb/delay 0..3, chorus 0..2
    float mix = 0.28f;
    float a = 0.55f;
    float b = 0.35f;
    float preDelay = 0.12f; // the extended values ("more" text) start here
    float decay = 0.45f;
    float lowCut = 0.2f;
    float width = 1.0f;
    float movement = 0.35f;
    bool timeSync = true;
    float freeTime = 0.62f;
    bool rateSync = false;

    // The "more" text of the eight extended values, and its reader (keeps what a field lacks).
    juce::String toText() const;
    void parseText (const juce::String& text);
};

struct HarmonyVoice
{
    bool on = false;
    float interval = 0.0f; // semitones, -12..12
    float pan = 0.0f;      // -1 left .. 1 right
    float level = 0.6f;    // 0..1
};

struct HarmonizerSettings
{
    bool on = false;
    float mix = 0.6f;
    bool inKey = false;
    float tone = 1.0f;
    float detune = 0.0f;
    float glide = 0.3f;
    HarmonyVoice voices[4] = {
        {true, 4.0f, -0.55f, 0.8f}, {true, 7.0f, 0.55f, 0.8f}, {false, 12.0f, 0.0f, 0.6f}, {false, -12.0f, 0.0f, 0.6f}};

    // The 22-field harmonizer text; a text of fewer than 19 fields changes nothing.
    juce::String toText() const;
    void parseText (const juce::String& text);
};

struct FxSettings
{
    int kind = 0; // single-effect form: 0 none, 1 reverb, 2 delay, 3 chorus
    int type = 0;
    float mix = 0.28f;
    float a = 0.55f;
    float b = 0.35f;
    bool on = false; // after reading a text: true exactly when a slot is on
    FxSlotSettings reverb;
    FxSlotSettings delay;
    FxSlotSettings chorus;
    HarmonizerSettings harmonizer;

    bool anySlotOn() const noexcept { return reverb.on || delay.on || chorus.on; }
};

struct ColorSettings
{
    bool ampOn = false;
    float gain = 0.4f;
    float bass = 0.5f;
    float mid = 0.5f;
    float treble = 0.5f;
    float level = 0.0f; // dB, -18..6
    int cabinet = 2;    // 0..4, 0 none
    float ampMix = 1.0f;
    bool tapeOn = false;
    float tapeDrive = 0.3f;
    float warmth = 0.5f;
    float age = 0.2f;
    bool exciterOn = false;
    float exciterAmount = 0.3f;
    float exciterFrom = 3500.0f; // Hz, 1000..10000
    bool crushOn = false;
    float bits = 0.47f;
    float rate = 0.35f;
    int crushStyle = 0;  // 0..5
    int crushFilter = 0; // 0..4
    float crushTone = 0.7f;
    float crushMix = 1.0f;

    // True when both give the same colour text.
    bool equals (const ColorSettings& other) const;
};

struct DriveColorSettings
{
    bool driveOn = false;
    float driveAmount = 0.35f;
    float driveFilter = 0.75f;
    float driveMix = 0.8f;
    int driveMode = 0; // 0..7
    int driveWave = 0; // 0..10
    ColorSettings color;
};

struct GlitchSettings
{
    int glitchKind = 0; // 0 none, 1 Stutter, 2 Reverse, 3 Crush, 4 Gate
    float glitchA = 0.2f;
    float glitchB = 0.7f;
    float glitchC = 0.3f;
    bool glitchOn = false;
    int glitchStyle = 0;  // 0..5
    int glitchFilter = 0; // 0..4
    float glitchTone = 0.7f;
    float glitchMix = 1.0f;
    int64_t glitchSteps = 0; // sixteen 4-bit step codes, step n in bits 4n..4n+3; 0 = no pattern
};

struct CompSettings
{
    bool compOn = false;
    float compThreshold = -18.0f; // dB, -48..0
    float compRatio = 4.0f;       // 1..20
    float compAttack = 12.0f;     // ms, 0.2..80
    float compRelease = 140.0f;   // ms, 10..500
    float compMakeup = 0.0f;      // dB, 0..24
};

struct DeEssSettings
{
    bool deEssOn = false;
    float deEssFreq = 6000.0f;     // Hz, 2000..16000
    float deEssThreshold = -30.0f; // dB, -60..0
    float deEssRange = 6.0f;       // dB, 0..24
};

struct LimiterSettings
{
    bool limitOn = false;
    float limitThreshold = -3.0f; // dB, -24..0
    float limitRelease = 80.0f;   // ms, 10..500
    float limitCeiling = -0.3f;   // dB, -12..0
    float limitGain = 0.0f;       // dB, 0..24
};

struct ClipArpSettings
{
    bool on = false;
    bool onClip = true;
    bool onSynth = false;
    bool onSampler = false;
    int pattern = 0;   // 0..7, 7 plays the custom pattern
    int rate = 2;      // 0..5: 1, 1/2, 1/4, 1/8, 1/3, 1/6 of a beat
    int octaves = 2;   // 1..4
    float gate = 0.7f; // 0.15..1
};

struct DeviceSettings
{
    DeviceSettings();

    EqSettings eq;
    FxSettings fx;
    int fxShown = 1; // 1 reverb, 2 delay, 3 chorus
    DriveColorSettings drive;
    GlitchSettings glitch;
    CompSettings comp;
    DeEssSettings deEss;
    LimiterSettings limiter;
    ClipArpSettings arp;
};

// Clamping helpers shared by every reader of the text and JSON forms: non-finite values
// give the fallback, anything else is clamped to [lo, hi].
float clampFinite (float value, float lo, float hi, float fallback) noexcept;
int clampInt (int value, int lo, int hi) noexcept;
// The slope the EQ runs a stored slope as: below 24 gives 12, 24 to 95 gives 24, else 96.
int eqSlopeStep (int slope) noexcept;

// Brings every field of a record into its range (non-finite values become defaults). The
// whole chain's fields are clamped by the field table (fx/device-fields.h); these are the
// records with texts of their own.
void clampToRanges (FxSlotSettings&, int maxType) noexcept;
void clampToRanges (HarmonizerSettings&) noexcept;
void clampToRanges (ColorSettings&) noexcept;
void clampToRanges (DeviceSettings&) noexcept;
void clampToRanges (ClipArpSettings&) noexcept;
