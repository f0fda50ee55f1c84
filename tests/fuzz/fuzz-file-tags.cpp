// The tag readers over any bytes: ID3v2 and ID3v1, FLAC, Ogg Vorbis and Opus comments,
// RIFF INFO and AIFF text chunks (from memory, and through a stream's chunk table); and the MP3
// delay and padding reader and the MPEG rate readers (of the first frames, and of every frame of
// a stream) over the same bytes. The first byte says whether the bytes are the
// whole file (so the end is searched too) and whether decoder metadata comes along.
#include "fuzz-support.h"

#include "analysis/mp3-gapless.h"
#include "analysis/tag-readers.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool readEnd = (data[0] & 1) != 0;
    juce::StringPairArray decoder;
    if ((data[0] & 2) != 0)
        decoder.set ("title", fuzz::text (data + 1, std::min<size_t> (size - 1, 64)));
    // An exact-size copy, so that a read one past the end is one past the allocation.
    std::unique_ptr<uint8_t[]> bytes (new uint8_t[size - 1 + 1]);
    std::copy (data + 1, data + size, bytes.get());
    const auto tags = readTagsFromMemory (size > 1 ? bytes.get() : nullptr, size - 1, readEnd,
                                          (data[0] & 2) != 0 ? &decoder : nullptr, "clip");
    if (tags.size() > 40)
        __builtin_trap();
    for (const auto& tag : tags)
        if (tag.label.isEmpty() || tag.value.isEmpty() || tag.field != tagFieldName (tag.field))
            __builtin_trap();
    juce::MemoryInputStream stream (bytes.get(), size - 1, false);
    FileTagList chunkTags;
    readChunkTableTags (stream, chunkTags);
    for (const auto& tag : chunkTags)
        if (tag.label.isEmpty() || tag.value.isEmpty())
            __builtin_trap();
    int delay = 0, padding = 0;
    if (readMp3GaplessInfo (size > 1 ? bytes.get() : nullptr, size - 1, delay, padding) &&
        (delay < 529 || delay > 529 + 4095 || padding < 0 || padding > 4095))
        __builtin_trap();
    bool fromHeaderFrame = false;
    if (readMp3BitRate (size > 1 ? bytes.get() : nullptr, size - 1, &fromHeaderFrame) < 0)
        __builtin_trap();
    juce::MemoryInputStream frames (bytes.get(), size - 1, false);
    if (readMpegAverageBitRate (frames) < 0)
        __builtin_trap();
    return 0;
}
