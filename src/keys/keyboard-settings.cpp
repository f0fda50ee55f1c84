/*
 * Converts the keyboard's sound record to and from juce::var, keeps its numbers in range, compares
 * records and builds the sounds of named tones. Reading lays the given properties over a base
 * record: the two number readers first make a value fit its C++ type, then clamp() brings it into
 * the field's own range. What an absent key yields differs by field: the base value, a fixed
 * number, a fresh record's default or another field just read. The keys in toVar() and fromVar()
 * must match, and a new numeric field needs its place in clamp() and equals() as well.
 */
#include "keys/keyboard-settings.h"

#include "platform/untrusted-input.h"

#include <climits>
#include <cmath>

namespace
{
bool has (const juce::var& object, const juce::Identifier& key)
{
    auto* o = object.getDynamicObject();
    // A property holding a function is not data, so it counts as absent. A var that is no object
    // gives a null pointer and the answer false.
    return o != nullptr && o->hasProperty (key) && !o->getProperty (key).isMethod();
}

bool close (float x, float y)
{
    // The tolerance is absolute, so its effect depends on size. Neighbouring floats near 6500 lie
    // about 0.00049 apart and still match, while from 8192 up the gap is about 0.00098 and only
    // equal values do. It does not chain: 0 matches 0.0004 and that matches 0.0008, but 0 does not
    // match 0.0008.
    return std::fabs (x - y) < 0.0005f;
}

// The overloads let the field's own type choose the kind of var written, so changing a field's
// type changes what is stored.
void put (juce::DynamicObject& o, const char* key, int value)
{
    o.setProperty (key, value);
}
void put (juce::DynamicObject& o, const char* key, float value)
{
    o.setProperty (key, (double)value);
}
void put (juce::DynamicObject& o, const char* key, bool value)
{
    o.setProperty (key, value);
}

// The field is both fallback and target: an absent key leaves it as it was. fromVar() relies on
// this to keep the base's values.
void take (const juce::var& v, const char* key, int& field)
{
    field = readIntProperty (v, key, field);
}
void take (const juce::var& v, const char* key, float& field)
{
    field = readFloatProperty (v, key, field);
}
void take (const juce::var& v, const char* key, bool& field)
{
    if (has (v, key))
        field = (bool)v.getProperty (key, field);
}
} // namespace

// Numbers from a file: a double beyond the target's range is clamped to it (a plain cast would be
// undefined), one that is not finite gives the fallback.
int readIntProperty (const juce::var& object, const juce::Identifier& key, int fallback)
{
    if (!has (object, key))
        return fallback;
    const auto v = object.getProperty (key, fallback);
    if (v.isDouble())
        return checkedIntClamped ((double)v, fallback, INT_MIN, INT_MAX);
    // Clamped before narrowing, because a bare cast would drop the high bits: 4294967297 gives
    // 2147483647 here rather than 1.
    if (v.isInt64())
        return (int)juce::jlimit ((juce::int64)INT_MIN, (juce::int64)INT_MAX, (juce::int64)v);
    // What is left, such as a plain int, a bool or a string, goes through var's own conversion.
    return (int)v;
}

float readFloatProperty (const juce::var& object, const juce::Identifier& key, float fallback)
{
    if (!has (object, key))
        return fallback;
    const double d = untrustedDouble (object.getProperty (key, (double)fallback));
    if (!std::isfinite (d))
        return fallback;
    // The limit lies just under the largest float, about 3.4e38, so the cast cannot leave float's
    // range. Infinity and NaN were already turned away above.
    return (float)juce::jlimit (-3.0e38, 3.0e38, d);
}

KeyboardOscillator& KeyboardOscillator::clamp()
{
    shape = juce::jlimit (0, 5, shape);
    semi = juce::jlimit (-36, 36, semi);
    level = juce::jlimit (0.0f, 1.0f, level);
    detune = juce::jlimit (-100.0f, 100.0f, detune);
    return *this;
}

