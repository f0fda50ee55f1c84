#include "mcp/mcp-http-request.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
mcp::RequestReader readAll (const std::string& bytes)
{
    mcp::RequestReader reader;
    reader.append (bytes.data(), bytes.size());
    return reader;
}
} // namespace

// Bytes outside ASCII in the head, among them a character cut off at the head's end,
// become plain marks: the head is read whole, and a host spelt with them is refused.
TEST (McpHttpRequest, BytesOutsideAsciiInTheHeadNeverMatchAndNeverOverrun)
{
    const std::string head = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\xdf\xb7:47110\r\nX-Cut: \xfa\r\n\r\n";
    auto reader = readAll (head);
    ASSERT_TRUE (reader.isHeadReady());
    EXPECT_EQ (reader.getRequest().path, "/mcp");
    EXPECT_EQ (reader.getRequest().host, "127.0.0.1??:47110");
    const auto reply = mcp::checkHead (reader.getRequest(), "0123456789abcdef0123456789abcdef", 47110);
    ASSERT_TRUE (reply.has_value());
    EXPECT_EQ (reply->status, 403);

    // A NUL in a header ends nothing early: the rest of the head is still read.
    auto withNul = readAll (std::string ("POST /mcp HTTP/1.1\r\nX-A: a\0b\r\nHost: localhost:47110\r\n\r\n", 55));
    ASSERT_TRUE (withNul.isHeadReady());
    EXPECT_EQ (withNul.getRequest().host, "localhost:47110");
}

// A body that is not strict UTF-8 is not JSON text: it reads as nothing.
TEST (McpHttpRequest, BodiesThatAreNotUtf8ReadAsNothing)
{
    const std::string head = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:47110\r\nContent-Length: 4\r\n\r\n";
    for (const auto& [body, expected] :
         {std::pair<std::string, juce::String>{"{}\xc0\xaf", {}}, {"{\"a\"", "{\"a\""}, {"\xfa\x80\x80\x80", {}}})
    {
        auto reader = readAll (head + body);
        ASSERT_TRUE (reader.isBodyComplete());
        EXPECT_EQ (reader.getBody(), expected);
    }
}
