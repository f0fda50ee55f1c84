/*
 * Turns the rack's saved state into JSON text and reads such a value back onto a state. Writing
 * packs the step grid into one string of 0 and 1 in pad, bar, step order, with side lists for the
 * lengths and velocities that differ from the default. Reading passes each value through small
 * helpers that swap a wrong type or a number that is not finite for a fallback, so one bad field
 * costs only itself. The bars and the pattern's length are read before the view is fitted to them.
 */
#include "drums/drum-rack-file.h"

#include "app/json-fields.h"
#include "platform/untrusted-input.h"

#include <cmath>
#include <cstring>

using namespace drums;

void DrumPattern::clear() noexcept
{
    std::memset (stepOn, 0, sizeof (stepOn));
    std::memset (stepLength, 0, sizeof (stepLength));
    // memset fills bytes, so each velocity becomes 127 only while an element is one byte wide.
    std::memset (stepVelocity, 127, sizeof (stepVelocity));
}

juce::String padFileNameFor (int pad)
{
    return "pad-" + juce::String (pad + 1).paddedLeft ('0', 2) + ".wav";
}

juce::String writeRackJson (const RackFileState& state)
{
    juce::Array<juce::var> padList;
    for (auto& p : state.pads)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("name", p.name);
        o->setProperty ("volume", (double)p.volume);
        o->setProperty ("pitch", p.pitch);
        o->setProperty ("fine", (double)p.fine);
        o->setProperty ("reverse", p.reverse);
        o->setProperty ("length", (double)p.length);
        o->setProperty ("regionStart", (double)p.regionStart);
        o->setProperty ("attack", (double)p.attack);
        o->setProperty ("decay", (double)p.decay);
        o->setProperty ("sustain", (double)p.sustain);
        o->setProperty ("release", (double)p.release);
        o->setProperty ("low", (double)p.low);
        o->setProperty ("high", (double)p.high);
        o->setProperty ("pan", (double)p.pan);
        o->setProperty ("mono", p.mono);
        o->setProperty ("clip", p.clipId);
        padList.add (juce::var (o));
    }

    // One character per cell plus the closing zero. The block starts out uninitialised, so the
    // loop has to write a character for off steps too before it skips the rest.
    juce::HeapBlock<char> steps ((size_t)cellCount + 1);
    juce::Array<juce::var> lengths, velocities;
    int i = 0;
    for (int p = 0; p < padCount; ++p)
        for (int b = 0; b < barCount; ++b)
            for (int s = 0; s < stepCount; ++s)
            {
                const bool on = state.pattern.stepOn[p][b][s] != 0;
                steps[(size_t)i++] = on ? '1' : '0';
                if (!on)
                    continue;
                // Only steps that are on get here, so the length or velocity of a step that is off
                // is not kept in the file.
                if (const int len = state.pattern.stepLength[p][b][s]; len != 0)
                    lengths.add (juce::Array<juce::var>{p, b, s, len});
                if (const int vel = state.pattern.stepVelocity[p][b][s]; vel != 127)
                    velocities.add (juce::Array<juce::var>{p, b, s, vel});
            }
    steps[(size_t)cellCount] = 0;

    auto* root = new juce::DynamicObject();
    root->setProperty ("pads", padList);
    root->setProperty ("steps", juce::String (steps.get(), (size_t)cellCount));
    root->setProperty ("stepLengths", lengths);
    root->setProperty ("stepVelocity", velocities);
    root->setProperty ("velocityLane", state.view.velocityLane);
    root->setProperty ("loop", state.loop);
    root->setProperty ("hear", state.hear);
    root->setProperty ("pencil", state.view.pencil);
    root->setProperty ("bar", state.view.firstBar);
    root->setProperty ("bars", state.view.barsShown);
    root->setProperty ("length", juce::jlimit (1, barCount, state.length));

    return jsonfield::crlfJsonText (juce::var (root));
}

