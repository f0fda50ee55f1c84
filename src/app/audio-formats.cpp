#include "app/audio-formats.h"

#include "platform/flac-audio-format.h"
#include "platform/mpg123-audio-format.h"
#include "platform/ogg-vorbis-format.h"
#include "platform/opus-audio-format.h"
#include "platform/regular-file.h"

#include "app/shared-audio.h"

#include <cstring>
#include <utility>
#include <vector>

namespace
{
// Bytes the file is read ahead by.
constexpr int readAhead = 1 << 20;

template <typename Format, typename... Arguments>
void registerOnce (juce::AudioFormatManager& manager, const char* extension, bool makeDefault, Arguments&&... arguments)
{
    if (manager.findFormatForFileExtension (extension) == nullptr)
        manager.registerFormat (new Format (std::forward<Arguments> (arguments)...), makeDefault);
}
} // namespace

std::unique_ptr<juce::AudioFormatReader> createFileReader (juce::AudioFormatManager& manager, const juce::File& file)
{
    for (auto* format : manager)
        if (format->canHandleFile (file))
            if (auto stream = platform::openRegularFile (file))
            {
                auto buffered = std::make_unique<juce::BufferedInputStream> (stream.release(), readAhead, true);
                // On success the reader owns the stream.
                if (auto* reader = format->createReaderFor (buffered.get(), false))
                {
                    buffered.release();
                    return std::unique_ptr<juce::AudioFormatReader> (reader);
                }
            }
    return nullptr;
}

namespace
{
bool startsWith (const juce::uint8* data, size_t size, size_t at, const char* text)
{
    const auto n = std::strlen (text);
    return at + n <= size && std::memcmp (data + at, text, n) == 0;
}

// An MPEG audio frame header of any layer at the bytes.
bool isMpegFrame (const juce::uint8* p)
{
    return p[0] == 0xff && p[1] >= 0xe0 && (p[1] & 0x18) != 0x08 && (p[1] & 0x06) != 0 && p[2] < 0xf0 &&
           (p[2] & 0x0c) != 0x0c;
}

juce::uint32 chunkBigEndian32 (const juce::uint8* p)
{
    return ((juce::uint32)p[0] << 24) | ((juce::uint32)p[1] << 16) | ((juce::uint32)p[2] << 8) | (juce::uint32)p[3];
}

juce::uint32 littleEndian32 (const juce::uint8* p)
{
    return ((juce::uint32)p[3] << 24) | ((juce::uint32)p[2] << 16) | ((juce::uint32)p[1] << 8) | (juce::uint32)p[0];
}

// The first `count` bytes of a stream from its start; the position is put back.
juce::MemoryBlock headOf (juce::InputStream& stream, int count)
{
    const auto at = stream.getPosition();
    juce::MemoryBlock head;
    if (stream.setPosition (0))
        stream.readIntoMemoryBlock (head, count);
    stream.setPosition (at);
    return head;
}
} // namespace

juce::String soundFormatOfBytes (const void* data, size_t size)
{
    const auto* b = static_cast<const juce::uint8*> (data);
    if (b == nullptr)
        return {};
    if ((startsWith (b, size, 0, "RIFF") || startsWith (b, size, 0, "RF64")) && startsWith (b, size, 8, "WAVE"))
        return ".wav";
    if (startsWith (b, size, 0, "FORM") && (startsWith (b, size, 8, "AIFF") || startsWith (b, size, 8, "AIFC")))
        return ".aiff";
    if (startsWith (b, size, 0, "fLaC"))
        return ".flac";
    if (startsWith (b, size, 0, "OggS"))
        return startsWith (b, size, 28, "OpusHead") ? ".opus" : ".ogg";
    if (startsWith (b, size, 0, "ID3") || (size >= 4 && isMpegFrame (b)))
        return ".mp3";
    return {};
}

