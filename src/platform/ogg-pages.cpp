#include "platform/ogg-pages.h"

#include <cstring>

namespace platform
{
namespace
{
constexpr int chunk = 65536;
} // namespace

OggPageReader::OggPageReader (juce::InputStream& in) : stream (in)
{
    ogg_sync_init (&sync);
}

OggPageReader::~OggPageReader()
{
    ogg_sync_clear (&sync);
}

void OggPageReader::restart (juce::int64 at)
{
    ogg_sync_reset (&sync);
    stream.setPosition (at);
    ended = false;
}

bool OggPageReader::next (ogg_page& page)
{
    for (;;)
    {
        const int got = ogg_sync_pageout (&sync, &page);
        if (got > 0)
            return true;
        if (got < 0)
        {
            ++skipped;
            continue;
        }
        if (ended)
            return false;
        auto* buffer = ogg_sync_buffer (&sync, chunk);
        const int read = buffer != nullptr ? stream.read (buffer, chunk) : 0;
        if (read <= 0)
        {
            ended = true;
            continue;
        }
        ogg_sync_wrote (&sync, read);
    }
}

bool OggPageReader::hasLeftovers() const noexcept
{
    return sync.fill > sync.returned;
}

OggOpening oggOpening (juce::InputStream& in)
{
    OggOpening opening;
    juce::MemoryBlock head;
    in.setPosition (0);
    in.readIntoMemoryBlock (head, 65536);
    juce::MemoryInputStream bytes (head, false);
    OggPageReader pages (bytes);
    ogg_page page;
    if (!pages.next (page))
        return opening; // no Ogg page at all: some other kind of file
    opening.isOgg = true;
    if (pages.skipped > 0 || ogg_page_bos (&page) == 0)
    {
        opening.headerDamaged = true;
        return opening;
    }
    // An Opus stream's granule positions count the decoder's pre-skip, which is no sound.
    juce::int64 silentGranules = 0;
    if (page.body_len >= 12 && std::memcmp (page.body, "OpusHead", 8) == 0)
        silentGranules = page.body[10] | (page.body[11] << 8);
    int count = 1;
    bool sound = false;
    while (pages.next (page))
    {
        if (++count == 2 && pages.skipped > 0)
        {
            opening.headerDamaged = true;
            return opening;
        }
        sound = sound || ogg_page_granulepos (&page) > silentGranules;
    }
    // Bytes that made no page before a second: damage. What is left at the end of a file this
    // short is a page the cut took part of.
    if (count == 1 && pages.skipped > 0)
        opening.headerDamaged = true;
    else
    {
        const bool whole = in.getTotalLength() <= (juce::int64)head.getSize();
        opening.cutBeforeSound = !sound && pages.hasLeftovers() && whole;
        // Whole pages of headers and none of sound, closed or not (ffmpeg closes no stream of
        // no sound): there is no sound in it to be had.
        opening.holdsNoSound = !sound && !pages.hasLeftovers() && whole && count >= 2;
    }
    return opening;
}

LastOggPage lastOggPage (juce::InputStream& in)
{
    LastOggPage last;
    const auto total = in.getTotalLength();
    // A page holds at most 65,307 bytes: the last one starts within the final 64 KiB, unless
    // damage or trailing bytes hide it, when the search reaches further back.
    for (juce::int64 tail = 65536; total > 0; tail *= 4)
    {
        const auto from = juce::jmax ((juce::int64)0, total - tail);
        OggPageReader pages (in);
        pages.restart (from);
        ogg_page page;
        bool closes = false;
        while (pages.next (page))
        {
            last.found = true;
            last.serial = ogg_page_serialno (&page);
            closes = ogg_page_eos (&page) != 0;
            last.granule = ogg_page_granulepos (&page) >= 0 ? (juce::int64)ogg_page_granulepos (&page) : last.granule;
        }
        last.complete = closes && !pages.hasLeftovers();
        if (last.found || from == 0)
            break;
    }
    return last;
}
OggHeaderPages oggHeaderPages (juce::InputStream& in, juce::int64 start, int serial)
{
    OggPageReader pages (in);
    pages.restart (start);
    ogg_page page;
    OggHeaderPages headers;
    long number = -1; // of the stream's last page
    while (pages.next (page))
    {
        if (ogg_page_serialno (&page) == serial)
        {
            headers.damaged = headers.damaged || (number >= 0 && ogg_page_pageno (&page) != number + 1);
            number = ogg_page_pageno (&page);
            if (ogg_page_granulepos (&page) > 0)
                break;
        }
        headers.bytes += page.header_len + page.body_len;
    }
    headers.damaged = headers.damaged || pages.skipped > 0;
    return headers;
}
} // namespace platform
