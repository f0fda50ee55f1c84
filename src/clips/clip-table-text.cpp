/*
 * Turns a clip's values into the text of the table's cells, and typed text back into values.
 * clipCellText picks the text by column number and leans on the format functions, which return an
 * empty string when there is nothing sensible to show. The parse functions go the other way: they
 * accept units and loose spacing, check a range or a fixed set of values, and return false for the
 * rest. The file tags sit beside this, with clipInfoRows copying the shown readings into them.
 */
#include "clips/clip-table-text.h"
#include "platform/untrusted-input.h"

#include <cmath>
#include <cstring>

namespace
{
// These must match the labels clipInfoRows writes. A label missing here would make
// clipHasExtraMetadata count a plain reading as extra.
const char* const readingLabels[] = {"Type", "Length", "BPM", "Key", "Rate", "Bit"};

bool isReadingLabel (const juce::String& label)
{
    for (auto* reading : readingLabels)
        if (label.equalsIgnoreCase (reading))
            return true;
    return false;
}

// The number the text begins with; false when it begins with no digit.
bool leadingNumber (const juce::String& text, double& value)
{
    const auto t = text.trim();
    int i = 0;
    if (t[i] == '+' || t[i] == '-')
        ++i;
    bool digit = false;
    // Takes digits and at most one point, then stops: "120.5 bpm" yields 120.5 and "1.2.3" yields
    // 1.2. A sign or a point without a digit is refused below.
    for (bool point = false; juce::CharacterFunctions::isDigit (t[i]) || (t[i] == '.' && !point); ++i)
    {
        point = point || t[i] == '.';
        digit = digit || juce::CharacterFunctions::isDigit (t[i]);
    }
    if (!digit)
        return false;
    value = untrustedDouble (t.substring (0, i));
    return std::isfinite (value);
}
} // namespace

juce::String formatBpm (double bpm)
{
    // Written as a negated range so that NaN, which fails every comparison, also gives an empty
    // text.
    if (!(bpm >= 40.0 && bpm <= 240.0))
        return {};
    const double whole = std::round (bpm);
    // A tempo within 0.15 of a whole number is shown as that number: 119.9 reads "120", while
    // 120.3 keeps its decimal.
    if (std::abs (bpm - whole) <= 0.15)
        return juce::String ((int)whole);
    return juce::String (bpm, 1);
}

juce::String formatThousandths (double rate)
{
    const auto n = (juce::int64)std::llround (rate);
    if (n <= 0)
        return {};
    if (n % 1000 == 0)
        return juce::String (n / 1000) + "kHz";
    // Three decimals are written and the trailing zeros cut: 44100 goes from "44.100" to
    // "44.1kHz", and 22050 becomes "22.05kHz".
    auto text = juce::String ((double)n / 1000.0, 3);
    while (text.endsWithChar ('0'))
        text = text.dropLastCharacters (1);
    if (text.endsWithChar ('.'))
        text = text.dropLastCharacters (1);
    return text + "kHz";
}

juce::String formatClipLength (const ClipRecord& clip)
{
    // A stored text wins over anything measured, as it also does for the rate and the bit depth.
    if (clip.lengthText.isNotEmpty())
        return clip.lengthText;
    double seconds = clip.lengthSeconds;
    // With sound loaded, the length is that of the selection, not of the whole recording: 66150
    // selected samples at 44100 read "1.50 s".
    if (clip.audio != nullptr && clip.sampleRate > 0.0)
        seconds = (clipSelectionEnd (clip) - clipSelectionStart (clip)) / clip.sampleRate;
    if (!(seconds > 0.0))
        return {};
    // The decimals follow the unrounded value: 9.999 s reads "10.00 s".
    return juce::String (seconds, seconds < 10.0 ? 2 : 1) + " s";
}

juce::String formatClipRate (const ClipRecord& clip)
{
    return clip.rateText.isNotEmpty() ? clip.rateText : formatThousandths (clip.sampleRate);
}

juce::String formatClipBitDepth (const ClipRecord& clip)
{
    if (clip.bitText.isNotEmpty())
        return clip.bitText;
    if (clip.bitDepth > 0)
        return juce::String (clip.bitDepth) + (clip.bitFloat ? "f" : "");
    return {};
}

