/*
 * Checks the tag readers against tags built byte by byte and against files tagged by command-line
 * tools. Small builders assemble ID3v2 frames and tags, and the tests add RIFF, AIFF, FLAC and Ogg
 * layouts by hand; read passes such bytes to the memory reader, while readFileTags is given real
 * files. Where python3-mutagen is installed, its reading of the same file is the reference, and
 * without it those comparisons are skipped. The other tests state their expected values outright
 * and cover search order, false sizes, truncation, and the cleaning, labelling and limiting of
 * values.
 */
#include "analysis/tag-readers.h"

#include "analysis-fixtures.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace
{
using ByteList = std::vector<uint8_t>;

// Adds the text as UTF-8 without an end mark, so callers push their own zero where a format wants
// one. A character beyond ASCII becomes several bytes.
void append (ByteList& b, const juce::String& text)
{
    const auto* p = text.toRawUTF8();
    b.insert (b.end(), p, p + text.getNumBytesAsUTF8());
}
// Takes ints so that characters and shifted sizes can be mixed in one list; the cast keeps the low
// eight bits of each.
void appendBytes (ByteList& b, std::initializer_list<int> bytes)
{
    for (int x : bytes)
        b.push_back ((uint8_t)x);
}
void be32 (ByteList& b, uint32_t v)
{
    appendBytes (b, {(int)(v >> 24), (int)(v >> 16) & 255, (int)(v >> 8) & 255, (int)v & 255});
}
// RIFF chunk sizes and Vorbis comment lengths are little-endian, ID3v2.3 frame sizes and AIFF
// chunk sizes big-endian, hence the two helpers.
void le32 (ByteList& b, uint32_t v)
{
    appendBytes (b, {(int)v & 255, (int)(v >> 8) & 255, (int)(v >> 16) & 255, (int)(v >> 24)});
}
// Seven bits a byte with the top bit clear, as ID3v2 tag sizes are stored: 200 becomes 0, 0, 1,
// 72, since 128 + 72 = 200. It holds values below 2^28.
void synchsafe (ByteList& b, uint32_t v)
{
    appendBytes (b, {(int)(v >> 21) & 127, (int)(v >> 14) & 127, (int)(v >> 7) & 127, (int)v & 127});
}

// One ID3v2.3 or 2.4 frame.
ByteList frame (const char* id, const ByteList& data, int version = 3, int flags = 0)
{
    ByteList f;
    append (f, id);
    // Version 2.4 stores frame sizes synchsafe, 2.3 as plain 32 bits. Below 128 both give the same
    // bytes; from there on a reader has to know the version.
    if (version == 4)
        synchsafe (f, (uint32_t)data.size());
    else
        be32 (f, (uint32_t)data.size());
    // Two flag bytes: the first stays 0, and flags sets the second, which holds the format bits
    // such as compression or unsynchronisation.
    appendBytes (f, {0, flags});
    f.insert (f.end(), data.begin(), data.end());
    return f;
}
// The encoding byte is only a claim: the text after it is written as UTF-8 whatever the number, so
// with encoding 0 it should be plain ASCII.
ByteList textData (int encoding, const juce::String& text)
{
    ByteList d{(uint8_t)encoding};
    append (d, text);
    return d;
}
// Encoding 0, a description, its end mark and the text: a user-defined text frame.
ByteList userText (const juce::String& description, const juce::String& text)
{
    ByteList d{0};
    append (d, description);
    d.push_back (0);
    append (d, text);
    return d;
}
// Encoding 0, the language "eng", a description ended by a zero, then the text up to the end of
// the frame.
ByteList commentData (const juce::String& description, const juce::String& text)
{
    ByteList d{0, 'e', 'n', 'g'};
    append (d, description);
    d.push_back (0);
    append (d, text);
    return d;
}
// The header is 10 bytes and its size counts only what follows it, so the first frame starts at
// offset 10. Tests that patch single bytes rely on this.
ByteList id3Tag (const std::vector<ByteList>& frames, int version = 3, uint32_t claimedSize = 0)
{
    ByteList body;
    for (const auto& f : frames)
        body.insert (body.end(), f.begin(), f.end());
    ByteList t{'I', 'D', '3', (uint8_t)version, 0, 0};
    synchsafe (t, claimedSize != 0 ? claimedSize : (uint32_t)body.size());
    t.insert (t.end(), body.begin(), body.end());
    return t;
}

// An empty list goes in as a null pointer with length 0. The default name equals no title used in
// these tests, so the rule that drops a title repeating the clip name does not hide a result.
FileTagList read (const ByteList& bytes, bool readEnd = true, const juce::String& name = "clip")
{
    // An exact-size heap copy, so that a read past the end is one past the allocation.
    std::unique_ptr<uint8_t[]> copy (new uint8_t[bytes.size() + 1]);
    std::copy (bytes.begin(), bytes.end(), copy.get());
    return readTagsFromMemory (bytes.empty() ? nullptr : copy.get(), bytes.size(), readEnd, nullptr, name);
}

juce::String valueOf (const FileTagList& tags, const juce::String& label)
{
    for (const auto& t : tags)
        if (t.label == label)
            return t.value;
    return "<none>";
}

// A set, so neither the order of the values nor a repeated value matters to the comparison.
std::set<juce::String> valuesOf (const FileTagList& tags, const juce::String& label)
{
    std::set<juce::String> s;
    for (const auto& t : tags)
        if (t.label == label)
            s.insert (t.value);
    return s;
}

// An absolute path, so that the check for mutagen and the scripts run later use the same
// interpreter, whichever python3 comes first in PATH.
const char* const debianPython = "/usr/bin/python3";

bool hasMutagen()
{
    return juce::File (debianPython).existsAsFile() && fixtures::run ({debianPython, "-c", "import mutagen"});
}

// What mutagen reads from a file, by our labels: "Title", "Artist", "Album", "Genre",
// "Comment" (every distinct comment or description text), as label TAB value lines.
std::map<juce::String, std::vector<juce::String>> mutagenTags (const juce::File& file)
{
    // Tries ID3 first; a file without an ID3 header goes to mutagen.File, whose keys are field
    // names. For ID3 the genre is taken from genres, which turns a stored "(17)" into its name,
    // where text would give the raw number.
    const char* script = R"PY(
import sys, mutagen, mutagen.id3
path = sys.argv[1]
out = []
try:
    tags = mutagen.id3.ID3(path)
    for frame, label in (("TIT2", "Title"), ("TPE1", "Artist"), ("TALB", "Album"), ("TCON", "Genre")):
        for f in tags.getall(frame):
            out.append((label, f.genres[0] if frame == "TCON" else f.text[0]))
    for f in tags.getall("COMM"):
        out += [("Comment", t) for t in f.text]
except mutagen.id3.ID3NoHeaderError:
    f = mutagen.File(path)
    for key, label in (("title", "Title"), ("artist", "Artist"), ("album", "Album"), ("genre", "Genre"),
                       ("comment", "Comment"), ("description", "Comment")):
        out += [(label, v) for v in f.tags.get(key, [])]
for label, value in out:
    print(label + "\t" + value)
)PY";
    juce::String text;
    std::map<juce::String, std::vector<juce::String>> m;
    // A failed run gives an empty map, which the caller must not take for a file without tags; the
    // test asserts that the map is not empty.
    if (!fixtures::run ({debianPython, "-c", script, file.getFullPathName()}, &text))
        return m;
    // Splits at the first tab only, so a tab inside a value survives. Lines without a tab, such as
    // the empty one at the end of the output, are passed over.
    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.containsChar ('\t'))
            m[line.upToFirstOccurrenceOf ("\t", false, false)].push_back (
                line.fromFirstOccurrenceOf ("\t", false, false));
    return m;
}
} // namespace