std::unique_ptr<juce::AudioFormatReader> createReaderByContent (juce::AudioFormatManager& manager,
                                                                const juce::File& file)
{
    auto stream = platform::openRegularFile (file);
    if (stream == nullptr)
        return nullptr;
    juce::MemoryBlock head;
    stream->readIntoMemoryBlock (head, 64);
    const auto extension = soundFormatOfBytes (head.getData(), head.getSize());
    auto* format = extension.isEmpty() ? nullptr : manager.findFormatForFileExtension (extension);
    if (format == nullptr || format->canHandleFile (file) || !stream->setPosition (0))
        return nullptr; // no format of those bytes, or the one the name chose already refused them
    auto buffered = std::make_unique<juce::BufferedInputStream> (stream.release(), readAhead, true);
    if (auto* reader = format->createReaderFor (buffered.get(), false))
    {
        buffered.release();
        return std::unique_ptr<juce::AudioFormatReader> (reader);
    }
    return nullptr;
}

juce::String describeSoundBytes (const void* data, size_t size)
{
    const auto* b = static_cast<const juce::uint8*> (data);
    const auto kind = soundFormatOfBytes (data, size);
    if (kind != ".wav")
        return kind.isEmpty() ? juce::String() : kind.substring (1).toUpperCase();

    // The encoding the "fmt " chunk names.
    for (size_t at = 12; at + 8 <= size;)
    {
        const auto length = (size_t)littleEndian32 (b + at + 4);
        if (startsWith (b, size, at, "fmt ") && length >= 16 && at + 8 + 16 <= size)
        {
            const auto* fmt = b + at + 8;
            int tag = fmt[0] | (fmt[1] << 8);
            const int bits = fmt[14] | (fmt[15] << 8);
            if (tag == 0xfffe && length >= 26 && at + 8 + 26 <= size)
                tag = fmt[24] | (fmt[25] << 8); // the sub-format's first two bytes
            switch (tag)
            {
            case 1:
                return juce::String (bits) + "-bit integer WAV";
            case 2:
                return "MS ADPCM WAV";
            case 3:
                return juce::String (bits) + "-bit float WAV";
            case 6:
                return "A-law WAV";
            case 7:
                return juce::String (juce::CharPointer_UTF8 ("\xc2\xb5-law WAV"));
            case 0x11:
                return "IMA ADPCM WAV";
            case 0x55:
                return "MP3 in WAV";
            default:
                return "WAV of encoding " + juce::String::toHexString (tag);
            }
        }
        if (length > size)
            break;
        at += 8 + length + (length & 1);
    }
    return "WAV";
}

int wavValidBits (const void* data, size_t size)
{
    const auto* b = static_cast<const juce::uint8*> (data);
    if (soundFormatOfBytes (data, size) != ".wav")
        return 0;
    for (size_t at = 12; at + 8 <= size;)
    {
        const auto length = (size_t)littleEndian32 (b + at + 4);
        if (startsWith (b, size, at, "fmt "))
        {
            const auto* fmt = b + at + 8;
            const bool extensible = length >= 24 && at + 8 + 24 <= size && (fmt[0] | (fmt[1] << 8)) == 0xfffe;
            return extensible ? fmt[18] | (fmt[19] << 8) : 0;
        }
        if (length > size)
            break;
        at += 8 + length + (length & 1);
    }
    return 0;
}

juce::int64 soundDataOffset (juce::InputStream& stream)
{
    const auto back = stream.getPosition();
    const auto head = headOf (stream, 12);
    const auto* h = static_cast<const juce::uint8*> (head.getData());
    const auto kind = soundFormatOfBytes (h, head.getSize());
    const bool aiff = kind == ".aiff";
    if (kind != ".wav" && !aiff)
        return -1;

    juce::int64 found = -1;
    const auto total = stream.getTotalLength();
    for (juce::int64 at = 12; found < 0 && at + 8 <= total && stream.setPosition (at);)
    {
        juce::uint8 chunk[16];
        if (stream.read (chunk, 8) != 8)
            break;
        const auto length = (juce::int64) (aiff ? chunkBigEndian32 (chunk + 4) : littleEndian32 (chunk + 4));
        if (!aiff && std::memcmp (chunk, "data", 4) == 0)
            found = at + 8;
        else if (aiff && std::memcmp (chunk, "SSND", 4) == 0)
            // After the offset and block-size fields; a file that ends inside them holds no sound.
            found = at + 16 + (stream.read (chunk + 8, 4) == 4 ? (juce::int64)chunkBigEndian32 (chunk + 8) : 0);
        at += 8 + length + (length & 1);
    }
    stream.setPosition (back);
    // Without a sound chunk none of the bytes is sound.
    return found >= 0 ? found : juce::jmax ((juce::int64)0, total);
}

