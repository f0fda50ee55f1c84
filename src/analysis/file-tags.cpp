/*
 * Turns the raw keys and values of a sound file's tags into a short list of labelled texts. The
 * add functions find the label (from the key table, or as the file gives it), clean the value, and
 * append the pair unless it is unusable or repeats what the list holds, so the order of the calls
 * decides which value of a single-value label stays. dropRedundantTags then works on a finished
 * list: it filters, sorts by rank and cuts to the limit. Labels are compared by their spelling
 * throughout, so the table, the rank list and the tests on single labels must agree.
 */
#include "analysis/file-tags.h"

#include <algorithm>

namespace
{
// One shown label with the raw keys that lead to it. Keys are written in lower case, because
// tagKeyToLabel lowers the incoming key and then compares for equality; a capital here would never
// match.
struct LabelGroup
{
    const char* label;
    std::vector<const char*> keys;
};

// Built on the first call and shared from then on. The groups are searched from the top and the
// first hit ends the search, so a key listed under two labels would reach only the upper one.
// Renaming a label also means changing tagLabelRank, isMultiValueLabel, dropRedundantTags or the
// Genre test, where they name it.
const std::vector<LabelGroup>& labelGroups()
{
    static const std::vector<LabelGroup> groups = {
        {"Title", {"title", "id3title", "tit2", "tt2", "inam", "songtitle", "name"}},
        {"Artist", {"artist", "id3artist", "tpe1", "tp1", "iart", "author"}},
        {"Album artist", {"albumartist", "album artist", "tpe2", "tp2"}},
        {"Album", {"album", "id3album", "talb", "tal", "iprd"}},
        {"Track", {"track", "tracknumber", "id3tracknumber", "trck", "trk", "iprt", "part"}},
        {"Disc", {"disc", "discnumber", "tpos", "tpa"}},
        {"Year", {"year", "date", "id3date", "tyer", "tye", "tdrc", "icrd", "idit"}},
        {"Genre", {"genre", "id3genre", "tcon", "tco", "genr", "ignr", "isgn"}},
        {"Composer", {"composer", "tcom", "tcm", "imus", "composor"}},
        {"Comment",
         {"comment", "comments", "id3comment", "comm", "com", "cmnt", "icmt", "description", "notes", "anno",
          "annotation"}},
        {"Copyright", {"copyright", "tcop", "tcr", "icop"}},
        {"Publisher", {"publisher", "tpub", "tpb", "torg", "organization", "label"}},
        {"Lyricist", {"lyricist", "txt", "text"}},
        {"Conductor", {"conductor", "tpe3", "tp3"}},
        {"Remixer", {"remixer", "tpe4", "tp4"}},
        {"Subtitle", {"subtitle", "tit3", "tt3"}},
        {"Grouping", {"grouping", "tit1", "tt1", "contentgroup"}},
        {"Language", {"language", "tlan", "tla", "lang", "ilng"}},
        {"ISRC", {"tsrc", "isrcid", "international standard recording code", "isrc"}},
        {"BPM", {"bpm", "tbpm", "tempo"}},
        {"Key", {"key", "tkey", "inkey", "initialkey"}},
        {"Lyrics", {"lyrics", "unsyncedlyrics", "uslt"}},
        {"Catalog", {"catalog", "catalognumber", "barcode"}},
        {"Engineer", {"engineer", "ieng"}},
        {"Writer", {"writer", "iwri"}},
        {"Subject", {"subject", "isbj"}},
        {"Keywords", {"keywords", "ikey"}},
        {"Encoder",
         {"encoder", "encodedby", "encoded_by", "tenc", "ten", "isft", "code", "tsse", "tss", "software", "tool",
          "bwav coding history"}},
        {"Description", {"bwav description"}},
        {"Originator", {"bwav originator", "originator"}},
        {"Date", {"bwav origination date"}},
        {"Producer", {"producer", "ipro"}},
        {"Link", {"link", "url", "website", "woar", "wxxx"}},
    };
    return groups;
}

// The position is the ID3 genre number: 0 is Blues, 17 is Rock, 147 is Synthpop. Entries must not
// be sorted, removed or inserted in the middle, and the length must match the bound in genreName.
const char* const genres[148] = {"Blues",
                                 "Classic Rock",
                                 "Country",
                                 "Dance",
                                 "Disco",
                                 "Funk",
                                 "Grunge",
                                 "Hip-Hop",
                                 "Jazz",
                                 "Metal",
                                 "New Age",
                                 "Oldies",
                                 "Other",
                                 "Pop",
                                 "R&B",
                                 "Rap",
                                 "Reggae",
                                 "Rock",
                                 "Techno",
                                 "Industrial",
                                 "Alternative",
                                 "Ska",
                                 "Death Metal",
                                 "Pranks",
                                 "Soundtrack",
                                 "Euro-Techno",
                                 "Ambient",
                                 "Trip-Hop",
                                 "Vocal",
                                 "Jazz+Funk",
                                 "Fusion",
                                 "Trance",
                                 "Classical",
                                 "Instrumental",
                                 "Acid",
                                 "House",
                                 "Game",
                                 "Sound Clip",
                                 "Gospel",
                                 "Noise",
                                 "AlternRock",
                                 "Bass",
                                 "Soul",
                                 "Punk",
                                 "Space",
                                 "Meditative",
                                 "Instrumental Pop",
                                 "Instrumental Rock",
                                 "Ethnic",
                                 "Gothic",
                                 "Darkwave",
                                 "Techno-Industrial",
                                 "Electronic",
                                 "Pop-Folk",
                                 "Eurodance",
                                 "Dream",
                                 "Southern Rock",
                                 "Comedy",
                                 "Cult",
                                 "Gangsta",
                                 "Top 40",
                                 "Christian Rap",
                                 "Pop/Funk",
                                 "Jungle",
                                 "Native American",
                                 "Cabaret",
                                 "New Wave",
                                 "Psychedelic",
                                 "Rave",
                                 "Showtunes",
                                 "Trailer",
                                 "Lo-Fi",
                                 "Tribal",
                                 "Acid Punk",
                                 "Acid Jazz",
                                 "Polka",
                                 "Retro",
                                 "Musical",
                                 "Rock & Roll",
                                 "Hard Rock",
                                 "Folk",
                                 "Folk-Rock",
                                 "National Folk",
                                 "Swing",
                                 "Fast Fusion",
                                 "Bebop",
                                 "Latin",
                                 "Revival",
                                 "Celtic",
                                 "Bluegrass",
                                 "Avantgarde",
                                 "Gothic Rock",
                                 "Progressive Rock",
                                 "Psychedelic Rock",
                                 "Symphonic Rock",
                                 "Slow Rock",
                                 "Big Band",
                                 "Chorus",
                                 "Easy Listening",
                                 "Acoustic",
                                 "Humour",
                                 "Speech",
                                 "Chanson",
                                 "Opera",
                                 "Chamber Music",
                                 "Sonata",
                                 "Symphony",
                                 "Booty Bass",
                                 "Primus",
                                 "Porn Groove",
                                 "Satire",
                                 "Slow Jam",
                                 "Club",
                                 "Tango",
                                 "Samba",
                                 "Folklore",
                                 "Ballad",
                                 "Power Ballad",
                                 "Rhythmic Soul",
                                 "Freestyle",
                                 "Duet",
                                 "Punk Rock",
                                 "Drum Solo",
                                 "A Cappella",
                                 "Euro-House",
                                 "Dance Hall",
                                 "Goa",
                                 "Drum & Bass",
                                 "Club-House",
                                 "Hardcore",
                                 "Terror",
                                 "Indie",
                                 "BritPop",
                                 "None",
                                 "Polsk Punk",
                                 "Beat",
                                 "Christian Gangsta Rap",
                                 "Heavy Metal",
                                 "Black Metal",
                                 "Crossover",
                                 "Contemporary Christian",
                                 "Christian Rock",
                                 "Merengue",
                                 "Salsa",
                                 "Thrash Metal",
                                 "Anime",
                                 "J-Pop",
                                 "Synthpop"};

// The empty test is needed because containsOnly is true of an empty string. A sign or a space
// makes the text no number.
bool allDigits (const juce::String& s)
{
    return s.isNotEmpty() && s.containsOnly ("0123456789");
}

// The genre name of a run of digits, or empty (also for numbers too long to hold).
juce::String genreOfDigits (const juce::String& digits)
{
    // The length is checked before the conversion to int. "017" gives Rock; "9999" gets through
    // here and comes back empty from genreName.
    if (!allDigits (digits) || digits.length() > 4)
        return {};
    return genreName (digits.getIntValue());
}

// With firstWins, one tag under the label blocks all later ones. Without it, a second Artist is
// still refused, while a second Comment is refused only if its value is the same. Values are
// compared exactly, so callers pass the cleaned text that they would store.
bool tagWouldRepeat (const FileTagList& tags, const juce::String& label, const juce::String& value, bool firstWins)
{
    for (const auto& tag : tags)
        if (tag.label.equalsIgnoreCase (label))
            if (firstWins || tag.value == value || !isMultiValueLabel (label))
                return true;
    return false;
}
} // namespace

