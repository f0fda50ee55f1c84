/*
 * Writes the Sampler's settings, sample name and base note as JSON text and takes them back from
 * parsed JSON. On the way in, a numeric setting passes through field, which decides whether the
 * key counts as there, then asNumber, which makes a finite number of it, then a clamp to the
 * setting's range. The reader works straight on the caller's record, and some lines override or
 * depend on earlier ones, so the order of the reads matters.
 */
#include "sampler/sampler-settings.h"

#include "app/json-fields.h"
#include "platform/untrusted-input.h"

#include <cmath>

namespace
{
// JSON numbers of the file are the float's own double, so 0.8 reads 0.800000011920929.
juce::var num (float v)
{
    return juce::var ((double)v);
}

// A key's value, or void when it is missing; null counts as missing unless nullIsZero.
juce::var field (const juce::DynamicObject& o, const char* key, bool nullIsZero = false)
{
    const juce::Identifier id (key);
    if (!o.hasProperty (id))
        return {};
    const auto& v = o.getProperty (id);
    // A JSON null arrives as void. The 0 put in its place still goes through the caller's clamp,
    // so a null attack ends as 0.001, not 0.
    if (v.isVoid() || v.isUndefined())
        return nullIsZero ? juce::var (0) : juce::var();
    return v;
}

bool present (const juce::var& v)
{
    return !v.isVoid() && !v.isUndefined();
}

// A bool counts as 1 or 0. Arrays and objects leave d at 0, and an infinity or NaN becomes 0 too,
// so callers can clamp the result without a NaN check.
double asNumber (const juce::var& v)
{
    double d = 0.0;
    if (v.isString())
        d = untrustedDouble (v.toString());
    else if (v.isBool())
        d = (bool)v ? 1.0 : 0.0;
    else if (v.isInt() || v.isInt64() || v.isDouble())
        d = (double)v;
    return std::isfinite (d) ? d : 0.0;
}

int asInt (const juce::var& v, int lo, int hi)
{
    return checkedIntClamped (asNumber (v), lo, lo, hi);
}

// Leaves out alone and returns false when the key is missing. A value of the wrong kind is not
// missing: an array under cutoff reads as 0 and is then clamped to 20.
bool readFloat (const juce::DynamicObject& o, const char* key, float& out, float lo, float hi, bool nullIsZero = false)
{
    const auto v = field (o, key, nullIsZero);
    if (!present (v))
        return false;
    // Clamped while still a double, so the narrowing to float cannot overflow.
    out = (float)juce::jlimit ((double)lo, (double)hi, asNumber (v));
    return true;
}

void readIntField (const juce::DynamicObject& o, const char* key, int& out, int lo, int hi, bool nullIsZero = false)
{
    const auto v = field (o, key, nullIsZero);
    if (present (v))
        out = asInt (v, lo, hi);
}

bool readBoolField (const juce::DynamicObject& o, const char* key, bool fallback, bool nullIsZero = false)
{
    const auto v = field (o, key, nullIsZero);
    return present (v) ? jsonfield::isTrue (v) : fallback;
}
} // namespace

