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

    int fd = -1;
    void* start = nullptr;
    std::size_t length = 0;
};
} // namespace platform