bool KeyboardOscillator::equals (const KeyboardOscillator& o) const
{
    return shape == o.shape && semi == o.semi && close (level, o.level) && close (detune, o.detune);
}

juce::var KeyboardOscillator::toVar() const
{
    auto* o = new juce::DynamicObject();
    put (*o, "shape", shape);
    put (*o, "semi", semi);
    put (*o, "level", level);
    put (*o, "detune", detune);
    // The var takes a counted reference to the new object and so becomes its owner; nobody deletes
    // it by hand.
    return juce::var (o);
}

KeyboardOscillator KeyboardOscillator::fromVar (const juce::var& value, const KeyboardOscillator& base)
{
    if (!value.isObject() || value.getDynamicObject() == nullptr)
        return base;
    // The result is not clamped here; KeyboardSettings::fromVar() does that for both oscillators
    // at its end.
    auto r = base;
    take (value, "shape", r.shape);
    // "semi" wins when both keys are present. Otherwise "oct" counts whole octaves, so 2 becomes
    // 24 semitones; with neither key the base's value stays.
    if (has (value, "semi"))
        take (value, "semi", r.semi);
    else if (has (value, "oct"))
        r.semi = readIntProperty (value, "oct", 0) * 12;
    take (value, "level", r.level);
    take (value, "detune", r.detune);
    return r;
}

KeyboardSettings::KeyboardSettings() : mega (Mega::Settings::makeDefault (false)) {}

KeyboardSettings& KeyboardSettings::clamp()
{
    a.clamp();
    b.clamp();
    cutoff = juce::jlimit (80.0f, 16000.0f, cutoff);
    resonance = juce::jlimit (0.0f, 0.9f, resonance);
    filterEnv = juce::jlimit (0.0f, 1.0f, filterEnv);
    filter = juce::jlimit (0, 3, filter);
    // Snaps down to 1, 2, 4 or 8: 3 gives 2, 7 gives 4, and 0 or less gives 1.
    unison = unison >= 8 ? 8 : unison >= 4 ? 4 : unison >= 2 ? 2 : 1;
    polyphony = juce::jlimit (1, 16, polyphony);
    noise = juce::jlimit (0.0f, 1.0f, noise);
    // The envelope times have a floor of 0.001, so no stage is ever of zero length after clamping.
    attack = juce::jlimit (0.001f, 2.0f, attack);
    decay = juce::jlimit (0.001f, 2.0f, decay);
    sustain = juce::jlimit (0.0f, 1.0f, sustain);
    release = juce::jlimit (0.001f, 3.0f, release);
    sampleLevel = juce::jlimit (0.0f, 1.0f, sampleLevel);
    sampleStart = juce::jlimit (0.0f, 0.9f, sampleStart);
    tune = juce::jlimit (-24, 24, tune);
    engine = juce::jlimit (0, 23, engine);
    harmonics = juce::jlimit (0.0f, 1.0f, harmonics);
    timbre = juce::jlimit (0.0f, 1.0f, timbre);
    morph = juce::jlimit (0.0f, 1.0f, morph);
    slope = juce::jlimit (0, 1, slope);
    drive = juce::jlimit (0.0f, 1.0f, drive);
    keyTrack = juce::jlimit (0.0f, 1.0f, keyTrack);
    velCutoff = juce::jlimit (0.0f, 1.0f, velCutoff);
    velAmp = juce::jlimit (0.0f, 1.0f, velAmp);
    fAttack = juce::jlimit (0.001f, 2.0f, fAttack);
    fDecay = juce::jlimit (0.001f, 2.0f, fDecay);
    fSustain = juce::jlimit (0.0f, 1.0f, fSustain);
    fRelease = juce::jlimit (0.001f, 3.0f, fRelease);
    glide = juce::jlimit (0.0f, 1.0f, glide);
    sub = juce::jlimit (0.0f, 1.0f, sub);
    pulseWidth = juce::jlimit (0.05f, 0.95f, pulseWidth);
    spread = juce::jlimit (0.0f, 1.0f, spread);
    width = juce::jlimit (0.0f, 1.0f, width);
    lfoShape = juce::jlimit (0, 4, lfoShape);
    lfoRate = juce::jlimit (0.05f, 20.0f, lfoRate);
    lfoDepth = juce::jlimit (0.0f, 1.0f, lfoDepth);
    lfoTarget = juce::jlimit (0, 3, lfoTarget);
    // Anything but 2 becomes 1, including the 0 that fromVar() and forTone() put in when no model
    // is named.
    model = model == 2 ? 2 : 1;
    sh101.clamp();
    mega.clamp();
    return *this;
}