bool isIgnoredTagKey (const juce::String& key)
{
    // Looks for the family name anywhere in the key, so "REPLAYGAIN_TRACK_GAIN" is ignored as well
    // as a key with a prefix before it.
    const auto k = key.toLowerCase();
    for (const char* family : {"replaygain", "itunes", "itun", "musicbrainz", "compatible_brand", "major_brand",
                               "minor_version", "accuraterip"})
        if (k.contains (family))
            return true;
    return false;
}

// An empty label means the tag is not to be shown, either because the key is technical or because
// no group lists it. The flag beside the label tells the callers to pass the value through
// normalizeGenre. For example, " TPE1 " becomes "tpe1" and gives Artist.
TagLabel tagKeyToLabel (const juce::String& key)
{
    const auto k = key.trim().toLowerCase();
    // cue, numcue and acid are compared as beginnings, so numbered and longer keys go too; the
    // other names here must match whole. This runs before the table search, so a key refused here
    // stays refused even if a group lists it.
    if (k.isEmpty() || isIgnoredTagKey (k) || k == "metadatasource" || k == "bwav time reference" ||
        k == "tracktion loop info" || k.startsWith ("cue") || k.startsWith ("numcue") || k.startsWith ("acid") ||
        k == "tlen" || k == "tsiz" || k == "tflt" || k == "length")
        return {};
    for (const auto& g : labelGroups())
        for (const char* candidate : g.keys)
            if (k == candidate)
                return {g.label, juce::String (g.label) == "Genre"};
    return {};
}

