/*
 * Builds, checks, compares, saves and loads a sound, and converts its 0..1 controls into hertz and
 * seconds. Two field lists generate the bodies that clamp, compare, save and load, so these four
 * cover the same floats and integers; the one bool is written out by hand beside them. Loading
 * starts from a base sound, overwrites the fields whose keys are present and clamps the result.
 * Factory sounds 1 to 40 come from a table of panel readings, 41 to 45 from hand-set changes to
 * the defaults. Nothing here keeps state between calls.
 */
#include "synths/sh101-settings.h"

#include "platform/untrusted-input.h"

#include <cmath>

namespace Sh101
{
namespace
{
// The tolerance absorbs small rounding differences: 0.4500 and 0.4504 count as equal, 0.4500 and
// 0.4510 do not. Matching is not transitive, since several small steps can add up to a difference.
bool floatsMatch (float a, float b)
{
    return std::abs (a - b) < 0.0005f;
}

// Both pointers refer to string literals, which live for the whole run, so entries own nothing and
// need no cleanup.
struct PresetEntry
{
    const char* name;
    const char* category;
};

// The index is the preset number, so the order here must agree with both sources of sounds. Entry
// 1, Flute, goes with panelRows[0], and entry 41, Acid Bass, goes with case 41 in factoryPreset.
// Inserting a row in the middle would put every later name on the wrong sound.
const PresetEntry presetEntries[factoryPresetCount] = {
    {"Init", ""},
    {"Flute", "Leads"},
    {"Clarinet", "Leads"},
    {"Oboe", "Leads"},
    {"Trumpet", "Brass"},
    {"Horn", "Brass"},
    {"Tuba", "Brass"},
    {"Violin", "Leads"},
    {"Electric Bass", "Bass"},
    {"Harpsichord", "Plucks"},
    {"E.Piano I", "Keys"},
    {"E.Piano II", "Keys"},
    {"Accordion", "Keys"},
    {"Xylophone", "Plucks"},
    {"Vibraphone", "Plucks"},
    {"Glockenspiel", "Plucks"},
    {"Claves", "Drums"},
    {"Synthe Drum", "Drums"},
    {"Fuzz Guitar", "Leads"},
    {"Funky", "Plucks"},
    {"Jazz Organ I", "Keys"},
    {"Jazz Organ II", "Keys"},
    {"Effect Sound I", "FX"},
    {"Effect Sound II", "FX"},
    {"Funny Cat", "FX"},
    {"Pulsar", "FX"},
    {"Gong", "Drums"},
    {"Funky Bass", "Bass"},
    {"Synthe Voice", "Leads"},
    {"Whistle", "Leads"},
    {"Barking", "FX"},
    {"Chirping", "FX"},
    {"Wind", "FX"},
    {"Surf", "FX"},
    {"Steam Locomotive", "FX"},
    {"Machine Gun", "FX"},
    {"Space Sound I", "FX"},
    {"Space Sound II", "FX"},
    {"Boat", "FX"},
    {"Thunder", "FX"},
    {"Random Notes", "FX"},
    {"Acid Bass", "Bass"},
    {"Saw + Sub Bass", "Bass"},
    {"Poly Pad", "Pads"},
    {"Super Saw", "Pads"},
    {"Sweep", "Pads"},
};

// Presets 1..40 on the panel scale 0..10; switch columns hold their integer value.
// Columns: lfoRate, lfoWave, vcoMod, range, pulseWidth, pwmSource, pulseLevel, sawLevel,
// subLevel, subMode, noiseLevel, cutoff, resonance, envAmount, lfoAmount, keyTrack, vcaMode,
// trigger, attack, decay, sustain, release, portaMode, portaTime.
const double panelRows[40][24] = {
    {4.4, 0, 0, 1, 0, 1, 0, 9.5, 0, 0, 0, 1, 0, 4.3, 2.6, 8, 0, 1, 1.2, 3, 9.2, 1.2, 0, 0},             // 1
    {4.5, 0, 1, 1, 0, 1, 9.6, 0, 0, 0, 0, 3.5, 0, 3.5, 0, 7.3, 0, 1, 1.4, 3, 9.6, 0.7, 0, 0},           // 2
    {5, 0, 0.7, 1, 8.2, 1, 10, 0, 0, 0, 0, 5.6, 5.3, 0, 0, 3.4, 0, 1, 1, 3, 9.4, 1.4, 0, 0},            // 3
    {4, 0, 0, 1, 0, 1, 0, 9.6, 0, 0, 0, 3.5, 1.7, 5.4, 0, 7.3, 1, 1, 1.5, 2.4, 3.4, 1.3, 0, 0},         // 4
    {4, 0, 0, 0, 0, 1, 0, 8.9, 0, 0, 0, 2.4, 0, 5.7, 0, 5.7, 1, 1, 3, 3.8, 5.7, 1.9, 0, 0},             // 5
    {4, 0, 0, 0, 0, 1, 0, 5, 8, 0, 0, 4, 0, 6.5, 0, 4.2, 0, 1, 1.3, 1.3, 4.7, 1.3, 0, 0},               // 6
    {4.3, 0, 1.1, 1, 4.5, 0, 0.2, 9, 0, 0, 0, 7.7, 0, 0, 0, 7.3, 0, 1, 4.3, 3, 10, 2.4, 2, 3},          // 7
    {5, 0, 0, 0, 4.7, 1, 10, 8.7, 0.3, 0, 0, 3.7, 2.2, 6, 0.8, 5, 0, 1, 0.3, 5.5, 3.7, 4.7, 0, 0},      // 8
    {5, 0, 0, 1, 6.7, 1, 9.5, 0, 0, 0, 0, 5.5, 0, 9.3, 0, 9.5, 0, 0, 0, 2.4, 0.7, 2.4, 0, 0},           // 9
    {5, 0, 0, 1, 4.5, 1, 9.5, 4.5, 0, 0, 0, 3.7, 0, 4.7, 0, 0, 0, 0, 0, 3.7, 2.8, 2.4, 0, 0},           // 10
    {3.8, 0, 0, 3, 5.5, 1, 7.9, 0, 7.9, 1, 0, 3.8, 0, 4.8, 3.8, 4.8, 0, 0, 0, 3.8, 3.8, 2.9, 0, 0},     // 11
    {4.3, 0, 0, 2, 5.4, 1, 9.7, 0, 9.7, 1, 0, 6.3, 0, 0, 0, 8.3, 0, 1, 1.6, 3, 9.2, 0, 0, 0},           // 12
    {6.4, 0, 0, 2, 1.1, 1, 9.3, 0, 0, 0, 0, 5.2, 5.2, 6.2, 0, 5.2, 0, 1, 0, 3.8, 0, 3.1, 0, 0},         // 13
    {3.2, 0, 0, 3, 0, 1, 8, 0, 8, 2, 0, 1.7, 0, 5.8, 3.4, 6.3, 0, 1, 0, 2.4, 2.4, 5.8, 0, 0},           // 14
    {5, 0, 0, 3, 0, 1, 9, 0, 0, 0, 0, 5.4, 1, 8, 0, 6.7, 0, 0, 0, 2.9, 2.9, 4.8, 0, 0},                 // 15
    {5, 0, 0, 1, 0, 1, 0.7, 0.7, 0.7, 0, 0.9, 5.4, 9.2, 0.9, 0.9, 9.2, 0, 0, 0.7, 2.6, 0.7, 2.6, 0, 0}, // 16
    {5, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0.2, 0.5, 9, 6, 0, 9, 0, 0, 0, 3.8, 0, 3.5, 0, 0},                   // 17
    {5, 0, 0, 1, 7.6, 2, 8.7, 5.9, 0, 0, 0, 3.9, 0, 8.7, 0, 3.5, 0, 1, 0, 3.2, 0.3, 0, 0, 0},           // 18
    {5, 0, 0, 1, 7.3, 1, 9.3, 2.3, 0, 0, 0, 3.2, 4.2, 5.9, 0, 9, 0, 0, 0, 1, 0, 0.7, 0, 0},             // 19
    {5, 0, 0, 1, 4.8, 1, 10, 0, 9.6, 1, 0, 6, 4.8, 5.2, 0, 9, 1, 1, 0, 0, 0, 0, 0, 0},                  // 20
    {5, 0, 0, 1, 4.3, 1, 9.2, 0, 9.2, 1, 0, 4.3, 9.7, 4.3, 0, 9.2, 1, 0, 0, 0, 0, 0, 0, 0},             // 21
    {5, 0, 0, 0, 7.6, 2, 9.5, 0, 9, 1, 0, 4, 8.3, 6, 0, 8.6, 1, 0, 0, 4.8, 0, 4, 0, 0},                 // 22
    {5, 3, 4.8, 1, 5.2, 2, 10, 0, 0, 0, 0, 5.2, 2.9, 6.7, 0, 6.7, 1, 0, 0, 4.3, 0, 3.3, 0, 0},          // 23
    {5, 0, 0, 1, 0, 1, 0, 9.5, 0, 0, 0, 1.4, 5, 5.7, 0, 9, 0, 0, 2, 3, 10, 2, 1, 3},                    // 24
    {4.6, 2, 0, 1, 7.4, 0, 9.3, 0, 0, 0, 0, 3.8, 4.8, 5.7, 5.7, 9.5, 0, 1, 0, 4.8, 0, 2.7, 0, 0},       // 25
    {5, 0, 0, 1, 0, 1, 10, 0, 4.8, 1, 0, 4.8, 9.5, 0, 0, 10, 0, 0, 0, 7.6, 0, 6.7, 0, 0},               // 26
    {5, 0, 0, 0, 4.3, 2, 7.4, 0, 9.3, 1, 0, 3.6, 0, 5.4, 0, 4.5, 0, 0, 0, 3.5, 2.4, 2.4, 0, 0},         // 27
    {5.1, 0, 1.1, 1, 7, 1, 9.7, 0, 0, 0, 0, 5.4, 5.4, 0, 2.1, 4.8, 0, 1, 3, 3, 9.5, 2.1, 1, 2},         // 28
    {3.8, 0, 0, 1, 0, 1, 0, 0, 0, 0, 2.4, 5.2, 8.6, 1.1, 1.1, 9.5, 0, 1, 2.4, 3, 9.5, 2.4, 0, 0},       // 29
    {5, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0.3, 1.8, 8.3, 4.5, 0, 9.4, 0, 1, 1.3, 3, 0.7, 0.7, 0, 0},           // 30
    {5.5, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0.2, 6, 9.3, 4, 3, 9, 0, 2, 4, 4, 2.3, 3.2, 0, 0},                 // 31
    {1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 9, 3.3, 5.7, 1, 5.7, 9.2, 1, 1, 0, 3, 10, 3, 0, 0},                  // 32
    {0.5, 0, 0, 1, 0, 1, 0, 0, 0, 0, 9.2, 3, 0, 3, 5, 9.2, 1, 1, 6, 5, 5, 5, 0, 0},                     // 33
    {4.5, 0, 0, 1, 0, 1, 0, 0, 0, 0, 10, 0, 0, 9.5, 0, 9.3, 1, 2, 2, 2, 0, 2.6, 0, 0},                  // 34
    {6.7, 0, 0, 1, 0, 1, 0, 0, 0, 0, 9.2, 0, 9.2, 9.2, 4.3, 9.2, 0, 2, 0, 2, 0, 2.4, 0, 0},             // 35
    {4.8, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0.2, 0, 9.2, 9.2, 4, 9.2, 0, 1, 0, 9.2, 0, 9.2, 0, 0},             // 36
    {5.4, 2, 9, 1, 0, 1, 0.7, 0.7, 0.7, 0, 0.7, 6.3, 0, 0, 9.3, 0, 1, 1, 0, 3, 10, 3, 0, 0},            // 37
    {5.7, 0, 0, 0, 0, 1, 0, 0, 8, 2, 5.2, 3.8, 5.2, 0.5, 5.2, 8.6, 0, 1, 8, 3, 8.6, 8, 0, 0},           // 38
    {5, 3, 0, 1, 0, 1, 0, 0, 0, 0, 7.6, 0, 7.6, 7.6, 7.6, 7.6, 0, 0, 0, 8, 0, 8, 0, 0},                 // 39
    {4, 2, 9.5, 1, 6.9, 1, 8, 1.6, 1.6, 0, 1, 5.4, 7, 2, 6.9, 8.3, 1, 1, 0, 3, 10, 3, 0, 0},            // 40
};

// Shared ending of the two mono bass presets: saw as the main source, one voice, no unison. It
// overwrites the fields it names, so it runs after the preset's own values, and anything set here
// cannot be varied by the caller beforehand. The sub level is left alone, which is how preset 42
// keeps its 0.5 next to the full saw.
void setMonoBass (Settings& s)
{
    s.noiseLevel = 0.0f;
    s.pulseLevel = 0.0f;
    s.sawLevel = 1.0f;
    s.filterEnv = false;
    s.drift = 0.08f;
    s.spread = 0.0f;
    s.unison = 1;
    s.detune = 0.0f;
    s.voices = 1;
    s.voiceMode = 0;
}

// Converts one table row into settings. Controls with no column, such as the separate filter
// envelope times, the level and the bend amounts, keep the struct's defaults.
Settings panelPreset (int n)
{
    // Preset numbers start at 1 and rows at 0. There is no range check at this point: n must be
    // 1..40, which factoryPreset tests before calling.
    const double* r = panelRows[n - 1];
    // Brings a panel reading down to the 0..1 range of the settings, so 4.4 becomes 0.44 and 10
    // becomes 1. Switch columns skip this and are only cast, because scaling a switch position of
    // 2 would turn it into 0.
    auto panel = [] (double v) { return (float)(v / 10.0); };
    Settings s;
    s.lfoRate = panel (r[0]);
    s.lfoWave = (int)r[1];
    s.vcoMod = panel (r[2]);
    s.range = (int)r[3];
    s.pulseWidth = panel (r[4]);
    s.pwmSource = (int)r[5];
    s.pulseLevel = panel (r[6]);
    s.sawLevel = panel (r[7]);
    s.subLevel = panel (r[8]);
    s.subMode = (int)r[9];
    s.noiseLevel = panel (r[10]);
    s.cutoff = panel (r[11]);
    s.resonance = panel (r[12]);
    s.envAmount = panel (r[13]);
    s.lfoAmount = panel (r[14]);
    s.keyTrack = panel (r[15]);
    s.vcaMode = (int)r[16];
    s.trigger = (int)r[17];
    s.attack = panel (r[18]);
    s.decay = panel (r[19]);
    s.sustain = panel (r[20]);
    s.release = panel (r[21]);
    s.portaMode = (int)r[22];
    s.portaTime = panel (r[23]);
    // The table has no columns for voices, unison or drift, and the struct defaults are poly with
    // 8 voices. These lines make each panel preset a single mono voice instead.
    s.voiceMode = 0;
    s.voices = 1;
    s.unison = 1;
    s.detune = 0.0f;
    s.spread = 0.0f;
    s.drift = 0.08f;
    s.filterEnv = false;
    return s.clamp();
}

// A missing key leaves the field untouched, so it keeps the value copied from the base sound. The
// field's current value is also handed to the check as its second argument. The 0..1 range is
// enforced afterwards by the clamp in fromVar.
void readFloat (const juce::DynamicObject& obj, const char* key, float& field)
{
    if (obj.hasProperty (key))
        field = checkedFloat (untrustedDouble (obj.getProperty (key)), field);
}

// Integer counterpart of readFloat, with the same treatment of missing keys. The limits of each
// switch are applied later by clamp, not here.
void readInt (const juce::DynamicObject& obj, const char* key, int& field)
{
    if (obj.hasProperty (key))
        field = checkedInt (obj.getProperty (key), field);
}
} // namespace

// Single list of the float settings, expanded with a different X by clamp, equals, toVar and
// fromVar. A new float in the struct must be added here, or it would be neither limited, compared,
// saved nor loaded. The names also become the saved property keys, so renaming a field means older
// saved data no longer supplies it and the base value is used.
#define SH101_FLOAT_FIELDS(X)                                                                                          \
    X (lfoRate)                                                                                                        \
    X (vcoMod)                                                                                                         \
    X (pulseWidth)                                                                                                     \
    X (pulseLevel)                                                                                                     \
    X (sawLevel)                                                                                                       \
    X (subLevel)                                                                                                       \
    X (noiseLevel)                                                                                                     \
    X (cutoff)                                                                                                         \
    X (resonance)                                                                                                      \
    X (envAmount)                                                                                                      \
    X (lfoAmount)                                                                                                      \
    X (keyTrack)                                                                                                       \
    X (attack)                                                                                                         \
    X (decay)                                                                                                          \
    X (sustain)                                                                                                        \
    X (release)                                                                                                        \
    X (portaTime)                                                                                                      \
    X (detune)                                                                                                         \
    X (spread)                                                                                                         \
    X (drift)                                                                                                          \
    X (fAttack)                                                                                                        \
    X (fDecay)                                                                                                         \
    X (fSustain)                                                                                                       \
    X (fRelease)                                                                                                       \
    X (level)                                                                                                          \
    X (bendVco)                                                                                                        \
    X (bendVcf)                                                                                                        \
    X (lfoMod)

// The same scheme for integers, with inclusive limits. Only clamp uses the limits; the other
// expansions accept and ignore them. The upper limit for voices equals the engine's 16 voice
// slots, so the two should change together.
#define SH101_INT_FIELDS(X)                                                                                            \
    X (lfoWave, 0, 3)                                                                                                  \
    X (range, 0, 3)                                                                                                    \
    X (pwmSource, 0, 2)                                                                                                \
    X (subMode, 0, 2)                                                                                                  \
    X (vcaMode, 0, 1)                                                                                                  \
    X (trigger, 0, 2)                                                                                                  \
    X (portaMode, 0, 2)                                                                                                \
    X (voiceMode, 0, 1)                                                                                                \
    X (voices, 1, 16)                                                                                                  \
    X (unison, 1, 8)

// Forces each listed field into its range in place: a cutoff of 1.3 becomes 1 and a voice count of
// 20 becomes 16. Returning the object itself lets callers finish with a single return statement.
Settings& Settings::clamp()
{
#define CLAMP_FLOAT(name) name = juce::jlimit (0.0f, 1.0f, name);
#define CLAMP_INT(name, lo, hi) name = juce::jlimit (lo, hi, name);
    SH101_FLOAT_FIELDS (CLAMP_FLOAT)
    SH101_INT_FIELDS (CLAMP_INT)
#undef CLAMP_FLOAT
#undef CLAMP_INT
    return *this;
}

// True when two sounds are the same for practical purposes: switches and counts must match
// exactly, floats only within the tolerance of floatsMatch. Once one field differs, the && chain
// skips the remaining comparisons.
bool Settings::equals (const Settings& o) const
{
    bool same = filterEnv == o.filterEnv;
#define EQ_FLOAT(name) same = same && floatsMatch (name, o.name);
#define EQ_INT(name, lo, hi) same = same && name == o.name;
    SH101_FLOAT_FIELDS (EQ_FLOAT)
    SH101_INT_FIELDS (EQ_INT)
#undef EQ_FLOAT
#undef EQ_INT
    return same;
}

juce::var Settings::toVar() const
{
    auto* obj = new juce::DynamicObject();
    // The var takes a counted reference to the new object at once, so the object is owned while it
    // is being filled. The raw pointer stays usable because result outlives each use of it.
    juce::var result (obj);
// The # operator turns the field name into the property key, the same key that fromVar looks up.
#define PUT_FLOAT(name) obj->setProperty (#name, (double)name);
#define PUT_INT(name, lo, hi) obj->setProperty (#name, name);
    SH101_FLOAT_FIELDS (PUT_FLOAT)
    SH101_INT_FIELDS (PUT_INT)
#undef PUT_FLOAT
#undef PUT_INT
    obj->setProperty ("filterEnv", filterEnv);
    return result;
}

// Overlays saved values on a base sound, so data holding only some of the keys still gives a
// complete result. A value that is not an object returns the base exactly as given, without
// clamping.
Settings Settings::fromVar (const juce::var& value, const Settings& base)
{
    const auto* obj = value.getDynamicObject();
    if (obj == nullptr)
        return base;
    Settings s = base;
#define GET_FLOAT(name) readFloat (*obj, #name, s.name);
#define GET_INT(name, lo, hi) readInt (*obj, #name, s.name);
    SH101_FLOAT_FIELDS (GET_FLOAT)
    SH101_INT_FIELDS (GET_INT)
#undef GET_FLOAT
#undef GET_INT
    if (obj->hasProperty ("filterEnv"))
        s.filterEnv = (bool)obj->getProperty ("filterEnv");
    // Loaded numbers may lie outside the control ranges, so limits are applied once all fields are
    // in. This also limits values that came from the base.
    return s.clamp();
}

Settings Settings::factoryPreset (int n)
{
    if (n >= 1 && n <= 40)
        return panelPreset (n);

    // The remaining presets list only what differs from the defaults. Preset 44, for example,
    // never sets decay and so keeps 0.35.
    Settings s;
    switch (n)
    {
    case 41:
        s.cutoff = 0.4f;
        s.resonance = 0.7f;
        s.envAmount = 0.9f;
        s.keyTrack = 0.3f;
        s.attack = 0.0f;
        s.decay = 0.33f;
        s.sustain = 0.0f;
        s.release = 0.2f;
        s.subLevel = 0.0f;
        s.portaMode = 2;
        s.portaTime = 0.15f;
        // Has to follow the lines above, since it has the last word on oscillator levels, voices
        // and unison.
        setMonoBass (s);
        break;
    case 42:
        s.subLevel = 0.5f;
        s.subMode = 0;
        s.range = 0;
        setMonoBass (s);
        break;
    case 43:
        s.sawLevel = 0.75f;
        s.pulseLevel = 0.4f;
        s.pulseWidth = 0.35f;
        s.pwmSource = 0;
        s.lfoRate = 0.25f;
        s.cutoff = 0.46f;
        s.resonance = 0.15f;
        s.envAmount = 0.25f;
        s.attack = 0.55f;
        s.decay = 0.6f;
        s.sustain = 0.7f;
        s.release = 0.62f;
        // The voice mode is not set in this case or the next two, so they stay on the default,
        // poly.
        s.voices = 8;
        s.unison = 2;
        s.detune = 0.25f;
        s.spread = 0.75f;
        s.drift = 0.4f;
        break;
    case 44:
        s.sawLevel = 1.0f;
        s.cutoff = 0.7f;
        s.envAmount = 0.2f;
        s.attack = 0.05f;
        s.release = 0.4f;
        s.voices = 6;
        s.unison = 6;
        s.detune = 0.35f;
        s.spread = 0.9f;
        break;
    case 45:
        s.sawLevel = 0.8f;
        s.subLevel = 0.4f;
        s.lfoRate = 0.3f;
        s.cutoff = 0.3f;
        s.resonance = 0.65f;
        s.envAmount = 0.15f;
        s.lfoAmount = 0.45f;
        s.voices = 4;
        s.unison = 3;
        s.detune = 0.3f;
        break;
    // Reached by 0 and by numbers outside 1..45, which get the untouched defaults.
    default:
        break;
    }
    return s;
}

// Out-of-range numbers, negative ones included, give an empty string instead of reading past the
// table. Each valid entry has a name, so an empty result means an unknown number.
juce::String factoryPresetName (int n)
{
    return n >= 0 && n < factoryPresetCount ? juce::String (presetEntries[n].name) : juce::String();
}

juce::String factoryPresetCategory (int n)
{
    return n >= 0 && n < factoryPresetCount ? juce::String (presetEntries[n].category) : juce::String();
}

// Exponential, so equal steps of the control multiply the rate equally: 0 gives 0.1 Hz, 0.5 about
// 1.73 Hz and 1 gives 30 Hz.
double lfoRateHz (double x)
{
    return 0.1 * std::pow (300.0, x);
}

// Runs from 1.5 ms at 0 through about 78 ms at 0.5 to 4.05 s at 1. The result never reaches zero
// for settings in range.
double attackSeconds (double x)
{
    return 0.0015 * std::pow (2700.0, x);
}

// Runs from 2 ms at 0 through about 141 ms at 0.5 to 10 s at 1.
double decaySeconds (double x)
{
    return 0.002 * std::pow (5000.0, x);
}

// A square instead of an exponential, so 0 means exactly no glide time. Half way gives 0.5 s and
// the full setting 2 s.
double portamentoSeconds (double x)
{
    return 2.0 * x * x;
}

// Covers 20 Hz to 18 kHz, with 600 Hz at the middle of the control. The default of 0.62 lands near
// 1.36 kHz.
double baseCutoffHz (double x)
{
    return 20.0 * std::pow (900.0, x);
}

juce::String formatSecondsOrMs (double seconds)
{
    if (seconds >= 1.0)
        return juce::String (seconds, 2) + " s";
    // Rounds to the nearest whole millisecond, so 0.0779 s reads "78 ms". A plain cast would cut
    // it down to 77.
    return juce::String ((int)std::nearbyint (seconds * 1000.0)) + " ms";
}
} // namespace Sh101
