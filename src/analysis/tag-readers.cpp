/*
 * Collects text tags from the bytes of an audio file: ID3v2 and ID3v1, Vorbis comments in FLAC and
 * Ogg streams, and the text chunks of RIFF and AIFF, along with the decoder's own metadata. The
 * format readers append to one FileTagList passed by reference and return without a word when
 * their signature is absent, so they can run one after another over the same bytes. A small file
 * is loaded whole; a larger one is read as its head, its chunk table and its tail, whose tags are
 * merged in that order. Bounds are checked through Bytes, a view that owns nothing, so the memory
 * under it must outlive it. Redundant tags are dropped at the end, once the sources have been
 * gathered.
 */
#include "analysis/tag-readers.h"

#include "analysis/tag-writers.h"

#include "platform/untrusted-input.h"

#include <cstdint>
#include <cstring>

namespace
{
using int64 = juce::int64;

// Up to this size a file is loaded whole; beyond it readFileTags reads only headBytes, the text
// chunks and tailBytes.
constexpr int64 wholeFileLimit = 1048576;
constexpr int64 headBytes = 262144;
constexpr int64 tailBytes = 65536;
constexpr int64 startSearchBytes = 65536;
constexpr int64 maxId3Size = 16777216;
// Frames past this number are left unread, whereas a Vorbis block that claims more than
// maxVorbisEntries is skipped altogether.
constexpr int maxId3Frames = 80;
constexpr int maxFlacBlocks = 16;
constexpr int64 maxOggPacket = 524288;
constexpr int maxOggSkippedPackets = 4;
constexpr uint32_t maxVorbisEntries = 256;
constexpr uint32_t maxVorbisEntrySize = 1048576;
constexpr uint32_t maxChunkSize = 67108864;

// A byte range that answers whether a span lies inside it, in 64-bit arithmetic.
struct Bytes
{
    const uint8_t* data = nullptr;
    int64 size = 0;

    bool has (int64 at, int64 count) const noexcept
    {
        // Compares count with what is left instead of adding it to at, which could overflow. With
        // size 10, a span of 3 at 8 fails since 3 > 2, while an empty span at 10 passes.
        return data != nullptr && at >= 0 && count >= 0 && at <= size && count <= size - at;
    }
    Bytes from (int64 at) const noexcept { return has (at, 0) ? Bytes{data + at, size - at} : Bytes{}; }
    Bytes span (int64 at, int64 count) const noexcept { return has (at, count) ? Bytes{data + at, count} : Bytes{}; }
    // Unchecked, like the integer readers below: the caller must have asked has() for the bytes
    // first.
    uint8_t operator[] (int64 i) const noexcept { return data[i]; }
    bool matches (int64 at, const char* text) const noexcept
    {
        const auto n = (int64)std::strlen (text);
        return has (at, n) && std::memcmp (data + at, text, (size_t)n) == 0;
    }
    uint32_t be32 (int64 at) const noexcept
    {
        return ((uint32_t)data[at] << 24) | ((uint32_t)data[at + 1] << 16) | ((uint32_t)data[at + 2] << 8) |
               data[at + 3];
    }
    uint32_t le32 (int64 at) const noexcept
    {
        return ((uint32_t)data[at + 3] << 24) | ((uint32_t)data[at + 2] << 16) | ((uint32_t)data[at + 1] << 8) |
               data[at];
    }
    uint32_t be24 (int64 at) const noexcept
    {
        return ((uint32_t)data[at] << 16) | ((uint32_t)data[at + 1] << 8) | data[at + 2];
    }
    uint32_t synchsafe (int64 at) const noexcept
    {
        // Seven bits count in each byte, the top one being ignored: 00 00 02 01 is 2 * 128 + 1 =
        // 257.
        return ((uint32_t)(data[at] & 0x7f) << 21) | ((uint32_t)(data[at + 1] & 0x7f) << 14) |
               ((uint32_t)(data[at + 2] & 0x7f) << 7) | (uint32_t)(data[at + 3] & 0x7f);
    }
};

juce::String latin1 (Bytes b)
{
    juce::MemoryOutputStream out;
    // Each ISO-8859-1 byte equals its Unicode code point, so it can be appended as a character
    // directly. A zero byte ends the text.
    for (int64 i = 0; i < b.size && b[i] != 0; ++i)
        out.appendUTF8Char ((juce::juce_wchar)b[i]);
    return out.toUTF8();
}

int64 firstZero (Bytes b)
{
    for (int64 i = 0; i < b.size; ++i)
        if (b[i] == 0)
            return i;
    // Without a zero the whole size is the answer, so the result can be used as a length either
    // way.
    return b.size;
}

// UTF-8 up to the first zero byte; ISO-8859-1 when the bytes are not valid UTF-8.
juce::String utf8OrLatin1 (Bytes b)
{
    const auto n = firstZero (b);
    if (n == 0)
        return {};
    const auto text = b.span (0, n);
    // The length is checked against int because fromUTF8 takes its byte count as one.
    if (n <= std::numeric_limits<int>::max() && isStrictUtf8 (text.data, (size_t)n))
        return juce::String::fromUTF8 (reinterpret_cast<const char*> (text.data), (int)n);
    return latin1 (text);
}

juce::String utf16 (Bytes b, bool bigEndian)
{
    juce::MemoryOutputStream out;
    // Goes by whole two-byte units, so an odd last byte is ignored.
    for (int64 i = 0; i + 1 < b.size; i += 2)
    {
        const uint32_t unit = bigEndian ? ((uint32_t)b[i] << 8) | b[i + 1] : ((uint32_t)b[i + 1] << 8) | b[i];
        if (unit == 0)
            break;
        if (unit >= 0xd800 && unit < 0xdc00 && i + 3 < b.size)
        {
            const uint32_t low =
                bigEndian ? ((uint32_t)b[i + 2] << 8) | b[i + 3] : ((uint32_t)b[i + 3] << 8) | b[i + 2];
            if (low >= 0xdc00 && low < 0xe000)
            {
                // Joins the ten payload bits of each surrogate: d83d de00 gives 0x10000 + (0x3d <<
                // 10) + 0x200 = 0x1f600.
                out.appendUTF8Char ((juce::juce_wchar) (0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00)));
                // Steps over the low surrogate; the loop's own step covers the high one.
                i += 2;
                continue;
            }
        }
        if (unit >= 0xd800 && unit < 0xe000)
            continue; // an unpaired surrogate names no character
        out.appendUTF8Char ((juce::juce_wchar)unit);
    }
    return out.toUTF8();
}

