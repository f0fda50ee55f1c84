// The MIDI tool settings and the MIDI map's links, as session.json keeps them; the first byte picks one.
#include "fuzz-support.h"

#include "fx/midi-fx-settings.h"
#include "notes/midi-links-text.h"

// Parses the text as tool settings or as links, traps on values out of range, then writes the
// result out and parses that again to compare.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const auto text = fuzz::text (data + 1, size - 1);
    if (data[0] % 2 == 0)
    {
        MidiFxSettings s;
        parseMidiFxSettings (s, text);
        if (s.key < 0 || s.key > 11 || s.scale < 0 || s.scale > 13 || (s.customMask & ~0xfff) != 0 || s.octave < -2 ||
            s.octave > 2)
            __builtin_trap();
        // A fresh record, so a setting the writer leaves out falls back to its default and shows
        // up as a difference.
        MidiFxSettings again;
        parseMidiFxSettings (again, midiFxSettingsText (s));
        if (!(again == s))
            __builtin_trap();
    }
    else
    {
        const auto entries = parseMidiLinksText (text);
        for (const auto& e : entries)
            if (e.mapId < 0 || e.mapId > 0x1fff || !e.controlPath.containsChar (':'))
                __builtin_trap();
        // Only the counts are compared: this catches a dropped or an extra link, not a changed
        // one.
        const auto back = parseMidiLinksText (midiLinksText (entries));
        if (back.size() != entries.size())
            __builtin_trap();
    }
    return 0;
}
