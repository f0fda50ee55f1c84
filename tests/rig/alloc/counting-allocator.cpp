/*
 * Replaces the global operator new and delete so that calls made while the current thread holds a
 * CountingScope are counted. The new forms end in allocate(), directly or through
 * allocateOrThrow(), and the delete forms end in release(). Both look at the thread-local depth
 * that the scopes raise and lower, then add to a per-thread and a process-wide counter. Blocks
 * come from malloc or posix_memalign, and free() accepts either, so the delete forms can ignore
 * size and alignment.
 */
#include "rig/alloc/counting-allocator.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace
{
// Constant-initialised, so reading it inside operator new runs no initialiser that could itself
// allocate.
thread_local int depth = 0;
thread_local long threadAllocations = 0, threadFrees = 0;
std::atomic<long> flaggedAllocations{0}, flaggedFrees{0};

void* allocate (std::size_t size, std::size_t alignment) noexcept
{
    // Counted before the attempt, so a request that fails still adds one.
    if (depth > 0)
    {
        ++threadAllocations;
        flaggedAllocations.fetch_add (1, std::memory_order_relaxed);
    }
    // malloc (0) may return null, which allocateOrThrow() would take for a failure and throw.
    if (size == 0)
        size = 1;
    void* p = nullptr;
    // The plain forms pass 0 and take the malloc branch; where max_align_t is aligned to 16, a
    // request for 64 goes to posix_memalign.
    if (alignment > alignof (std::max_align_t))
    {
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

void release (void* p) noexcept
{
    if (p != nullptr && depth > 0)
    {
        ++threadFrees;
        flaggedFrees.fetch_add (1, std::memory_order_relaxed);
    }
    std::free (p);
}
} // namespace

namespace rig::alloc
{
CountingScope::CountingScope() noexcept
{
    ++depth;
}

CountingScope::~CountingScope()
{
    // Must run on the thread that built the scope, since depth belongs to the thread.
    --depth;
}

long allocations() noexcept
{
    return flaggedAllocations.load();
}

long frees() noexcept
{
    return flaggedFrees.load();
}

long thisThreadAllocations() noexcept
{
    return threadAllocations;
}

long thisThreadFrees() noexcept
{
    return threadFrees;
}
} // namespace rig::alloc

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
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocate (size, (std::size_t)a);
}
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocate (size, (std::size_t)a);
}
void operator delete (void* p) noexcept
{
    release (p);
}
void operator delete[] (void* p) noexcept
{
    release (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    release (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    release (p);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    release (p);
}
void operator delete (void* p, const std::nothrow_t&) noexcept
{
    release (p);
}
void operator delete[] (void* p, const std::nothrow_t&) noexcept
{
    release (p);
}