juce::String decodeId3Bytes (Bytes b, int encoding)
{
    switch (encoding)
    {
    case 0:
        return latin1 (b);
    case 1:
        if (b.size >= 2 && b[0] == 0xff && b[1] == 0xfe)
            return utf16 (b.from (2), false);
        if (b.size >= 2 && b[0] == 0xfe && b[1] == 0xff)
            return utf16 (b.from (2), true);
        // Without a byte order mark the text is taken as big-endian.
        return utf16 (b, true);
    case 2:
        return utf16 (b, true);
    default:
        return utf8OrLatin1 (b);
    }
}

// The first string of the bytes in the encoding, and how many bytes it took with its end mark.
juce::String decodeId3Text (Bytes b, int encoding, int64& used)
{
    int64 length = b.size;
    // Stays the whole size when no end mark is found, so nothing is left over for a value after a
    // description.
    used = b.size;
    if (encoding == 1 || encoding == 2)
    {
        // Looks for the end mark at even offsets only. The big-endian units 01 00 and 00 41 have
        // two zero bytes side by side that belong to two characters and end nothing.
        for (int64 i = 0; i + 1 < b.size; i += 2)
            if (b[i] == 0 && b[i + 1] == 0)
            {
                length = i;
                used = i + 2;
                break;
            }
    }
    else
    {
        length = firstZero (b);
        if (length < b.size)
            used = length + 1;
    }
    return decodeId3Bytes (b.span (0, length), encoding);
}

std::vector<uint8_t> removeUnsynchronisation (Bytes b)
{
    std::vector<uint8_t> out;
    out.reserve ((size_t)b.size);
    // Drops the zero that was stuffed in after each ff: ff 00 e0 becomes ff e0, and ff 00 00
    // becomes ff 00, since the second zero follows a zero.
    for (int64 i = 0; i < b.size; ++i)
        if (!(b[i] == 0 && i > 0 && b[i - 1] == 0xff))
            out.push_back (b[i]);
    return out;
}

