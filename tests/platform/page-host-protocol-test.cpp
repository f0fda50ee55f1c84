#include "platform/page-host-protocol.h"

#include <gtest/gtest.h>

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
        const auto piece = juce::jmin ((size_t) random.nextInt ({ 1, 3000 }), stream.getSize() - position);
        reader.append (static_cast<const char*> (stream.getData()) + position, piece);
        position += piece;
        juce::var message;
        while (reader.next (message))
            got.push_back (message);
    }

    ASSERT_EQ (got.size(), 20u);
    for (int i = 0; i < 20; ++i)
    {
        EXPECT_EQ ((int) got[(size_t) i]["seq"], i);
        EXPECT_EQ (got[(size_t) i]["data"].toString().length(), i * 1000);
    }
    EXPECT_FALSE (reader.hasFailed());
}

TEST (PageHostProtocol, RefusesOversizedAndNonObjectFrames)
{
    {
        FrameReader reader;
        const std::uint8_t huge[4] = { 0xff, 0xff, 0xff, 0xff };
        reader.append (huge, 4);
        juce::var message;
        EXPECT_FALSE (reader.next (message));
        EXPECT_TRUE (reader.hasFailed());
    }
    {
        FrameReader reader;
        const char text[] = "[1,2]";
        const std::uint8_t header[4] = { 0, 0, 0, 5 };
        reader.append (header, 4);
        reader.append (text, 5);
        juce::var message;
        EXPECT_FALSE (reader.next (message));
        EXPECT_TRUE (reader.hasFailed());
    }
}
