/*
 * Prepares MIDI tracks and stores them. The whole file is built in memory before the atomic writer
 * is called, so a failure while building it never reaches the target.
 */
#include "app/midi-file-write.h"

#include "app/atomic-file.h"

bool writeMidiFileAtomically (const juce::File& target, const juce::MidiFile& midi, juce::String& error)
{
    const auto parent = target.getParentDirectory();
    if (!parent.isDirectory() && !parent.createDirectory())
    {
        error = "Could not create " + parent.getFullPathName();
        return false;
    }
    juce::MemoryOutputStream bytes;
    juce::String writeError;
    // The 1 is the MIDI file type. When building the bytes fails, the replacing call is not made
    // at all.
    if (!midi.writeTo (bytes, 1) ||
        !replaceFileAtomically (target, bytes.getData(), bytes.getDataSize(), 0666, true, &writeError))
    {
        error = "Could not write " + target.getFileName();
        return false;
    }
    return true;
}

juce::MidiMessage timeSignatureEvent (int numerator, int denominator)
{
    // The event stores the denominator as a power of two: 8 gives 3, and 5 also gives 3. The power
    // stops at 7, so anything above 128 is written as 128, and 1 or less gives 0.
    int power = 0;
    while ((1 << power) < denominator && power < 7)
        ++power;
    const juce::uint8 bytes[] = {0xff, 0x58, 0x04, (juce::uint8)juce::jlimit (1, 255, numerator), (juce::uint8)power,
                                 24,   8};
    return juce::MidiMessage (bytes, (int)sizeof (bytes));
}

void endTrackAt (juce::MidiMessageSequence& track, double endTick)
{
    // The later of the two times keeps the end marker behind the track's last event.
    track.addEvent (juce::MidiMessage::endOfTrack(), juce::jmax (endTick, track.getEndTime()));
}
