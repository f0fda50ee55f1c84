#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The framed protocol between the program and its page-host process.
// One frame: a 4-byte big-endian length, then that many bytes of UTF-8 JSON
// holding one object. Commands carry "cmd", events carry "event".
namespace platform::pagehost
{
// Frames above this size are never taken whole: nothing legitimate comes near it.
constexpr std::uint32_t maxFrameBytes = 16u * 1024u * 1024u;

// The longest text of one page message (in UTF-16 units, as the page measures it) that the
// host passes on; a longer one is dropped in the page's process, before it is copied out.
constexpr int maxPageMessageChars = 1 << 20;

// The error of a "failed" event whose page the host's network guard refused: it is on this
// machine or a private network, and the page was not opened there by the user.
constexpr const char* refusedAddressError = "refused: this computer or a private network";

juce::MemoryBlock encodeFrame (const juce::var& message);

// Collects bytes as they arrive and hands out whole messages. A frame that cannot be taken
// (too large, not UTF-8, not a JSON object) is dropped and the stream goes on after it; an
// oversized frame is passed over as its bytes arrive, never held.
class FrameReader
{
public:
    void append (const void* data, size_t size);

    // The next whole message, or false when none is complete yet.
    bool next (juce::var& message);

    // The size of the frame next() returned last, header included.
    size_t lastFrameBytes() const noexcept { return lastBytes; }

    struct Dropped
    {
        std::uint64_t bytes = 0; // the frame's size as its header gave it
        juce::String reason;
    };
    // The frames dropped since the last call, oldest first.
    std::vector<Dropped> takeDropped();

private:
    void drop (std::uint64_t bytes, const char* reason);

    juce::MemoryBlock pending;
    size_t readPosition = 0;
    std::uint64_t skipping = 0; // bytes of an oversized frame still to pass over
    size_t lastBytes = 0;
    std::vector<Dropped> dropped;
};

// Writes one whole frame to a descriptor, retrying short writes; false on error.
bool writeFrame (int fd, const juce::var& message);
} // namespace platform::pagehost