TEST (TagReaders, FilesTaggedByToolsReadAsMutagenReadsThem)
{
    if (!hasMutagen())
        GTEST_SKIP() << "python3-mutagen is not installed: the tag readers are not compared.";
    // A missing tool fails the test, while a missing mutagen only skips it.
    for (const char* tool : {"sox", "lame", "id3v2", "metaflac", "opusenc", "vorbiscomment"})
        ASSERT_TRUE (rig::hasProgram (tool)) << tool;
    rig::TempFolder folder;
    const auto wav = folder / "t.wav";
    // With -n sox needs no input and makes the tone itself. The other formats are all encoded from
    // this half second, so the test needs no stored audio.
    ASSERT_TRUE (fixtures::run (
        {"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", wav.getFullPathName(), "synth", "0.5", "sine", "440"}));
    const auto mp3 = folder / "t.mp3", flac = folder / "t.flac", opus = folder / "t.opus", ogg = folder / "t.ogg";
    const auto path = [] (const juce::File& f) { return f.getFullPathName(); };
    ASSERT_TRUE (fixtures::run ({"lame", "--quiet", path (wav), path (mp3)}));
    // ID3v2.3 with the genre as "(17)" and two comments, and an ID3v1 block with another title.
    ASSERT_TRUE (fixtures::run ({"id3v2", "-2", "-t", "Version two title", "-a", "Some Artist", "-A", "An Album", "-g",
                                 "17", "-c", "first comment", path (mp3)}));
    ASSERT_TRUE (fixtures::run ({"id3v2", "-2", "--COMM", "second:other comment:eng", path (mp3)}));
    ASSERT_TRUE (fixtures::run ({"id3v2", "-1", "-t", "Version one title", "-a", "Some Artist", path (mp3)}));
    ASSERT_TRUE (fixtures::run ({"sox", path (wav), path (flac)}));
    ASSERT_TRUE (
        fixtures::run ({"metaflac", "--set-tag=TITLE=Flac title", "--set-tag=ARTIST=Me", "--set-tag=GENRE=Techno",
                        "--set-tag=COMMENT=one", "--set-tag=REPLAYGAIN_TRACK_GAIN=-3 dB", path (flac)}));
    ASSERT_TRUE (fixtures::run ({"opusenc", "--quiet", "--title", "Opus title", "--artist", "Opus artist", "--comment",
                                 "GENRE=Ambient", "--comment", "DESCRIPTION=about it", path (wav), path (opus)}));
    ASSERT_TRUE (fixtures::run ({"sox", path (wav), path (ogg)}));
    // The -w option replaces the comments already in the file, so what sox wrote to the Ogg file
    // is gone, whereas metaflac's --set-tag adds to what is there.
    ASSERT_TRUE (fixtures::run (
        {"vorbiscomment", "-w", "-t", "TITLE=Vorbis title", "-t", "ALBUM=V album", "-t", "GENRE=Ambient", path (ogg)}));

    juce::MemoryBlock raw;
    ASSERT_TRUE (mp3.loadFileAsData (raw));
    const char* genreRef = "(17)";
    const auto* start = static_cast<const char*> (raw.getData());
    // If the tool had stored the name instead, "Rock" further down would prove nothing about
    // turning numbers into names. The range ends at genreRef + 4 to leave out the string's closing
    // zero.
    ASSERT_NE (std::search (start, start + raw.getSize(), genreRef, genreRef + 4), start + raw.getSize())
        << "the genre is stored as a number";

    for (const auto& file : {mp3, flac, opus, ogg})
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        const auto theirs = mutagenTags (file);
        ASSERT_FALSE (theirs.empty());
        const auto ours = readFileTags (file, nullptr, "t");
        for (const char* label : {"Title", "Artist", "Album", "Genre", "Comment"})
        {
            // A label mutagen did not find becomes an empty set, so a tag that only our reader
            // reports fails too.
            const auto it = theirs.find (label);
            // Every ID3 comment frame is a comment of its own, and every value of a field a
            // Vorbis-style comment block repeats a value of its own (sox's "Processed by SoX"
            // beside the COMMENT set after it).
            const auto expected = it == theirs.end() ? std::vector<juce::String>() : it->second;
            std::set<juce::String> distinct (expected.begin(), expected.end());
            EXPECT_EQ (valuesOf (ours, label), distinct) << label;
        }
        // Encoder is left out of the result even where a tool names itself in the file, as opusenc
        // does.
        EXPECT_EQ (valuesOf (ours, "Encoder").size(), 0u);
    }
    const auto mp3Tags = readFileTags (mp3, nullptr, "t");
    EXPECT_EQ (valueOf (mp3Tags, "Title"), "Version two title");
    EXPECT_EQ (valueOf (mp3Tags, "Genre"), "Rock");
    EXPECT_EQ (valuesOf (mp3Tags, "Comment"), (std::set<juce::String>{"first comment", "other comment"}));
}