// The tag added since count keeps the file's field it came from when that is not the field its
// label is written as (a DESCRIPTION read as a "Comment"), so two fields of one label stay two;
// labelsField is that field. A value refused as one the label holds already, come in its label's
// own field, is at home there and goes back there.
void keepOwnField (FileTagList& tags, size_t count, const juce::String& key, const juce::String& value,
                   const juce::String& labelsField)
{
    const auto field = tagFieldName (key);
    // A longer list means the value was accepted, and the new tag is the last one.
    if (tags.size() > count)
    {
        if (isMultiValueLabel (tags.back().label) && field != labelsField)
            tags.back().field = field;
        return;
    }
    // Nothing was added. If "x" came first as a DESCRIPTION and then as a COMMENT, the tag already
    // held loses its field here and counts as the label's own. The value is cleaned before it is
    // compared with the stored one.
    const auto label = tagKeyToLabel (key).label;
    if (field == labelsField && isMultiValueLabel (label))
        for (auto& tag : tags)
            if (tag.label == label && tag.value == cleanTagText (value))
                tag.field = {};
}

bool isGenericCommentDescription (const juce::String& description)
{
    // These descriptions, language codes among them, say nothing about the value, so readId3Frame
    // files such a user text frame as a comment instead of making a label of the description.
    const auto d = description.trim().toLowerCase();
    return d.isEmpty() || d == "comment" || d == "description" || d == "eng" || d == "und" || d == "xxx";
}

void readId3Frame (FileTagList& tags, const juce::String& id, Bytes data, int version)
{
    const bool v2 = version == 2;
    // Plain text frames hold an encoding byte and then the text. The user text frames are left out
    // here because they carry a description before their value.
    if (id.startsWithChar ('T') && id != "TXXX" && id != "TXX")
    {
        // A lone encoding byte holds no text.
        if (data.size <= 1)
            return;
        int64 used = 0;
        // Only the first string is taken; what follows its end mark is not read.
        auto value = decodeId3Text (data.from (1), data[0], used);
        if (id == "TCON" || id == "TCO")
            value = normalizeGenre (value);
        addTagByKey (tags, id, value, false);
        return;
    }
    const bool isUser = id == (v2 ? "TXX" : "TXXX");
    const bool isComment = id == (v2 ? "COM" : "COMM");
    const bool isLyrics = id == (v2 ? "ULT" : "USLT");
    const bool isLink = id == (v2 ? "WXX" : "WXXX");
    if (isUser || isComment || isLyrics || isLink)
    {
        if (data.size <= 1)
            return;
        const int encoding = data[0];
        // Comment and lyrics frames have a three-letter language after the encoding byte. For 00
        // "eng" 00 "Hi" the description starts at 4, is empty and uses 1 byte, so the value starts
        // at 5.
        const int64 descriptionStart = (isComment || isLyrics) && data.size >= 4 ? 4 : 1;
        int64 used = 0;
        const auto description = decodeId3Text (data.from (descriptionStart), encoding, used);
        const auto rest = data.from (descriptionStart + used);
        // The address in a link frame is ISO-8859-1 whatever the encoding byte says; that byte
        // applies to the description alone.
        const auto value = rest.size > 0 ? decodeId3Bytes (rest, isLink ? 0 : encoding) : juce::String();
        if (isIgnoredTagKey (description))
            return;
        if (isLyrics)
            addTagByKey (tags, "lyrics", value, false);
        else if (isLink)
            addTagByKey (tags, "link", value, false);
        else
        {
            // Taken before the add, so that keepOwnField can tell whether the value was accepted.
            // A description that is neither generic nor a known key becomes the label itself.
            const auto count = tags.size();
            if (isComment || isGenericCommentDescription (description))
                addTagByKey (tags, "comment", value, false);
            else if (tagKeyToLabel (description).label.isNotEmpty())
                addTagByKey (tags, description, value, false);
            else
                addTagByLabel (tags, description, value);
            // A user text frame is no comment frame: it goes back as the one it came as.
            if (isComment)
                keepOwnField (tags, count, "comment", value, "COMMENT");
            else if (isUser && tagKeyToLabel (description).label.isNotEmpty())
                keepOwnField (tags, count, description, value, {});
        }
        return;
    }
    // Other link frames have neither encoding byte nor description: all their bytes are the
    // address.
    if (id.startsWithChar ('W'))
        addTagByKey (tags, "link", latin1 (data), false);
}

