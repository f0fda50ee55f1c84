#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Device type names and the channel-choice helpers of driver types that offer one device
// with many channels. Pure functions.
namespace DeviceTypeNames
{
// Names the program tests. On this platform the sound server's own type, ALSA and JACK are
// offered; the others stay so that stored setups naming them are recognised.
inline const juce::String asio{"ASIO"};
inline const juce::String sharedAudio{"Windows Audio"};
inline const juce::String exclusiveAudio{"Windows Audio (Exclusive Mode)"};
inline const juce::String alsa{"ALSA"};
inline const juce::String jack{"JACK"};
inline const juce::String soundServer{"PulseAudio"}; // the desktop's sound server, spoken natively

// The text of the playback item that opens the system's default output.
inline const juce::String systemDefault{"System default"};

// The ALSA device that the desktop routes to PulseAudio or PipeWire.
inline const juce::String alsaDefaultDevice{"default"};

bool isAsio (const juce::String& typeName);
bool isExclusive (const juce::String& typeName);
} // namespace DeviceTypeNames

// One channel run of a multi-channel device, or (driver not empty, count 0) an entry that
// switches to another driver.
struct ChannelChoice
{
    juce::String name, driver;
    int start = 0, count = 0;

    bool operator== (const ChannelChoice& other) const
    {
        return name == other.name && driver == other.driver && start == other.start && count == other.count;
    }
};

struct TrailingNumber
{
    juce::String base;
    int number = -1;
};

// "Out 3" gives ("Out", 3); a name without a separated trailing number gives (name, -1).
TrailingNumber splitTrailingNumber (const juce::String& name);

// "Out 1" and "Out 2" give "Out 1-2"; other pairs give "a + b".
juce::String pairChannelName (const juce::String& a, const juce::String& b);

// The text before the last " (", trimmed; the whole trimmed name without one.
juce::String stripParenthesised (const juce::String& name);

// The trimmed name up to its first space, letters and digits only.
juce::String firstWordKey (const juce::String& name);

bool asioDriverIsPresent (const juce::String& driverName, const juce::StringArray& endpointNames,
                          const juce::StringArray& manufacturers);

// True when exactly the bits start .. start + count - 1 are set.
bool hasChannelRun (const juce::BigInteger& bits, int start, int count);

// Appends the pairs (and a lone last channel) of a device's channels to list.
void buildChannelChoices (const juce::String& deviceName, std::vector<ChannelChoice>& list,
                          const juce::StringArray& channelNames, const juce::String& prefix);

// Index of the first channel choice whose run is exactly the active channels; -1 for an
// empty list, 0 when no device is open or none matches.
int findChannelChoice (const std::vector<ChannelChoice>& choices, bool deviceOpen, const juce::BigInteger& active);
