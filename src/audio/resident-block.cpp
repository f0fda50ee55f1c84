#include "audio/resident-block.h"

#include <cstdlib>
#include <sys/mman.h>

ResidentBlock::ResidentBlock (std::size_t size) : bytes (size)
{
    if (bytes == 0)
        return;
    void* block = ::mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (block != MAP_FAILED)
    {
        start = block;
        mapped = true;
        ::madvise (start, bytes, MADV_DONTFORK);
        return;
    }
    start = std::calloc (bytes, 1);
    // Fresh pages of the heap come in only once written, and a plain zeroing may be left out.
    if (auto* page = static_cast<volatile char*> (start))
        for (std::size_t at = 0; at < bytes; at += 4096)
            page[at] = 0;
}

ResidentBlock::~ResidentBlock()
{
    if (mapped)
        ::munmap (start, bytes);
    else
        std::free (start);
}
