/*
 * Packs JSON values into length-prefixed frames and unpacks them again. On the sending side
 * writeFrame has encodeFrame build the bytes and pushes them into a socket. On the receiving side
 * the caller gives each chunk it read to append, calls next until it returns false, then collects
 * takeDropped. Pending bytes, the read position and the count still to skip carry over between
 * calls, so frames may be split anywhere.
 */
#include "platform/page-host-protocol.h"

#include "platform/untrusted-input.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::pagehost
{
juce::MemoryBlock encodeFrame (const juce::var& message)
{
    const auto json = juce::JSON::toString (message, true);
    const auto utf8 = json.toRawUTF8();
    const auto length = (std::uint32_t)json.getNumBytesAsUTF8();

    juce::MemoryBlock frame;
    // Most significant byte first: a body of 300 bytes gets the header 0, 0, 1, 44.
    const std::uint8_t header[4] = {(std::uint8_t) (length >> 24), (std::uint8_t) (length >> 16),
                                    (std::uint8_t) (length >> 8), (std::uint8_t)length};
    frame.append (header, 4);
    frame.append (utf8, length);
    return frame;
}

void FrameReader::append (const void* data, size_t size)
{
    auto* bytes = static_cast<const char*> (data);
    if (skipping > 0)
    {
        const auto passed = (size_t)juce::jmin ((std::uint64_t)size, skipping);
        skipping -= passed;
        bytes += passed;
        size -= passed;
    }
    if (size == 0)
        return;

    // Drop what has been consumed before growing the buffer.
    if (readPosition > 0 && readPosition == pending.getSize())
    {
        pending.reset();
        readPosition = 0;
    }
    else if (readPosition > 65536)
    {
        // Moving the unread tail only past 64 KiB keeps small appends from shifting the buffer
        // each time.
        pending.removeSection (0, readPosition);
        readPosition = 0;
    }

    pending.append (bytes, size);
}

void FrameReader::drop (std::uint64_t bytes, const char* reason)
{
    // At most 64 reports are kept between two takeDropped calls; later frames are still passed
    // over, just not listed.
    if (dropped.size() < 64)
        dropped.push_back ({bytes, reason});
}

std::vector<FrameReader::Dropped> FrameReader::takeDropped()
{
    return std::exchange (dropped, {});
}

bool FrameReader::next (juce::var& message)
{
    for (;;)
    {
        const auto available = pending.getSize() - readPosition;
        if (skipping > 0 || available < 4)
            return false;

        const auto* bytes = static_cast<const std::uint8_t*> (pending.getData()) + readPosition;
        const auto length = ((std::uint32_t)bytes[0] << 24) | ((std::uint32_t)bytes[1] << 16) |
                            ((std::uint32_t)bytes[2] << 8) | (std::uint32_t)bytes[3];
        // Summed in 64 bits, since a length near the 32-bit limit would wrap when the header is
        // added.
        const auto frameBytes = (std::uint64_t)length + 4;

        if (length > maxFrameBytes)
        {
            // Passed over: what is here now is let go, the rest as it arrives.
            drop (frameBytes, "too large");
            // With 65536 bytes here of a frame of 20971524, all are consumed and 20905988 are left
            // to skip.
            const auto here = juce::jmin ((std::uint64_t)available, frameBytes);
            readPosition += (size_t)here;
            skipping = frameBytes - here;
            continue;
        }

        if (available < (size_t)frameBytes)
            return false;

        // Consumed before the checks, so a rejected frame is already behind when the loop goes on.
        readPosition += (size_t)frameBytes;
        if (!isStrictUtf8 (bytes + 4, length))
        {
            drop (frameBytes, "not UTF-8");
            continue;
        }
        const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + 4), (int)length);
        auto parsed = parseUntrustedJson (text);
        if (parsed.getDynamicObject() == nullptr)
        {
            drop (frameBytes, "not a JSON object");
            continue;
        }

        lastBytes = (size_t)frameBytes;
        message = std::move (parsed);
        return true;
    }
}

bool writeFrame (int fd, const juce::var& message)
{
    const auto frame = encodeFrame (message);
    const auto* data = static_cast<const char*> (frame.getData());
    size_t left = frame.getSize();

    while (left > 0)
    {
        // MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE would end the
        // program.
        const auto written = ::send (fd, data, left, MSG_NOSIGNAL);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= (size_t)written;
    }
    return true;
}
} // namespace platform::pagehost