void parseId3v2Frames (FileTagList& tags, Bytes area, int version)
{
    const int64 headerSize = version == 2 ? 6 : 10;
    const int idLength = version == 2 ? 3 : 4;
    int64 offset = 0;
    int frames = 0;
    // A zero byte where an identifier should start is padding, which ends the frames.
    while (area.has (offset, headerSize) && frames < maxId3Frames && area[offset] != 0)
    {
        char id[5] = {};
        for (int i = 0; i < idLength; ++i)
        {
            const auto c = (char)area[offset + i];
            // Any other character means the offset no longer stands at a frame, so the rest of the
            // tag is given up, keeping the tags read so far.
            if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')))
                return;
            id[i] = c;
        }
        // The size field differs by version: three plain bytes in 2, four plain bytes in 3, four
        // of seven bits in 4. The bytes 00 00 01 00 mean 256 in version 3 but 128 in version 4.
        const int64 size = version == 2   ? (int64)area.be24 (offset + 3)
                           : version == 3 ? (int64)area.be32 (offset + 4)
                                          : (int64)area.synchsafe (offset + 4);
        if (size == 0 || !area.has (offset + headerSize, size))
            return;
        ++frames;
        const auto raw = area.span (offset + headerSize, size);
        const uint8_t flags = version == 2 ? 0 : area[offset + 9];
        // Moved on before the flags are looked at, so that each continue below goes to the next
        // frame and not to the same one again.
        offset += headerSize + size;

        bool compressed = false, encrypted = false, grouping = false, unsynchronised = false, lengthIndicator = false;
        // Versions 3 and 4 give the same properties different bits, and version 2 has no frame
        // flags at all.
        if (version == 3)
        {
            compressed = (flags & 0x80) != 0;
            encrypted = (flags & 0x40) != 0;
            grouping = (flags & 0x20) != 0;
        }
        else if (version == 4)
        {
            compressed = (flags & 0x08) != 0;
            encrypted = (flags & 0x04) != 0;
            grouping = (flags & 0x40) != 0;
            unsynchronised = (flags & 0x02) != 0;
            lengthIndicator = (flags & 0x01) != 0;
        }
        if (compressed || encrypted)
            continue;

        // Declared outside the branch because data may point into it until readId3Frame returns.
        std::vector<uint8_t> prepared;
        Bytes data = raw;
        if (unsynchronised)
        {
            prepared = removeUnsynchronisation (raw);
            data = Bytes{prepared.data(), (int64)prepared.size()};
        }
        // The group byte comes before the four length bytes, so it has to go first. Both are
        // removed after the unsynchronisation is undone, which can shift them.
        if (grouping && data.size > 0)
            data = data.from (1);
        if (lengthIndicator && data.size > 3)
            data = data.from (4);
        if (data.size <= 0)
            continue;
        readId3Frame (tags, id, data, version);
    }
}

// True when the tag at the start of the bytes added tags.
bool parseId3v2Tag (FileTagList& tags, Bytes b)
{
    if (b.size < 10 || !b.matches (0, "ID3"))
        return false;
    const int version = b[3];
    const uint8_t flags = b[5];
    if (version < 2 || version > 4 || b[4] > 15)
        return false;
    // Refuses tags with undefined flag bits set: version 4 defines the upper four, the earlier
    // ones at most the upper three. Such checks matter because findId3v2Tag tries this at every
    // 'I' it meets, also within sound data.
    if ((version == 4 && (flags & 0x0f) != 0) || (version < 4 && (flags & 0x1f) != 0))
        return false;
    // A synchsafe size never has a top bit set.
    for (int i = 6; i < 10; ++i)
        if (b[i] >= 128)
            return false;
    const int64 size = b.synchsafe (6);
    // Six bytes is the smallest frame header, that of version 2. In version 2 the 0x40 flag marks
    // a compressed tag, not an extended header.
    if (size < 6 || size > maxId3Size || (version == 2 && (flags & 0x40) != 0))
        return false;

    // A tag that runs past the bytes at hand is read as far as they go.
    auto area = b.span (10, std::min (b.size - 10, size));
    // Before version 4 the whole tag after its header is unsynchronised at once, the extended
    // header included, and the frame sizes count the bytes as they were before: undone first.
    std::vector<uint8_t> whole;
    if (version < 4 && (flags & 0x80) != 0)
    {
        whole = removeUnsynchronisation (area);
        area = Bytes{whole.data(), (int64)whole.size()};
    }
    if ((flags & 0x40) != 0 && area.size > 3)
    {
        // Version 4 counts the size field itself in the extended header's size, version 3 does
        // not: a stored 6 there means 10 bytes to skip.
        const int64 extended = version == 4 ? (int64)area.synchsafe (0) : (int64)area.be32 (0) + 4;
        if (extended > area.size)
            return false;
        area = area.from (extended);
    }
    const auto before = tags.size();
    parseId3v2Frames (tags, area, version);
    return tags.size() > before;
}

