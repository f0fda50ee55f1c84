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
    if (!midi.writeTo (bytes, 1) ||
        !replaceFileAtomically (target, bytes.getData(), bytes.getDataSize(), 0666, true, &writeError))
    {
        error = "Could not write " + target.getFileName();
        return false;
    }
    return true;
}
