/*
 * Takes web addresses apart and fetches them into memory, refusing connections to this machine or
 * a private network unless the options allow them. Parsing and fetching share readAddress, so both
 * accept the same addresses, though a fetch also insists on http or https. During a fetch curl
 * calls back into one Transfer on the caller's stack: openSocket judges the resolved address,
 * writeBody gathers the body up to its limit, and progress asks whether to stop. Test settings are
 * copied under a lock before the transfer starts.
 */
#include "platform/curl-fetch.h"

#include "platform/untrusted-input.h"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace platform
{
namespace
{
void initialiseCurl()
{
    static std::once_flag once;
    // Several threads may fetch at once; one initialises curl while the others wait for it.
    std::call_once (once, [] { curl_global_init (CURL_GLOBAL_DEFAULT); });
}

// Owns one curl URL handle. Copying is forbidden because two owners would free the same handle.
// url can be null when curl could not make one, which readAddress checks before use.
struct UrlHandle
{
    UrlHandle() : url (curl_url()) {}
    ~UrlHandle() { curl_url_cleanup (url); }
    UrlHandle (const UrlHandle&) = delete;
    UrlHandle& operator= (const UrlHandle&) = delete;

    juce::String get (CURLUPart part) const
    {
        char* text = nullptr;
        if (curl_url_get (url, part, &text, 0) != CURLUE_OK || text == nullptr)
            return {};
        // curl decodes escapes in a host name, so "%ee" can leave bytes that are not UTF-8,
        // which JUCE's strings must never see: such a part reads as empty.
        const auto length = (int)std::strlen (text);
        auto result = isStrictUtf8 (text, (size_t)length) ? juce::String::fromUTF8 (text, length) : juce::String();
        curl_free (text);
        return result;
    }

    // Asks only whether the part is there, so one whose bytes get() would turn into an empty
    // string still counts.
    bool has (CURLUPart part) const
    {
        char* text = nullptr;
        const bool present = curl_url_get (url, part, &text, 0) == CURLUE_OK && text != nullptr;
        curl_free (text);
        return present;
    }

    CURLU* url;
};

bool hasControlOrSpace (const juce::String& text)
{
    // Works on whole characters, so letters beyond ASCII pass.
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
        if (*p <= 0x20 || *p == 0x7f)
            return true;
    return false;
}

// Reads the address into handle; false when it is not one we take.
bool readAddress (const juce::String& url, UrlHandle& handle, ParsedAddress& parsed)
{
    if (url.isEmpty() || hasControlOrSpace (url) || handle.url == nullptr)
        return false;

    // The authority as the widest reading would have it: everything between
    // "://" and the first of "/?#". A backslash there means two parsers may
    // see two different hosts.
    const int start = url.indexOf ("://");
    // -1 means there is no "://", 0 that nothing stands before it. Either way the scheme would be
    // left to guesswork.
    if (start <= 0)
        return false;
    const auto rest = url.substring (start + 3);
    const int end = rest.indexOfAnyOf ("/?#");
    const auto authority = end >= 0 ? rest.substring (0, end) : rest;
    if (authority.containsChar ('\\'))
        return false;

    // The flag accepts schemes curl cannot transfer, so parseAddress can describe them too;
    // fetchUrl narrows the choice itself.
    if (curl_url_set (handle.url, CURLUPART_URL, url.toRawUTF8(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return false;

    // A zone, as in "fe80::1%eth0", names a network interface of this machine, so such an address
    // is refused.
    char* zone = nullptr;
    if (curl_url_get (handle.url, CURLUPART_ZONEID, &zone, 0) == CURLUE_OK)
    {
        curl_free (zone);
        return false;
    }

    auto host = handle.get (CURLUPART_HOST).toLowerCase();
    // An IPv6 host comes in brackets: "[::1]" is kept as "::1".
    if (host.startsWithChar ('[') && host.endsWithChar (']'))
        host = host.substring (1, host.length() - 1);
    // Tested after curl has decoded the host, so an escaped "%40" is caught as "@". A host that
    // was not UTF-8 arrives here empty.
    if (host.isEmpty() || host.containsAnyOf ("%\\@[]"))
        return false;

    parsed.scheme = handle.get (CURLUPART_SCHEME).toLowerCase();
    parsed.host = host;
    // 0 when the address names no port; the scheme's default is not filled in.
    parsed.port = handle.get (CURLUPART_PORT).getIntValue();
    parsed.path = handle.get (CURLUPART_PATH);
    parsed.hasUserInfo = handle.has (CURLUPART_USER) || handle.has (CURLUPART_PASSWORD);
    parsed.hasQuery = handle.has (CURLUPART_QUERY);
    parsed.hasFragment = handle.has (CURLUPART_FRAGMENT);
    parsed.valid = true;
    return true;
}

// What a test has set up (ScopedFetchTestNetwork); empty in the program.
struct TestNetwork
{
    std::mutex lock;
    juce::Array<int> publicLoopbackPorts;
    juce::StringArray resolve;
};

TestNetwork& testNetwork()
{
    static TestNetwork network;
    return network;
}

// The state of one fetch, which curl's callbacks reach through their user pointer. options points
// at the caller's object, which outlives the transfer because fetchUrl does not return before it
// ends.
struct Transfer
{
    CURL* curl = nullptr;
    const FetchOptions* options = nullptr;
    juce::Array<int> publicLoopbackPorts;
    juce::MemoryOutputStream body;
    bool cut = false;
    // Set by a single refused connection, even if curl then succeeds with another address of the
    // same host.
    bool refused = false;
};

bool isTestPublic (const Transfer& transfer, const sockaddr* address)
{
    if (address->sa_family != AF_INET || transfer.publicLoopbackPorts.isEmpty())
        return false;
    const auto* v4 = reinterpret_cast<const sockaddr_in*> (address);
    return ntohl (v4->sin_addr.s_addr) == INADDR_LOOPBACK &&
           transfer.publicLoopbackPorts.contains (ntohs (v4->sin_port));
}

// Called by curl for every connection it is about to make, redirects included.
curl_socket_t openSocket (void* user, curlsocktype purpose, curl_sockaddr* address)
{
    auto& transfer = *static_cast<Transfer*> (user);
    if (purpose != CURLSOCKTYPE_IPCXN)
        return CURL_SOCKET_BAD;

    const auto* peer = &address->addr;
    // The length has to cover the structure that the checks read through the cast pointer.
    const bool knownFamily = (address->family == AF_INET && address->addrlen >= sizeof (sockaddr_in)) ||
                             (address->family == AF_INET6 && address->addrlen >= sizeof (sockaddr_in6));
    if (!knownFamily ||
        (!transfer.options->allowPrivateNetwork && isThisMachineOrPrivate (peer) && !isTestPublic (transfer, peer)))
    {
        transfer.refused = true;
        return CURL_SOCKET_BAD;
    }
    return ::socket (address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

size_t writeBody (char* data, size_t size, size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*> (user);
    const size_t bytes = size * count;

    // The body of a redirect that is being followed is not the file.
    long status = 0;
    curl_easy_getinfo (transfer.curl, CURLINFO_RESPONSE_CODE, &status);
    // Claims all bytes as taken, since a smaller count would end the transfer before the redirect
    // is followed.
    if (status >= 300 && status < 400)
        return bytes;

    size_t room = bytes;
    if (transfer.options->maxBytes >= 0)
    {
        const auto left = transfer.options->maxBytes - (juce::int64)transfer.body.getDataSize();
        // With maxBytes 1000 and 900 bytes held, a chunk of 300 leaves room for 100 and cuts the
        // transfer. A body of exactly maxBytes is not cut; a negative maxBytes means no limit.
        room = (size_t)juce::jlimit ((juce::int64)0, (juce::int64)bytes, left);
    }
    transfer.body.write (data, room);
    if (room < bytes)
        transfer.cut = true; // ends the transfer; the body so far is kept
    return room;
}

int progress (void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto& transfer = *static_cast<Transfer*> (user);
    // Anything but 0 makes curl abort the transfer.
    return transfer.options->shouldStop && transfer.options->shouldStop() ? 1 : 0;
}
} // namespace

ParsedAddress parseAddress (const juce::String& url)
{
    UrlHandle handle;
    ParsedAddress parsed;
    if (!readAddress (url, handle, parsed))
        return {};
    return parsed;
}

FetchResult fetchUrl (const juce::String& url, const FetchOptions& options)
{
    FetchResult result;
    initialiseCurl();

    UrlHandle address;
    ParsedAddress parsed;
    if (!readAddress (url, address, parsed) || (parsed.scheme != "http" && parsed.scheme != "https"))
    {
        result.error = "Not a web address that can be fetched";
        return result;
    }

    Transfer transfer;
    transfer.options = &options;
    juce::StringArray resolve;
    {
        auto& network = testNetwork();
        // Held only while copying, so a long transfer does not block a test that changes the
        // settings.
        const std::lock_guard<std::mutex> sl (network.lock);
        transfer.publicLoopbackPorts = network.publicLoopbackPorts;
        resolve = network.resolve;
    }

    CURL* curl = curl_easy_init();
    if (curl == nullptr)
    {
        result.error = "Could not start the transfer";
        return result;
    }
    transfer.curl = curl;

    curl_slist* headers = nullptr;
    for (auto& line : options.headers)
        headers = curl_slist_append (headers, line.toRawUTF8());
    curl_slist* resolveList = nullptr;
    for (auto& entry : resolve)
        resolveList = curl_slist_append (resolveList, entry.toRawUTF8());

    // The parsed handle itself, so curl fetches exactly what was checked.
    curl_easy_setopt (curl, CURLOPT_CURLU, address.url);
    curl_easy_setopt (curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Set apart from the first address, because a redirect could otherwise name another scheme.
    curl_easy_setopt (curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt (curl, CURLOPT_FOLLOWLOCATION, 1L);
    // curl reads -1 as unlimited redirects, so negative values become 0.
    curl_easy_setopt (curl, CURLOPT_MAXREDIRS, (long)juce::jmax (0, options.maxRedirects));
    // 0 would select curl's own default timeout instead of a short one.
    curl_easy_setopt (curl, CURLOPT_CONNECTTIMEOUT_MS, (long)juce::jmax (1, options.connectTimeoutMs));
    curl_easy_setopt (curl, CURLOPT_LOW_SPEED_LIMIT, 1L); // a stalled server ends the transfer
    // Less than one byte a second for 60 seconds ends the transfer. There is no limit on total
    // time, so a slow but steady download goes on.
    curl_easy_setopt (curl, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt (curl, CURLOPT_PROXY, ""); // a proxy would connect where we cannot check
    // Keeps curl from using signals for its timeouts, which does not suit a program with several
    // threads.
    curl_easy_setopt (curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt (curl, CURLOPT_HTTPHEADER, headers);
    if (resolveList != nullptr)
        curl_easy_setopt (curl, CURLOPT_RESOLVE, resolveList);
    curl_easy_setopt (curl, CURLOPT_OPENSOCKETFUNCTION, openSocket);
    curl_easy_setopt (curl, CURLOPT_OPENSOCKETDATA, &transfer);
    curl_easy_setopt (curl, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt (curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt (curl, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt (curl, CURLOPT_XFERINFODATA, &transfer);
    // Progress callbacks are off by default; without this, progress and so shouldStop would not be
    // called.
    curl_easy_setopt (curl, CURLOPT_NOPROGRESS, 0L);

    const auto code = curl_easy_perform (curl);
    long status = 0;
    curl_easy_getinfo (curl, CURLINFO_RESPONSE_CODE, &status);

    curl_easy_cleanup (curl);
    // curl does not copy these lists, so they are freed only after the transfer is over.
    curl_slist_free_all (headers);
    curl_slist_free_all (resolveList);

    result.status = (int)status;
    result.addressRefused = transfer.refused;
    // writeBody ends a transfer at maxBytes by reporting a short write, so that one error counts
    // as success and the body holds the first maxBytes bytes.
    const bool transferred = code == CURLE_OK || (code == CURLE_WRITE_ERROR && transfer.cut);
    result.ok = transferred && status >= 200 && status < 300;
    if (result.ok)
        result.body = transfer.body.getMemoryBlock();
    else if (transfer.refused && code != CURLE_OK)
        result.error = "The address leads to this machine or a private network";
    else if (!transferred)
        result.error = curl_easy_strerror (code);
    else
        result.error = "The server answered " + juce::String (status);
    return result;
}

// Use one at a time: the settings are replaced here and cleared at the end, not put back to what
// they were before.
ScopedFetchTestNetwork::ScopedFetchTestNetwork (juce::Array<int> publicLoopbackPorts, juce::StringArray resolve)
{
    auto& network = testNetwork();
    const std::lock_guard<std::mutex> sl (network.lock);
    network.publicLoopbackPorts = std::move (publicLoopbackPorts);
    network.resolve = std::move (resolve);
}

ScopedFetchTestNetwork::~ScopedFetchTestNetwork()
{
    auto& network = testNetwork();
    const std::lock_guard<std::mutex> sl (network.lock);
    network.publicLoopbackPorts.clear();
    network.resolve.clear();
}
} // namespace platform