TEST (TagReaders, Id3FramesAndTheirEncodings)
{
    ByteList utf16{1, 0xff, 0xfe, 'H', 0, 'i', 0, 0x3d, 0xd8, 0x00, 0xde, 0, 0}; // "Hi" and U+1F600 little-endian
    // Encoding 3 promises UTF-8, but a lone 0xE9 is not valid UTF-8. The value is still expected,
    // with that byte read as ISO-8859-1.
    ByteList badUtf8{3, 'C', 'a', 'f', 0xe9};
    ByteList lowerCase = frame ("TIT2", textData (0, "ignored"));
    // Byte 3 is the last of the identifier, which becomes "TITx".
    lowerCase[3] = 'x';
    // The order matters: TCOM follows the compressed frame to show that skipping goes on to the
    // next one, and TCOP follows the bad identifier to show that reading stops there. The user
    // text "comment" joins the plain COMM under one label, while the iTunNORM comment must not
    // appear.
    const auto tag =
        id3Tag ({frame ("TPE1", utf16), frame ("TALB", badUtf8), frame ("TXXX", userText ("MOOD", "calm")),
                 frame ("TXXX", userText ("BPM", "128")), frame ("TXXX", userText ("comment", "a note")),
                 frame ("COMM", commentData ("iTunNORM", "00000 0000")), frame ("COMM", commentData ("", "plain")),
                 frame ("TIT2", textData (0, "Compressed"), 3, 0x80), frame ("TCOM", textData (0, "Writer A")),
                 lowerCase, frame ("TCOP", textData (0, "never read"))});
    const auto tags = read (tag);
    // The two UTF-16 units D83D and DE00 must come out as one character, and the closing pair of
    // zeros must not be part of the value.
    EXPECT_EQ (valueOf (tags, "Artist"), juce::String ("Hi") + juce::String::charToString ((juce::juce_wchar)0x1f600));
    EXPECT_EQ (valueOf (tags, "Album"), juce::String::charToString ((juce::juce_wchar)'C') + "af" +
                                            juce::String::charToString ((juce::juce_wchar)0xe9));
    EXPECT_EQ (valueOf (tags, "MOOD"), "calm");
    EXPECT_EQ (valueOf (tags, "BPM"), "128");
    EXPECT_EQ (valuesOf (tags, "Comment"), (std::set<juce::String>{"a note", "plain"}));
    EXPECT_EQ (valueOf (tags, "Title"), "<none>");      // compressed: skipped
    EXPECT_EQ (valueOf (tags, "Composer"), "Writer A"); // the frame after it is read
    EXPECT_EQ (valueOf (tags, "Copyright"), "<none>");  // after the lower-case identifier

    // 100 frames: the first 80 are looked at.
    std::vector<ByteList> many;
    for (int i = 0; i < 100; ++i)
        many.push_back (frame ("COMM", commentData ("", "c" + juce::String (i))));
    const auto manyTags = read (id3Tag (many), true, "");
    EXPECT_EQ (valuesOf (manyTags, "Comment").size(), 40u); // 80 read, 40 kept
    // The values are c0 to c39: the limit keeps the first forty in file order and drops later
    // ones.
    EXPECT_EQ (manyTags.back().value, "c39");

    // Version 2.4 with a synchsafe frame size, unsynchronised data and a data length indicator.
    ByteList unsync{0, 0, 0, 5, 0, 'A', 0xff, 0x00, 'B'};
    // Flags 0x03 join 0x02, unsynchronised, with 0x01, a length ahead of the data. The first four
    // bytes are that length and are not text; then the zero after 0xFF is taken out, leaving
    // encoding 0, 'A', 0xFF and 'B'.
    const auto v4 = read (id3Tag ({frame ("TIT2", unsync, 4, 0x03)}, 4));
    EXPECT_EQ (valueOf (v4, "Title"), juce::String ("A") + juce::String::charToString ((juce::juce_wchar)0xff) + "B");
}

