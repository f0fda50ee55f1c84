#pragma once

#include <juce_core/juce_core.h>

#include <ogg/ogg.h>

namespace platform
{
// The Ogg pages of a stream, one after another from where it is started, skipping bytes that
// make no whole page whose check sum holds (damage) and counting each run of them.
class OggPageReader
{
public:
    explicit OggPageReader (juce::InputStream& in);
    ~OggPageReader();

    // Reads on from the byte offset, forgetting what was buffered.
    void restart (juce::int64 at);

    // The next whole page; false at the end of the bytes. The page's data stays valid until the next call.
    bool next (ogg_page& page);

    // Bytes after the last whole page that make no page (a page cut short).
    bool hasLeftovers() const noexcept;

    int skipped = 0; // runs of bytes that were no whole page

private:
    juce::InputStream& stream;
    ogg_sync_state sync{};
    bool ended = false;

    JUCE_DECLARE_NON_COPYABLE (OggPageReader)
};

// The last whole page of an Ogg stream, found from its end (the stream's position is left
// anywhere): its stream's serial number and granule position (-1 when none of its pages
// names one), and whether it closes its stream with nothing after it. found is false when the
// stream holds no page.
struct LastOggPage
{
    bool found = false;
    int serial = 0;
    juce::int64 granule = -1;
    bool complete = false;
};
LastOggPage lastOggPage (juce::InputStream& in);

// The pages from `start` before the first of the stream `serial` that ends a packet of sound: their
// bytes (the headers, and the tags that may carry pictures), and whether a page of that stream
// went missing among them or on the way to it (damage, which a decoder takes for a later start).
// The stream's position is left anywhere.
struct OggHeaderPages
{
    juce::int64 bytes = 0;
    bool damaged = false;
};
OggHeaderPages oggHeaderPages (juce::InputStream& in, juce::int64 start, int serial);
// How an Ogg stream opens, from its first 64 KiB (the stream's position is left anywhere):
// whether the bytes are Ogg at all, whether its opening pages (the first, which names the codec,
// and the next, its tags) are damaged (no whole page opens the stream where the first should,
// or bytes that make no page stand before the second), and whether the bytes end, cut short,
// before any page of sound (one with a granule position past 0, or an Opus stream's past its
// pre-skip), or hold none though whole.
struct OggOpening
{
    bool isOgg = false;
    bool headerDamaged = false;
    bool cutBeforeSound = false;
    bool holdsNoSound = false; // whole pages of its headers and none of sound
};
OggOpening oggOpening (juce::InputStream& in);
} // namespace platform