juce::String toOneLine (const juce::String& text)
{
    return text.replaceCharacter ('\r', ' ').replaceCharacter ('\n', ' ').trim();
}

juce::String clipDescription (const ClipRecord& clip)
{
    for (const auto& tag : clip.fileTags)
        if (tag.label.equalsIgnoreCase ("Description"))
            return toOneLine (tag.value);
    return {};
}

void setFileTag (FileTagList& tags, const juce::String& label, const juce::String& value)
{
    // A value of nothing but spaces counts as empty, and so removes the line instead of storing a
    // blank one.
    const auto trimmed = value.trim();
    for (auto it = tags.begin(); it != tags.end(); ++it)
    {
        if (!it->label.equalsIgnoreCase (label))
            continue;
        // Erasing invalidates the iterator, which is harmless only because the function returns
        // right after. Just the first line with a matching label is touched.
        if (trimmed.isEmpty())
            tags.erase (it);
        else
            *it = {label, trimmed.substring (0, 2000)};
        return;
    }
    // The limit of 40 lines stops additions only. An existing line can still be replaced when the
    // list is full.
    if (trimmed.isNotEmpty() && tags.size() < 40)
        tags.push_back ({label, trimmed.substring (0, 2000)});
}

// Each reading replaces its line in place or is added at the end. A reading that comes out empty
// takes its line away, so no outdated value is left behind.
void clipInfoRows (ClipRecord& clip)
{
    setFileTag (clip.fileTags, "Type", clip.kind);
    setFileTag (clip.fileTags, "Length", formatClipLength (clip));
    setFileTag (clip.fileTags, "BPM", formatBpm (clip.bpm));
    setFileTag (clip.fileTags, "Key", clip.key);
    setFileTag (clip.fileTags, "Rate", formatClipRate (clip));
    setFileTag (clip.fileTags, "Bit", formatClipBitDepth (clip));
}

bool clipHasExtraMetadata (const ClipRecord& clip)
{
    for (const auto& tag : clip.fileTags)
        if (tag.value.isNotEmpty() && !isReadingLabel (tag.label))
            return true;
    return false;
}

juce::String clipShownState (const ClipRecord& clip)
{
    // Ready and saved are the normal states and give no text, which keeps the name cell free of a
    // bracketed state.
    return clip.state == ClipState::ready || clip.state == ClipState::saved ? juce::String() : clipStateText (clip);
}

juce::String clipCellText (const ClipRecord& clip, int row, int columnId)
{
    switch (columnId)
    {
    case 1:
    {
        const auto state = clipShownState (clip);
        return state.isEmpty() ? clip.name : clip.name + " (" + state + ")";
    }
    case 2:
        return clip.kind;
    case 3:
        return formatClipLength (clip);
    case 4:
        return formatClipRate (clip);
    case 5:
        return clip.key;
    case 6:
        return formatBpm (clip.bpm);
    case 7:
        // The row is counted from 0 but shown from 1. No other column uses it.
        return juce::String (row + 1);
    case 8:
        return formatClipBitDepth (clip);
    case 9:
        return clipHasExtraMetadata (clip) ? "Yes" : "No";
    case 10:
        return clipDescription (clip);
    case 11:
        return clip.quality;
    default:
        return {};
    }
}

juce::String clipCellTooltip (int columnId)
{
    switch (columnId)
    {
    case 1:
        return "Double-click to play. Right-click Rename, or Ctrl+R, changes the name.";
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 8:
        return "Double-click to edit. The value is kept in Metadata.";
    case 9:
        return "Right-click, then Metadata. View reads the lines. Edit changes them. Update writes the captured "
               "reading.";
    case 10:
        return "Double-click to type a description. It is saved as the Description line in Metadata.";
    case 11:
        return "What was grabbed: the format, the bitrate for MP3 and other lossy files, and the sample rate.";
    default:
        return {};
    }
}