namespace
{
// The bytes as an unsynchronising writer leaves them: a zero after every 0xFF that a zero or a
// byte of 0xE0 and up follows, and after a 0xFF at the end.
ByteList unsynchronise (const ByteList& bytes)
{
    ByteList out;
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        out.push_back (bytes[i]);
        // The test for the last byte comes first and guards the read of i + 1. It looks at the
        // source, not at what was written: FF FF D9 becomes FF 00 FF D9, as the first FF is
        // followed by another and the second by D9, which is below E0.
        if (bytes[i] == 0xff && (i + 1 == bytes.size() || bytes[i + 1] == 0 || bytes[i + 1] >= 0xe0))
            out.push_back (0);
    }
    return out;
}

// Encoding 1, the little-endian byte order mark and the units, with no end mark. An empty text
// gives just the three bytes 1, FF, FE, which the comment frame below builds on.
ByteList utf16Data (const juce::String& text)
{
    ByteList d{1, 0xff, 0xfe};
    const auto units = text.toUTF16();
    // A unit may be a signed type, so the shift can carry sign bits along; appendBytes cuts them
    // off when it keeps the low eight bits.
    for (auto* u = units.getAddress(); *u != 0; ++u)
        appendBytes (d, {*u & 0xff, *u >> 8});
    return d;
}

// A tag of the version with every frame unsynchronised: before version 4 the whole tag at once
// (frame sizes count the bytes before; a 2.3 tag's extended header too), from version 4 each
// frame by its own flag.
ByteList unsynchronisedTag (int version, const std::vector<std::pair<juce::String, ByteList>>& frames)
{
    ByteList body;
    for (const auto& [id, data] : frames)
    {
        ByteList f;
        if (version == 2)
        {
            // A version 2.2 frame has a header of six bytes: a three-letter identifier and a
            // three-byte size, without flags.
            append (f, id);
            appendBytes (f, {(int)(data.size() >> 16) & 255, (int)(data.size() >> 8) & 255, (int)data.size() & 255});
            f.insert (f.end(), data.begin(), data.end());
        }
        else
            f = version == 4 ? frame (id.toRawUTF8(), unsynchronise (data), 4, 0x02) : frame (id.toRawUTF8(), data);
        body.insert (body.end(), f.begin(), f.end());
    }
    // The extended header of version 2.3: its size, 6, does not count the four size bytes
    // themselves, and two flag bytes and four bytes of padding size follow. It has to go in before
    // the next step, as it is unsynchronised with the rest.
    if (version == 3)
        body.insert (body.begin(), {0, 0, 0, 6, 0, 0, 0, 0, 0, 0});
    if (version < 4)
        body = unsynchronise (body);
    // 0x80 marks the tag as unsynchronised and 0x40 announces the extended header, so version 3
    // gets 0xC0. The size written next is taken after the zeros went in, because it counts the
    // bytes as stored.
    ByteList t{'I', 'D', '3', (uint8_t)version, 0, (uint8_t)(version == 3 ? 0xc0 : 0x80)};
    synchsafe (t, (uint32_t)body.size());
    t.insert (t.end(), body.begin(), body.end());
    return t;
}
} // namespace