namespace
{
juce::uint32 bigEndian32 (const juce::uint8* p)
{
    return ((juce::uint32)p[0] << 24) | ((juce::uint32)p[1] << 16) | ((juce::uint32)p[2] << 8) | (juce::uint32)p[3];
}

int bigEndian16 (const juce::uint8* p)
{
    return ((int)p[0] << 8) | (int)p[1];
}

// Entries of a MARK (isComment false) or COMT chunk body that are whole inside it.
int wholeNotes (const juce::uint8* body, size_t size, int claimed, bool isComment)
{
    size_t at = 2;
    int count = 0;
    while (count < claimed)
    {
        size_t entry = 0;
        if (isComment)
        {
            // time stamp, marker id, text length, text padded to an even length
            if (at + 8 > size)
                break;
            const auto textLength = (size_t)bigEndian16 (body + at + 6);
            entry = 8 + textLength + (textLength & 1);
        }
        else
        {
            // marker id, position, Pascal string padded to an even length with its length byte
            if (at + 7 > size)
                break;
            const auto textLength = (size_t)body[at + 6];
            entry = 6 + 1 + textLength + ((textLength & 1) == 0 ? 1 : 0);
        }
        if (at + entry > size)
            break;
        at += entry;
        ++count;
    }
    return count;
}
} // namespace

