// A request head as a local client sends it to the fetch proxy: read as the proxy reads it, and
// what it would send on is read again, as the server it reaches would.
#include "fuzz-support.h"

#include "platform/public-web-proxy.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const std::string head (reinterpret_cast<const char*> (data), size);
    platform::ProxyRequest request;
    int status = 0;
    if (platform::readProxyRequest (head, request, status) && !request.head.empty())
    {
        platform::ProxyRequest onward;
        platform::readProxyRequest (request.head, onward, status);
    }
    return 0;
}
