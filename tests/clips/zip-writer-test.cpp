/*
 * Checks StoredZipWriter from three sides: its bytes, its memory use and its refusals. The first
 * test feeds the same in-memory entries to it and to juce::ZipFile::Builder, compares the two
 * archives, then reads a written file back with separate readers. The second pulls a long
 * generated source through the writer while that source samples the heap at each read, and repeats
 * this with the builder as a contrast. The last makes a source fail, or gives an empty name, and
 * expects the error to last until finish().
 */
#include "clips/zip-writer.h"
#include "rig/run-tool.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <malloc.h>

namespace
{
struct SourceEntry
{
    juce::String path;
    juce::MemoryBlock data;
};

// The seed fixes the sequence, so a given size and seed give the same bytes on each run and a
// failure can be repeated.
juce::MemoryBlock patternBytes (size_t size, int seed)
{
    juce::MemoryBlock block (size);
    juce::Random random (seed);
    for (size_t i = 0; i < size; ++i)
        block[i] = (char)random.nextInt (256);
    return block;
}

juce::MemoryBlock writeOurs (const std::vector<SourceEntry>& entries, juce::Time time)
{
    juce::MemoryOutputStream out;
    StoredZipWriter zip (out);
    for (const auto& entry : entries)
    {
        // The stream only refers to entry.data (false means no copy), so the entry has to outlive
        // this loop step.
        juce::MemoryInputStream source (entry.data, false);
        EXPECT_TRUE (zip.addEntry (entry.path, source, time)) << zip.getError();
    }
    // The block is taken only after finish(), so that what closes the archive is in the bytes
    // compared.
    EXPECT_TRUE (zip.finish()) << zip.getError();
    return out.getMemoryBlock();
}

juce::MemoryBlock writeJuce (const std::vector<SourceEntry>& entries, juce::Time time)
{
    juce::ZipFile::Builder builder;
    // The builder owns these streams and reads them later, in writeToStream(); each therefore
    // keeps its own copy of the data. Level 0 asks for stored entries, without which the bytes
    // could not equal ours.
    for (const auto& entry : entries)
        builder.addEntry (new juce::MemoryInputStream (entry.data, true), 0, entry.path, time);
    juce::MemoryOutputStream out;
    EXPECT_TRUE (builder.writeToStream (out, nullptr));
    return out.getMemoryBlock();
}

// Bytes of the heap in use: small blocks and the large ones malloc maps on its own.
size_t heapInUse()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A long source made as it is read, noting the most heap in use at any read.
class WatchedSource : public juce::InputStream
{
public:
    // The peak is held by reference because the builder deletes the sources given to it, while the
    // test still needs the number afterwards.
    WatchedSource (juce::int64 total, size_t& peakToNote) : length (total), peakHeap (peakToNote) {}

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 p) override
    {
        position = juce::jlimit ((juce::int64)0, length, p);
        return true;
    }
    int read (void* destination, int maxBytes) override
    {
        // Sampled before the failure check and before the position moves, so what the caller
        // gathered from earlier reads is counted.
        peakHeap = std::max (peakHeap, heapInUse());
        // The size asked for counts, not the size left: with failAt 0 the first read of one byte
        // or more fails, and with -1 no read does.
        if (failAt >= 0 && position + maxBytes > failAt)
            return -1;
        const auto count = (int)juce::jmin ((juce::int64)maxBytes, length - position);
        auto* bytes = static_cast<char*> (destination);
        // Each byte depends on its position alone, so the block size used for reading does not
        // change the content. Position 36 gives 36 * 7 = 252, and 252 % 251 = 1.
        for (int i = 0; i < count; ++i)
            bytes[i] = (char)((position + i) * 7 % 251);
        position += count;
        return count;
    }

    juce::int64 length, position = 0, failAt = -1;
    size_t& peakHeap;
};
} // namespace