// Tags whose texts and picture hold 0xFF bytes, unsynchronised as each version does it, read as
// mutagen reads them: title, artist and album whole, the frames after the picture still there.
TEST (TagReaders, UnsynchronisedTagsReadAsMutagenReadsThem)
{
    if (!hasMutagen())
        GTEST_SKIP() << "python3-mutagen is not installed: the tag readers are not compared.";
    const auto ch = [] (int c) { return juce::String::charToString ((juce::juce_wchar)c); };
    // In ISO-8859-1 this puts FF directly before E0, a pair that needs a zero between its bytes.
    const auto title = "Unsync " + ch (0xff) + ch (0xe0) + " title";
    // U+4E00 does not fit ISO-8859-1, so this text needs UTF-16. There U+00FF is stored as FF 00,
    // and even that zero must get another before it.
    const auto artist = "Art" + ch (0xed) + "st " + ch (0xff) + ch (0x4e00);
    const auto album = ch (0xc4) + "lbum " + ch (0xff) + ch (0xff);
    const juce::String comment ("after the picture");
    // A JPEG's start and end marks, and a 0xFF as its last byte.
    const ByteList picture{0xff, 0xd8, 0xff, 0xe0, 0, 0x10, 'J', 'F', 'I', 'F', 0, 0xff, 0xff, 0xd9, 0xff};
    // json.dumps escapes characters beyond ASCII, so the encoding of the console cannot alter them
    // on the way back. The picture travels as hex digits.
    const char* const script = R"PY(
import sys, json, mutagen.id3
tags = mutagen.id3.ID3(sys.argv[1])
out = {"Title": [t for f in tags.getall("TIT2") for t in f.text],
       "Artist": [t for f in tags.getall("TPE1") for t in f.text],
       "Album": [t for f in tags.getall("TALB") for t in f.text],
       "Comment": [t for f in tags.getall("COMM") for t in f.text],
       "picture": [f.data.hex() for f in tags.getall("APIC")]}
print(json.dumps(out))
)PY";
    rig::TempFolder folder;
    for (int version : {2, 3, 4})
    {
        SCOPED_TRACE ("ID3v2." + std::to_string (version));
        const bool v2 = version == 2;
        ByteList pictureData{0};
        // Version 2.2 names the picture format in exactly three letters and needs no end mark; the
        // later versions hold a MIME type that a zero ends.
        append (pictureData, v2 ? "JPG" : "image/jpeg");
        if (!v2)
            pictureData.push_back (0);
        // Picture type 3, front cover, and an empty description that consists of its end mark
        // alone.
        appendBytes (pictureData, {3, 0});
        pictureData.insert (pictureData.end(), picture.begin(), picture.end());
        ByteList commentBody = utf16Data ("");
        // The language goes between the encoding byte and the byte order mark of the empty
        // description: 1, 'e', 'n', 'g', FF, FE. Two zeros then end the description, and the text
        // follows without its encoding byte but with its own byte order mark.
        commentBody.insert (commentBody.begin() + 1, {'e', 'n', 'g'});
        appendBytes (commentBody, {0, 0});
        const auto text = utf16Data (comment);
        commentBody.insert (commentBody.end(), text.begin() + 1, text.end());
        // The title in ISO-8859-1 holds 0xFF 0xE0; put in by hand, as append writes UTF-8.
        ByteList titleData{0};
        // Each character of the title is at most 0xFF, so the cast loses nothing.
        for (auto c : title)
            titleData.push_back ((uint8_t)c);
        auto bytes = unsynchronisedTag (version, {{v2 ? "TT2" : "TIT2", titleData},
                                                  {v2 ? "PIC" : "APIC", pictureData},
                                                  {v2 ? "TP1" : "TPE1", utf16Data (artist)},
                                                  {v2 ? "TAL" : "TALB", utf16Data (album)},
                                                  {v2 ? "COM" : "COMM", commentBody}});
        // Zeros behind the tag, not counted in its size: a reader that runs past the tag finds no
        // further frame in them.
        bytes.resize (bytes.size() + 64, 0);
        const auto file = folder / ("v" + juce::String (version) + ".mp3");
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        juce::String output;
        ASSERT_TRUE (fixtures::run ({debianPython, "-c", script, file.getFullPathName()}, &output)) << output;
        const auto theirs = juce::JSON::parse (output);
        ASSERT_EQ (theirs["picture"].size(), 1) << output;
        // A group size of 0 gives hex digits without spaces, the form Python's hex() prints.
        EXPECT_EQ (theirs["picture"][0].toString(), juce::String::toHexString (picture.data(), (int)picture.size(), 0));

        const auto ours = read (bytes);
        for (const auto& [label, expected] : {std::pair<const char*, juce::String>{"Title", title},
                                              {"Artist", artist},
                                              {"Album", album},
                                              {"Comment", comment}})
        {
            ASSERT_EQ (theirs[label].size(), 1) << label << ": " << output;
            // Mutagen is held to the expected text first, so a mistake in the tag built here shows
            // up apart from one in our reader.
            EXPECT_EQ (theirs[label][0].toString(), expected) << label;
            EXPECT_EQ (valueOf (ours, label), expected) << label;
        }
    }
}

TEST (TagReaders, SearchesAndPrecedence)
{
    // A header whose frames add nothing does not end the search; the ID3v2 title wins over ID3v1.
    auto bytes = id3Tag ({frame ("TLEN", textData (0, "1000"))});
    // The zeros keep the second tag from starting where the first one ends, so it has to be
    // searched for.
    bytes.resize (bytes.size() + 50, 0);
    const auto second = id3Tag ({frame ("TIT2", textData (0, "From v2"))});
    bytes.insert (bytes.end(), second.begin(), second.end());
    bytes.resize (bytes.size() + 300, 0);
    ByteList v1 (128, 0);
    // An ID3v1 block is the last 128 bytes: "TAG", the title from byte 3 and the artist from 33.
    // The lengths 10 and 4 copy the letters only; the zeros already there end the fields.
    std::memcpy (v1.data(), "TAGFrom v1", 10);
    std::memcpy (v1.data() + 33, "Band", 4);
    // A zero at 125 makes byte 126 a track number instead of the end of the comment. Byte 127 is
    // the genre number, 17 for Rock.
    v1[125] = 0;
    v1[126] = 7;
    v1[127] = 17;
    bytes.insert (bytes.end(), v1.begin(), v1.end());
    const auto tags = read (bytes);
    EXPECT_EQ (valueOf (tags, "Title"), "From v2");
    EXPECT_EQ (valueOf (tags, "Artist"), "Band");
    EXPECT_EQ (valueOf (tags, "Track"), "7");
    EXPECT_EQ (valueOf (tags, "Genre"), "Rock");
    EXPECT_EQ (valueOf (read (bytes, false), "Artist"), "<none>"); // not the whole file: no ID3v1

    // An ID3v2 tag beyond the first 256 KiB of a 600 KiB file is found only at the end.
    ByteList big (600 * 1024, 0);
    // The tag starts at 614400 - 1000 = 613400, far behind the 262144 bytes searched at the front.
    const auto late = id3Tag ({frame ("TIT2", textData (0, "Late"))});
    std::copy (late.begin(), late.end(), big.end() - 1000);
    EXPECT_EQ (valueOf (read (big), "Title"), "Late");
    EXPECT_EQ (valueOf (read (big, false), "Title"), "<none>");

    // A file over 1 MiB: its head and its last 64 KiB.
    rig::TempFolder folder;
    ByteList large (3 * 1024 * 1024, 0);
    const auto head = id3Tag ({frame ("TIT2", textData (0, "Head title"))});
    std::copy (head.begin(), head.end(), large.begin());
    std::copy (v1.begin(), v1.end(), large.end() - 128);
    const auto file = folder / "large.mp3";
    ASSERT_TRUE (file.replaceWithData (large.data(), large.size()));
    // Tags the decoder supplied are a further source: they fill in Composer, which neither the
    // head nor the end of the file holds.
    juce::StringPairArray decoder;
    decoder.set ("composer", "From decoder");
    const auto fileTags = readFileTags (file, &decoder, "large");
    EXPECT_EQ (valueOf (fileTags, "Title"), "Head title");
    EXPECT_EQ (valueOf (fileTags, "Artist"), "Band");
    EXPECT_EQ (valueOf (fileTags, "Composer"), "From decoder");
    // A file that does not exist gives nothing at all, not even the decoder's tags.
    EXPECT_TRUE (readFileTags (folder / "missing.wav", &decoder, "x").empty());
}