juce::String cleanTagText (const juce::String& text)
{
    // The pairs are replaced first; otherwise a Windows line end would count as two feeds below.
    const auto unified = text.replace ("\r\n", "\n").replaceCharacter ('\r', '\n');
    juce::String out;
    // Room for the whole input is enough: the loop copies a character, drops it or puts one space
    // for a tab.
    out.preallocateBytes ((size_t)unified.getNumBytesAsUTF8());
    int feeds = 0;
    for (auto p = unified.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c == '\n')
        {
            // At most two feeds in a row are kept, which leaves one blank line: "a", four feeds
            // and "b" becomes "a", two feeds and "b". Any other character, even a dropped control
            // character, starts the count again.
            if (++feeds <= 2)
                out += juce::String::charToString (c);
            continue;
        }
        feeds = 0;
        if (c == '\t')
            out += " ";
        else if (c >= 32)
            out += juce::String::charToString (c);
    }
    // Only feeds and spaces need trimming, as tabs have become spaces by now. For a text of
    // nothing else, end stops at 0 and the result is empty, which isUsableTagValue then refuses.
    int end = out.length(), start = 0;
    while (end > 0 && (out[end - 1] == '\n' || out[end - 1] == ' '))
        --end;
    while (start < end && (out[start] == '\n' || out[start] == ' '))
        ++start;
    out = out.substring (start, end);
    // The dots come on top of the limit, so a shortened value can be up to three characters longer
    // than maxTagValueLength.
    if (out.length() > maxTagValueLength)
        out = out.substring (0, maxTagValueLength).trimEnd() + "...";
    return out;
}

