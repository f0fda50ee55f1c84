#include "devices/device-start-settings.h"

#include "app/settings-store.h"

const std::array<const char*, liveBusCount>& busKeyNames()
{
    static const std::array<const char*, liveBusCount> names{"Drum", "Seq", "Synth", "Piano", "Sampler", "Beat", "Voc"};
    return names;
}

BusSendsStart readBusSends()
{
    BusSendsStart s;
    const auto& names = busKeyNames();
    bool insertFound = false;
    for (int b = 0; b < liveBusCount; ++b)
        for (int n = 0; n < 3; ++n)
        {
            const int v = sessionGetIntInRange ("ins" + juce::String (names[(size_t)b]) + juce::String (n), -1, -1, 5);
            if (v >= 0)
            {
                s.insertTable[(size_t)b][(size_t)n] = v;
                insertFound = true;
            }
        }

    s.driveRoute = sessionGetIntInRange ("driveRoute", 0, 0, 4);
    s.glitchRoute = sessionGetIntInRange ("glitchRoute", 0, 0, 4);
    s.dynamicsRoute = sessionGetIntInRange ("dynamicsRoute", 0, 0, 4);

    if (!insertFound)
    {
        // A route names a bus: 1 Synth, 2 Sampler, 3 Seq, 4 Piano roll.
        const auto place = [&s] (int kind, int route)
        {
            static const int busOfRoute[5] = {-1, 2, 4, 1, 3};
            const int bus = busOfRoute[juce::jlimit (0, 4, route)];
            if (bus < 0)
                return;
            for (auto& slot : s.insertTable[(size_t)bus])
                if (slot == 0)
                {
                    slot = kind;
                    return;
                }
        };
        place (4, s.driveRoute);
        place (3, s.dynamicsRoute);
        place (5, s.glitchRoute);
    }

    bool sendFound = false;
    static const char* sends[3] = {"Eq", "Fx", "Dyn"};
    for (int b = 0; b < liveBusCount; ++b)
        for (int k = 0; k < 3; ++k)
        {
            const auto base = "st" + juce::String (names[(size_t)b]) + sends[k];
            const int flag = sessionGetIntInRange (base, -1, -1, 1);
            if (flag >= 0)
            {
                s.sendFlags[(size_t)b][(size_t)k] = flag != 0;
                sendFound = true;
            }
            s.sendMixes[(size_t)b][(size_t)k] = sessionGetNumberInRange (base + "Mix", 1.0, 0.0, 1.0);
        }

    if (!sendFound)
        for (int b = 0; b < liveBusCount; ++b)
            for (int kind : s.insertTable[(size_t)b])
                if (kind >= 1 && kind <= 3)
                    s.sendFlags[(size_t)b][(size_t)(kind - 1)] = true;

    for (auto& bus : s.insertTable)
        bus.fill (0);
    s.mixerStrip = sessionGetIntInRange ("mixerStrip", 0, 0, 6);
    return s;
}

ArpStart readArpStart()
{
    ArpStart a;
    a.on = sessionGetBool ("arpOn");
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
    if (route == "sample" || route.isEmpty())
        v.on = false;
    v.route = route == "roll" ? 3 : (route == "seq" ? 4 : 1);
    v.carrier = 1;
    v.mix = sessionGetDoubleInRange ("vocoderMix", 0.8f, 1.0f);
    v.sharp = sessionGetDoubleInRange ("vocoderSharp", 0.35f, 1.0f);
    v.sustain = sessionGetDoubleInRange ("vocoderSustain", 0.8f, 1.0f);
    v.fill = sessionGetDoubleInRange ("vocoderFill", 0.25f, 1.0f);
    v.formant = 2.0f * sessionGetDoubleInRange ("vocoderFormant", 0.5f, 1.0f) - 1.0f;
    return v;
}
