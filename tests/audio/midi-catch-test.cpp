/*
 * Calls a catcher directly and reads back what its routing did: with the keys' target at 1 the
 * note reaches the sampler, the partial sysex leaves no trace, and the wheel still bends.
 */
#include "audio/midi-catch.h"
#include "rig/midi-note-log.h"

#include <gtest/gtest.h>

TEST (MidiCatch, HandsCompleteMessagesToTheRouter)
{
    MidiRouting routing;
    routing.keysTarget = 1;
    rig::MidiNoteLog played (routing);
    MidiCatch catcher (routing);
    catcher.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (1, 60, (juce::uint8)100));
    const juce::uint8 sysex[] = {0xf0, 0x01};
    catcher.handlePartialSysexMessage (nullptr, sysex, 2, 0.0);
    catcher.handleIncomingMidiMessage (nullptr, juce::MidiMessage::pitchWheel (1, 0));
    // 100 / 127 rounds to 0.79.
    EXPECT_EQ (played.take(), "sampler 60 0.79");
    EXPECT_FLOAT_EQ (routing.samplerPitchBend.load(), -1.0f);
}
