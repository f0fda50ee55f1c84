#pragma once

#include <cstddef>

// Zeroed memory that the audio thread writes: its pages are in from the start, and a child
// process forked meanwhile does not share them. A fork (JUCE starts gsettings with one when it
// makes the desktop) makes every page that both processes map copy-on-write, so the audio
// thread's next write to each one faults, and waits while another thread holds the process's
// memory map; a page first touched there faults the same way. Made and freed off the audio
// thread; falls back to the heap where the kernel refuses the mapping.
class ResidentBlock
{
public:
    explicit ResidentBlock (std::size_t bytes);
    ~ResidentBlock();
    ResidentBlock (const ResidentBlock&) = delete;
    ResidentBlock& operator= (const ResidentBlock&) = delete;

    void* get() const noexcept { return start; }
    std::size_t size() const noexcept { return bytes; }

private:
    void* start = nullptr;
    std::size_t bytes = 0;
    bool mapped = false;
};
