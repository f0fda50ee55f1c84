/*
 * Converts a roll between its saved JSON text and RollFileContents. Loading goes through
 * parseRollText and then readRollFile, which pulls the numbers of the view, notes and dots into
 * range instead of refusing the file. writeRollText builds the JSON for saving. The field readers
 * rest on one distinction: a missing key gives the fallback, while a key with an unusable value
 * mostly doesn't.
 */
#include "keys/roll-file.h"

#include "app/json-fields.h"
#include "fx/settings-text.h"
#include "platform/untrusted-input.h"

#include <algorithm>
#include <climits>

namespace
{
// A key whose value is null still counts as present, so it doesn't get the fallback.
bool present (const juce::var& o, const char* key)
{
    auto* d = o.getDynamicObject();
    return d != nullptr && d->hasProperty (key);
}

int toneIndex (const juce::String& text)
{
    if (text == "synth")
        return 1;
    if (text == "bass")
        return 2;
    if (text == "bell")
        return 3;
    if (text == "organ")
        return 4;
    if (text == "sample")
        return 5;
    return 0;
}

bool readBool (const juce::var& o, const char* key, bool fallback)
{
    return present (o, key) ? (bool)o[key] : fallback;
}

const char* toneName (int tone)
{
    switch (tone)
    {
    case 1:
        return "Synth";
    case 2:
        return "Bass";
    case 3:
        return "Bell";
    case 4:
        return "Organ";
    case 5:
        return "Sample";
    default:
        return "Piano";
    }
}
} // namespace

// The fallback is returned as it is, without clamping. A value of another kind, such as null or an
// array, counts as 0 and is then clamped: "rows" gives 24 when missing but 8 when null.
int readClampedInt (const juce::var& o, const char* key, int fallback, int lo, int hi)
{
    if (!present (o, key))
        return fallback;
    const auto v = o[key];
    // Clamped in 64 bits before narrowing, so 5000000000 ends at the upper limit instead of
    // wrapping round.
    if (v.isInt() || v.isInt64() || v.isBool())
        return (int)juce::jlimit ((juce::int64)lo, (juce::int64)hi, (juce::int64)v);
    if (v.isDouble())
        return checkedIntClamped ((double)v, fallback, lo, hi);
    if (v.isString())
        return (int)juce::jlimit ((int64_t)lo, (int64_t)hi, settingsText::readInt64 (v.toString()));
    return juce::jlimit (lo, hi, 0);
}

juce::var parseRollText (const juce::String& text)
{
    return parseUntrustedJson (text);
}

