/*
 * Looks up devices in a hand-made list by identifier or name, and expects a failed search to
 * report false.
 */
#include "audio/midi-input.h"

#include <gtest/gtest.h>

TEST (MidiInput, AChoiceFindsItsDeviceByIdentifierThenByName)
{
    juce::Array<juce::MidiDeviceInfo> devices;
    devices.add ({"Keys", "20-0"});
    devices.add ({"Pads", "24-0"});
    devices.add ({"20-0", "28-0"}); // a name that looks like another device's identifier
    struct Case
    {
        const char* choice;
        const char* identifier; // empty: none found
    };
    // "20-0" is the first device's identifier and the third one's name: the identifier wins.
    // "keys" finds nothing because case counts.
    const Case cases[] = {
        {"24-0", "24-0"}, {"Keys", "20-0"}, {"20-0", "20-0"}, {"keys", ""}, {"", ""}, {"32-0", ""},
    };
    for (const auto& c : cases)
    {
        juce::MidiDeviceInfo found;
        const bool any = findMidiDevice (devices, c.choice, found);
        EXPECT_EQ (any, juce::String (c.identifier).isNotEmpty()) << c.choice;
        if (any)
        {
            EXPECT_EQ (found.identifier, juce::String (c.identifier)) << c.choice;
        }
    }
}
