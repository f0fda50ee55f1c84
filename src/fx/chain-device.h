#pragma once

#include <array>
#include <cstdint>

// The seven devices, numbered once. The number is the order every chain runs them (the previewed
// clip's, a live bus's and an arrangement track's, live and offline); a track's tool buttons, the
// bus insert slots and the device panels name their devices by it and keep their own orders as
// lists of it. A stored form that numbers them otherwise maps its numbers where it is read.
enum class ChainDevice : int
{
    arp = 0,
    eq,
    drive,    // drive and its colour stages
    dynamics, // compressor and de-esser
    fx,       // harmonizer, reverb, delay and chorus
    glitch,   // stutter, reverse, crush and gate
    limiter
};
constexpr int chainDeviceCount = 7;
constexpr std::array<ChainDevice, chainDeviceCount> chainOrder{
    ChainDevice::arp, ChainDevice::eq,     ChainDevice::drive,  ChainDevice::dynamics,
    ChainDevice::fx,  ChainDevice::glitch, ChainDevice::limiter};

constexpr bool isChainDevice (int number) noexcept
{
    return number >= 0 && number < chainDeviceCount;
}

// A set of devices, one bit each.
using DeviceMask = uint32_t;
constexpr DeviceMask deviceBit (ChainDevice device) noexcept
{
    return 1u << (unsigned)device;
}
constexpr DeviceMask allDevices = (1u << chainDeviceCount) - 1u;
