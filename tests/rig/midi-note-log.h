#pragma once

#include "audio/midi-routing.h"

#include <mutex>

namespace rig
{
// Stands in for the drum rack, the synth and the Sampler behind a MIDI router and writes down
// what each is played, from any thread: "pad 2 1.00" (key and velocity), "synth off 60",
// "sampler pedal down".
class MidiNoteLog
{
public:
    explicit MidiNoteLog (MidiRouting& routing)
    {
        routing.drumPads = &pads;
        routing.synthKeys = &synth;
        routing.samplerKeys = &sampler;
    }

    // Every entry since the last take, joined by ",".
    juce::String take()
    {
        const std::lock_guard<std::mutex> held (lock);
        auto out = entries.joinIntoString (",");
        entries.clear();
        return out;
    }

private:
    struct Instrument final : MidiNoteTarget
    {
        Instrument (MidiNoteLog& logToUse, const char* nameToUse) : log (logToUse), name (nameToUse) {}
        void midiNoteOn (int key, float velocity) noexcept override
        {
            log.add (name + " " + juce::String (key) + " " + juce::String (velocity, 2));
        }
        void midiNoteOff (int key) noexcept override { log.add (name + " off " + juce::String (key)); }
        void midiSustain (bool down) noexcept override { log.add (name + (down ? " pedal down" : " pedal up")); }

        MidiNoteLog& log;
        juce::String name;
    };

    void add (const juce::String& entry)
    {
        const std::lock_guard<std::mutex> held (lock);
        entries.add (entry);
    }

    std::mutex lock;
    juce::StringArray entries;
    Instrument pads{*this, "pad"}, synth{*this, "synth"}, sampler{*this, "sampler"};
};
} // namespace rig