bool looksLikeFailure (const juce::String& text)
{
    // A match anywhere in the text counts, so the wording of a message decides how it is classed.
    return text.containsIgnoreCase ("could") || text.containsIgnoreCase ("fail") || text.containsIgnoreCase ("error");
}

juce::String clipFieldText (const ClipRecord& clip, int field)
{
    switch (field)
    {
    case 1:
        // The bare name, without the state clipCellText adds in brackets; otherwise an edit could
        // write that state into the name.
        return clip.name;
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 8:
    case 10:
        // Row 0 is only a filler, since none of these columns shows the row number.
        return clipCellText (clip, 0, field);
    default:
        return {};
    }
}

bool parseBpmText (const juce::String& text, double& bpm)
{
    auto t = text.trim();
    if (t.endsWithIgnoreCase ("bpm"))
        t = t.dropLastCharacters (3).trim();
    double value = 0.0;
    if (!t.containsAnyOf ("0123456789") || !leadingNumber (t, value))
        return false;
    // Both ends are allowed, the same range formatBpm shows. On a refusal bpm keeps the caller's
    // value.
    if (value < 40.0 || value > 240.0)
        return false;
    bpm = value;
    return true;
}

bool parseLengthText (const juce::String& text, double& seconds)
{
    auto t = text.toLowerCase().trim();
    // The longest unit is tried first, so "seconds" is removed whole rather than losing just its
    // last letter.
    for (auto* unit : {"seconds", "sec", "s"})
        if (t.endsWith (unit))
        {
            t = t.dropLastCharacters ((int)std::strlen (unit)).trim();
            break;
        }
    if (!t.containsAnyOf ("0123456789"))
        return false;
    double value = 0.0;
    if (t.containsChar (':'))
    {
        const auto minutes = t.upToFirstOccurrenceOf (":", false, false);
        const auto rest = t.fromFirstOccurrenceOf (":", false, false);
        double m = 0.0, s = 0.0;
        if (!leadingNumber (minutes, m) || !leadingNumber (rest, s))
            return false;
        // "1:30" gives 1 * 60 + 30 = 90 seconds. The part after the colon isn't held below 60, so
        // "1:75" is accepted as 135.
        value = m * 60.0 + s;
    }
    else if (!leadingNumber (t, value))
        return false;
    if (value < 0.02 || value > 3600.0)
        return false;
    seconds = value;
    return true;
}

bool parseBitDepthText (const juce::String& text, int& bits, bool& isFloat)
{
    // "32-bit Float" shrinks to "32float" here. The flag has to be read next, before the letters
    // are removed to leave "32".
    auto t = text.toLowerCase().removeCharacters (" ").replace ("-bit", "").replace ("bit", "");
    const bool floatFlag = t.contains ("float") || t.containsChar ('f');
    t = t.replace ("float", "").removeCharacters ("f");
    // Only 32 bits may be float; "24f" is a 24-bit integer depth.
    if (t == "16" || t == "24" || t == "32")
    {
        bits = t.getIntValue();
        isFloat = bits == 32 && floatFlag;
        return true;
    }
    return false;
}

bool parseRateText (const juce::String& text, double& rate)
{
    auto t = text.trim().toLowerCase().removeCharacters (" ");
    double scale = 1.0;
    // "khz" has to be tested before "hz", which it also ends with. "44.1 kHz" then becomes 44.1
    // with a scale of 1000, so 44100.
    if (t.endsWith ("khz"))
    {
        t = t.dropLastCharacters (3);
        scale = 1000.0;
    }
    else if (t.endsWith ("hz"))
        t = t.dropLastCharacters (2);
    else if (t.endsWith ("k"))
    {
        t = t.dropLastCharacters (1);
        scale = 1000.0;
    }
    if (!t.containsAnyOf ("0123456789"))
        return false;
    double value = 0.0;
    // The result can be ignored: if no number is found, value stays 0 and the range check below
    // refuses it.
    leadingNumber (t, value);
    // A bare number is hertz: "44.1" is no rate, and stays what was typed.
    rate = value * scale;
    // rate has been written by now even when this returns false, so a caller must check the result
    // before using it.
    return rate >= 8000.0 && rate <= 192000.0;
}