namespace
{
// A number from the file: its value when it is a finite number, else the fallback.
double number (const juce::var& v, double fallback)
{
    if (!(v.isInt() || v.isInt64() || v.isDouble()))
        return fallback;
    const double d = (double)v;
    return std::isfinite (d) ? d : fallback;
}

float clamped (const juce::var& v, float lo, float hi, float fallback)
{
    return (float)juce::jlimit ((double)lo, (double)hi, number (v, fallback));
}

int clampedInt (const juce::var& v, int lo, int hi, int fallback)
{
    return checkedIntClamped (number (v, fallback), fallback, lo, hi);
}

// Numbers are taken as well as booleans: 0 is false, 0.5 is true, and one that is not finite
// counts as 0.
bool flag (const juce::var& v, bool fallback)
{
    if (v.isBool())
        return (bool)v;
    if (v.isInt() || v.isInt64() || v.isDouble())
        return number (v, 0.0) != 0.0;
    return fallback;
}

// An entry [pad, bar, step, value] of the step lists, or false when it is unusable.
bool stepEntry (const juce::var& e, int& p, int& b, int& s, double& value)
{
    auto* a = e.getArray();
    if (a == nullptr || a->size() <= 3)
        return false;
    // An index that is no number becomes -1 and is refused. The range check is made on the doubles
    // because casting a huge one to int is undefined. The cast then drops the fraction, so step
    // 2.7 is step 2. The value itself is left for the caller to limit.
    const double pd = number ((*a)[0], -1), bd = number ((*a)[1], -1), sd = number ((*a)[2], -1);
    if (pd < 0 || pd >= padCount || bd < 0 || bd >= barCount || sd < 0 || sd >= stepCount)
        return false;
    p = (int)pd;
    b = (int)bd;
    s = (int)sd;
    value = number ((*a)[3], 0);
    return true;
}

// The caller must pass an object, since obj is dereferenced below. A plain field missing from it
// takes the fixed value given here, while one read through optional keeps what the pad already
// has.
void readPad (const juce::var& o, DrumPadSound& pad)
{
    pad.name = o["name"].isString() ? o["name"].toString() : juce::String();
    pad.volume = clamped (o["volume"], 0.0f, 1.0f, 0.0f);
    pad.pitch = clampedInt (o["pitch"], -24, 24, 0);
    pad.fine = clamped (o["fine"], -100.0f, 100.0f, 0.0f);
    pad.reverse = flag (o["reverse"], false);
    pad.length = clamped (o["length"], 0.05f, 1.0f, 0.05f);
    auto* obj = o.getDynamicObject();
    auto optional = [obj] (const char* key, float lo, float hi, float& field)
    {
        if (obj->hasProperty (key))
            field = clamped (obj->getProperty (key), lo, hi, field);
    };
    optional ("regionStart", 0.0f, 0.95f, pad.regionStart);
    // The region has to end by 1: start 0.8 with length 0.5 becomes length 0.2. The start stops at
    // 0.95, which leaves room for the shortest length.
    if (pad.regionStart + pad.length > 1.0f)
        pad.length = juce::jmax (1.0f - pad.regionStart, 0.05f);
    optional ("attack", 0.0f, 2.0f, pad.attack);
    optional ("decay", 0.0f, 2.0f, pad.decay);
    optional ("sustain", 0.0f, 1.0f, pad.sustain);
    optional ("release", 0.0f, 2.0f, pad.release);
    optional ("low", 0.0f, 1.0f, pad.low);
    optional ("high", 0.0f, 1.0f, pad.high);
    optional ("pan", -1.0f, 1.0f, pad.pan);
    pad.mono = flag (o["mono"], false);
    pad.clipId = o["clip"].isString() ? o["clip"].toString() : juce::String();
}
} // namespace

RackViewState RackViewState::clampedTo (int length) const
{
    length = juce::jlimit (1, barCount, length);
    auto v = *this;
    // Bars first, since the furthest first bar depends on them. With length 4, barsShown 8 and
    // firstBar 3, the view becomes 4 bars from bar 0; with barsShown 2 it would start at bar 2.
    v.barsShown = juce::jlimit (1, length, barsShown);
    v.firstBar = juce::jlimit (0, juce::jmax (length - v.barsShown, 0), firstBar);
    return v;
}

void readRackJson (const juce::var& json, RackFileState& state)
{
    if (json.getDynamicObject() == nullptr)
        return;
    auto* root = json.getDynamicObject();
    state.loop = flag (json["loop"], true);
    state.hear = flag (json["hear"], true);
    state.view.pencil = flag (json["pencil"], true);

    const int bars = root->hasProperty ("bars") ? clampedInt (json["bars"], 1, barCount, 1) : 1;
    int first = root->hasProperty ("bar") ? clampedInt (json["bar"], 0, juce::jmax (barCount - bars, 0), 0) : 0;
    // A file without a length takes the bars shown as its length. A shorter length wins over the
    // view: bars 4 with length 2 shows 2.
    const int length = root->hasProperty ("length") ? clampedInt (json["length"], 1, barCount, bars) : bars;
    state.view.barsShown = bars;
    state.view.firstBar = first;
    state.view = state.view.clampedTo (length);
    state.length = length;

    if (auto* list = json["pads"].getArray())
        for (int i = 0; i < juce::jmin (padCount, list->size()); ++i)
            if ((*list)[i].getDynamicObject() != nullptr)
                readPad ((*list)[i], state.pads[(size_t)i]);

    if (json["steps"].isString())
    {
        const auto text = json["steps"].toString();
        const int c = text.length();
        // The text's size tells how many steps a bar has in it: 20000 characters mean 32. Under
        // 8192 the pattern's steps stay as they were.
        const int n = c >= 32768 ? 64 : c >= 16384 ? 32 : c >= 8192 ? 16 : 0;
        if (n > 0)
        {
            auto chars = text.getCharPointer();
            // One pass over the text, so a long one is read in linear time.
            juce::HeapBlock<char> cells ((size_t)c);
            for (int i = 0; i < c; ++i)
                cells[(size_t)i] = chars.getAndAdvance() == '1' ? 1 : 0;
            for (int p = 0; p < padCount; ++p)
            {
                // A pad is read only if the text covers all its bars; the pads after that keep
                // their steps.
                if (c < (p + 1) * barCount * n)
                    break;
                for (int b = 0; b < barCount; ++b)
                    for (int s = 0; s < n; ++s)
                        state.pattern.stepOn[p][b][s] = (uint8_t)cells[(size_t)(p * barCount * n + b * n + s)];
            }
        }
    }

    state.view.velocityLane = flag (json["velocityLane"], false);
    int p, b, s;
    double value;
    // Entries apply whether or not their step is on, and of two for the same step the later wins.
    // The limit comes before the cast, so 70000 is stored as 2048 instead of overflowing 16 bits.
    if (auto* list = json["stepLengths"].getArray())
        for (auto& e : *list)
            if (stepEntry (e, p, b, s, value))
                state.pattern.stepLength[p][b][s] = (uint16_t)juce::jlimit (0.0, 2048.0, value);
    if (auto* list = json["stepVelocity"].getArray())
        for (auto& e : *list)
            if (stepEntry (e, p, b, s, value))
                state.pattern.stepVelocity[p][b][s] = (uint8_t)(value <= 0 ? 1 : juce::jmin (value, 127.0));
}