// The records are those juce::ZipFile::Builder writes for stored entries (at a time whose seconds
// are 0, where the builder's time field is right), and unzip, Python and juce::ZipFile read them.
TEST (StoredZipWriter, ArchivesMatchTheBuilderAndReadInEveryTool)
{
    // The cases are an archive without entries, an entry without bytes, and a mix in which the
    // last entry ends in a partial block of 5 bytes. The UTF-8 name is split into two literals
    // because the e after \x9f would otherwise be read as another hex digit.
    const std::vector<std::vector<SourceEntry>> archives = {
        {},
        {{"empty.txt", {}}},
        {{"project.json", juce::MemoryBlock ("{\r\n}", 4)},
         {"audio/take.wav", patternBytes (70000, 1)},
         {juce::String::fromUTF8 ("audio/Gr\xc3\xbc\xc3\x9f"
                                  "e.wav"),
          patternBytes (3 * StoredZipWriter::blockBytes + 5, 2)}},
    };
    // juce::Time counts months from 0, so the 2 here is March, which is why the Python lines below
    // expect a 3.
    const juce::Time evenMinute (2026, 2, 4, 5, 6, 0);
    rig::TempFolder folder;
    // A tool that is not installed is skipped without failing the test; the juce::ZipFile check
    // runs in either case.
    const bool haveUnzip = rig::hasProgram ("unzip"), havePython = rig::hasProgram ("python3");

    for (size_t a = 0; a < archives.size(); ++a)
    {
        SCOPED_TRACE ("archive " + std::to_string (a));
        const auto& entries = archives[a];
        const auto ours = writeOurs (entries, evenMinute);
        EXPECT_EQ (ours, writeJuce (entries, evenMinute));

        // An odd second is stored as the even one before it, as the format keeps time.
        const auto file = folder / ("a" + juce::String ((int)a) + ".zip");
        const auto oddSecond = writeOurs (entries, juce::Time (2026, 2, 4, 5, 6, 7));
        ASSERT_TRUE (file.replaceWithData (oddSecond.getData(), oddSecond.getSize()));

        juce::ZipFile zip (file);
        ASSERT_EQ (zip.getNumEntries(), (int)entries.size());
        for (size_t i = 0; i < entries.size(); ++i)
        {
            const auto* entry = zip.getEntry ((int)i);
            ASSERT_NE (entry, nullptr);
            EXPECT_EQ (entry->filename, entries[i].path);
            // The format counts in steps of two seconds: 7 is stored as 7 / 2 = 3 steps, which
            // read back as 6.
            EXPECT_EQ (entry->fileTime.getSeconds(), 6);
            std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry ((int)i));
            ASSERT_NE (in, nullptr);
            juce::MemoryBlock back;
            in->readIntoMemoryBlock (back);
            EXPECT_EQ (back, entries[i].data);
        }

        // unzip warns about an archive without entries and does not exit with 0, so that case is
        // left to the other readers.
        if (haveUnzip && !entries.empty())
        {
            const auto run = rig::runTool ({"unzip", "-tq", file.getFullPathName()});
            EXPECT_EQ (run.exitCode, 0) << run.output << run.errors;
            EXPECT_TRUE (run.output.contains ("No errors detected")) << run.output;
        }
        if (havePython)
        {
            // testzip() returns the name of the first damaged entry or None, and a failed assert
            // ends Python with a nonzero exit code. The printed lines then carry name, time and
            // length back to the test.
            const auto script = folder / "check.py";
            script.replaceWithText ("import sys, zipfile\n"
                                    "z = zipfile.ZipFile(sys.argv[1])\n"
                                    "assert z.testzip() is None\n"
                                    "for i in z.infolist():\n"
                                    "    assert i.compress_type == zipfile.ZIP_STORED\n"
                                    "    print(i.filename, i.date_time, len(z.read(i)))\n");
            const auto run = rig::runTool ({"python3", script.getFullPathName(), file.getFullPathName()});
            const auto& output = run.output;
            EXPECT_EQ (run.exitCode, 0) << output << run.errors;
            juce::StringArray expected;
            // For the empty entry this builds "empty.txt (2026, 3, 4, 5, 6, 6) 0", the text Python
            // prints for the same tuple.
            for (const auto& entry : entries)
                expected.add (entry.path + " (2026, 3, 4, 5, 6, 6) " + juce::String ((int)entry.data.getSize()));
            juce::StringArray lines;
            lines.addLines (output.trim());
            lines.removeEmptyStrings();
            ASSERT_EQ (lines.size(), expected.size()) << output;
            for (int i = 0; i < lines.size(); ++i)
                EXPECT_EQ (lines[i], expected[i]);
        }
    }
}