namespace
{
// Walks the chunks of a RIFF or IFF stream after its 12-byte head, from `start`, calling
// visit (header, length, headerAt, bodyAt) with offsets from `start`; the walk ends where visit
// says false, at a chunk that claims more than the `size` bytes hold, or at a short read.
template <typename Visit>
void walkChunks (juce::InputStream& in, juce::int64 start, juce::int64 size, bool bigEndian, Visit&& visit)
{
    for (juce::int64 at = 12; at + 8 <= size;)
    {
        juce::uint8 chunk[8];
        if (!in.setPosition (start + at) || in.read (chunk, 8) != 8)
            return;
        const auto length = (juce::int64) (bigEndian ? bigEndian32 (chunk + 4) : littleEndian32 (chunk + 4));
        const auto bodyAt = at + 8;
        if (!visit (chunk, length, at, bodyAt) || length > size - bodyAt)
            return;
        at = bodyAt + length + (length & 1);
    }
}

// Single bytes of a stream that read as others: (offset, byte).
using BytePatches = std::vector<std::pair<juce::int64, juce::uint8>>;

// The count fields of MARK and COMT chunks that claim more entries than their bodies hold (or
// more than maxAiffNotes), with the counts they become; read from the stream's start, which is
// left where it was. Empty for a stream that is no AIFF. With lengthsToLower, an INST chunk's
// length that claims more bytes than the stream holds after it is lowered there to what it
// holds: the reader makes room for the whole claim before it reads (a few bytes can claim 4 GiB).
std::vector<std::pair<juce::int64, int>> aiffCountsToLower (juce::InputStream& in,
                                                            BytePatches* lengthsToLower = nullptr)
{
    std::vector<std::pair<juce::int64, int>> lowered;
    const auto start = in.getPosition();
    const auto size = in.getTotalLength() - start;
    juce::uint8 head[12];
    if (size < 12 || in.read (head, 12) != 12 || std::memcmp (head, "FORM", 4) != 0 ||
        (std::memcmp (head + 8, "AIFF", 4) != 0 && std::memcmp (head + 8, "AIFC", 4) != 0))
    {
        in.setPosition (start);
        return lowered;
    }
    std::vector<juce::uint8> body;
    walkChunks (in, start, size, true,
                [&] (const juce::uint8* chunk, juce::int64 length, juce::int64 at, juce::int64 bodyAt)
                {
                    if (lengthsToLower != nullptr && std::memcmp (chunk, "INST", 4) == 0 && length > size - bodyAt)
                        for (int i = 0; i < 4; ++i)
                            lengthsToLower->emplace_back (start + at + 4 + i,
                                                          (juce::uint8) (((size - bodyAt) >> (24 - 8 * i)) & 0xff));
                    const bool isMarker = std::memcmp (chunk, "MARK", 4) == 0;
                    const bool isNotes = isMarker || std::memcmp (chunk, "COMT", 4) == 0;
                    // The reader takes the count and its entries from where the chunk starts even when the
                    // chunk claims fewer bytes than the count itself: what follows it is read for them then.
                    const auto held = isNotes && length < 2 ? size - bodyAt : juce::jmin (length, size - bodyAt);
                    if (isNotes && held >= 2)
                    {
                        // Entries past what the count may keep are never looked at, so a few megabytes are enough.
                        body.resize ((size_t)juce::jmin (held, (juce::int64) (maxAiffNotes * (8 + 65536))));
                        if (in.read (body.data(), (int)body.size()) != (int)body.size())
                            return false;
                        const int claimed = bigEndian16 (body.data());
                        const int kept =
                            juce::jmin (maxAiffNotes, wholeNotes (body.data(), body.size(), claimed, !isMarker));
                        if (kept < claimed)
                            lowered.emplace_back (start + bodyAt, kept);
                    }
                    return true;
                });
    in.setPosition (start);
    return lowered;
}

// A stream whose bytes at the given places read as the patches say.
class PatchedStream final : public juce::InputStream
{
public:
    PatchedStream (juce::InputStream* sourceStream, BytePatches patchesToUse)
        : source (sourceStream), patches (std::move (patchesToUse))
    {
    }
    ~PatchedStream() override
    {
        if (!owns)
            source.release();
    }

    void keepSource (bool own) noexcept { owns = own; }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 position) override { return source->setPosition (position); }

    int read (void* destination, int maxBytes) override
    {
        const auto from = source->getPosition();
        const int got = source->read (destination, maxBytes);
        auto* bytes = static_cast<juce::uint8*> (destination);
        for (const auto& [at, value] : patches)
            if (at >= from && at < from + got)
                bytes[at - from] = value;
        return got;
    }

private:
    std::unique_ptr<juce::InputStream> source;
    BytePatches patches;
    bool owns = true;
};

// The reader of `format` on the source read through the patches (the source itself when there
// are none); the source is the reader's when it opens, and deleted or not as asked when it does not.
juce::AudioFormatReader* createPatchedReader (juce::AudioFormat& format, juce::InputStream* source, BytePatches patches,
                                              bool deleteStreamIfOpeningFails)
{
    if (patches.empty())
        return format.createReaderFor (source, deleteStreamIfOpeningFails);
    auto* patched = new PatchedStream (source, std::move (patches));
    if (auto* reader = format.createReaderFor (patched, false))
        return reader;
    patched->keepSource (deleteStreamIfOpeningFails);
    delete patched;
    return nullptr;
}

BytePatches bigEndian16Patches (const std::vector<std::pair<juce::int64, int>>& counts)
{
    BytePatches patches;
    for (const auto& [at, count] : counts)
    {
        patches.emplace_back (at, (juce::uint8) (count >> 8));
        patches.emplace_back (at + 1, (juce::uint8) (count & 0xff));
    }
    return patches;
}

