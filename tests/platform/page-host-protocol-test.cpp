/*
 * Feeds length-prefixed frames to a FrameReader and checks which messages come out and which are
 * refused, then checks the UTF-8 test by itself. Bytes go in through append, next is called until
 * it returns false, and takeDropped hands over what was refused. One reader serves a whole stream,
 * so a frame miscounted in the middle would also spoil those after it.
 */
#include "platform/page-host-protocol.h"

#include "platform/untrusted-input.h"

#include <gtest/gtest.h>

#include <cstring>

using platform::pagehost::encodeFrame;
using platform::pagehost::FrameReader;

TEST (PageHostProtocol, FramesSurviveArbitrarySplits)
{
    juce::MemoryBlock stream;
    for (int i = 0; i < 20; ++i)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("event", "chunk");
        object->setProperty ("seq", i);
        // Each repeat is two characters but three UTF-8 bytes: seq 3 has 1500 repeats, so 3000
        // characters in 4500 bytes. Seq 0 covers the empty string.
        object->setProperty ("data", juce::String::repeatedString ("\xc3\xa9x", i * 500)); // non-ASCII on purpose
        // Both var temporaries hold the object until the statement ends. Split in two, the first
        // would free it before the second call.
        stream.append (encodeFrame (juce::var (object)).getData(), encodeFrame (juce::var (object)).getSize());
    }

    // The fixed seed gives the same splits on every run.
    juce::Random random (7);
    FrameReader reader;
    std::vector<juce::var> got;
    size_t position = 0;
    while (position < stream.getSize())
    {
        // The range's end is exclusive, so a piece is 1 to 2999 bytes, and the loop always moves
        // on. A cut may fall inside a header or a character.
        const auto piece = juce::jmin ((size_t)random.nextInt ({1, 3000}), stream.getSize() - position);
        reader.append (static_cast<const char*> (stream.getData()) + position, piece);
        position += piece;
        juce::var message;
        // One piece may complete several frames or none, so the reader is drained after each
        // append.
        while (reader.next (message))
            got.push_back (message);
    }

    ASSERT_EQ (got.size(), 20u);
    for (int i = 0; i < 20; ++i)
    {
        EXPECT_EQ ((int)got[(size_t)i]["seq"], i);
        EXPECT_EQ (got[(size_t)i]["data"].toString().length(), i * 1000);
    }
    EXPECT_TRUE (reader.takeDropped().empty());
}

TEST (PageHostProtocol, FramesItCannotTakeAreDroppedAndTheStreamGoesOn)
{
    // Builds the frame by hand, a big-endian length and then the raw bytes, so that the body can
    // be something other than a JSON object.
    auto frame = [] (const std::string& text)
    {
        juce::MemoryBlock block;
        const auto n = (std::uint32_t)text.size();
        const std::uint8_t header[4] = {(std::uint8_t) (n >> 24), (std::uint8_t) (n >> 16), (std::uint8_t) (n >> 8),
                                        (std::uint8_t)n};
        block.append (header, 4);
        block.append (text.data(), text.size());
        return block;
    };
    juce::MemoryBlock stream;
    // The sizes are the header plus the text: 4 + 17 here, 4 + 5 for the next.
    stream.append (frame (R"({"event":"first"})").getData(), 21);
    stream.append (frame ("[1,2]").getData(), 9);
    // An overlong form of a character (F0 8C 91 A0) inside a string: JUCE would take it
    // for UTF-8 and then miscount its bytes.
    const auto overlong = frame ("{\"url\":\"http://e/\xf0\x8c\x91\xa0\"}");
    stream.append (overlong.getData(), overlong.getSize());

    FrameReader reader;
    std::vector<juce::String> events;
    auto feed = [&] (const void* data, size_t size)
    {
        reader.append (data, size);
        juce::var message;
        while (reader.next (message))
            events.push_back (message["event"].toString());
    };
    feed (stream.getData(), stream.getSize());

    // A frame of 130 MB, as a page's message would make it, arrives in the pieces a socket gives.
    const std::uint32_t huge = 130000000;
    const std::uint8_t header[4] = {(std::uint8_t) (huge >> 24), (std::uint8_t) (huge >> 16),
                                    (std::uint8_t) (huge >> 8), (std::uint8_t)huge};
    feed (header, 4);
    std::vector<char> piece (65536, 'a');
    // The last piece is cut to 42112 bytes, so the body ends exactly where the header said and the
    // next frame's header follows at once.
    for (std::uint32_t sent = 0; sent < huge; sent += (std::uint32_t)piece.size())
        feed (piece.data(), juce::jmin ((size_t)(huge - sent), piece.size()));
    const auto last = frame (R"({"event":"last"})");
    feed (last.getData(), last.getSize());

    EXPECT_EQ (events, (std::vector<juce::String>{"first", "last"}));
    const auto dropped = reader.takeDropped();
    // Drops are listed in stream order, and the size check guards the indexing below.
    ASSERT_EQ (dropped.size(), 3u);
    EXPECT_EQ (dropped[0].reason, "not a JSON object");
    EXPECT_EQ (dropped[1].reason, "not UTF-8");
    EXPECT_EQ (dropped[2].reason, "too large");
    // The count takes in the four header bytes: 130000004.
    EXPECT_EQ (dropped[2].bytes, (std::uint64_t)huge + 4);
    // The first call emptied the list.
    EXPECT_TRUE (reader.takeDropped().empty());
}

TEST (UntrustedInput, StrictUtf8RefusesWhatJuceLetsThrough)
{
    struct Case
    {
        const char* bytes;
        bool strict;
    };
    // The four-byte overlong form would decode to U+C460, which fits in three bytes; strict UTF-8
    // allows the shortest form alone.
    const Case cases[] = {
        {"plain", true},
        {"caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x8e\xb5", true},
        {"\xf0\x8c\x91\xa0", false}, // overlong four-byte form
        {"\xc0\xaf", false},         // overlong slash
        {"\xed\xa0\x80", false},     // a surrogate
        {"\xf4\x90\x80\x80", false}, // above U+10FFFF
        {"\xe2\x9c", false},         // cut short
        {"\xff", false},
    };
    // The length comes from strlen, so a case with a zero byte inside would be cut short there.
    for (const auto& c : cases)
        EXPECT_EQ (isStrictUtf8 (c.bytes, std::strlen (c.bytes)), c.strict) << c.bytes;
}
