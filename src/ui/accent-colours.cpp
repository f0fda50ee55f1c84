/*
 * Keeps the current accent colours in one changeable table beside a constant table of defaults,
 * and converts colours to and from the text a session stores. Painting code reads through get,
 * edits arrive through set, and load refills the table from whatever reader function it is handed.
 * No lock guards the table, so reads and writes must stay on one thread.
 */
#include "ui/accent-colours.h"

#include "ui/icons.h"

#include <array>

namespace Accents
{
namespace
{
const std::array<juce::uint32, count> defaults{0xff6e7681, 0xffff783e, 0xffff783e, 0xffff783e, 0xffe7e9ea, 0xff4aa3ff};
std::array<juce::uint32, count> table = defaults;

bool inRange (int index)
{
    return index >= 0 && index < count;
}
} // namespace

juce::Colour get (int index)
{
    return juce::Colour (inRange (index) ? table[(size_t)index] : 0xff000000u);
}

void set (int index, juce::Colour colour)
{
    if (inRange (index))
        table[(size_t)index] = colour.getARGB();
}

juce::Colour defaultColour (int index)
{
    return juce::Colour (inRange (index) ? defaults[(size_t)index] : 0xff000000u);
}

juce::String sessionKey (int index)
{
    static const char* keys[] = {"accentNotes", "accentPlayhead", "accentSpectrum",
                                 "accentTuner", "accentPen",      "accentMidiMap"};
    return inRange (index) ? keys[index] : "";
}

juce::String rowName (int index)
{
    static const char* names[] = {"Seq Hits", "Playhead", "EQ / Spectrum", "Tuner", "Pen", "MIDI Map"};
    return inRange (index) ? names[index] : "";
}

bool parseStoredText (const juce::String& raw, juce::Colour& colour)
{
    const auto text = raw.trim();
    if (text.length() <= 5 || !text.containsOnly ("0123456789abcdefABCDEF"))
        return false;

    // Any stored alpha is masked off before full alpha is put back: "80ff783e" and "ff783e" both
    // give 0xffff783e.
    colour = juce::Colour (0xff000000u | ((juce::uint32)text.getHexValue64() & 0xffffffu));
    return true;
}

juce::String storedText (juce::Colour colour)
{
    return juce::String::toHexString ((juce::int64)colour.getARGB()).paddedLeft ('0', 8).toLowerCase();
}

juce::String statusText (int index)
{
    return rowName (index) + " colour is " + hexColourText (get (index)) + ".";
}

void load (const std::function<juce::String (const juce::String&)>& readKey)
{
    for (int i = 0; i < count; ++i)
    {
        juce::Colour stored;
        // A missing or malformed text leaves the entry as it was; it is not put back to its
        // default.
        if (readKey && parseStoredText (readKey (sessionKey (i)), stored))
            set (i, stored);
    }

    // Must follow the loop above, which may just have written a stored pen colour that this line
    // replaces.
    set (penIndex, defaultColour (penIndex));
    for (int i = 0; i < count; ++i)
        if (get (i).getARGB() == 0xff6a3d8fu)
            set (i, juce::Colour (0xff9566d6));
}
} // namespace Accents
