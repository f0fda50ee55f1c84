#include "platform/network-address.h"

#include <arpa/inet.h>
#include <cstring>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace platform
{
namespace
{
bool isPrivateV4 (uint32_t a)
{
    const auto in = [a] (uint32_t net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); };
    return in (0x00000000u, 8)     // "this network"
           || in (0x0a000000u, 8)  // private
           || in (0x64400000u, 10) // shared (carrier NAT)
           || in (0x7f000000u, 8)  // loopback
           || in (0xa9fe0000u, 16) // link-local
           || in (0xac100000u, 12) // private
           || in (0xc0000000u, 24) // protocol assignments
           || in (0xc0a80000u, 16) // private
           || in (0xc6120000u, 15) // benchmarking
           || in (0xe0000000u, 3); // multicast, reserved, broadcast
}

uint32_t v4At (const uint8_t* bytes)
{
    return ((uint32_t)bytes[0] << 24) | ((uint32_t)bytes[1] << 16) | ((uint32_t)bytes[2] << 8) | bytes[3];
}

// The IPv4 addresses an IPv6 address carries, and so reaches: IPv4-mapped and -compatible,
// NAT64's well-known prefix, 6to4, and Teredo (its server, and its client, stored inverted).
struct CarriedV4
{
    uint32_t addresses[2] = {0, 0};
    int count = 0;
};

CarriedV4 carriedV4 (const in6_addr& a)
{
    const uint8_t* b = a.s6_addr;
    static const uint8_t nat64[12] = {0x00, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
    static const uint8_t teredo[4] = {0x20, 0x01, 0x00, 0x00};
    CarriedV4 carried;
    if (IN6_IS_ADDR_V4MAPPED (&a) || IN6_IS_ADDR_V4COMPAT (&a) || std::memcmp (b, nat64, 12) == 0)
        carried.addresses[carried.count++] = v4At (b + 12);
    else if (b[0] == 0x20 && b[1] == 0x02)
        carried.addresses[carried.count++] = v4At (b + 2);
    else if (std::memcmp (b, teredo, 4) == 0)
    {
        carried.addresses[carried.count++] = v4At (b + 4);
        carried.addresses[carried.count++] = ~v4At (b + 12);
    }
    return carried;
}

bool isPrivateV6 (const in6_addr& a)
{
    const uint8_t* b = a.s6_addr;
    static const uint8_t nat64Local[6] = {0x00, 0x64, 0xff, 0x9b, 0x00, 0x01}; // may carry IPv4 anywhere

    const auto carried = carriedV4 (a);
    for (int i = 0; i < carried.count; ++i)
        if (isPrivateV4 (carried.addresses[i]))
            return true;
    if (carried.count > 0)
        return false;
    return IN6_IS_ADDR_UNSPECIFIED (&a) || IN6_IS_ADDR_LOOPBACK (&a) || IN6_IS_ADDR_LINKLOCAL (&a) ||
           IN6_IS_ADDR_SITELOCAL (&a) || IN6_IS_ADDR_MULTICAST (&a) || (b[0] & 0xfe) == 0xfc ||
           std::memcmp (b, nat64Local, 6) == 0;
}
} // namespace

bool isPrivateNetworkAddress (const sockaddr* address)
{
    if (address == nullptr)
        return true;
    if (address->sa_family == AF_INET)
        return isPrivateV4 (ntohl (reinterpret_cast<const sockaddr_in*> (address)->sin_addr.s_addr));
    if (address->sa_family == AF_INET6)
        return isPrivateV6 (reinterpret_cast<const sockaddr_in6*> (address)->sin6_addr);
    return true;
}

bool isThisMachineOrPrivate (const sockaddr* address)
{
    if (isPrivateNetworkAddress (address))
        return true;
    // The IPv4 addresses to look for among the interfaces': the address itself, or those it carries.
    CarriedV4 v4;
    const in6_addr* v6 = nullptr;
    if (address->sa_family == AF_INET)
        v4.addresses[v4.count++] = ntohl (reinterpret_cast<const sockaddr_in*> (address)->sin_addr.s_addr);
    else if (address->sa_family == AF_INET6)
    {
        v6 = &reinterpret_cast<const sockaddr_in6*> (address)->sin6_addr;
        v4 = carriedV4 (*v6);
    }

    ifaddrs* interfaces = nullptr;
    if (::getifaddrs (&interfaces) != 0)
        return true; // what this machine holds is not known: nothing counts as outside it
    bool ours = false;
    for (auto* i = interfaces; i != nullptr && !ours; i = i->ifa_next)
    {
        if (i->ifa_addr == nullptr)
            continue;
        if (i->ifa_addr->sa_family == AF_INET)
        {
            const auto held = ntohl (reinterpret_cast<const sockaddr_in*> (i->ifa_addr)->sin_addr.s_addr);
            for (int k = 0; k < v4.count; ++k)
                ours = ours || held == v4.addresses[k];
        }
        else if (i->ifa_addr->sa_family == AF_INET6 && v6 != nullptr)
            ours = std::memcmp (&reinterpret_cast<const sockaddr_in6*> (i->ifa_addr)->sin6_addr, v6, 16) == 0;
    }
    ::freeifaddrs (interfaces);
    return ours;
}

std::optional<bool> isPrivateAddressLiteral (const juce::String& text)
{
    const auto utf8 = text.toRawUTF8();
    // inet_aton also takes the short, octal, hex and decimal forms that HTTP clients accept.
    sockaddr_in v4{};
    if (inet_aton (utf8, &v4.sin_addr) != 0)
    {
        v4.sin_family = AF_INET;
        return isPrivateNetworkAddress (reinterpret_cast<const sockaddr*> (&v4));
    }
    sockaddr_in6 v6{};
    if (inet_pton (AF_INET6, utf8, &v6.sin6_addr) == 1)
    {
        v6.sin6_family = AF_INET6;
        return isPrivateNetworkAddress (reinterpret_cast<const sockaddr*> (&v6));
    }
    return std::nullopt;
}
} // namespace platform
