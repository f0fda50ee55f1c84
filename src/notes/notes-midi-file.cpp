/*
 * Turns the found notes into MIDI messages timed in ticks, then hands the finished file to the
 * shared atomic writer. makeNotesMidiFile works in memory and touches no disk; writeNotesMidiFile
 * builds on it and reports only success or failure, dropping the error text.
 */
#include "notes/notes-midi-file.h"
#include "app/midi-file-write.h"

#include "app/atomic-file.h"

#include <cmath>

namespace
{
// Halves move away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
juce::int64 roundHalfAway (double v) noexcept
{
    return (juce::int64) (v < 0.0 ? -std::floor (-v + 0.5) : std::floor (v + 0.5));
}
} // namespace

juce::MidiFile makeNotesMidiFile (const std::vector<NoteGrab::Note>& notes, double tempo)
{
    const double t = tempo > 0.0 ? juce::jlimit (20.0, 300.0, tempo) : 120.0;
    // Microseconds per quarter note, stored below as three bytes, high byte first: 120 BPM gives
    // 500000, which is 07 A1 20.
    const auto q = (int)roundHalfAway (60000000.0 / t);
    const juce::uint8 tempoBytes[] = {
        0xff, 0x51, 0x03, (juce::uint8) ((q >> 16) & 0xff), (juce::uint8) ((q >> 8) & 0xff), (juce::uint8) (q & 0xff)};
    juce::MidiMessageSequence sequence;
    sequence.addEvent (juce::MidiMessage (tempoBytes, (int)sizeof (tempoBytes), 0.0));
    sequence.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4));

    // At 120 BPM this is 1920, so a note at 0.5 s lasting 0.25 s runs from tick 960 to 1440.
    const double ticksPerSecond = t / 60.0 * 960.0;
    for (const auto& n : notes)
    {
        const auto on = roundHalfAway (n.startSeconds * ticksPerSecond);
        auto off = roundHalfAway ((n.startSeconds + n.lengthSeconds) * ticksPerSecond);
        if (off <= on)
            off = on + 1;
        // Pitches outside the MIDI range are held at its ends rather than wrapped.
        const int key = juce::jlimit (0, 127, n.pitch);
        // The floor is 1 because a note-on with velocity 0 means a note-off in MIDI.
        const auto velocity = (juce::uint8)juce::jlimit (1, 127, n.velocity);
        sequence.addEvent (juce::MidiMessage::noteOn (1, key, velocity), (double)on);
        sequence.addEvent (juce::MidiMessage::noteOff (1, key, (juce::uint8)0), (double)off);
    }
    sequence.updateMatchedPairs();
    sequence.sort();
    juce::MidiFile file;
    file.setTicksPerQuarterNote (960);
    file.addTrack (sequence);
    return file;
}

bool writeNotesMidiFile (const juce::File& chosen, const std::vector<NoteGrab::Note>& notes, double tempo)
{
    const auto file = chosen.withFileExtension ("mid");
    juce::String error;
    return writeMidiFileAtomically (file, makeNotesMidiFile (notes, tempo), error);
}