// The length fields of a WAV's chunks, other than its sound data, that claim more bytes than
// the stream holds after them, lowered to what it holds: the reader makes room for such a
// chunk's whole claim before it reads it (a few bytes can claim 4 GiB). The sound data's length
// stays, as a streamed WAV claims more than it has; sound data that claims nothing, as an
// unfinished recording leaves it, claims what follows it. Read from the stream's start, which is
// left where it was; empty for a stream that is no WAV.
BytePatches wavLengthsToLower (juce::InputStream& in)
{
    BytePatches patches;
    const auto start = in.getPosition();
    const auto size = in.getTotalLength() - start;
    juce::uint8 head[12];
    if (size < 12 || in.read (head, 12) != 12 || std::memcmp (head + 8, "WAVE", 4) != 0 ||
        (std::memcmp (head, "RIFF", 4) != 0 && std::memcmp (head, "RF64", 4) != 0))
    {
        in.setPosition (start);
        return patches;
    }
    const bool rf64 = std::memcmp (head, "RF64", 4) == 0;
    walkChunks (in, start, size, false,
                [&] (const juce::uint8* chunk, juce::int64 length, juce::int64 at, juce::int64 bodyAt)
                {
                    const bool sound = std::memcmp (chunk, "data", 4) == 0;
                    const bool unfinished = sound && length == 0 && !rf64 && size > bodyAt;
                    if ((length > size - bodyAt && !sound) || unfinished)
                        for (int i = 0; i < 4; ++i)
                            patches.emplace_back (start + at + 4 + i,
                                                  (juce::uint8) (((size - bodyAt) >> (8 * i)) & 0xff));
                    return !unfinished;
                });
    in.setPosition (start);
    return patches;
}

// JUCE's reader of a format, given a stream whose claims `patchesFor` lowers to what it holds
// (the patches it returns; none for a stream that claims nothing more).
template <typename Format, BytePatches (*patchesFor) (juce::InputStream&)> class BoundedFormat final : public Format
{
public:
    juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails) override
    {
        if (source == nullptr)
            return nullptr;
        Format plain;
        return createPatchedReader (plain, source, patchesFor (*source), deleteStreamIfOpeningFails);
    }
};

// The marker and comment counts, and the instrument chunk's length, of an AIFF that claim more
// than it holds.
BytePatches aiffCountPatches (juce::InputStream& in)
{
    BytePatches lengths;
    auto patches = bigEndian16Patches (aiffCountsToLower (in, &lengths));
    patches.insert (patches.end(), lengths.begin(), lengths.end());
    return patches;
}

using BoundedAiffFormat = BoundedFormat<juce::AiffAudioFormat, aiffCountPatches>;

// Stretches of a stream, as (offset, length), read one after another.
using Stretches = std::vector<std::pair<juce::int64, juce::int64>>;

// A stream that reads the stretches of its source in their order.
class StretchedStream final : public juce::InputStream
{
public:
    StretchedStream (juce::InputStream* sourceStream, Stretches stretchesToRead)
        : source (sourceStream), stretches (std::move (stretchesToRead))
    {
        for (const auto& stretch : stretches)
            total += stretch.second;
    }
    ~StretchedStream() override
    {
        if (!owns)
            source.release();
    }

    void keepSource (bool own) noexcept { owns = own; }

    juce::int64 getTotalLength() override { return total; }
    bool isExhausted() override { return position >= total; }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 to) override
    {
        position = juce::jlimit ((juce::int64)0, total, to);
        return true;
    }

    int read (void* destination, int maxBytes) override
    {
        int done = 0;
        juce::int64 start = 0;
        for (const auto& [offset, length] : stretches)
        {
            if (done < maxBytes && position < start + length)
            {
                const auto within = position - start;
                const int wanted = (int)juce::jmin ((juce::int64) (maxBytes - done), length - within);
                if (!source->setPosition (offset + within))
                    break;
                const int got = source->read (static_cast<char*> (destination) + done, wanted);
                if (got <= 0)
                    break;
                done += got;
                position += got;
                if (got < wanted)
                    break;
            }
            start += length;
        }
        return done;
    }

