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
        object->setProperty ("data", juce::String::repeatedString ("\xc3\xa9x", i * 500)); // non-ASCII on purpose
        stream.append (encodeFrame (juce::var (object)).getData(), encodeFrame (juce::var (object)).getSize());
    }

    juce::Random random (7);
    FrameReader reader;
    std::vector<juce::var> got;
    size_t position = 0;
    while (position < stream.getSize())
    {
        const auto piece = juce::jmin ((size_t)random.nextInt ({1, 3000}), stream.getSize() - position);
        reader.append (static_cast<const char*> (stream.getData()) + position, piece);
        position += piece;
        juce::var message;
        while (reader.next (message))
            got.push_back (message);
    }

    ASSERT_EQ (got.size(), 20u);
    for (int i = 0; i < 20; ++i)
    {
        EXPECT_EQ ((int)got[(size_t)i]["seq"], i);
        EXPECT_EQ (got[(size_t)i]["data"].toString().length(), i * 1000);
    }
    EXPECT_FALSE (reader.hasFailed());
}

TEST (PageHostProtocol, RefusesOversizedAndNonObjectFrames)
{
    {
        FrameReader reader;
        const std::uint8_t huge[4] = {0xff, 0xff, 0xff, 0xff};
        reader.append (huge, 4);
        juce::var message;
        EXPECT_FALSE (reader.next (message));
        EXPECT_TRUE (reader.hasFailed());
    }
    {
        FrameReader reader;
        const char text[] = "[1,2]";
        const std::uint8_t header[4] = {0, 0, 0, 5};
        reader.append (header, 4);
        reader.append (text, 5);
        juce::var message;
        EXPECT_FALSE (reader.next (message));
        EXPECT_TRUE (reader.hasFailed());
    }
    {
        // An overlong form of a character (F0 8C 91 A0) inside a string: JUCE would take it
        // for UTF-8 and then miscount its bytes.
        FrameReader reader;
        const char text[] = "{\"url\":\"http://e/\xf0\x8c\x91\xa0\"}";
        const auto length = (std::uint8_t) (sizeof (text) - 1);
        const std::uint8_t header[4] = {0, 0, 0, length};
        reader.append (header, 4);
        reader.append (text, length);
        juce::var message;
        EXPECT_FALSE (reader.next (message));
        EXPECT_TRUE (reader.hasFailed());
    }
}

TEST (UntrustedInput, StrictUtf8RefusesWhatJuceLetsThrough)
{
    struct Case
    {
        const char* bytes;
        bool strict;
    };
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
    for (const auto& c : cases)
        EXPECT_EQ (isStrictUtf8 (c.bytes, std::strlen (c.bytes)), c.strict) << c.bytes;
}