// The first position in [from, to) whose ID3v2 tag adds tags.
bool findId3v2Tag (FileTagList& tags, Bytes b, int64 from, int64 to)
{
    // The limit applies to where a tag starts; its frames may reach beyond it, as the view passed
    // on runs to the end of b.
    for (int64 p = std::max<int64> (0, from); p + 10 < to; ++p)
        if (b[p] == 'I' && parseId3v2Tag (tags, b.from (p)))
            return true;
    return false;
}

void readId3v1Tag (FileTagList& tags, Bytes b)
{
    if (b.size < 128)
        return;
    // An ID3v1 tag is a block of fixed fields in the last 128 bytes, so b must end where the file
    // does.
    const auto block = b.from (b.size - 128);
    if (!block.matches (0, "TAG"))
        return;
    addTagByKey (tags, "title", latin1 (block.span (3, 30)), true);
    addTagByKey (tags, "artist", latin1 (block.span (33, 30)), true);
    addTagByKey (tags, "album", latin1 (block.span (63, 30)), true);
    addTagByKey (tags, "year", latin1 (block.span (93, 4)), true);
    // ID3v1.1 takes the comment's last two bytes for a zero and a track number. When the zero is
    // there and the number is not, the comment has its full 30 bytes.
    const bool hasTrack = block[125] == 0 && block[126] != 0;
    addTagByKey (tags, "comment", latin1 (block.span (97, hasTrack ? 28 : 30)), true);
    if (hasTrack)
        addTagByKey (tags, "track", juce::String ((int)block[126]), true);
    if (block[127] <= 147)
        addTagByKey (tags, "genre", genreName (block[127]), true);
}

void readId3v2Tags (FileTagList& tags, Bytes b, bool readEnd)
{
    if (b.size < 10)
        return;
    const bool found = findId3v2Tag (tags, b, 0, std::min (b.size, headBytes));
    // When b is only the head of a file its last bytes are not the file's end, and neither search
    // below would mean anything.
    if (!readEnd)
        return;
    if (!found && b.size > tailBytes)
        findId3v2Tag (tags, b, b.size - tailBytes, b.size);
    readId3v1Tag (tags, b);
}

void readVorbisComment (FileTagList& tags, Bytes b)
{
    if (b.size < 4)
        return;
    // Held in 64 bits, so adding the 8 bytes of the two count fields to a huge vendor length
    // cannot wrap.
    const int64 vendor = b.le32 (0);
    if (!b.has (0, vendor + 8))
        return;
    const uint32_t count = b.le32 (4 + vendor);
    if (count < 1 || count > maxVorbisEntries)
        return;
    int64 at = 8 + vendor;
    // A field may repeat: every value of it is kept.
    const auto own = tags.size();
    for (uint32_t i = 0; i < count && b.has (at, 4); ++i)
    {
        const uint32_t length = b.le32 (at);
        if (length > maxVorbisEntrySize || !b.has (at + 4, length))
            return;
        const auto entry = utf8OrLatin1 (b.span (at + 4, length));
        // Advanced before the entry is examined, so one without '=' or without a name before it is
        // passed over and reading goes on.
        at += 4 + (int64)length;
        const int equals = entry.indexOfChar ('=');
        if (equals >= 1)
        {
            // Taken anew for each entry, so keepOwnField judges this one alone; own stays at the
            // size the list had before the block.
            const auto before = tags.size();
            const auto key = entry.substring (0, equals);
            const auto value = entry.substring (equals + 1);
            addRepeatedTagByKey (tags, own, key, value);
            keepOwnField (tags, before, key, value, vorbisNameOf (tagKeyToLabel (key).label));
        }
    }
}

int64 findMarker (Bytes b, const char* marker)
{
    // The marker need not come first, as an ID3v2 tag can stand before it, but one beyond this
    // limit counts as absent.
    const int64 limit = std::min (b.size, startSearchBytes);
    for (int64 i = 0; i + 4 < limit; ++i)
        if (b.matches (i, marker))
            return i;
    return -1;
}

