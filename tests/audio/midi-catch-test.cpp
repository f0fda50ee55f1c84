#include "audio/midi-catch.h"

#include <gtest/gtest.h>

TEST (MidiCatch, HandsCompleteMessagesToTheRouter)
{
    MidiRouting routing;
    routing.keysTarget = 1;
    std::vector<int> notes;
    routing.samplerNoteOn = [&notes] (int note, float) { notes.push_back (note); };
    MidiCatch catcher (routing);
    catcher.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (1, 60, (juce::uint8)100));
    const juce::uint8 sysex[] = {0xf0, 0x01};
    catcher.handlePartialSysexMessage (nullptr, sysex, 2, 0.0);
    catcher.handleIncomingMidiMessage (nullptr, juce::MidiMessage::pitchWheel (1, 0));
    EXPECT_EQ (notes, std::vector<int>{60});
    EXPECT_FLOAT_EQ (routing.samplerPitchBend.load(), -1.0f);
}
