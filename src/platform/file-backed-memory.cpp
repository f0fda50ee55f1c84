#include "platform/file-backed-memory.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform
{
namespace
{
std::size_t pageBytes() noexcept
{
    static const auto page = (std::size_t)::sysconf (_SC_PAGESIZE);
    return page;
}

// A file with no name in the folder: O_TMPFILE where the file system has it, else a named one
// removed at once.
int openNamelessFile (const juce::File& folder)
{
    const auto path = folder.getFullPathName();
#ifdef O_TMPFILE
    const int fd = ::open (path.toRawUTF8(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
#endif
    auto pattern = (path + "/.sound-XXXXXX").toStdString();
    std::vector<char> name (pattern.begin(), pattern.end());
    name.push_back (0);
    const int named = ::mkostemp (name.data(), O_CLOEXEC);
    if (named >= 0)
        ::unlink (name.data());
    return named;
}
} // namespace

std::unique_ptr<FileBackedBlock> FileBackedBlock::create (const juce::File& folder, std::size_t bytes)
{
    if (bytes == 0 || !folder.isDirectory())
        return nullptr;
    const int fd = openNamelessFile (folder);
    if (fd < 0)
        return nullptr;
    // Every block on the disk now: a page the mapping touches later is never a hole a full disk
    // cannot fill (which would end the process with SIGBUS).
    if (::posix_fallocate (fd, 0, (off_t)bytes) != 0)
    {
        ::close (fd);
        return nullptr;
    }
    void* mapped = ::mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED)
    {
        ::close (fd);
        return nullptr;
    }
    return std::unique_ptr<FileBackedBlock> (new FileBackedBlock (fd, mapped, bytes));
}

namespace
{
// Every block's mapping by its first byte, so a range of memory can be known for one.
struct MappedBlocks
{
    std::mutex mutex;
    std::map<std::uintptr_t, FileBackedBlock*> byStart;
};

MappedBlocks& mappedBlocks() noexcept
{
    static auto* blocks = new MappedBlocks; // never destroyed: a block may outlive the statics
    return *blocks;
}
} // namespace

FileBackedBlock::FileBackedBlock (int fileToUse, void* mapped, std::size_t bytes) noexcept
    : fd (fileToUse), start (mapped), length (bytes)
{
    auto& blocks = mappedBlocks();
    try
    {
        const std::lock_guard<std::mutex> lock (blocks.mutex);
        blocks.byStart[reinterpret_cast<std::uintptr_t> (start)] = this;
    }
    catch (...)
    {
        // Unlisted, its pages are only let go through the block itself.
    }
}

FileBackedBlock::~FileBackedBlock()
{
    {
        auto& blocks = mappedBlocks();
        const std::lock_guard<std::mutex> lock (blocks.mutex);
        blocks.byStart.erase (reinterpret_cast<std::uintptr_t> (start));
    }
    if (start != nullptr)
        ::munmap (start, length);
    if (fd >= 0)
        ::close (fd);
}

void releaseMappedFilePages (const void* address, std::size_t bytes) noexcept
{
    if (address == nullptr || bytes == 0)
        return;
    const auto at = reinterpret_cast<std::uintptr_t> (address);
    auto& blocks = mappedBlocks();
    const std::lock_guard<std::mutex> lock (blocks.mutex);
    auto found = blocks.byStart.upper_bound (at);
    if (found == blocks.byStart.begin())
        return;
    --found;
    const auto blockStart = found->first;
    auto* block = found->second;
    if (at - blockStart < block->size())
        block->releaseResident (at - blockStart, bytes);
}

void FileBackedBlock::closeFile() noexcept
{
    if (fd >= 0)
        ::close (fd);
    fd = -1;
}

bool FileBackedBlock::write (std::size_t offset, const void* bytes, std::size_t count) noexcept
{
    if (fd < 0 || offset > length || count > length - offset)
        return false;
    const auto* from = static_cast<const char*> (bytes);
    while (count > 0)
    {
        const auto done = ::pwrite (fd, from, count, (off_t)offset);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        from += done;
        offset += (std::size_t)done;
        count -= (std::size_t)done;
    }
    return true;
}

namespace
{
// Gives back the whole pages of [offset, offset + count) of a mapping of its own; its last page
// may be partly past its end, and is its alone.
void dropPages (void* start, std::size_t length, std::size_t offset, std::size_t count) noexcept
{
    if (offset >= length)
        return;
    count = std::min (count, length - offset);
    const auto page = pageBytes();
    const auto from = (offset + page - 1) / page * page;
    const auto to = offset + count == length ? (length + page - 1) / page * page : (offset + count) / page * page;
    if (to > from)
        ::madvise (static_cast<char*> (start) + from, to - from, MADV_DONTNEED);
}
} // namespace

void FileBackedBlock::releaseResident (std::size_t offset, std::size_t count) noexcept
{
    dropPages (start, length, offset, count);
}

std::unique_ptr<ReleasableMemory> ReleasableMemory::create (std::size_t bytes)
{
    if (bytes == 0)
        return nullptr;
    void* mapped = ::mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    return std::unique_ptr<ReleasableMemory> (new ReleasableMemory (mapped, bytes));
}

ReleasableMemory::~ReleasableMemory()
{
    if (start != nullptr)
        ::munmap (start, length);
}

void ReleasableMemory::discard (std::size_t offset, std::size_t count) noexcept
{
    dropPages (start, length, offset, count);
}

std::size_t FileBackedBlock::residentBytes() const
{
    // The page table's own word per page: bit 63 is set while the page is mapped here (mincore
    // would tell the page cache's residency instead).
    const int map = ::open ("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (map < 0)
        return 0;
    const auto page = pageBytes();
    const auto first = reinterpret_cast<std::uintptr_t> (start) / page;
    std::vector<std::uint64_t> words ((length + page - 1) / page);
    const auto bytes = (ssize_t)(words.size() * sizeof (std::uint64_t));
    const bool read = ::pread (map, words.data(), (size_t)bytes, (off_t)(first * sizeof (std::uint64_t))) == bytes;
    ::close (map);
    std::size_t resident = 0;
    if (read)
        for (const auto w : words)
            resident += (w >> 63) != 0 ? page : 0;
    return resident;
}

std::unique_ptr<FileBackedWriter> FileBackedWriter::create (const juce::File& folder)
{
    if (!folder.isDirectory())
        return nullptr;
    const int fd = openNamelessFile (folder);
    if (fd < 0)
        return nullptr;
    return std::unique_ptr<FileBackedWriter> (new FileBackedWriter (fd));
}

FileBackedWriter::~FileBackedWriter()
{
    if (fd >= 0)
        ::close (fd);
}

bool FileBackedWriter::append (const void* bytes, std::size_t count) noexcept
{
    if (fd < 0 || failed)
        return false;
    const auto* from = static_cast<const char*> (bytes);
    while (count > 0)
    {
        const auto done = ::pwrite (fd, from, count, (off_t)written);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
        {
            failed = true;
            return false;
        }
        from += done;
        written += (std::size_t)done;
        count -= (std::size_t)done;
    }
    return true;
}

std::unique_ptr<FileBackedBlock> FileBackedWriter::finish()
{
    const int file = std::exchange (fd, -1);
    if (file < 0)
        return nullptr;
    // As FileBackedBlock::create reserves: no page the mapping touches is a hole.
    if (failed || written == 0 || ::posix_fallocate (file, 0, (off_t)written) != 0)
    {
        ::close (file);
        return nullptr;
    }
    void* mapped = ::mmap (nullptr, written, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    if (mapped == MAP_FAILED)
    {
        ::close (file);
        return nullptr;
    }
    return std::unique_ptr<FileBackedBlock> (new FileBackedBlock (file, mapped, written));
}
} // namespace platform