bool KeyboardSettings::equals (const KeyboardSettings& o) const
{
    // Whole numbers and switches must match exactly, floats only within close()'s tolerance, so a
    // tiny change to a float does not make two records differ.
    return a.equals (o.a) && b.equals (o.b) && close (cutoff, o.cutoff) && close (resonance, o.resonance) &&
           close (filterEnv, o.filterEnv) && filter == o.filter && unison == o.unison && polyphony == o.polyphony &&
           close (noise, o.noise) && close (attack, o.attack) && close (decay, o.decay) && close (sustain, o.sustain) &&
           close (release, o.release) && close (sampleLevel, o.sampleLevel) && close (sampleStart, o.sampleStart) &&
           sampleLoop == o.sampleLoop && tune == o.tune && engine == o.engine && close (harmonics, o.harmonics) &&
           close (timbre, o.timbre) && close (morph, o.morph) && tone == o.tone && slope == o.slope &&
           close (drive, o.drive) && close (keyTrack, o.keyTrack) && close (velCutoff, o.velCutoff) &&
           close (velAmp, o.velAmp) && close (fAttack, o.fAttack) && close (fDecay, o.fDecay) &&
           close (fSustain, o.fSustain) && close (fRelease, o.fRelease) && close (glide, o.glide) &&
           close (sub, o.sub) && close (pulseWidth, o.pulseWidth) && close (spread, o.spread) &&
           close (width, o.width) && lfoShape == o.lfoShape && close (lfoRate, o.lfoRate) &&
           close (lfoDepth, o.lfoDepth) && lfoTarget == o.lfoTarget && model == o.model && sh101.equals (o.sh101) &&
           mega.equals (o.mega);
}

juce::var KeyboardSettings::toVar() const
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("a", a.toVar());
    o->setProperty ("b", b.toVar());
    put (*o, "cutoff", cutoff);
    put (*o, "resonance", resonance);
    put (*o, "filterEnv", filterEnv);
    put (*o, "filter", filter);
    put (*o, "unison", unison);
    put (*o, "polyphony", polyphony);
    put (*o, "noise", noise);
    put (*o, "attack", attack);
    put (*o, "decay", decay);
    put (*o, "sustain", sustain);
    put (*o, "release", release);
    put (*o, "sampleLevel", sampleLevel);
    put (*o, "sampleStart", sampleStart);
    put (*o, "sampleLoop", sampleLoop);
    put (*o, "tune", tune);
    put (*o, "engine", engine);
    put (*o, "harmonics", harmonics);
    put (*o, "timbre", timbre);
    put (*o, "morph", morph);
    put (*o, "tone", tone);
    put (*o, "slope", slope);
    put (*o, "drive", drive);
    put (*o, "keyTrack", keyTrack);
    put (*o, "velCutoff", velCutoff);
    put (*o, "velAmp", velAmp);
    put (*o, "fAttack", fAttack);
    put (*o, "fDecay", fDecay);
    put (*o, "fSustain", fSustain);
    put (*o, "fRelease", fRelease);
    put (*o, "glide", glide);
    put (*o, "sub", sub);
    put (*o, "pulseWidth", pulseWidth);
    put (*o, "spread", spread);
    put (*o, "width", width);
    put (*o, "lfoShape", lfoShape);
    put (*o, "lfoRate", lfoRate);
    put (*o, "lfoDepth", lfoDepth);
    put (*o, "lfoTarget", lfoTarget);
    put (*o, "model", model);
    o->setProperty ("sh101", sh101.toVar());
    o->setProperty ("mega", mega.toVar());
    return juce::var (o);
}

