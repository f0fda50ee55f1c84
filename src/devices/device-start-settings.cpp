/*
 * Reads the start values of the bus sends, the arpeggiator and the vocoder from the session. For
 * the sends, three generations of settings are tried in turn: device routes are turned into insert
 * slots if no slot is stored, and slots into send flags if no flag is stored. The order of these
 * steps matters, because each one reads what the one before left in the insert table. The table is
 * only a working area and is returned empty.
 */
#include "devices/device-start-settings.h"

#include "app/settings-store.h"

// A name's position is its bus number, so reordering the list would attach stored keys to other
// buses.
const std::array<const char*, liveBusCount>& busKeyNames()
{
    static const std::array<const char*, liveBusCount> names{"Drum", "Seq", "Synth", "Piano", "Sampler", "Beat", "Voc"};
    return names;
}

namespace
{
// A Dynamics slot runs the whole Dynamics panel's chain: compressor, de-esser and limiter.
constexpr DeviceMask dynamicsSlot = deviceBit (ChainDevice::dynamics) | deviceBit (ChainDevice::limiter);
} // namespace

DeviceMask insertSlotDevices (int storedNumber)
{
    switch (storedNumber)
    {
    case 1:
        return deviceBit (ChainDevice::eq);
    case 2:
        return deviceBit (ChainDevice::fx);
    case 3:
        return dynamicsSlot;
    case 4:
        return deviceBit (ChainDevice::drive);
    case 5:
        return deviceBit (ChainDevice::glitch);
    default:
        return 0;
    }
}

BusSendsStart readBusSends()
{
    BusSendsStart s;
    const auto& names = busKeyNames();
    bool insertFound = false;
    for (int b = 0; b < liveBusCount; ++b)
        for (int n = 0; n < 3; ++n)
        {
            // The default -1 tells a missing key from a stored 0. A stored 0 is an empty slot, yet
            // it counts as found and keeps the routes below from being used.
            const int v = sessionGetIntInRange ("ins" + juce::String (names[(size_t)b]) + juce::String (n), -1, -1, 5);
            if (v >= 0)
            {
                s.insertTable[(size_t)b][(size_t)n] = insertSlotDevices (v);
                insertFound = true;
            }
        }

    s.driveRoute = sessionGetIntInRange ("driveRoute", 0, 0, 4);
    s.glitchRoute = sessionGetIntInRange ("glitchRoute", 0, 0, 4);
    s.dynamicsRoute = sessionGetIntInRange ("dynamicsRoute", 0, 0, 4);

    if (!insertFound)
    {
        // A route names a bus: 1 Synth, 2 Sampler, 3 Seq, 4 Piano roll.
        const auto place = [&s] (DeviceMask devices, int route)
        {
            static const int busOfRoute[5] = {-1, 2, 4, 1, 3};
            const int bus = busOfRoute[juce::jlimit (0, 4, route)];
            if (bus < 0)
                return;
            // Takes the first free slot of the bus. Three devices are placed at most and a bus has
            // three slots, so all fit: with drive and glitch both on route 2, bus 4 gets drive in
            // slot 0 and glitch in slot 1.
            for (auto& slot : s.insertTable[(size_t)bus])
                if (slot == 0)
                {
                    slot = devices;
                    return;
                }
        };
        place (deviceBit (ChainDevice::drive), s.driveRoute);
        place (dynamicsSlot, s.dynamicsRoute);
        place (deviceBit (ChainDevice::glitch), s.glitchRoute);
    }

    bool sendFound = false;
    static const char* sends[3] = {"Eq", "Fx", "Dyn"};
    for (int b = 0; b < liveBusCount; ++b)
        for (int k = 0; k < 3; ++k)
        {
            const auto base = "st" + juce::String (names[(size_t)b]) + sends[k];
            // One stored flag on any bus, even 0, turns off the derivation from slots for all
            // buses. The mix below is read either way and doesn't count as a found send.
            const int flag = sessionGetIntInRange (base, -1, -1, 1);
            if (flag >= 0)
            {
                s.sendFlags[(size_t)b][(size_t)k] = flag != 0;
                sendFound = true;
            }
            s.sendMixes[(size_t)b][(size_t)k] = sessionGetNumberInRange (base + "Mix", 1.0, 0.0, 1.0);
        }

    // The three sends in their order, each on for a bus with a slot that runs its device.
    const ChainDevice sent[3] = {ChainDevice::eq, ChainDevice::fx, ChainDevice::dynamics};
    // A dynamicsRoute of 1, for instance, has filled a slot of bus 2 and so sets sendFlags[2][2].
    // Slots with drive or glitch set nothing, as no send carries those devices.
    if (!sendFound)
        for (int b = 0; b < liveBusCount; ++b)
            for (const DeviceMask slot : s.insertTable[(size_t)b])
                for (size_t k = 0; k < 3; ++k)
                    if ((slot & deviceBit (sent[k])) != 0)
                        s.sendFlags[(size_t)b][k] = true;

    // Must come after the flags are derived, which is the last use of the slots.
    for (auto& bus : s.insertTable)
        bus.fill (0);
    s.mixerStrip = sessionGetIntInRange ("mixerStrip", 0, 0, 6);
    return s;
}

ArpStart readArpStart()
{
    ArpStart a;
    a.on = sessionGetBool ("arpOn");
    // on can be true while anyOn() is false: "arpOn" and "arpSampleOff" set, with neither synth
    // nor sampler.
    a.samples = a.on && !sessionGetBool ("arpSampleOff");
    a.synth = a.on && sessionGetBool ("arpSynth");
    a.sampler = a.on && sessionGetBool ("arpSampler");
    a.pattern = sessionGetIntInRange ("arpPattern", 0, 0, 7);
    a.custom = sessionGetString ("arpCustom");
    a.slots = sessionGetString ("arpSlots");
    a.rate = sessionGetIntInRange ("arpRate", 2, 0, 5);
    a.octaves = sessionGetIntInRange ("arpOctaves", 2, 1, 4);
    a.gate = sessionGetNumberInRange ("arpGate", 0.7, 0.15, 1.0);
    return a;
}

VocoderStart readVocoderStart()
{
    VocoderStart v;
    v.on = sessionGetBool ("vocoderOn");
    const auto route = sessionGetString ("vocoderRoute");
    // A missing or "sample" route forces the vocoder off whatever "vocoderOn" says, and the route
    // then falls back to 1.
    if (route == "sample" || route.isEmpty())
        v.on = false;
    v.route = route == "roll" ? 3 : (route == "seq" ? 4 : 1);
    v.carrier = 1;
    v.mix = sessionGetDoubleInRange ("vocoderMix", 0.8f, 1.0f);
    v.sharp = sessionGetDoubleInRange ("vocoderSharp", 0.35f, 1.0f);
    v.sustain = sessionGetDoubleInRange ("vocoderSustain", 0.8f, 1.0f);
    v.fill = sessionGetDoubleInRange ("vocoderFill", 0.25f, 1.0f);
    // The session keeps the formant with its centre at 0.5: 0.5 becomes 0 and 0.75 becomes +0.5.
    v.formant = 2.0f * sessionGetDoubleInRange ("vocoderFormant", 0.5f, 1.0f) - 1.0f;
    return v;
}
