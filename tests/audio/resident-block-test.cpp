#include "audio/click-reference.h"
#include "audio/resident-block.h"
#include "audio/take-ring.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

// What the audio thread writes takes no page fault there, before or after a fork: the kernel's
// own count of the calling thread's minor faults (pages it had to map or copy) over a write to
// every page, beside heap memory written the same way, which a fork turns copy-on-write.
namespace
{
constexpr size_t pageSize = 4096;

long minorFaultsNow()
{
    rusage usage{};
    ::getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// Minor faults while one byte of every page is written.
long faultsWriting (char* start, size_t bytes)
{
    const auto before = minorFaultsNow();
    for (size_t at = 0; at < bytes; at += pageSize)
        static_cast<volatile char*> (start)[at] = 1;
    return minorFaultsNow() - before;
}

// A child process that ends at once, as one forked to run a program does once it has.
void forkAndReap()
{
    const pid_t child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
        ::_exit (0);
    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
}
} // namespace

TEST (ResidentBlock, IsZeroedAndTakesNoFaultWhenWrittenBeforeOrAfterAFork)
{
    constexpr size_t bytes = 4u << 20; // 1024 pages
    ResidentBlock block (bytes);
    ASSERT_NE (block.get(), nullptr);
    ASSERT_EQ (block.size(), bytes);
    auto* start = static_cast<char*> (block.get());
    for (size_t at = 0; at < bytes; at += pageSize / 4)
        ASSERT_EQ (start[at], 0) << at;

    std::vector<char> heap (bytes, 0); // written through once, as a buffer made ready would be
    EXPECT_LE (faultsWriting (start, bytes), 2) << "a page first touched on writing";

    forkAndReap();
    EXPECT_LE (faultsWriting (start, bytes), 2) << "a page made copy-on-write by the fork";
    // The measure itself: the heap's pages each fault once after the fork.
    EXPECT_GT (faultsWriting (heap.data(), bytes), (long)(bytes / pageSize) / 2);
}

// The rings the audio thread writes: the metronome's copy of its clicks, and a take's frames.
TEST (ResidentBlock, TheRingsTheAudioThreadWritesTakeNoFaultAfterAFork)
{
    ClickReference reference;
    TakeRing ring (192000);
    forkAndReap();
    EXPECT_LE (faultsWriting (reinterpret_cast<char*> (reference.ring), ClickReference::ringSize * sizeof (float)), 2);
    for (int ch = 0; ch < TakeRing::numChannels; ++ch)
        EXPECT_LE (faultsWriting (reinterpret_cast<char*> (ring.getChannel (ch)), 192000 * sizeof (float)), 2) << ch;
}
