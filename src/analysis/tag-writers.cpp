#include "analysis/tag-writers.h"

#include "analysis/file-tags.h"
#include "platform/untrusted-input.h"
#include "platform/vorbis-fields.h"

#include <cstring>

const char* const aiffTextChunkIds[4] = {"NAME", "AUTH", "(c) ", "ANNO"};

namespace
{
// Where each label goes in each form; null where the form has no field for it. The tag
// readers map every one of these back to its label.
struct TagField
{
    const char* label;
    const char* id3;    // frame id
    const char* vorbis; // field name
    const char* riff;   // INFO id
    const char* aiff;   // chunk id
};

constexpr TagField tagFields[] = {
    {"Title", "TIT2", "TITLE", "INAM", "NAME"},
    {"Artist", "TPE1", "ARTIST", "IART", "AUTH"},
    {"Album artist", "TPE2", "ALBUMARTIST", nullptr, nullptr},
    {"Album", "TALB", "ALBUM", "IPRD", nullptr},
    {"Track", "TRCK", "TRACKNUMBER", "IPRT", nullptr},
    {"Disc", "TPOS", "DISCNUMBER", nullptr, nullptr},
    {"Year", "TYER", "DATE", "ICRD", nullptr},
    {"Genre", "TCON", "GENRE", "IGNR", nullptr},
    {"Composer", "TCOM", "COMPOSER", "IMUS", nullptr},
    {"Comment", "COMM", "COMMENT", "ICMT", "ANNO"},
    {"Copyright", "TCOP", "COPYRIGHT", "ICOP", "(c) "},
    {"Publisher", "TPUB", "PUBLISHER", nullptr, nullptr},
    {"Lyricist", "TEXT", "LYRICIST", nullptr, nullptr},
    {"Conductor", "TPE3", "CONDUCTOR", nullptr, nullptr},
    {"Remixer", "TPE4", "REMIXER", nullptr, nullptr},
    {"Subtitle", "TIT3", "SUBTITLE", nullptr, nullptr},
    {"Grouping", "TIT1", "GROUPING", nullptr, nullptr},
    {"Language", "TLAN", "LANGUAGE", "ILNG", nullptr},
    {"ISRC", "TSRC", "ISRC", nullptr, nullptr},
    {"BPM", "TBPM", "BPM", nullptr, nullptr},
    {"Key", "TKEY", "KEY", nullptr, nullptr},
    {"Lyrics", "USLT", "LYRICS", nullptr, nullptr},
    {"Engineer", nullptr, "ENGINEER", "IENG", nullptr},
    {"Subject", nullptr, "SUBJECT", "ISBJ", nullptr},
    {"Keywords", nullptr, "KEYWORDS", "IKEY", nullptr},
    {"Producer", nullptr, "PRODUCER", "IPRO", nullptr},
    {"Encoder", "TSSE", "ENCODER", "ISFT", nullptr},
    {"Link", "WXXX", "URL", nullptr, nullptr},
};

const TagField* fieldOf (const juce::String& label)
{
    for (const auto& field : tagFields)
        if (label.equalsIgnoreCase (field.label))
            return &field;
    return nullptr;
}

// A form with one field a label: the values of a label's several fields go there together.
WriterMetadata byKey (const FileTagList& tags, const char* TagField::*key)
{
    WriterMetadata metadata;
    for (const auto& tag : tags)
        if (const auto* field = fieldOf (tag.label);
            field != nullptr && field->*key != nullptr && tag.value.isNotEmpty())
        {
            if (metadata.count (field->*key) > 0)
                addTagLines (metadata[field->*key], tag.value);
            else
                metadata[field->*key] = tag.value;
        }
    return metadata;
}

// ID3v2.3 frames -------------------------------------------------------------------------

bool fitsLatin1 (const juce::String& text)
{
    for (auto c : text)
        if (c > 0xff)
            return false;
    return true;
}

// An encoded text with or without its terminator, in the encoding the first byte names.
void appendText (juce::MemoryOutputStream& out, const juce::String& text, bool utf16, bool terminated)
{
    if (!utf16)
    {
        for (auto c : text)
            out.writeByte ((char)(juce::uint8)c);
        if (terminated)
            out.writeByte (0);
        return;
    }
    out.writeByte ((char)0xff);
    out.writeByte ((char)0xfe);
    const auto units = text.toUTF16();
    for (auto* u = units.getAddress(); *u != 0; ++u)
        out.writeShort ((short)*u); // little-endian, as the byte-order mark says
    if (terminated)
        out.writeShort (0);
}

void appendFrame (juce::MemoryOutputStream& out, const char* id, const juce::MemoryBlock& body)
{
    if (body.getSize() == 0)
        return;
    out.write (id, 4);
    out.writeIntBigEndian ((int)body.getSize());
    out.writeShort (0); // no flags
    out << body;
}

juce::MemoryBlock textFrame (const juce::String& text)
{
    juce::MemoryOutputStream body;
    const bool utf16 = !fitsLatin1 (text);
    body.writeByte (utf16 ? 1 : 0);
    appendText (body, text, utf16, false);
    return body.getMemoryBlock();
}

// A frame of an encoding, a described part and a text: COMM and USLT (with a language
// before the description), TXXX.
juce::MemoryBlock describedFrame (const char* language, const juce::String& description, const juce::String& text)
{
    juce::MemoryOutputStream body;
    const bool utf16 = !fitsLatin1 (description) || !fitsLatin1 (text);
    body.writeByte (utf16 ? 1 : 0);
    if (language != nullptr)
        body.write (language, 3);
    appendText (body, description, utf16, true);
    appendText (body, text, utf16, false);
    return body.getMemoryBlock();
}

// WXXX: the description in its encoding, the address always in ISO-8859-1.
juce::MemoryBlock linkFrame (const juce::String& address)
{
    juce::MemoryOutputStream body;
    body.writeByte (0);
    body.writeByte (0); // empty description
    for (auto c : address)
        body.writeByte (c <= 0xff ? (char)(juce::uint8)c : '?');
    return body.getMemoryBlock();
}

bool isDigits (const juce::String& text)
{
    return text.isNotEmpty() && text.containsOnly ("0123456789");
}
} // namespace