// Refuses empty text and text that looks binary: more than one control character in twenty. One
// control character among 20 passes, among 19 it does not. Text from cleanTagText has no control
// characters below 32 left, so there only the empty test decides; the share matters for values
// that come in uncleaned, as dropRedundantTags may be given.
bool isUsableTagValue (const juce::String& text)
{
    if (text.isEmpty())
        return false;
    int controls = 0, count = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p, ++count)
    {
        const auto c = *p;
        if (c < 32 && c != '\t' && c != '\n' && c != '\r')
            ++controls;
    }
    return count >= 20 * controls;
}

juce::String genreName (int number)
{
    // Numbers outside the table, such as -1, 148 or 255, give an empty string, which the callers
    // take as "no name known".
    return number >= 0 && number < 148 ? juce::String (genres[number]) : juce::String();
}

// Reads the ID3 ways of writing a genre: "(17)" and "17" become Rock, and "(17)Surf" becomes Surf,
// as the text after the bracket is preferred to the number. What can't be resolved, such as
// "(999)" or a plain name, comes back cleaned but otherwise unchanged.
juce::String normalizeGenre (const juce::String& text)
{
    const auto cleaned = cleanTagText (text);
    const int close = cleaned.indexOfChar (')');
    // A bracket at 2 or later means there is at least one character between the two, so "()" is
    // not taken for a number.
    if (cleaned.startsWithChar ('(') && close >= 2)
    {
        const auto after = cleaned.substring (close + 1).trim();
        if (after.isNotEmpty())
            return after;
        if (const auto name = genreOfDigits (cleaned.substring (1, close)); name.isNotEmpty())
            return name;
    }
    else if (const auto name = genreOfDigits (cleaned); name.isNotEmpty())
        return name;
    return cleaned;
}

// Adds a tag whose raw key the table knows and silently drops others. The value is cleaned before
// it is compared, so "(17)" counts as a repeat of a stored "Rock". The new tag's field stays
// empty.
void addTagByKey (FileTagList& tags, const juce::String& key, const juce::String& value, bool firstWins)
{
    const auto mapped = tagKeyToLabel (key);
    if (mapped.label.isEmpty())
        return;
    const auto v = mapped.isGenre ? normalizeGenre (value) : cleanTagText (value);
    if (!isUsableTagValue (v) || tagWouldRepeat (tags, mapped.label, v, firstWins))
        return;
    tags.push_back ({mapped.label, v});
}

// Like addTagByKey, but lets one source give several values for a label. Tags before index ownFrom
// were there earlier and block a single-value label; tags from ownFrom on block only an equal
// value. With Artist X at index 0, Artist Y is refused if ownFrom is 1 and added if it is 0. The
// caller must therefore keep the same ownFrom while it adds the values of one source.
void addRepeatedTagByKey (FileTagList& tags, size_t ownFrom, const juce::String& key, const juce::String& value)
{
    const auto mapped = tagKeyToLabel (key);
    if (mapped.label.isEmpty())
        return;
    const auto v = mapped.isGenre ? normalizeGenre (value) : cleanTagText (value);
    if (!isUsableTagValue (v))
        return;
    for (size_t i = 0; i < tags.size(); ++i)
        if (tags[i].label.equalsIgnoreCase (mapped.label) &&
            (tags[i].value == v || (i < ownFrom && !isMultiValueLabel (mapped.label))))
            return;
    tags.push_back ({mapped.label, v});
}

