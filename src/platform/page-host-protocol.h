#pragma once

#include <juce_core/juce_core.h>

// The framed protocol between the program and its page-host process.
// One frame: a 4-byte big-endian length, then that many bytes of UTF-8 JSON
// holding one object. Commands carry "cmd", events carry "event".
namespace platform::pagehost
{
// Frames above this size are refused: nothing legitimate comes near it.
constexpr std::uint32_t maxFrameBytes = 128u * 1024u * 1024u;

juce::MemoryBlock encodeFrame (const juce::var& message);

// Collects bytes as they arrive and hands out whole messages.
class FrameReader
{
public:
    void append (const void* data, size_t size);

    // The next whole message, or false when none is complete yet.
    bool next (juce::var& message);

    // True once the stream held a frame that was too large or not a JSON object;
    // nothing more is read after that.
    bool hasFailed() const noexcept { return failed; }

private:
    juce::MemoryBlock pending;
    size_t readPosition = 0;
    bool failed = false;
};

// Writes one whole frame to a descriptor, retrying short writes; false on error.
bool writeFrame (int fd, const juce::var& message);
} // namespace platform::pagehost