void readFlacComments (FileTagList& tags, Bytes b)
{
    const int64 start = findMarker (b, "fLaC");
    if (start < 0)
        return;
    int64 at = start + 4;
    for (int block = 0; block < maxFlacBlocks && b.has (at, 4); ++block)
    {
        // A block header is one byte with the last-block flag on top and the type below, then a
        // 24-bit length. Type 4 is the Vorbis comment; 127 is invalid and ends the walk.
        const bool last = (b[at] & 0x80) != 0;
        const int type = b[at] & 0x7f;
        const int64 length = b.be24 (at + 1);
        if (!b.has (at + 4, length))
            return;
        if (type == 4)
            readVorbisComment (tags, b.span (at + 4, length));
        at += 4 + length;
        if (last || type == 127)
            return;
    }
}

void readOggComments (FileTagList& tags, Bytes b)
{
    int64 page = findMarker (b, "OggS");
    if (page < 0)
        return;
    // Kept across pages, since a packet may begin on one page and end on a later one.
    std::vector<uint8_t> packet;
    int skipped = 0;
    while (b.has (page, 27) && skipped < maxOggSkippedPackets && b.matches (page, "OggS"))
    {
        const int segments = b[page + 26];
        if (!b.has (page + 27, segments))
            return;
        int64 at = page + 27 + segments;
        for (int s = 0; s < segments; ++s)
        {
            const int lacing = b[page + 27 + s];
            if (!b.has (at, lacing) || (int64)packet.size() + lacing > maxOggPacket)
                return;
            packet.insert (packet.end(), b.data + at, b.data + at + lacing);
            at += lacing;
            // A segment of 255 bytes means the packet goes on. One of 600 bytes is laced 255, 255,
            // 90; one of 510 needs a closing 0.
            if (lacing == 255)
                continue;
            const Bytes p{packet.data(), (int64)packet.size()};
            if (p.size >= 7 && p[0] == 3 && p.matches (1, "vorbis"))
            {
                readVorbisComment (tags, p.from (7));
                return;
            }
            if (p.size >= 8 && p.matches (0, "OpusTags"))
            {
                readVorbisComment (tags, p.from (8));
                return;
            }
            packet.clear();
            // The comment packet comes soon after the identification packet, so the search gives
            // up after a few others instead of gathering sound.
            if (++skipped >= maxOggSkippedPackets)
                return;
        }
        page = at;
    }
}

void addRawTextTag (FileTagList& tags, const juce::String& key, Bytes b)
{
    int64 n = b.size;
    // Trims the zeros and spaces that pad the chunk; text made of nothing else adds no tag.
    while (n > 0 && (b[n - 1] == 0 || b[n - 1] == 0x20))
        --n;
    if (n == 0)
        return;
    addTagByKey (tags, key, utf8OrLatin1 (b.span (0, n)), true);
}

