/*
 * Checks that a catcher hands a complete message to its callback, passes on nothing of a partial
 * sysex message, and takes a message even when it was made without a callback.
 */
#include "main/midi-catch.h"

#include <gtest/gtest.h>

#include <vector>

TEST (MidiCatch, HandsCompleteMessagesToTheRouter)
{
    std::vector<int> notes;
    MidiCatch catcher ([&notes] (const juce::MidiMessage& m) { notes.push_back (m.getNoteNumber()); });
    catcher.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (1, 60, (juce::uint8)100));
    const juce::uint8 sysex[] = {0xf0, 0x01};
    catcher.handlePartialSysexMessage (nullptr, sysex, 2, 0.0);
    EXPECT_EQ (notes, std::vector<int>{60});
    MidiCatch empty (nullptr);
    empty.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (1, 61, (juce::uint8)100));
}