juce::String vorbisNameOf (const juce::String& label)
{
    if (const auto* field = fieldOf (label))
        return field->vorbis;
    return tagFieldName (label);
}

void addTagLines (juce::String& held, const juce::String& value)
{
    auto lines = juce::StringArray::fromLines (held);
    lines.trim();
    for (const auto& line : juce::StringArray::fromLines (value))
        if (line.trim().isNotEmpty() && !lines.contains (line.trim()))
        {
            held << "\n" << line;
            lines.add (line.trim());
        }
}

VorbisComments toVorbisComments (const FileTagList& tags)
{
    VorbisComments comments;
    for (const auto& tag : tags)
    {
        const auto name = tag.field.isNotEmpty() ? tag.field : vorbisNameOf (tag.label);
        if (name.isNotEmpty())
            for (const auto& value : platform::vorbisFieldValues (name, tag.value))
                comments.emplace_back (name, value);
    }
    return comments;
}

WriterMetadata toRiffInfoMetadata (const FileTagList& tags)
{
    return byKey (tags, &TagField::riff);
}

WriterMetadata toAiffTextMetadata (const FileTagList& tags)
{
    return byKey (tags, &TagField::aiff);
}

juce::MemoryBlock makeId3v2Tag (const FileTagList& tags)
{
    juce::MemoryOutputStream frames;
    for (const auto& tag : tags)
    {
        if (tag.label.isEmpty() || tag.value.isEmpty())
            continue;
        const auto* field = fieldOf (tag.label);
        // A value of a field of its own (a FLAC's DESCRIPTION) goes to a user text frame of that name.
        const juce::String id = tag.field.isNotEmpty()                      ? "TXXX"
                                : field != nullptr && field->id3 != nullptr ? field->id3
                                                                            : "TXXX";
        auto value = tag.value;
        // Two frames hold numbers only: a year of four digits and whole beats per minute.
        if (id == "TYER" && !(value.length() >= 4 && isDigits (value.substring (0, 4))))
        {
            appendFrame (frames, "TXXX", describedFrame (nullptr, tag.label, value));
            continue;
        }
        if (id == "TYER")
            value = value.substring (0, 4);
        if (id == "TBPM")
        {
            if (!(untrustedDouble (value) > 0.0))
            {
                appendFrame (frames, "TXXX", describedFrame (nullptr, tag.label, value));
                continue;
            }
            value = juce::String (juce::roundToInt (untrustedDouble (value)));
        }

        if (id == "COMM" || id == "USLT")
            appendFrame (frames, id.toRawUTF8(), describedFrame ("eng", {}, value));
        else if (id == "TXXX")
            appendFrame (frames, "TXXX",
                         describedFrame (nullptr, tag.field.isNotEmpty() ? tag.field : tag.label, value));
        else if (id == "WXXX")
            appendFrame (frames, "WXXX", linkFrame (value));
        else
            // Several values of one text frame, as ID3v2.3 parts them.
            appendFrame (frames, id.toRawUTF8(), textFrame (juce::StringArray::fromLines (value).joinIntoString ("/")));
    }
    if (frames.getDataSize() == 0)
        return {};

    // The header's size is a 28-bit number in four bytes of seven bits each.
    const auto size = (juce::uint32)frames.getDataSize();
    juce::MemoryOutputStream tag;
    tag.write ("ID3", 3);
    tag.writeByte (3); // version 2.3.0
    tag.writeByte (0);
    tag.writeByte (0); // no unsynchronisation, extended header or experimental flag
    for (int shift = 21; shift >= 0; shift -= 7)
        tag.writeByte ((char)((size >> shift) & 0x7f));
    tag << frames.getMemoryBlock();
    return tag.getMemoryBlock();
}
