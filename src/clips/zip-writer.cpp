/*
 * Builds a stored ZIP in one forward pass, going back only to fill in each local header. addEntry
 * writes a header, copies the data while summing its CRC-32, and records an Entry; finish then
 * turns the recorded entries into the central directory and end record. Offsets count from the
 * position the stream had at construction, so the archive may follow other data. The first failure
 * is remembered and makes later addEntry and finish calls return false. An archive is complete
 * only once finish has returned true.
 */
#include "clips/zip-writer.h"

#include <zlib.h>

namespace
{
constexpr juce::int64 most32 = 0xffffffffLL;
constexpr size_t mostEntries = 0xffff;

// MS-DOS time and date fields: two-second steps, years from 1980 to 2107.
void toDos (juce::Time t, juce::uint16& time, juce::uint16& date)
{
    // A year outside the range becomes 1 January of the nearest year that fits, since the seven
    // year bits would otherwise wrap. For 15 March 2024 at 13:45:31, time is 15 | 45 << 5 | 13 <<
    // 11 = 28079 and date is 15 | 3 << 5 | 44 << 9 = 22639; the odd second is lost.
    const int year = juce::jlimit (1980, 2107, t.getYear());
    if (year != t.getYear())
        t = juce::Time (year, 0, 1, 0, 0);
    time = (juce::uint16) ((t.getSeconds() / 2) | (t.getMinutes() << 5) | (t.getHours() << 11));
    date = (juce::uint16) (t.getDayOfMonth() | ((t.getMonth() + 1) << 5) | ((year - 1980) << 9));
}

int utf8Length (const juce::String& path)
{
    return (int)path.getNumBytesAsUTF8();
}
} // namespace

StoredZipWriter::StoredZipWriter (juce::OutputStream& target) : out (target), start (target.getPosition()) {}

bool StoredZipWriter::fail (const juce::String& text)
{
    // Later failures keep the first text, which names the real cause.
    if (!failed)
        error = text;
    failed = true;
    return false;
}

// These 26 bytes are the same in a local header and in a directory record, so both are written
// from here. Their fixed length is what lets addEntry overwrite them in place; the sizes match
// because the data is stored as it is.
void StoredZipWriter::writeFlagsAndSizes (const Entry& entry)
{
    out.writeShort (10);               // version needed: stored
    out.writeShort ((short)(1 << 11)); // names are UTF-8
    out.writeShort (0);                // stored
    out.writeShort ((short)entry.dosTime);
    out.writeShort ((short)entry.dosDate);
    out.writeInt ((int)entry.crc);
    out.writeInt ((int)(juce::uint32)entry.size); // compressed
    out.writeInt ((int)(juce::uint32)entry.size); // uncompressed
    out.writeShort ((short)utf8Length (entry.path));
    out.writeShort (0); // no extra field
}

bool StoredZipWriter::addEntry (const juce::String& path, juce::InputStream& source, juce::Time modified)
{
    if (failed)
        return false;
    if (path.isEmpty() || utf8Length (path) > 0xffff)
        return fail ("The entry name " + path.quoted() + " cannot be stored.");
    if (entries.size() >= mostEntries)
        return fail ("An archive holds at most " + juce::String ((int)mostEntries) + " entries.");

    Entry entry;
    entry.path = path;
    toDos (modified, entry.dosTime, entry.dosDate);
    entry.headerOffset = out.getPosition() - start;
    if (entry.headerOffset > most32)
        return fail ("The archive passes 4 GiB.");

    // The header goes first with the checksum and sizes still open; they are filled in below.
    out.writeInt (0x04034b50);
    // Here crc and size are still zero, and the second call below replaces them.
    writeFlagsAndSizes (entry);
    out.write (path.toRawUTF8(), (size_t)utf8Length (path));
    const auto dataStart = out.getPosition();

    if (block == nullptr)
        block.malloc (blockBytes);
    uLong crc = crc32 (0L, Z_NULL, 0);
    for (;;)
    {
        const int got = source.read (block.get(), (int)blockBytes);
        if (got < 0)
            return fail ("Could not read " + path + ".");
        if (got == 0)
        {
            // A read of nothing may mean the end or a source that stopped early; only an exhausted
            // source counts as the end. An empty source passes and gives an entry of size 0.
            if (!source.isExhausted())
                return fail ("Could not read " + path + ".");
            break;
        }
        crc = crc32 (crc, reinterpret_cast<const Bytef*> (block.get()), (uInt)got);
        entry.size += got;
        // Checked before the block is written, so the size always fits the 32-bit field it is cast
        // to.
        if (entry.size > most32)
            return fail (path + " passes 4 GiB.");
        if (!out.write (block.get(), (size_t)got))
            return fail ("Could not write " + path + ".");
    }
    entry.crc = (juce::uint32)crc;

    const auto end = out.getPosition();
    // Comparing positions confirms that every data byte arrived. The + 4 steps over the signature
    // to the fields that writeFlagsAndSizes repeats.
    if (end - dataStart != entry.size || !out.setPosition (start + entry.headerOffset + 4))
        return fail ("Could not write " + path + ".");
    writeFlagsAndSizes (entry);
    // Back to the end of the data, or the next header would overwrite this entry.
    if (!out.setPosition (end))
        return fail ("Could not write " + path + ".");

    // Recorded only once complete, so the directory never lists a partial entry.
    entries.push_back (std::move (entry));
    return true;
}

bool StoredZipWriter::addFile (const juce::File& file, const juce::String& path)
{
    // A file that cannot be opened fails the whole archive, although nothing of it has been
    // written yet.
    juce::FileInputStream source (file);
    if (!source.openedOk())
        return fail ("Could not read " + file.getFullPathName() + ".");
    return addEntry (path, source, file.getLastModificationTime());
}

bool StoredZipWriter::finish()
{
    if (failed)
        return false;
    const auto directoryStart = out.getPosition() - start;
    for (const auto& entry : entries)
    {
        out.writeInt (0x02014b50);
        out.writeShort (0x0014); // made by: MS-DOS attributes, version 2.0
        writeFlagsAndSizes (entry);
        out.writeShort (0); // comment length
        out.writeShort (0); // disk number
        out.writeShort (0); // internal attributes
        out.writeInt (0);   // external attributes
        out.writeInt ((int)(juce::uint32)entry.headerOffset);
        out.write (entry.path.toRawUTF8(), (size_t)utf8Length (entry.path));
    }
    const auto directoryEnd = out.getPosition() - start;
    // The end record holds the directory's offset and size in 32 bits each, so both are checked
    // before it is written.
    if (directoryStart > most32 || directoryEnd - directoryStart > most32)
        return fail ("The archive passes 4 GiB.");

    out.writeInt (0x06054b50);
    out.writeShort (0); // this disk
    out.writeShort (0); // disk of the directory
    out.writeShort ((short)entries.size());
    out.writeShort ((short)entries.size());
    out.writeInt ((int)(juce::uint32) (directoryEnd - directoryStart));
    out.writeInt ((int)(juce::uint32)directoryStart);
    out.writeShort (0); // comment length
    out.flush();
    // The directory writes are not checked one by one; a stream that fell short shows up here. The
    // end record is 22 bytes: 4 for the signature, 8 for four counts, 8 for size and offset, 2 for
    // the comment length.
    if (out.getPosition() - start != directoryEnd + 22)
        return fail ("Could not write the archive's directory.");
    return true;
}