TEST (TagReaders, RiffInfoAiffTextAndComments)
{
    ByteList info;
    append (info, "INFO");
    append (info, "INAM");
    // The size of 8 counts the six letters and the two zeros after them, and the zeros must not
    // reach the value.
    le32 (info, 8);
    append (info, "Loop 1");
    appendBytes (info, {0, 0});
    append (info, "ICMT");
    // An odd size leaves out the pad byte that follows, so the reader has to step over 6 bytes to
    // reach ISFT. The 0xE9 is not UTF-8 and is read as ISO-8859-1; the space at the end is
    // trimmed.
    le32 (info, 5);
    appendBytes (info, {'C', 'a', 'f', 0xe9, ' '});
    info.push_back (0); // pad byte
    append (info, "ISFT");
    le32 (info, 4);
    append (info, "Lavf");
    ByteList wav;
    append (wav, "RIFF");
    // The RIFF size is left at 0, and the tags are expected all the same.
    le32 (wav, 0);
    append (wav, "WAVE");
    append (wav, "data");
    // A data chunk of four zero bytes stands before the list, so the reader must step over the
    // audio to find the tags behind it.
    le32 (wav, 4);
    le32 (wav, 0);
    append (wav, "LIST");
    le32 (wav, (uint32_t)info.size());
    wav.insert (wav.end(), info.begin(), info.end());
    const auto tags = read (wav);
    EXPECT_EQ (valueOf (tags, "Title"), "Loop 1");
    EXPECT_EQ (valueOf (tags, "Comment"), juce::String ("Caf") + juce::String::charToString ((juce::juce_wchar)0xe9));
    EXPECT_EQ (valueOf (tags, "Encoder"), "<none>");

    ByteList aiff;
    append (aiff, "FORM");
    be32 (aiff, 0);
    append (aiff, "AIFF");
    // Chunk sizes leave out the pad byte: "2024 Me" has 7 characters and "Aiff name" 9, so both
    // are padded to an even length, while the 6 of "A note" need nothing.
    for (auto [id, text] : {std::pair{"ANNO", "A note"}, {"(c) ", "2024 Me"}, {"NAME", "Aiff name"}})
    {
        append (aiff, id);
        be32 (aiff, (uint32_t)strlen (text));
        append (aiff, text);
        if (strlen (text) % 2 == 1)
            aiff.push_back (0);
    }
    const auto aiffTags = read (aiff);
    EXPECT_EQ (valueOf (aiffTags, "Comment"), "A note");
    EXPECT_EQ (valueOf (aiffTags, "Copyright"), "2024 Me");
    EXPECT_EQ (valueOf (aiffTags, "Title"), "Aiff name");
    EXPECT_EQ (aiffTags.front().label, "Title"); // sorted by label rank
}

// Two fields a label shares (a DESCRIPTION and a COMMENT, both "Comment") keep the file's field
// each came from where it is not the label's own; one text in both is at home in the own one.
TEST (TagReaders, AFieldOfItsOwnStaysWithItsTag)
{
    const auto flac = [] (std::initializer_list<const char*> entries)
    {
        // One Vorbis comment block: the vendor's length and name, the number of entries, then each
        // entry behind its own length.
        ByteList block;
        le32 (block, 1);
        append (block, "v");
        le32 (block, (uint32_t)entries.size());
        for (const char* entry : entries)
        {
            le32 (block, (uint32_t)strlen (entry));
            append (block, entry);
        }
        ByteList b;
        append (b, "fLaC");
        // 0x84 is the mark of the last block, 0x80, with block type 4, Vorbis comment. The size is
        // three bytes, big-endian.
        appendBytes (b,
                     {0x84, (int)(block.size() >> 16) & 255, (int)(block.size() >> 8) & 255, (int)block.size() & 255});
        b.insert (b.end(), block.begin(), block.end());
        return b;
    };
    // Writes the list as label=value with the field in brackets where one is kept, joined by bars,
    // so one comparison covers order, labels and fields.
    const auto fieldsOf = [] (const FileTagList& tags)
    {
        juce::StringArray out;
        for (const auto& tag : tags)
            out.add (tag.label + "=" + tag.value + (tag.field.isEmpty() ? "" : " (" + tag.field + ")"));
        return out.joinIntoString ("|");
    };
    // Names match in any case. Values under one label stay in file order, while the labels are
    // sorted: TRACK is last in the third file but first in its result. A text that both fields
    // hold is listed once and without a field, even though DESCRIPTION came first.
    const std::pair<ByteList, const char*> cases[] = {
        {flac ({"DESCRIPTION=d", "COMMENT=c"}), "Comment=d (DESCRIPTION)|Comment=c"},
        {flac ({"DESCRIPTION=same", "comment=same"}), "Comment=same"},
        {flac ({"UNSYNCEDLYRICS=la", "LYRICS=lo", "WEBSITE=w", "TRACK=1"}),
         "Track=1|Link=w (WEBSITE)|Lyrics=la (UNSYNCEDLYRICS)|Lyrics=lo"},
        {id3Tag ({frame ("TXXX", userText ("DESCRIPTION", "d")), frame ("COMM", commentData ("", "c")),
                  frame ("TXXX", userText ("", "plain"))}),
         "Comment=d (DESCRIPTION)|Comment=c|Comment=plain"},
        {id3Tag ({frame ("TXXX", userText ("description", "same")), frame ("COMM", commentData ("", "same"))}),
         "Comment=same"},
    };
    for (const auto& [bytes, expected] : cases)
        EXPECT_EQ (fieldsOf (read (bytes)), expected);
}

