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

// A control byte anywhere in the head is refused before anything else is judged; a tab inside a
// header's value is white space and passes.
TEST (McpHttpRequest, ControlBytesInTheHeadAreRefused)
{
    const std::string key = "0123456789abcdef0123456789abcdef";
    const std::string good = "Host: localhost:47110\r\nAuthorization: Bearer " + key + "\r\n";
    const struct
    {
        const char* what;
        std::string head;
        bool refused;
    } cases[] = {
        {"a NUL in a value", "POST /mcp HTTP/1.1\r\nX-A: a" + std::string (1, '\0') + "b\r\n" + good, true},
        {"a NUL in the request line", "POST /mcp" + std::string (1, '\0') + " HTTP/1.1\r\n" + good, true},
        {"a lone CR", "POST /mcp HTTP/1.1\r\nX-A: a\rHost: evil.example\r\n" + good, true},
        {"a lone LF", "POST /mcp HTTP/1.1\r\nX-A: a\nX-B: b\r\n" + good, true},
        {"an escape", "POST /mcp HTTP/1.1\r\nX-A: \x1b[31m\r\n" + good, true},
        {"a DEL", "POST /mcp HTTP/1.1\r\nX-A: a\x7f\r\n" + good, true},
        {"a tab in the request line", "POST\t/mcp HTTP/1.1\r\n" + good, true},
        {"a tab in a value", "POST /mcp HTTP/1.1\r\nX-A: a\tb\r\n" + good, false},
    };
    for (const auto& c : cases)
    {
        auto reader = readAll (c.head + "\r\n");
        ASSERT_TRUE (reader.isHeadReady()) << c.what;
        const auto reply = mcp::checkHead (reader.getRequest(), key, 47110);
        if (c.refused)
        {
            ASSERT_TRUE (reply.has_value()) << c.what;
            EXPECT_EQ (reply->status, 400) << c.what;
        }
        else
            EXPECT_FALSE (reply.has_value()) << c.what << " " << (reply ? reply->status : 0);
    }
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
