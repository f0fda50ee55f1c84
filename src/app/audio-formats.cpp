#include "app/audio-formats.h"

#include "platform/opus-audio-format.h"
#include "platform/regular-file.h"

#include <cstring>
#include <vector>

namespace
{
// Bytes the file is read ahead by.
constexpr int readAhead = 1 << 20;

template <typename Format>
void registerOnce (juce::AudioFormatManager& manager, const char* extension, bool makeDefault)
{
    if (manager.findFormatForFileExtension (extension) == nullptr)
        manager.registerFormat (new Format(), makeDefault);
}
} // namespace

void registerAudioFormats (juce::AudioFormatManager& manager)
{
    registerOnce<juce::WavAudioFormat> (manager, ".wav", true);
    registerOnce<juce::AiffAudioFormat> (manager, ".aiff", false);
    registerOnce<juce::FlacAudioFormat> (manager, ".flac", false);
    registerOnce<juce::OggVorbisAudioFormat> (manager, ".ogg", false);
    registerOnce<juce::MP3AudioFormat> (manager, ".mp3", false);
    registerOnce<platform::OpusAudioFormat> (manager, ".opus", false);
}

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

bool boundAiffNoteCounts (const juce::MemoryBlock& bytes, juce::MemoryBlock& bounded)
{
    const auto* data = static_cast<const juce::uint8*> (bytes.getData());
    const auto size = bytes.getSize();
    if (size < 12 || std::memcmp (data, "FORM", 4) != 0 ||
        (std::memcmp (data + 8, "AIFF", 4) != 0 && std::memcmp (data + 8, "AIFC", 4) != 0))
        return false;

    std::vector<std::pair<size_t, int>> lowered; // offset of a count, the count it becomes
    for (size_t at = 12; at + 8 <= size;)
    {
        const auto* chunk = data + at;
        const size_t length = bigEndian32 (chunk + 4);
        const size_t body = at + 8;
        const size_t held = juce::jmin (length, size - body);
        const bool isMarker = std::memcmp (chunk, "MARK", 4) == 0;
        if ((isMarker || std::memcmp (chunk, "COMT", 4) == 0) && held >= 2)
        {
            const int claimed = bigEndian16 (data + body);
            const int kept = juce::jmin (maxAiffNotes, wholeNotes (data + body, held, claimed, !isMarker));
            if (kept < claimed)
                lowered.emplace_back (body, kept);
        }
        if (length > size - body)
            break;
        at = body + length + (length & 1);
    }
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