KeyboardSettings KeyboardSettings::fromVar (const juce::var& v, const KeyboardSettings& base)
{
    if (!v.isObject() || v.getDynamicObject() == nullptr)
        return base;
    auto r = base;
    // An absent "a" or "b" arrives as a void var, which is no object, so the oscillator keeps the
    // base's values.
    r.a = KeyboardOscillator::fromVar (v.getProperty ("a", {}), base.a);
    r.b = KeyboardOscillator::fromVar (v.getProperty ("b", {}), base.b);

    // An absent key in this group keeps what base had, unlike those further down.
    take (v, "cutoff", r.cutoff);
    take (v, "resonance", r.resonance);
    take (v, "noise", r.noise);
    take (v, "attack", r.attack);
    take (v, "decay", r.decay);
    take (v, "sustain", r.sustain);
    take (v, "release", r.release);
    take (v, "sampleLevel", r.sampleLevel);
    take (v, "sampleStart", r.sampleStart);
    take (v, "sampleLoop", r.sampleLoop);
    take (v, "tune", r.tune);
    take (v, "engine", r.engine);
    take (v, "harmonics", r.harmonics);
    take (v, "timbre", r.timbre);
    take (v, "morph", r.morph);
    take (v, "tone", r.tone);

    // A fresh record supplies the defaults from here on, so an absent key resets its field instead
    // of keeping base's value.
    const KeyboardSettings d;
    // Absent or null means 0 here, not the 0.2 a new record starts with, so a record that lacks
    // the key gets no filter envelope.
    r.filterEnv = v.getProperty ("filterEnv", {}).isVoid() ? 0.0f : readFloatProperty (v, "filterEnv", 0.0f);
    r.filter = readIntProperty (v, "filter", 0);
    r.unison = readIntProperty (v, "unison", 1);
    r.polyphony = readIntProperty (v, "polyphony", 16);
    // 0 stands for no model given; clamp() turns it into 1.
    r.model = readIntProperty (v, "model", 0);

    r.slope = readIntProperty (v, "slope", d.slope);
    r.drive = readFloatProperty (v, "drive", d.drive);
    r.keyTrack = readFloatProperty (v, "keyTrack", d.keyTrack);
    r.velCutoff = readFloatProperty (v, "velCutoff", d.velCutoff);
    r.velAmp = readFloatProperty (v, "velAmp", d.velAmp);
    r.glide = readFloatProperty (v, "glide", d.glide);
    r.sub = readFloatProperty (v, "sub", d.sub);
    r.pulseWidth = readFloatProperty (v, "pulseWidth", d.pulseWidth);
    r.spread = readFloatProperty (v, "spread", d.spread);
    r.lfoShape = readIntProperty (v, "lfoShape", d.lfoShape);
    r.lfoRate = readFloatProperty (v, "lfoRate", d.lfoRate);
    r.lfoDepth = readFloatProperty (v, "lfoDepth", d.lfoDepth);
    r.lfoTarget = readIntProperty (v, "lfoTarget", d.lfoTarget);
    // The filter envelope falls back on the amplitude envelope in r, so these lines must follow
    // the ones that read attack, decay, sustain and release. A record with attack 0.1 and no
    // "fAttack" gets 0.1 for both.
    r.fAttack = readFloatProperty (v, "fAttack", r.attack);
    r.fDecay = readFloatProperty (v, "fDecay", r.decay);
    r.fSustain = readFloatProperty (v, "fSustain", r.sustain);
    r.fRelease = readFloatProperty (v, "fRelease", r.release);
    const bool spreadGiven = has (v, "spread") && !v.getProperty ("spread", {}).isVoid();
    // The default depends on another key: a record with "spread" but no "width" gets 0.5, and one
    // with neither gets 0.
    r.width = readFloatProperty (v, "width", spreadGiven ? 0.5f : 0.0f);

    r.sh101 = Sh101::Settings::fromVar (v.getProperty ("sh101", {}), d.sh101);
    r.mega = Mega::Settings::fromVar (v.getProperty ("mega", {}), d.mega);
    // Comes last, so values read from the record and fallbacks alike end up within range.
    r.clamp();
    return r;
}

