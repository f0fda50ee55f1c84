#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace platform
{
// A block of memory whose pages belong to a file of its own: a file in the given folder that has
// no name from the start (so it goes with the block, and no crash leaves it behind), mapped
// shared. The system's page cache holds its content, writes it back and reads it again as memory
// runs short; the process counts as resident only the pages it touched since the last release.
// The whole size is reserved on the disk when the block is made, so filling it never meets a
// full disk.
class FileBackedBlock
{
public:
    // Null when the file cannot be made, the disk has not the room, or the mapping fails.
    static std::unique_ptr<FileBackedBlock> create (const juce::File& folder, std::size_t bytes);
    ~FileBackedBlock();

    void* data() const noexcept { return start; }
    std::size_t size() const noexcept { return length; }

    // Writes bytes at offset through the file, not the mapping: the pages go to the page cache
    // without becoming this process's resident memory. False when the write fails, or once the
    // file is closed.
    bool write (std::size_t offset, const void* bytes, std::size_t count) noexcept;
    // Leaves the file to the mapping alone, which keeps it: a block held for long holds no file
    // descriptor (a list of many clips would run the process out of them). Writes go through
    // the mapping from then on.
    void closeFile() noexcept;

    // The process lets go of the pages of [offset, offset + count) (whole pages inside it); their
    // content stays in the file and the page cache, and the next read maps them again.
    void releaseResident (std::size_t offset, std::size_t count) noexcept;
    void releaseResident() noexcept { releaseResident (0, length); }

    // Bytes of the block mapped into this process now.
    std::size_t residentBytes() const;

    FileBackedBlock (const FileBackedBlock&) = delete;
    FileBackedBlock& operator= (const FileBackedBlock&) = delete;

private:
    FileBackedBlock (int fileToUse, void* mapped, std::size_t bytes) noexcept;

    friend class FileBackedWriter;

    int fd = -1;
    void* start = nullptr;
    std::size_t length = 0;
};

// When [address, address + bytes) lies in a FileBackedBlock, the process lets go of its pages
// there as releaseResident does (whole pages inside the range, within the block); nothing for
// any other memory. What a reader of memory it did not make calls behind itself. Any thread.
void releaseMappedFilePages (const void* address, std::size_t bytes) noexcept;

// Memory of a mapping of its own, taken from the system only as its pages are first written,
// whose pages can be given back one range at a time: the working buffer of a long render read
// as it goes, which holds only the frames in flight however long it is.
class ReleasableMemory
{
public:
    // Null when the mapping fails.
    static std::unique_ptr<ReleasableMemory> create (std::size_t bytes);
    ~ReleasableMemory();

    void* data() const noexcept { return start; }
    std::size_t size() const noexcept { return length; }

    // Gives the whole pages inside [offset, offset + count) back to the system; they read as
    // zeros afterwards.
    void discard (std::size_t offset, std::size_t count) noexcept;

    ReleasableMemory (const ReleasableMemory&) = delete;
    ReleasableMemory& operator= (const ReleasableMemory&) = delete;

private:
    ReleasableMemory (void* mapped, std::size_t bytes) noexcept : start (mapped), length (bytes) {}

    void* start = nullptr;
    std::size_t length = 0;
};

// A file of its own in the folder, with no name, that grows as bytes are appended through the
// file (they go to the page cache, not to this process's memory), then becomes a FileBackedBlock
// of exactly what was written. For sound whose length is known only once it is decoded.
class FileBackedWriter
{
public:
    // Null when the file cannot be made.
    static std::unique_ptr<FileBackedWriter> create (const juce::File& folder);
    ~FileBackedWriter();

    // False when the write fails (a full disk): the writer is spent then.
    bool append (const void* bytes, std::size_t count) noexcept;
    std::size_t size() const noexcept { return written; }

    // The bytes written, mapped, their blocks all on the disk; null when nothing was written, a
    // write failed or the mapping fails. The writer is spent afterwards.
    std::unique_ptr<FileBackedBlock> finish();

    FileBackedWriter (const FileBackedWriter&) = delete;
    FileBackedWriter& operator= (const FileBackedWriter&) = delete;

private:
    explicit FileBackedWriter (int fileToUse) noexcept : fd (fileToUse) {}

    int fd = -1;
    std::size_t written = 0;
    bool failed = false;
};
} // namespace platform
