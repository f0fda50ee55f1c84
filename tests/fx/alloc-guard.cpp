/*
 * Replaces the global operator new and delete so that allocations made inside an AudioThreadScope
 * are counted. Each new goes through allocate, which looks at the calling thread's depth and adds
 * to one counter shared by all threads. Direct malloc calls are not seen.
 */
#include "alloc-guard.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
// A depth and not a flag, so that leaving an inner scope keeps the outer one counting.
thread_local int audioDepth = 0;
std::atomic<std::size_t> flaggedAllocations{0};

void* allocate (std::size_t size, std::size_t alignment)
{
    if (audioDepth > 0)
        flaggedAllocations.fetch_add (1);
    // malloc may return null for zero bytes, which allocateOrThrow would take for a failure.
    if (size == 0)
        size = 1;
    void* p = nullptr;
    // The plain forms pass 0 and so take malloc, whose memory already suits max_align_t.
    if (alignment > alignof (std::max_align_t))
    {
        // On failure p is not to be relied on, so it is set to null for the caller's check.
        if (posix_memalign (&p, alignment, size) != 0)
            p = nullptr;
    }
    else
        p = std::malloc (size);
    return p;
}

void* allocateOrThrow (std::size_t size, std::size_t alignment)
{
    if (void* p = allocate (size, alignment))
        return p;
    throw std::bad_alloc();
}
} // namespace

namespace allocGuard
{
AudioThreadScope::AudioThreadScope() noexcept
{
    ++audioDepth;
}

AudioThreadScope::~AudioThreadScope()
{
    --audioDepth;
}

std::size_t audioThreadAllocations() noexcept
{
    return flaggedAllocations.load();
}
} // namespace allocGuard

void* operator new (std::size_t size)
{
    return allocateOrThrow (size, 0);
}
void* operator new[] (std::size_t size)
{
    return allocateOrThrow (size, 0);
}
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate (size, 0);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate (size, 0);
}
void* operator new (std::size_t size, std::align_val_t a)
{
    return allocateOrThrow (size, (std::size_t)a);
}
void* operator new[] (std::size_t size, std::align_val_t a)
{
    return allocateOrThrow (size, (std::size_t)a);
}
// Memory from malloc and from posix_memalign is both released with free, so every delete form can
// do the same.
void operator delete (void* p) noexcept
{
    std::free (p);
}
void operator delete[] (void* p) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    std::free (p);
}