KeyboardSettings KeyboardSettings::forTone (const juce::String& name)
{
    // The values set up to the first test are the whole sound for a name that matches none of the
    // branches. The match is exact, including upper and lower case.
    KeyboardSettings s;
    s.engine = 8;
    s.harmonics = 0.5f;
    s.timbre = 0.5f;
    s.morph = 0.45f;
    s.tone = true;
    s.model = 0;
    // Gives the amplitude and filter envelopes the same four values. The bass writes them out
    // singly because its two envelopes differ in decay and sustain.
    const auto envelope = [&s] (float at, float de, float su, float re)
    {
        s.attack = s.fAttack = at;
        s.decay = s.fDecay = de;
        s.sustain = s.fSustain = su;
        s.release = s.fRelease = re;
    };
    bool sample = false;
    if (name == "piano")
    {
        s.a = {1, 0, 1.0f, 0.0f};
        // The order is shape, semitones, level, detune: a triangle one octave up, at level 0.22
        // and 3 cents sharp.
        s.b = {2, 12, 0.22f, 3.0f};
        s.cutoff = 2600.0f;
        s.resonance = 0.0f;
        s.filterEnv = 0.45f;
        envelope (0.002f, 1.6f, 0.2f, 0.5f);
    }
    else if (name == "bass")
    {
        s.a = {3, -12, 1.0f, 0.0f};
        s.b = {1, -24, 0.55f, 0.0f};
        s.cutoff = 260.0f;
        s.resonance = 0.32f;
        s.filterEnv = 0.6f;
        s.attack = 0.002f;
        s.decay = 0.25f;
        s.sustain = 0.45f;
        s.release = 0.12f;
        s.fAttack = 0.002f;
        s.fDecay = 0.22f;
        s.fSustain = 0.1f;
        s.fRelease = 0.12f;
        s.polyphony = 1;
        s.slope = 1;
        s.drive = 0.25f;
        s.velCutoff = 0.4f;
        s.glide = 0.04f;
    }
    else if (name == "bell")
    {
        s.a = {1, 0, 1.0f, 0.0f};
        // 18 semitones is an octave and a half above the first sine.
        s.b = {1, 18, 0.6f, 9.0f};
        s.cutoff = 14000.0f;
        s.resonance = 0.0f;
        s.filterEnv = 0.0f;
        envelope (0.001f, 2.0f, 0.0f, 2.4f);
    }
    else if (name == "organ")
    {
        s.a = {2, 0, 1.0f, -4.0f};
        // 19 semitones is an octave and a fifth above the first oscillator.
        s.b = {4, 19, 0.18f, 4.0f};
        s.cutoff = 7000.0f;
        s.resonance = 0.0f;
        s.filterEnv = 0.0f;
        envelope (0.003f, 0.05f, 1.0f, 0.06f);
    }
    else if (name == "sample")
    {
        // Shape 0 and level 0 switch both oscillators off, leaving the sample as the source.
        s.a = {0, 0, 0.0f, 0.0f};
        s.b = {0, 0, 0.0f, 0.0f};
        s.tone = false;
        sample = true;
    }
    s.clamp();
    // Set after clamp(), but 1.0 is the top of the range allowed there, so the record stays within
    // its limits.
    if (sample)
        s.sampleLevel = 1.0f;
    return s;
}