void readRiffAndAiffTags (FileTagList& tags, Bytes b)
{
    if (b.size < 12)
        return;
    const bool riff = b.matches (0, "RIFF") || b.matches (0, "RF64");
    const bool aiff = b.matches (0, "FORM");
    if (!riff && !aiff)
        return;
    auto chunkId = [&] (int64 at) { return juce::String (reinterpret_cast<const char*> (b.data + at), 4); };
    int64 at = 12;
    while (b.has (at, 8))
    {
        // RIFF stores its sizes little-endian, AIFF big-endian.
        const uint32_t size = riff ? b.le32 (at + 4) : b.be32 (at + 4);
        // Also ends the walk at a sound chunk that is cut off in the head of a larger file;
        // readChunkTableTags finds the text chunks beyond it.
        if (size > maxChunkSize || !b.has (at + 8, size))
            return;
        const auto data = b.span (at + 8, size);
        if (riff && b.matches (at, "LIST") && size >= 12 && data.matches (0, "INFO"))
        {
            int64 sub = 4;
            while (data.has (sub, 8))
            {
                const uint32_t subSize = data.le32 (sub + 4);
                // Leaves only the INFO list; the chunks after it are still read.
                if (!data.has (sub + 8, subSize))
                    break;
                addRawTextTag (tags, juce::String (reinterpret_cast<const char*> (data.data + sub), 4),
                               data.span (sub + 8, subSize));
                // Odd-sized chunks are followed by a pad byte that their size leaves out: 5 bytes
                // of text take 8 + 5 + 1 = 14.
                sub += 8 + (int64)subSize + (subSize & 1);
            }
        }
        else if (aiff)
        {
            const auto id = chunkId (at);
            const char* key = id == "NAME"   ? "title"
                              : id == "AUTH" ? "artist"
                              : id == "(c) " ? "copyright"
                              : id == "ANNO" ? "comment"
                                             : nullptr;
            if (key != nullptr)
                addRawTextTag (tags, key, data);
        }
        at += 8 + (int64)size + (size & 1);
    }
}
// The text chunks of a RIFF, RF64 or AIFF stream, read from its chunk table: each chunk
// header is read and the stream placed past the chunk, so only the text chunks themselves are
// read, wherever they stand (after the sound, as many writers put them). They are put together
// as a small file of the same layout for readRiffAndAiffTags.
juce::MemoryBlock textChunksOf (juce::InputStream& stream)
{
    const auto fileSize = stream.getTotalLength();
    uint8_t header[12];
    if (!stream.setPosition (0) || stream.read (header, 12) != 12)
        return {};
    const Bytes h{header, 12};
    const bool rf64 = h.matches (0, "RF64");
    const bool riff = h.matches (0, "RIFF") || rf64;
    if (!riff && !h.matches (0, "FORM"))
        return {};

    constexpr int maxChunks = 4096;
    constexpr uint32_t maxTextChunk = 1048576;
    constexpr int64 maxTextBytes = 4 * 1048576; // of all the text chunks kept
    juce::MemoryOutputStream kept;
    kept.write (header, 12);
    int64 dataSize64 = -1; // an RF64 sound chunk's size, from its ds64 chunk
    int64 at = 12;
    // The position is set anew from at for each chunk, so it does not matter how much of the last
    // one was read. The cap bounds the work on a file made of tiny chunks.
    for (int n = 0; n < maxChunks && at + 8 <= fileSize && stream.setPosition (at); ++n)
    {
        uint8_t chunk[8];
        if (stream.read (chunk, 8) != 8)
            break;
        const Bytes c{chunk, 8};
        int64 size = riff ? c.le32 (4) : c.be32 (4);
        if (rf64 && c.matches (0, "ds64") && size >= 24)
        {
            uint8_t ds64[24];
            if (stream.read (ds64, 24) == 24)
                dataSize64 = (int64)Bytes{ds64, 24}.le32 (16) | ((int64)Bytes{ds64, 24}.le32 (20) << 32);
        }
        if (riff && c.matches (0, "data") && size == 0xffffffff)
        {
            if (!rf64 || dataSize64 < 0)
                break; // a streamed WAV: its sound runs to the end of the file
            size = dataSize64;
        }
        const bool text =
            riff ? c.matches (0, "LIST")
                 : c.matches (0, "NAME") || c.matches (0, "AUTH") || c.matches (0, "(c) ") || c.matches (0, "ANNO");
        // A text chunk that is too large, or would take the total over its limit, is left out
        // while the walk goes on to the next.
        if (text && size <= maxTextChunk && at + 8 + size <= fileSize &&
            (int64)kept.getDataSize() + size <= maxTextBytes)
        {
            juce::MemoryBlock body ((size_t)size);
            if (stream.read (body.getData(), (int)size) != (int)size)
                break;
            // The header is copied as it stands, keeping the byte order that readRiffAndAiffTags
            // expects from the first four bytes.
            kept.write (chunk, 8);
            kept << body;
            // Restores the pad byte, which readRiffAndAiffTags steps over after an odd size.
            if ((size & 1) != 0)
                kept.writeByte (0);
        }
        at += 8 + size + (size & 1);
    }
    // Twelve bytes are the file header alone: no text chunk was kept.
    return kept.getDataSize() > 12 ? kept.getMemoryBlock() : juce::MemoryBlock();
}
} // namespace

namespace
{
// A broadcast-wave description holds 256 bytes: one that fills them and begins a longer comment
// of the same file is that comment cut to fit, and stands for the whole of it.
void wholeCutDescription (FileTagList& tags, const juce::StringPairArray* decoderMetadata)
{
    if (decoderMetadata == nullptr)
        return;
    const auto raw = textFromOutside ((*decoderMetadata)["bwav description"]);
    if (raw.getNumBytesAsUTF8() < 256 - 3) // a character that did not fit leaves up to 3 bytes
        return;
    // Cleaned in the same way as the tag's value, or the two would not compare equal.
    const auto cut = cleanTagText (raw);
    for (auto& tag : tags)
        if (tag.label == "Description" && tag.value == cut)
            for (const auto& comment : tags)
                if (comment.label == "Comment" && comment.value.length() > cut.length() &&
                    comment.value.startsWith (cut))
                {
                    // Only a value changes and the list keeps its size, so the references of both
                    // loops stay valid.
                    tag.value = comment.value;
                    return;
                }
}
} // namespace