private:
    std::unique_ptr<juce::InputStream> source;
    Stretches stretches;
    juce::int64 total = 0, position = 0;
    bool owns = true;
};

// A WAV whose "fmt " chunk follows its sound ("data"), read as the reader needs it: the head,
// the "fmt " chunk, then every other chunk in its order. Empty when the chunks are in order,
// or the stream is no such WAV; read from the stream's start, which is left where it was.
Stretches wavFormatFirst (juce::InputStream& in)
{
    const auto start = in.getPosition();
    const auto size = in.getTotalLength() - start;
    juce::uint8 head[12];
    Stretches order;
    if (size < 12 || in.read (head, 12) != 12 || std::memcmp (head + 8, "WAVE", 4) != 0 ||
        (std::memcmp (head, "RIFF", 4) != 0 && std::memcmp (head, "RF64", 4) != 0))
    {
        in.setPosition (start);
        return order;
    }
    bool soundFirst = false;
    juce::int64 formatAt = -1, formatEnd = -1;
    walkChunks (in, start, size, false,
                [&] (const juce::uint8* chunk, juce::int64 length, juce::int64 at, juce::int64 bodyAt)
                {
                    if (std::memcmp (chunk, "data", 4) == 0 && formatAt < 0)
                        soundFirst = true;
                    if (std::memcmp (chunk, "fmt ", 4) == 0)
                    {
                        formatAt = at;
                        formatEnd = juce::jmin (size, bodyAt + length + (length & 1));
                        return false;
                    }
                    return true;
                });
    in.setPosition (start);
    if (!soundFirst || formatAt < 0)
        return order;
    order = {{start, 12}, {start + formatAt, formatEnd - formatAt}, {start + 12, formatAt - 12}};
    if (formatEnd < size)
        order.emplace_back (start + formatEnd, size - formatEnd);
    return order;
}

// JUCE's WAV reader, given a stream whose chunk lengths claim no more than it holds and whose
// "fmt " chunk comes before its sound.
class BoundedWavFormat final : public juce::WavAudioFormat
{
public:
    juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails) override
    {
        if (source == nullptr)
            return nullptr;
        juce::WavAudioFormat plain;
        auto order = wavFormatFirst (*source);
        if (order.empty())
            return createPatchedReader (plain, source, wavLengthsToLower (*source), deleteStreamIfOpeningFails);
        auto* reordered = new StretchedStream (source, std::move (order));
        // When no reader takes it, the source is the caller's again unless it said otherwise.
        reordered->keepSource (deleteStreamIfOpeningFails);
        auto* reader = createPatchedReader (plain, reordered, wavLengthsToLower (*reordered), true);
        if (reader != nullptr)
            reordered->keepSource (true);
        return reader;
    }
};
} // namespace

bool boundAiffNoteCounts (const juce::MemoryBlock& bytes, juce::MemoryBlock& bounded)
{
    juce::MemoryInputStream in (bytes, false);
    const auto lowered = aiffCountsToLower (in);
    if (lowered.empty())
        return false;

    bounded = bytes;
    auto* out = static_cast<juce::uint8*> (bounded.getData());
    for (const auto& [offset, count] : lowered)
    {
        out[offset] = (juce::uint8) (count >> 8);
        out[offset + 1] = (juce::uint8) (count & 0xff);
    }
    return true;
}

void registerAudioFormats (juce::AudioFormatManager& manager)
{
    registerOnce<BoundedWavFormat> (manager, ".wav", true);
    registerOnce<BoundedAiffFormat> (manager, ".aiff", false);
    registerOnce<platform::FlacFormat> (manager, ".flac", false);
    // A chained stream's links at another rate come in at the first link's, as every resampling here does.
    registerOnce<platform::OggVorbisFormat> (manager, ".ogg", false, platform::LinkResampler (resampleBuffer));
    registerOnce<platform::Mpg123AudioFormat> (manager, ".mp3", false);
    registerOnce<platform::OpusAudioFormat> (manager, ".opus", false);
}
