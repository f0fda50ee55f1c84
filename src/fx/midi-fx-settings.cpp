/*
 * Holds the scale and chord tables for the MIDI tools, converts their settings to and from a line
 * of ten numbers, and passes them between threads. The text form is positional: parsing and
 * writing must keep the same field order, and the parser forces what it reads into the valid
 * ranges. Publishing waits for the slot's spin lock, whereas reading tries once and leaves the
 * caller with its previous copy on failure.
 */
#include "fx/midi-fx-settings.h"

#include <array>
#include <initializer_list>

namespace
{
// Sets one bit per interval, folded into a single octave, so 14 counts as 2 and -1 as 11. The
// major scale gives bits 0, 2, 4, 5, 7, 9 and 11, which is 2741.
constexpr std::int32_t maskOf (std::initializer_list<int> intervals) noexcept
{
    std::int32_t mask = 0;
    for (int i : intervals)
        mask |= 1 << (((i % 12) + 12) % 12);
    return mask;
}

const std::array<ScaleInfo, scaleCount>& scaleTable() noexcept
{
    // Settings store a position in this table, so reordering entries would change the meaning of
    // saved text. The last entry must stay at customScaleIndex.
    static const std::array<ScaleInfo, scaleCount> table{{
        {"Major (Ionian)", maskOf ({0, 2, 4, 5, 7, 9, 11})},
        {"Dorian", maskOf ({0, 2, 3, 5, 7, 9, 10})},
        {"Phrygian", maskOf ({0, 1, 3, 5, 7, 8, 10})},
        {"Lydian", maskOf ({0, 2, 4, 6, 7, 9, 11})},
        {"Mixolydian", maskOf ({0, 2, 4, 5, 7, 9, 10})},
        {"Minor (Aeolian)", maskOf ({0, 2, 3, 5, 7, 8, 10})},
        {"Locrian", maskOf ({0, 1, 3, 5, 6, 8, 10})},
        {"Harmonic Minor", maskOf ({0, 2, 3, 5, 7, 8, 11})},
        {"Melodic Minor", maskOf ({0, 2, 3, 5, 7, 9, 11})},
        {"Major Pentatonic", maskOf ({0, 2, 4, 7, 9})},
        {"Minor Pentatonic", maskOf ({0, 3, 5, 7, 10})},
        {"Blues", maskOf ({0, 3, 5, 6, 7, 10})},
        {"Chromatic", maskOf ({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})},
        {"Custom", maskOf ({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})},
    }};
    return table;
}

// Leading white space skipped, digits read up to the first other character; none reads 0.
int readDecimal (const juce::String& piece)
{
    auto p = piece.getCharPointer();
    while (!p.isEmpty() && juce::CharacterFunctions::isWhitespace (*p))
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }
    juce::int64 value = 0;
    while (!p.isEmpty() && juce::CharacterFunctions::isDigit (*p))
    {
        value = value * 10 + (*p - '0');
        // Capped at each digit, so a very long number cannot overflow even the 64-bit value.
        if (value > 0x7fffffff)
            value = 0x7fffffff;
        ++p;
    }
    return (int)(negative ? -value : value);
}
} // namespace

const ScaleInfo& getScaleInfo (int index) noexcept
{
    return scaleTable()[(size_t)juce::jlimit (0, scaleCount - 1, index)];
}

juce::String pitchClassName (int n)
{
    static const char* names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // The double remainder also handles negative numbers: -1 gives 11, which is B.
    return names[((n % 12) + 12) % 12];
}

const char* chordTableName (int index) noexcept
{
    static const char* names[chordCount] = {"Major", "Minor", "Dim",   "Aug",    "Sus2",     "Sus4",
                                            "Maj7",  "Min7",  "Dom7",  "Min7b5", "Major 6",  "Add9",
                                            "Min9",  "Maj9",  "Power", "Octave", "In Scale", "In Scale 7th"};
    return names[juce::jlimit (0, chordCount - 1, index)];
}

int MidiFxSettings::scaleMask() const noexcept
{
    // The table's own mask for the custom entry is bypassed here in favour of the user's mask.
    return scale == customScaleIndex ? (customMask & 0xfff) : (getScaleInfo (scale).mask & 0xfff);
}

bool MidiFxSettings::operator== (const MidiFxSettings& o) const noexcept
{
    return scaleOn == o.scaleOn && key == o.key && scale == o.scale && customMask == o.customMask &&
           outOfScale == o.outOfScale && chordOn == o.chordOn && chord == o.chord && inversion == o.inversion &&
           voicing == o.voicing && octave == o.octave;
}

void parseMidiFxSettings (MidiFxSettings& s, const juce::String& text)
{
    juce::StringArray pieces;
    int start = 0;
    for (;;)
    {
        // Empty pieces are kept, so a missing number reads as 0 and the ones after it stay in
        // their places.
        const int comma = text.indexOfChar (start, ',');
        if (comma < 0)
        {
            pieces.add (text.substring (start));
            break;
        }
        pieces.add (text.substring (start, comma));
        start = comma + 1;
    }
    // Leaves before anything is written, so a short text cannot change half of the settings.
    // Pieces after the tenth are ignored.
    if (pieces.size() < 10)
        return;
    int v[10];
    for (int i = 0; i < 10; ++i)
        v[i] = readDecimal (pieces[i]);
    s.scaleOn = v[0] != 0;
    s.key = juce::jlimit (0, 11, v[1]);
    s.scale = juce::jlimit (0, 13, v[2]);
    // A mask is cut to its twelve bits and not clamped, since a clamp would turn a larger value
    // into all notes on. For example, 4097 becomes 1.
    s.customMask = v[3] & 0xfff;
    s.outOfScale = juce::jlimit (0, 3, v[4]);
    s.chordOn = v[5] != 0;
    s.chord = juce::jlimit (0, 17, v[6]);
    s.inversion = juce::jlimit (0, 3, v[7]);
    s.voicing = juce::jlimit (0, 2, v[8]);
    s.octave = juce::jlimit (-2, 2, v[9]);
}

juce::String midiFxSettingsText (const MidiFxSettings& s)
{
    juce::StringArray parts;
    // The order here must match the indices in parseMidiFxSettings.
    for (int v : {s.scaleOn ? 1 : 0, (int)s.key, (int)s.scale, (int)s.customMask, (int)s.outOfScale, s.chordOn ? 1 : 0,
                  (int)s.chord, (int)s.inversion, (int)s.voicing, (int)s.octave})
        parts.add (juce::String (v));
    return parts.joinIntoString (",");
}

void publishMidiFxSettings (MidiFxSlot& slot, const MidiFxSettings& settings) noexcept
{
    // Held for one plain copy, which keeps the time short in which a reader's single try can fail.
    const juce::SpinLock::ScopedLockType lock (slot.lock);
    slot.settings = settings;
}

bool tryReadMidiFxSettings (MidiFxSlot& slot, MidiFxSettings& out) noexcept
{
    const juce::SpinLock::ScopedTryLockType lock (slot.lock);
    if (!lock.isLocked())
        return false;
    out = slot.settings;
    return true;
}
