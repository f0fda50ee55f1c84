/*
 * Turns tool settings into separator-joined texts and back, and supplies two small sets of display
 * names. A field is known only by its position, so each writer and its reader must keep the same
 * order, and new fields can only go at the end. Readers check the field count before they touch
 * the target, then force each number into its range. The custom arpeggiator pattern is the
 * exception to plain values: it lives in one shared object of atomics that is read and written in
 * place.
 */
#include "fx/tool-texts.h"

#include "fx/settings-text.h"

using namespace settingsText;

juce::String writeAutoTuneState (const AutoTuneSettings& s)
{
    // The order here is the format that parseAutoTuneState indexes from 0 to 9.
    juce::StringArray f{flag (s.on),
                        juce::String (s.key),
                        juce::String (s.scale),
                        juce::String (s.noteMask),
                        flag (s.useMidiScale),
                        fixed (s.speed, 4),
                        fixed (s.amount, 4),
                        fixed (s.humanize, 4),
                        juce::String (s.pitch),
                        fixed (s.inputDb, 2)};
    return f.joinIntoString (",");
}

void parseAutoTuneState (const juce::String& text, AutoTuneSettings& s)
{
    const auto f = split (text, ',');
    // A short text leaves every setting as it was; fields beyond the tenth are ignored.
    if (f.size() < 10)
        return;
    s.on = readSwitch (f[0]);
    s.key = clampIntField (f[1], 0, 11);
    s.scale = clampIntField (f[2], 0, 13);
    // Keeps the low 12 bits, one for each semitone of the octave.
    s.noteMask = readInt (f[3]) & 0xfff;
    s.useMidiScale = readSwitch (f[4]);
    s.speed = clampField (f[5], 0.0f, 1.0f);
    s.amount = clampField (f[6], 0.0f, 1.0f);
    s.humanize = clampField (f[7], 0.0f, 1.0f);
    s.pitch = clampIntField (f[8], -12, 12);
    s.inputDb = clampField (f[9], -12.0f, 24.0f);
}

juce::String writeXyFilterState (const XyFilterSettings& s)
{
    juce::StringArray f{flag (s.on),          juce::String (s.type),   juce::String (s.poles),
                        fixed (s.cutoff, 4),  fixed (s.resonance, 4),  fixed (s.drive, 4),
                        fixed (s.mix, 4),     juce::String (s.target), juce::String (s.colour),
                        fixed (s.lfoRate, 4), fixed (s.lfoDepth, 4),   juce::String (s.lfoShape),
                        flag (s.lfoSync),     flag (s.lfoOn)};
    return f.joinIntoString (",");
}

void parseXyFilterState (const juce::String& text, XyFilterSettings& s)
{
    const auto f = split (text, ',');
    // Eight fields are the least accepted; the later ones came in groups, so texts of 8, 12, 13 or
    // 14 fields are all readable.
    if (f.size() < 8)
        return;
    s.on = readSwitch (f[0]);
    s.type = clampIntField (f[1], 0, 3);
    s.poles = clampIntField (f[2], 1, 4);
    s.cutoff = clampField (f[3], 0.0f, 1.0f);
    s.resonance = clampField (f[4], 0.0f, 1.0f);
    s.drive = clampField (f[5], 0.0f, 1.0f);
    s.mix = clampField (f[6], 0.0f, 1.0f);
    s.target = clampIntField (f[7], 0, 8);
    if (f.size() >= 12)
    {
        s.colour = clampIntField (f[8], 0, 4);
        s.lfoRate = clampField (f[9], 0.0f, 1.0f);
        s.lfoDepth = clampField (f[10], 0.0f, 1.0f);
        s.lfoShape = clampIntField (f[11], 0, 3);
    }
    s.lfoSync = f.size() >= 13 && readSwitch (f[12]);
    // Without a switch of its own, the LFO counts as on when its depth is above zero. With fewer
    // than 12 fields that depth is the one the caller's settings already held.
    s.lfoOn = f.size() >= 14 ? readSwitch (f[13]) : s.lfoDepth > 0.0001f;
    // Target 4 is taken as 6, so a text written afterwards holds 6.
    if (s.target == 4)
        s.target = 6;
}