// Sizes that reach past the data, also when added to an offset in 32 bits, read nothing.
TEST (TagReaders, LyingSizesAndTruncationsGiveNoTags)
{
    // Writes one entry whatever count claims. A vendor length of 100 or more is only claimed, with
    // no bytes behind it, so huge lengths cost no memory.
    auto vorbis = [] (uint32_t vendorLength, uint32_t count, uint32_t entryLength)
    {
        ByteList v;
        le32 (v, vendorLength);
        if (vendorLength < 100)
            v.resize (v.size() + vendorLength, 'x');
        le32 (v, count);
        le32 (v, entryLength);
        append (v, "TITLE=Lie");
        return v;
    };
    auto flac = [] (const ByteList& comment, uint32_t claimed)
    {
        ByteList f{'f', 'L', 'a', 'C', 0x84, (uint8_t)(claimed >> 16), (uint8_t)(claimed >> 8), (uint8_t)claimed};
        f.insert (f.end(), comment.begin(), comment.end());
        return f;
    };
    // 4 + 3 + 4 + 4 + 9 = 24 bytes: the vendor's length and name, the count, the entry's length
    // and "TITLE=Lie". Each line below changes one of these claims.
    const auto good = vorbis (3, 1, 9);
    EXPECT_EQ (valueOf (read (flac (good, (uint32_t)good.size())), "Title"), "Lie"); // the honest form reads
    EXPECT_TRUE (read (flac (good, (uint32_t)good.size() + 1)).empty());             // block past the end
    // The vendor text starts at byte 12 of the file, and 12 + 0xfffffff8 is 4 in 32 bits, which
    // would pass a simple check against the end.
    EXPECT_TRUE (read (flac (vorbis (0xfffffff8u, 1, 9), 4 + 4 + 4 + 9)).empty());   // vendor wraps in 32 bits
    EXPECT_TRUE (read (flac (vorbis (3, 1, 0xfffffff0u), (uint32_t)good.size())).empty());
    EXPECT_TRUE (read (flac (vorbis (3, 1, 10), (uint32_t)good.size())).empty()); // entry one byte too long
    // A count of 0 reads nothing although an entry follows, and so does one of 257, which is
    // beyond the number accepted.
    EXPECT_TRUE (read (flac (vorbis (3, 0, 9), (uint32_t)good.size())).empty());
    EXPECT_TRUE (read (flac (vorbis (3, 257, 9), (uint32_t)good.size())).empty());

    ByteList riff;
    append (riff, "RIFF");
    le32 (riff, 0);
    append (riff, "WAVE");
    append (riff, "LIST");
    // The list's contents start at byte 20, and 20 + 0xfffffffc wraps to 16 in 32 bits, again a
    // place inside the data.
    le32 (riff, 0xfffffffcu);
    append (riff, "INFOINAM");
    le32 (riff, 4);
    append (riff, "Lie!");
    EXPECT_TRUE (read (riff).empty());
    // Bytes 16 to 19 hold the list's size: "INFO", "INAM", a four-byte size and "Lie!" make 16.
    // Reading the title now shows that the size alone was at fault before.
    riff[16] = 16;
    riff[17] = riff[18] = riff[19] = 0; // the honest size
    EXPECT_EQ (valueOf (read (riff), "Title"), "Lie!");
    // Bytes 28 to 31 are the size of INAM, which now reaches past a list whose own size is right.
    riff[28] = 0xff;
    riff[29] = 0xff;
    riff[30] = 0xff;
    riff[31] = 0xff; // sub-chunk lies
    EXPECT_TRUE (read (riff).empty());

    // A frame reaching past the tag, and an extended header longer than the tag.
    auto id3 = id3Tag ({frame ("TIT2", textData (0, "Cut"))});
    // The frame's size lies in bytes 14 to 17, after the 10-byte header and the identifier. Its
    // low byte goes from 4, the encoding and "Cut", to 127.
    id3[17] = 0x7f;
    EXPECT_TRUE (read (id3).empty());
    // Flag 0x40 announces an extended header; the tag claims 20 bytes and the extended header
    // 0x7ffffff0. The resize below makes the tag's own size true, 10 + 20 = 30 bytes, so only the
    // inner one is false.
    ByteList ext{'I', 'D', '3', 3, 0, 0x40, 0, 0, 0, 20, 0x7f, 0xff, 0xff, 0xf0};
    ext.resize (30, 0);
    EXPECT_TRUE (read (ext).empty());

    // An Ogg page whose lacing reaches past the end.
    ByteList ogg;
    append (ogg, "OggS");
    // An Ogg page header has 26 bytes before its segment count. Here one segment of 200 bytes is
    // claimed and only the 8 of "OpusTags" follow.
    ogg.resize (26, 0);
    appendBytes (ogg, {1, 200});
    append (ogg, "OpusTags");
    EXPECT_TRUE (read (ogg).empty());

    // Every prefix of a file with every kind of tag: never a tag from past the end.
    auto all = id3Tag ({frame ("TIT2", textData (0, "Whole title")), frame ("COMM", commentData ("", "note"))});
    const auto fl = flac (good, (uint32_t)good.size());
    all.insert (all.end(), fl.begin(), fl.end());
    // Starts with no bytes at all and cuts at each later place, so a cut falls inside every
    // header, size and text. A shortened value such as "Whole ti" fails as well, since only
    // complete texts are accepted.
    for (size_t n = 0; n < all.size(); ++n)
    {
        const ByteList prefix (all.begin(), all.begin() + (long)n);
        for (const auto& tag : read (prefix))
            EXPECT_TRUE (tag.value == "Whole title" || tag.value == "note" || tag.value == "Lie") << n;
    }
}