// Accepts any var. If it isn't an object, the result keeps its default members and gets the sound
// for an empty tone name.
RollFileContents readRollFile (const juce::var& v)
{
    RollFileContents r;
    if (!v.isObject() || v.getDynamicObject() == nullptr)
    {
        r.sound = KeyboardSettings::forTone ({});
        return r;
    }
    auto& view = r.view;
    view.bar = readClampedInt (v, "bar", 0, 0, 31);
    view.bars = readClampedInt (v, "bars", 4, 1, 32);
    r.length = readClampedInt (v, "length", 32, 1, 32);
    // The order matters: length limits bars, and both limit bar. With length 16, bars 4 and bar
    // 14, the view starts at bar 12, so it never runs past the end.
    view.bars = juce::jmin (r.length, view.bars);
    view.bar = juce::jlimit (0, juce::jmax (0, r.length - view.bars), view.bar);
    view.rows = readClampedInt (v, "rows", 24, 8, 72);
    // Read without limits because the upper one depends on rows. With 24 rows, low can be at most
    // 85, which puts the top row at 85 + 23 = 108; a low of 100 becomes 85.
    const int low = readClampedInt (v, "low", 48, INT_MIN, INT_MAX);
    view.low = low < 21 ? 21 : juce::jmin (109 - view.rows, low);
    view.fold = readBool (v, "fold", false);
    view.velocityLane = readBool (v, "velocityLane", false);
    // The two lanes are never both open; velocity wins if the file asks for both.
    view.transposeLane = !view.velocityLane && readBool (v, "transposeLane", false);
    r.loop = readBool (v, "loop", true);
    view.hear = readBool (v, "hear", true);
    r.octaves = readClampedInt (v, "octaves", 2, 1, 4);
    const auto toneText = present (v, "tone") ? v["tone"].toString() : juce::String();
    r.tone = toneIndex (toneText);
    // A stored patch takes precedence, and the tone name decides the sound only when there is
    // none.
    r.sound = present (v, "patch") ? KeyboardSettings::fromVar (v["patch"], KeyboardSettings())
                                   : KeyboardSettings::forTone (toneText);

    // A missing list, or a value that isn't an array, leaves the notes empty. Entries that aren't
    // objects are skipped and the rest are still read.
    if (auto* list = v["notes"].getArray())
        for (const auto& e : *list)
        {
            if (!e.isObject() || e.getDynamicObject() == nullptr)
                continue;
            RollNote n;
            n.start = readClampedInt (e, "s", 0, 0, 4095);
            const int l = readClampedInt (e, "l", 0, INT_MIN, INT_MAX);
            // Keeps the end of the note within 4096: start 4000 with length 200 is cut to 96. As
            // start is at most 4095, there is room for a length of 1, which zero and negative
            // lengths also get.
            n.length = l <= 0 ? 1 : juce::jlimit (1, 4096 - n.start, l);
            n.pitch = readClampedInt (e, "p", 0, 0, 127);
            n.velocity = readClampedInt (e, "v", 108, 1, 127);
            r.notes.push_back (n);
        }
    if (auto* list = v["transpose"].getArray())
        for (const auto& e : *list)
        {
            if (!e.isObject() || e.getDynamicObject() == nullptr)
                continue;
            double b = present (e, "b") ? untrustedDouble (e["b"]) : 0.0;
            // Must come before the clamp, which would let a NaN through, and a NaN would break the
            // ordering the sort below relies on.
            if (!std::isfinite (b))
                b = 0.0;
            r.dots.push_back ({juce::jlimit (0.0, 32.0, b), readClampedInt (e, "t", 0, -24, 24)});
        }
    // Stable, so dots at the same position keep their order from the file.
    std::stable_sort (r.dots.begin(), r.dots.end(),
                      [] (const TransposeDot& a, const TransposeDot& b) { return a.bar < b.bar; });
    return r;
}

juce::String writeRollText (const RollFileContents& r)
{
    auto* root = new juce::DynamicObject();
    // Takes a reference to root, so the tree is freed on return; root stays usable for filling in
    // until then.
    const juce::var file (root);
    juce::Array<juce::var> list;
    list.ensureStorageAllocated ((int)r.notes.size());
    for (const auto& n : r.notes)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("s", n.start);
        o->setProperty ("l", n.length);
        o->setProperty ("p", n.pitch);
        o->setProperty ("v", n.velocity);
        list.add (juce::var (o));
    }
    root->setProperty ("notes", list);
    root->setProperty ("loop", r.loop);
    root->setProperty ("bar", r.view.bar);
    root->setProperty ("bars", r.view.bars);
    // Clamped here too, since the contents may not have come from readRollFile. The other numbers
    // are written as they stand.
    root->setProperty ("length", juce::jlimit (1, 32, r.length));
    root->setProperty ("low", r.view.low);
    root->setProperty ("rows", r.view.rows);
    root->setProperty ("fold", r.view.fold);
    root->setProperty ("velocityLane", r.view.velocityLane);
    root->setProperty ("transposeLane", r.view.transposeLane);
    juce::Array<juce::var> dotList;
    for (const auto& d : r.dots)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("b", d.bar);
        o->setProperty ("t", d.semitones);
        dotList.add (juce::var (o));
    }
    root->setProperty ("transpose", dotList);
    root->setProperty ("hear", r.view.hear);
    root->setProperty ("octaves", r.octaves);
    // Written for the file only; readRollFile doesn't look at this key.
    root->setProperty ("engine", "sampler");
    root->setProperty ("tone", toneName (r.tone));
    root->setProperty ("patch", r.sound.toVar());
    return jsonfield::crlfJsonText (file);
}