// An entry far longer than the copy block is written with no more heap than a few blocks; the
// builder of JUCE, which holds each entry whole, shows that the watch sees it.
TEST (StoredZipWriter, ALongEntryCostsAFewBlocksOfMemory)
{
    constexpr juce::int64 entryBytes = (juce::int64)64 << 20;
    rig::TempFolder folder;
    const auto file = folder / "long.zip";

    // The baseline is read before the source and the writer exist, so whatever they allocate
    // counts against the limit.
    const auto before = heapInUse();
    size_t peak = 0;
    WatchedSource source (entryBytes, peak);
    {
        // The scope closes the file, which flushes its buffer; getSize() and unzip below need the
        // complete archive on disk.
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        StoredZipWriter zip (out);
        ASSERT_TRUE (zip.addEntry ("audio/long.wav", source, juce::Time::getCurrentTime())) << zip.getError();
        ASSERT_TRUE (zip.finish());
    }
    // Both sides are made signed because the peak may lie below the baseline, where a size_t
    // difference would wrap to a huge value. The limit of 8 MiB is an eighth of the 64 MiB entry.
    EXPECT_LT ((juce::int64)peak - (juce::int64)before, (juce::int64)8 << 20);
    EXPECT_GT (file.getSize(), entryBytes);

    if (rig::hasProgram ("unzip"))
    {
        const auto run = rig::runTool ({"unzip", "-tq", file.getFullPathName()});
        EXPECT_EQ (run.exitCode, 0) << run.output << run.errors;
    }

    // The builder gathers each entry in memory as it reads it.
    size_t builderPeak = 0;
    const auto builderBefore = heapInUse();
    {
        juce::ZipFile::Builder builder;
        builder.addEntry (new WatchedSource (entryBytes / 2, builderPeak), 0, "a", juce::Time::getCurrentTime());
        builder.addEntry (new WatchedSource (entryBytes / 2, builderPeak), 0, "b", juce::Time::getCurrentTime());
        juce::FileOutputStream out (folder / "held.zip");
        ASSERT_TRUE (builder.writeToStream (out, nullptr));
    }
    // Each entry is 32 MiB and the bound is 16 MiB, so holding even one of them whole passes it
    // with room to spare.
    EXPECT_GT ((juce::int64)builderPeak - (juce::int64)builderBefore, entryBytes / 4);
}

TEST (StoredZipWriter, SourcesThatFailAndBadNamesRefuseTheArchive)
{
    struct Case
    {
        const char* what;
        juce::String path;
        juce::int64 length, failAt;
    };
    // In the last case failAt is -1 and the source itself would read well, so only the empty name
    // can cause the refusal.
    const Case cases[] = {
        {"a read fails half way", "audio/a.wav", 3 << 20, 2 << 20},
        {"the first read fails", "audio/a.wav", 1000, 0},
        {"an empty name", "", 10, -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::MemoryOutputStream out;
        StoredZipWriter zip (out);
        // A good entry goes in first, so the refusal has to hold for an archive that already
        // contains something.
        juce::MemoryInputStream first ("{}", 2, false);
        ASSERT_TRUE (zip.addEntry ("project.json", first, juce::Time::getCurrentTime()));
        size_t peak = 0;
        WatchedSource source (c.length, peak);
        source.failAt = c.failAt;
        EXPECT_FALSE (zip.addEntry (c.path, source, juce::Time::getCurrentTime()));
        EXPECT_TRUE (zip.getError().isNotEmpty());
        // The failure sticks: finish() also returns false, so a caller that checks only the end
        // still learns that the archive is unusable.
        EXPECT_FALSE (zip.finish());
    }
}