juce::String writeCustomArpPattern()
{
    auto& p = sharedCustomArpPattern();
    const int count = juce::jlimit (1, 16, p.count.load());
    juce::StringArray steps;
    for (int i = 0; i < count; ++i)
    {
        auto step = juce::String (p.semitones[i].load());
        // The octave shift is written only when it is not zero: semitone 7 gives "7", or "7:1" one
        // octave up.
        if (const int shift = p.octaveShift[i].load(); shift != 0)
            step << ":" << shift;
        steps.add (step);
    }
    return steps.joinIntoString (",");
}

void parseCustomArpPattern (const juce::String& text)
{
    const auto f = split (text, ',');
    if (f.isEmpty())
        return;
    auto& p = sharedCustomArpPattern();
    const int count = juce::jlimit (1, 16, f.size());
    // All 16 slots are written, those past the text as -1 with no shift, so nothing of a longer
    // earlier pattern remains.
    for (int i = 0; i < 16; ++i)
    {
        const juce::String field = i < count ? f[i] : juce::String ("-1");
        const int colon = field.indexOfChar (':');
        int semitone = readInt (colon < 0 ? field : field.substring (0, colon));
        // Any negative number becomes -1 and the top is 12: "15:3" is stored as semitone 12 with
        // shift 2. An empty field reads as semitone 0.
        semitone = semitone < 0 ? -1 : std::min (semitone, 12);
        const int shift = colon < 0 ? 0 : juce::jlimit (-1, 2, readInt (field.substring (colon + 1)));
        p.semitones[i].exchange (semitone);
        p.octaveShift[i].exchange (shift);
    }
    // Stored after the steps, so a reader that sees the new count also finds the new steps in
    // place.
    p.count.exchange (count);
}

// Entries look like "id=on,pattern,rate,octaves,gate" with "|" between them. One without "=",
// without an id or with fewer than five values is skipped, and the rest are still read.
std::vector<std::pair<juce::String, ClipArpSettings>> parseClipArps (const juce::String& text)
{
    std::vector<std::pair<juce::String, ClipArpSettings>> entries;
    for (auto& entry : split (text, '|'))
    {
        const int eq = entry.indexOfChar ('=');
        if (eq < 0)
            continue;
        const auto id = entry.substring (0, eq).trim();
        if (id.isEmpty())
            continue;
        const auto f = split (entry.substring (eq + 1), ',');
        if (f.size() < 5)
            continue;
        ClipArpSettings a;
        a.on = readSwitch (f[0]);
        // The single stored switch also sets the clip's own flag, while synth and sampler stay
        // off.
        a.onClip = a.on;
        a.onSynth = a.onSampler = false;
        a.pattern = clampIntField (f[1], 0, 7);
        a.rate = clampIntField (f[2], 0, 5);
        a.octaves = clampIntField (f[3], 1, 4);
        a.gate = clampField (f[4], 0.15f, 1.0f);
        entries.emplace_back (id, a);
    }
    return entries;
}

juce::String busName (int bus)
{
    static const char* const names[7] = {"Drums", "Seq", "Synth", "Piano roll", "Sampler", "Looper", "Vocoder"};
    // Numbers outside the table take the nearest end: -1 gives "Drums", 9 gives "Vocoder".
    return names[juce::jlimit (0, 6, bus)];
}

juce::String loopLengthName (bool isLoop, double seconds)
{
    if (isLoop)
        return "loop";
    // The limits belong to the longer class: exactly 5 s is "medium" and exactly 30 s is "long".
    if (seconds < 5.0)
        return "short";
    if (seconds < 30.0)
        return "medium";
    return "long";
}
