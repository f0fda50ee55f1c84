/*
 * Fills 16 bytes from getrandom, which may deliver them in several parts, and returns them as
 * hexadecimal text.
 */
#include "mcp/mcp-token.h"

#include <sys/random.h>

#include <cerrno>

juce::String makeRandomToken()
{
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof (bytes))
    {
        const auto n = ::getrandom (bytes + got, sizeof (bytes) - got, 0);
        if (n < 0)
        {
            // A signal interrupted the call; got is unchanged, so asking again loses nothing.
            if (errno == EINTR)
                continue;
            return {};
        }
        got += (size_t)n;
    }
    return juce::String::toHexString (bytes, (int)sizeof (bytes), 0);
}