// Takes the label as the file writes it, with no look in the key table, so unknown names can be
// shown too. The label gets the same cleaning and usability test as the value, and one longer than
// 48 characters is refused, not cut.
void addTagByLabel (FileTagList& tags, const juce::String& label, const juce::String& value)
{
    const auto l = cleanTagText (label);
    const auto v = cleanTagText (value);
    if (l.length() > 48 || !isUsableTagValue (l) || !isUsableTagValue (v) || isIgnoredTagKey (l) ||
        tagWouldRepeat (tags, l, v, false))
        return;
    tags.push_back ({l, v});
}

// Labels that may stand several times with different values. The spelling must match the table's,
// capitals included.
bool isMultiValueLabel (const juce::String& label)
{
    return label == "Comment" || label == "Lyrics" || label == "Link" || label == "Description";
}

// Makes a name that fits a Vorbis comment field: printable ASCII up to 0x7d without "=", which
// separates name and value there. Other characters are dropped, so "my=tag" becomes "MYTAG". A
// name over 48 characters gives an empty string, since a cut one would be a different field;
// callers must expect empty.
juce::String tagFieldName (const juce::String& name)
{
    juce::String out;
    for (auto c : name.toUpperCase())
        if (c >= 0x20 && c <= 0x7d && c != '=')
            out += juce::String::charToString (c);
    out = out.trim();
    return out.length() <= 48 ? out : juce::String();
}

// Sort key for dropRedundantTags, lower first. Equal ranks (Year and Date, Comment and
// Description) keep the order in which they came.
int tagLabelRank (const juce::String& label)
{
    static const std::pair<const char*, int> ranks[] = {
        {"Title", 0},   {"Artist", 1},      {"Album artist", 2}, {"Album", 3}, {"Track", 4},
        {"Disc", 5},    {"Year", 6},        {"Date", 6},         {"Genre", 7}, {"Composer", 8},
        {"Comment", 9}, {"Description", 9}, {"Lyrics", 40}};
    for (const auto& [name, rank] : ranks)
        if (label == name)
            return rank;
    // Labels not listed fall between Comment and Lyrics, so long lyrics end up last.
    return 20;
}

// A form for comparing only, not for showing: lower case, with each run of blanks as one space. "
// My", a feed and "Song " give "my song".
juce::String comparableTagText (const juce::String& text)
{
    juce::String out;
    bool pendingSpace = false;
    const auto lower = text.toLowerCase();
    for (auto p = lower.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c == '\t' || c == '\n' || c == '\r' || c == ' ')
        {
            // Remembered here and written only before the next visible character, so blanks at the
            // start and end leave nothing.
            pendingSpace = out.isNotEmpty();
            continue;
        }
        if (pendingSpace)
            out += " ";
        pendingSpace = false;
        out += juce::String::charToString (c);
    }
    return out.trim();
}

// Returns a new list and leaves the given one as it was; kept tags are copied whole, with their
// field.
FileTagList dropRedundantTags (const FileTagList& tags, const juce::String& clipName)
{
    const auto name = comparableTagText (clipName);
    FileTagList kept;
    for (const auto& tag : tags)
    {
        if (!isUsableTagValue (tag.value) || tag.label == "Encoder")
            continue;
        // A title or comment that only says the clip's name again is left out, whatever its case
        // or spacing. The test for an empty name keeps a value of blanks from counting as equal to
        // a clip without a name.
        if ((tag.label == "Title" || tag.label == "Comment") && name.isNotEmpty() &&
            comparableTagText (tag.value) == name)
            continue;
        kept.push_back (tag);
    }
    // Must be stable, so several comments stay in the file's order, and must come before the cut,
    // so the tags lost are those of the highest rank, Lyrics first.
    std::stable_sort (kept.begin(), kept.end(),
                      [] (const FileTag& a, const FileTag& b)
                      { return tagLabelRank (a.label) < tagLabelRank (b.label); });
    // resize needs FileTag's default constructor to compile, even though it only shrinks the list
    // here.
    if (kept.size() > (size_t)maxFileTags)
        kept.resize ((size_t)maxFileTags);
    return kept;
}