TEST (FileTags, LabelsCleaningAndDuplicates)
{
    // Keys match in any case and with spaces around them. An empty label means the key is not
    // shown, which is the answer for technical keys and for unknown ones.
    for (auto [key, label] : {std::pair{"TITLE", "Title"},
                              {"  Title ", "Title"},
                              {"INAM", "Title"},
                              {"TPE2", "Album artist"},
                              {"ALBUMARTIST", "Album artist"},
                              {"description", "Comment"},
                              {"bwav description", "Description"},
                              {"date", "Year"},
                              {"bwav origination date", "Date"},
                              {"REPLAYGAIN_TRACK_GAIN", ""},
                              {"MusicBrainz Album Id", ""},
                              {"iTunSMPB", ""},
                              {"cue points", ""},
                              {"acidizer", ""},
                              {"length", ""},
                              {"TLEN", ""},
                              {"unknown", ""}})
        EXPECT_EQ (tagKeyToLabel (key).label, label) << key;
    EXPECT_TRUE (tagKeyToLabel ("TCON").isGenre);

    // A number counts only if it stands alone or in brackets, and a text after the brackets wins
    // over it. Numbers without a name, 148 and 200 here, stay as they were written.
    for (auto [in, out] : {std::pair{"(13)", "Pop"},
                           {"(13)Britpop", "Britpop"},
                           {"13", "Pop"},
                           {"147", "Synthpop"},
                           {"148", "148"},
                           {"(200)", "(200)"},
                           {"0", "Blues"},
                           {"(78)", "Rock & Roll"},
                           {"Acid House", "Acid House"},
                           {"", ""}})
        EXPECT_EQ (normalizeGenre (in), out) << in;

    // Three line breaks in a row shrink to two, leaving at most one blank line.
    EXPECT_EQ (cleanTagText ("a\r\n\r\n\r\nb"), "a\n\nb");
    EXPECT_EQ (cleanTagText ("  \n x\ty \n\n "), "x y");
    EXPECT_EQ (cleanTagText (" \r\n "), "");
    // 833 times 3 characters and the "x" make 2500. The text is cut to 2000 and "..." is added,
    // giving 2003; since 1998 is a multiple of 3, the last two characters kept are "ab".
    const auto longValue = cleanTagText (juce::String::repeatedString ("ab ", 833) + "x");
    EXPECT_EQ (longValue.length(), 2003);
    EXPECT_TRUE (longValue.endsWith ("b..."));
    // The share of control characters decides: one in 6 is too many, one in 20 is accepted.
    EXPECT_FALSE (isUsableTagValue (juce::String::charToString (1) + "short"));
    EXPECT_TRUE (isUsableTagValue (juce::String::charToString (1) + juce::String::repeatedString ("x", 19)));

    FileTagList tags;
    // With true, a label that already has a value takes no second one, so "Two" is lost. With
    // false, a different value is added, but the repeated "B" is not.
    addTagByKey (tags, "title", "One", true);
    addTagByKey (tags, "title", "Two", true);
    addTagByKey (tags, "comment", "A", false);
    addTagByKey (tags, "comment", "B", false);
    addTagByKey (tags, "comment", "B", false);
    addTagByKey (tags, "genre", "  ", false);
    addTagByLabel (tags, juce::String::repeatedString ("L", 49), "v");
    addTagByLabel (tags, juce::String::repeatedString ("M", 48), "v");
    addTagByLabel (tags, "iTunes thing", "v");
    // What remains is "One", "A", "B" and the label of 48 characters. The blank genre, the label
    // of 49 and the one starting with iTunes are refused.
    ASSERT_EQ (tags.size(), 4u);
    EXPECT_EQ (tags[0].value, "One");
    EXPECT_EQ (tags[3].label.length(), 48);

    // The final filter: a Title repeating the clip name goes, Encoder always goes, 40 at most.
    FileTagList read;
    read.push_back ({"Lyrics", "la la"});
    read.push_back ({"Encoder", "LAME"});
    // Equals the clip name once case and spacing are evened out, yet it stays: only a Title is
    // dropped for that.
    read.push_back ({"Album", "my  Loop"});
    read.push_back ({"Title", " My\tloop "});
    for (int i = 0; i < 41; ++i)
        read.push_back ({"Free " + juce::String (i), "v"});
    read.push_back ({"Artist", "Me"});
    const auto kept = dropRedundantTags (read, "my loop");
    // 46 tags less Encoder and Title leave 44. They are sorted before the cut, so Artist moves
    // from last to first, and 2 + 38 free labels, 0 to 37, fill the 40. Lyrics ranks behind the
    // free labels and is cut although it was added first.
    ASSERT_EQ (kept.size(), 40u);
    EXPECT_EQ (kept[0].label, "Artist");
    EXPECT_EQ (kept[1].label, "Album");
    EXPECT_EQ (kept.back().label, "Free 37");
    EXPECT_TRUE (dropRedundantTags ({{"Encoder", "x"}}, "").empty());
}