void readChunkTableTags (juce::InputStream& stream, FileTagList& tags)
{
    if (const auto chunks = textChunksOf (stream); chunks.getSize() > 0)
        readRiffAndAiffTags (tags, Bytes{static_cast<const uint8_t*> (chunks.getData()), (int64)chunks.getSize()});
}

FileTagList readTagsFromMemory (const void* data, size_t numBytes, bool readEnd,
                                const juce::StringPairArray* decoderMetadata, const juce::String& clipName)
{
    FileTagList tags;
    if (data != nullptr && numBytes > 0)
    {
        const Bytes b{static_cast<const uint8_t*> (data), (int64)std::min<size_t> (numBytes, (size_t)INT64_MAX)};
        readId3v2Tags (tags, b, readEnd);
        readFlacComments (tags, b);
        readOggComments (tags, b);
        readRiffAndAiffTags (tags, b);
    }
    // Added after the file's own tags, so those stand first in the list.
    if (decoderMetadata != nullptr)
        for (int i = 0; i < decoderMetadata->size(); ++i)
            addTagByKey (tags, textFromOutside (decoderMetadata->getAllKeys()[i]),
                         textFromOutside (decoderMetadata->getAllValues()[i]), true);
    // Has to follow the decoder's metadata, which can itself bring the description that is to be
    // completed.
    wholeCutDescription (tags, decoderMetadata);
    return dropRedundantTags (tags, clipName);
}

FileTagList readFileTags (const juce::File& file, const juce::StringPairArray* decoderMetadata,
                          const juce::String& clipName)
{
    const auto size = file.getSize();
    // An empty or absent file gives no tags, not even those in decoderMetadata.
    if (size <= 0)
        return {};
    if (size <= wholeFileLimit)
    {
        juce::MemoryBlock whole;
        if (file.loadFileAsData (whole))
            return readTagsFromMemory (whole.getData(), whole.getSize(), true, decoderMetadata, clipName);
        // When the bytes cannot be read, the decoder's metadata still gives its tags.
        return readTagsFromMemory (nullptr, 0, false, decoderMetadata, clipName);
    }

    juce::FileInputStream stream (file);
    if (!stream.openedOk())
        return readTagsFromMemory (nullptr, 0, false, decoderMetadata, clipName);
    juce::MemoryBlock head ((size_t)headBytes);
    const auto headRead = stream.read (head.getData(), (int)headBytes);
    // A failed read counts as zero bytes. readEnd is false because the head does not reach the
    // file's end.
    auto tags = readTagsFromMemory (head.getData(), (size_t)std::max (0, headRead), false, decoderMetadata, clipName);

    // The head holds the sound's start only; text chunks after the sound are read one by one.
    readChunkTableTags (stream, tags);
    // Run again because the longer comment may have come only now, from a chunk behind the sound.
    wholeCutDescription (tags, decoderMetadata);

    // Never negative: files this small were handled above, so size exceeds 1048576 and the tail
    // starts well inside.
    if (stream.getPosition() != size - tailBytes)
        stream.setPosition (size - tailBytes);
    juce::MemoryBlock tail ((size_t)tailBytes);
    const auto tailRead = stream.read (tail.getData(), (int)tailBytes);
    if (tailRead > 9)
    {
        const Bytes b{static_cast<const uint8_t*> (tail.getData()), (int64)tailRead};
        // Gathered in a list of its own and then merged, so the values meet what the head and the
        // chunks gave. The tail is searched for ID3v2 even when the head had such a tag.
        FileTagList end;
        findId3v2Tag (end, b, 0, std::min (b.size, headBytes));
        readId3v1Tag (end, b);
        for (const auto& tag : end)
        {
            const auto count = tags.size();
            // A gathered tag carries a label, no longer a key: one that is known as a key goes in
            // that way, any other keeps its label as it is.
            if (tagKeyToLabel (tag.label).label.isNotEmpty())
                addTagByKey (tags, tag.label, tag.value, true);
            else
                addTagByLabel (tags, tag.label, tag.value);
            // Adding by label loses the field that the tag came from, so it is copied over, but
            // only when the tag was accepted.
            if (tags.size() > count)
                tags.back().field = tag.field;
        }
    }
    // readTagsFromMemory did this for the head alone; the chunks and the tail have added tags
    // since.
    return dropRedundantTags (tags, clipName);
}
