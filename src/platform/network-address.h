#pragma once

#include <juce_core/juce_core.h>

#include <optional>

struct sockaddr;

// Which peers count as this machine or a private network. Every check of a peer the
// program or a tool it runs is about to reach asks this one classifier.
namespace platform
{
// True for loopback, "this network" and unspecified, private and shared ranges, link-local,
// unique-local and site-local, multicast, broadcast and reserved space, in IPv4 and IPv6,
// including the IPv4-mapped, compatible, 6to4, NAT64 and Teredo forms of such an IPv4 address.
// A family other than IPv4 or IPv6, and a null address, count as private.
bool isPrivateNetworkAddress (const sockaddr* address);

// isPrivateNetworkAddress, or an address of one of this machine's own interfaces (a public
// address on this machine reaches its servers as loopback does), also in any of those IPv6
// forms. The interfaces are read anew at each call.
bool isThisMachineOrPrivate (const sockaddr* address);

// The same for an IP literal given as text: IPv6, or IPv4 in any form the C library reads
// ("127.1", "0x7f.1", "2130706433"). Empty when the text is no IP literal.
std::optional<bool> isPrivateAddressLiteral (const juce::String& text);
} // namespace platform
