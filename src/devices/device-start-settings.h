#pragma once

#include "fx/chain-device.h"

#include <juce_core/juce_core.h>

#include <array>

// The devices' settings in session.json that the bus racks, the Arp and the Vocoder read when
// they are built. Each read clamps what it finds. Message thread.

constexpr int liveBusCount = 7;

// Bus names in session keys, in bus order Drums, Seq, Synth, Piano roll, Sampler, Looper, Vocoder.
const std::array<const char*, liveBusCount>& busKeyNames();

// The devices an insert slot runs, from the number older settings stored for it ("ins" keys):
// 1 EQ, 2 FX, 3 Dynamics (the compressor, de-esser and limiter), 4 Color (the drive), 5 Glitch;
// any other number runs none.
DeviceMask insertSlotDevices (int storedNumber);

struct BusSendsStart
{
    std::array<std::array<DeviceMask, 3>, liveBusCount> insertTable{}; // cleared once read
    std::array<std::array<bool, 3>, liveBusCount> sendFlags{};         // EQ, FX, Dyn
    std::array<std::array<double, 3>, liveBusCount> sendMixes{};
    int driveRoute = 0, glitchRoute = 0, dynamicsRoute = 0;
    int mixerStrip = 0; // the bus strip last chosen, 0..6; read with the sends
};
// Older settings kept insert slots and device routes; they become send flags
// only when no send key exists.
BusSendsStart readBusSends();

struct ArpStart
{
    bool on = false, samples = false, synth = false, sampler = false;
    bool anyOn() const { return samples || synth || sampler; }
    int pattern = 0, rate = 2, octaves = 2;
    double gate = 0.7;
    juce::String custom, slots;
};
ArpStart readArpStart();

struct VocoderStart
{
    bool on = false;
    int route = 1; // 1 microphone, 3 piano roll, 4 sequencer
    int carrier = 1;
    float mix = 0.8f, sharp = 0.35f, sustain = 0.8f, fill = 0.25f;
    float formant = 0.0f; // -1..+1
};
VocoderStart readVocoderStart();
