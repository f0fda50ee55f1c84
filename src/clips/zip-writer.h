#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// A ZIP archive written entry by entry straight from each source into a seekable stream: an
// entry is copied in blocks, stored (never deflated), its CRC-32 taken on the way, and its local
// header, written first, gets its checksum and sizes once the entry is through. Nothing holds
// more than one block of an entry. The records are those juce::ZipFile reads; past the format's
// 32-bit sizes, offsets or 65535 entries the archive is refused rather than written wrong.
class StoredZipWriter
{
public:
    // The archive starts at the stream's current position.
    explicit StoredZipWriter (juce::OutputStream& target);

    // Copies the source from its position to its end. The time is stored as local time, to the
    // two seconds the format holds. False when the source fails, the stream fails or the archive
    // would pass the format's limits; the archive is then unusable.
    bool addEntry (const juce::String& path, juce::InputStream& source, juce::Time modified);
    // The file's bytes, with its modification time.
    bool addFile (const juce::File& file, const juce::String& path);
    // The central directory and the end record; false when the stream failed at any point.
    bool finish();

    juce::String getError() const { return error; }

    static constexpr size_t blockBytes = (size_t)1 << 20;

private:
    struct Entry
    {
        juce::String path;
        juce::uint16 dosTime = 0, dosDate = 0;
        juce::uint32 crc = 0;
        juce::int64 size = 0, headerOffset = 0;
    };

    bool fail (const juce::String& text);
    void writeFlagsAndSizes (const Entry& entry);

    juce::OutputStream& out;
    const juce::int64 start;
    std::vector<Entry> entries;
    juce::HeapBlock<char> block;
    juce::String error;
    bool failed = false;
};