namespace SamplerFile
{
int storedKeyBase (double value)
{
    if (!std::isfinite (value))
        return 0;
    // Converting a double beyond int's range is undefined, so the value is first cut to one that
    // fits.
    const double clamped = juce::jlimit (-1.0e9, 1.0e9, value);
    const int v = (int)clamped;
    // Integer division drops the part octave: 59 gives 48, and -5 gives 0. The limit comes last,
    // so 130 gives 120 and then 116, which is not itself a multiple of 12.
    const int octaves = (v / 12) * 12;
    return juce::jlimit (0, highestStoredKeyBase, octaves);
}

juce::String write (const SamplerSettings& s, const juce::String& name, int keyBase)
{
    auto* o = new juce::DynamicObject();
    // root takes a share in the reference-counted object and frees it on return. The keys come out
    // in the order they are added below.
    juce::var root (o);
    o->setProperty ("level", num (s.level));
    o->setProperty ("start", num (s.start));
    o->setProperty ("end", num (s.end));
    o->setProperty ("on", s.on);
    o->setProperty ("tune", s.tune);
    o->setProperty ("attack", num (s.attack));
    o->setProperty ("decay", num (s.decay));
    o->setProperty ("sustain", num (s.sustain));
    o->setProperty ("release", num (s.release));
    o->setProperty ("cutoff", num (s.cutoff));
    o->setProperty ("fine", num (s.fine));
    o->setProperty ("velocity", num (s.velocity));
    o->setProperty ("tone", num (s.tone));
    o->setProperty ("root", s.root);
    o->setProperty ("rootCents", num (s.rootCents));
    o->setProperty ("voiceMode", s.voiceMode);
    o->setProperty ("glide", num (s.glide));
    o->setProperty ("filterOn", s.filterOn);
    o->setProperty ("filterType", s.filterType);
    o->setProperty ("slope", s.slope);
    o->setProperty ("resonance", num (s.resonance));
    o->setProperty ("filterEnv", num (s.filterEnv));
    o->setProperty ("keyTrack", num (s.keyTrack));
    o->setProperty ("drive", num (s.drive));
    o->setProperty ("lfoRate", num (s.lfoRate));
    o->setProperty ("lfoSync", s.lfoSync);
    o->setProperty ("lfoDepth", num (s.lfoDepth));
    o->setProperty ("lfoTarget", s.lfoTarget);
    o->setProperty ("loop", s.loop);
    o->setProperty ("reverse", s.reverse);
    o->setProperty ("bounce", s.bounce);
    o->setProperty ("name", name);
    o->setProperty ("keyBase", keyBase);
    return jsonfield::crlfJsonText (root);
}

bool read (const juce::var& parsed, SamplerSettings& s, juce::String& name, int& keyBase)
{
    auto* obj = parsed.getDynamicObject();
    if (obj == nullptr)
        return false;
    const auto& o = *obj;
    readFloat (o, "level", s.level, 0.0f, 1.0f, true);
    // Start and end are limited separately, so start may come back above end;
    // computeVoiceCoefficients then puts the end one frame after the start.
    readFloat (o, "start", s.start, 0.0f, 0.999f, true);
    readFloat (o, "end", s.end, 0.001f, 1.0f, true);
    s.on = readBoolField (o, "on", s.on, true);
    readIntField (o, "tune", s.tune, -24, 24, true);
    readFloat (o, "attack", s.attack, 0.001f, 1.0f, true);
    readFloat (o, "decay", s.decay, 0.001f, 2.0f, true);
    readFloat (o, "sustain", s.sustain, 0.0f, 1.0f, true);
    readFloat (o, "release", s.release, 0.01f, 2.0f, true);
    readFloat (o, "cutoff", s.cutoff, 20.0f, 20000.0f, true);

    // Files of an older build kept one "angle" in place of the filter type.
    const auto angle = field (o, "angle");
    // An angle of 0.3 gives slope 0 and 0.7 gives slope 1; one at or below 0.001 opens the cutoff
    // instead. This must stay after the cutoff read, which it overrides, and before the slope
    // read, so that a slope key wins.
    if (present (angle) && !present (field (o, "filterType")))
    {
        const double a = asNumber (angle);
        if (a <= 0.001)
            s.cutoff = 20000.0f;
        else
            s.slope = a > 0.5 ? 1 : 0;
    }

    readFloat (o, "fine", s.fine, -100.0f, 100.0f);
    readFloat (o, "velocity", s.velocity, 0.0f, 1.0f);
    readFloat (o, "tone", s.tone, 0.0f, 1.0f);
    readIntField (o, "root", s.root, 0, 127);
    readFloat (o, "rootCents", s.rootCents, -50.0f, 50.0f);
    readIntField (o, "voiceMode", s.voiceMode, 0, 1);
    readFloat (o, "glide", s.glide, 0.0f, 1.0f);
    readIntField (o, "filterType", s.filterType, 0, 3);
    readFloat (o, "resonance", s.resonance, 0.0f, 1.0f);
    s.filterOn = false;
    readIntField (o, "slope", s.slope, 0, 1);
    readFloat (o, "filterEnv", s.filterEnv, -1.0f, 1.0f);
    readFloat (o, "keyTrack", s.keyTrack, 0.0f, 1.0f);
    readFloat (o, "drive", s.drive, 0.0f, 1.0f);
    readFloat (o, "lfoRate", s.lfoRate, 0.1f, 20.0f);
    readFloat (o, "lfoDepth", s.lfoDepth, 0.0f, 1.0f);
    readIntField (o, "lfoTarget", s.lfoTarget, -1, 2);
    // The fallback here is false, not the current value, and the same goes for loop, reverse and
    // bounce below: a file without these keys switches them off.
    s.lfoSync = readBoolField (o, "lfoSync", false);
    s.drive = 0.0f;
    if (s.lfoTarget == 1)
        s.lfoTarget = 0;
    // Tested after target 1 has become 0, so that one also ends as none when it has no depth.
    if (s.lfoTarget >= 0 && s.lfoDepth < 0.001f)
        s.lfoTarget = -1;
    s.loop = readBoolField (o, "loop", false);
    s.reverse = readBoolField (o, "reverse", false);
    // Reverse wins when the file has both. placeInRange tests bounce first, so with both set the
    // voice would go back and forth.
    s.bounce = s.reverse ? false : readBoolField (o, "bounce", false);
    const auto n = field (o, "name");
    name = present (n) ? n.toString() : juce::String();
    const auto kb = field (o, "keyBase", true);
    // A missing keyBase leaves the caller's value, a null gives 0, and 50 in the file comes back
    // as 48.
    if (present (kb))
        keyBase = storedKeyBase (asNumber (kb));
    return true;
}
} // namespace SamplerFile
