/*
 * Writes notes to MIDI files and has mido, a separate Python reader, list what is in them, so the
 * writer is not judged by its own library. The listing gives absolute ticks, which makes timing,
 * order and limited values visible as plain lines. Tests without mido check the raw tempo bytes
 * and a write that must fail.
 */
#include "notes/notes-midi-file.h"

#include "rig/test-environment.h"

#include <gtest/gtest.h>

namespace
{
// mido's reading of the file: one line per message with its absolute tick.
juce::String readWithMido (const juce::File& file)
{
    const auto script = juce::String (
        "import sys, mido\n"
        "f = mido.MidiFile(sys.argv[1])\n"
        "print('type', f.type, 'tpb', f.ticks_per_beat, 'tracks', len(f.tracks))\n"
        "for t in f.tracks:\n"
        "    tick = 0\n"
        "    for m in t:\n"
        "        tick += m.time\n"
        "        if m.type == 'set_tempo': print(tick, 'tempo', m.tempo)\n"
        "        elif m.type == 'time_signature': print(tick, 'sig', m.numerator, m.denominator)\n"
        "        elif m.type in ('note_on', 'note_off'): print(tick, m.type, m.channel, m.note, m.velocity)\n"
        "        elif m.type == 'end_of_track': print(tick, 'end')\n"
        "        else: print(tick, 'other', m.type)\n");
    juce::ChildProcess python;
    // The same interpreter that hasMido asks, so a module found there is found here too. After -c
    // and the script, the path arrives as sys.argv[1].
    if (!python.start (juce::StringArray{"/usr/bin/python3", "-c", script, file.getFullPathName()}))
        return {};
    auto out = python.readAllProcessOutput();
    python.waitForProcessToFinish (10000);
    return out;
}

bool hasMido()
{
    juce::ChildProcess python;
    // A failed import makes Python exit with a code other than 0.
    return python.start (juce::StringArray{"/usr/bin/python3", "-c", "import mido"}) &&
           python.waitForProcessToFinish (10000) && python.getExitCode() == 0;
}
} // namespace

TEST (NotesMidiFile, MidoReadsTempoTicksAndClampedValues)
{
    if (!hasMido())
        GTEST_SKIP() << "python3-mido is not installed";
    rig::TempFolder folder;
    // Start, length, pitch and velocity. Tempo 0 falls back to 120 BPM, so a second is 2 * 960 =
    // 1920 ticks and the first note runs from 960 to 1440. Its velocity 0 is raised to 1, because
    // a note-on with velocity 0 means note-off. The second lasts 0.19 ticks and is given one whole
    // tick. The third is limited to pitch 127 and comes first by time.
    const std::vector<NoteGrab::Note> notes{{0.5, 0.25, 60, 0}, {1.0, 0.0001, 64, 200}, {0.0, 0.5, 300, 90}};
    const auto chosen = folder / "tune.txt";
    ASSERT_TRUE (writeNotesMidiFile (chosen, notes, 0.0));
    const auto file = folder / "tune.mid";
    ASSERT_TRUE (file.existsAsFile());
    // The extension is changed to .mid, and nothing may be left under the chosen name.
    EXPECT_FALSE (chosen.exists());

    const auto lines = juce::StringArray::fromLines (readWithMido (file).trim());
    const juce::StringArray expected{"type 1 tpb 960 tracks 1",
                                     "0 tempo 500000",
                                     "0 sig 4 4",
                                     "0 note_on 0 127 90",
                                     "960 note_on 0 60 1",
                                     "960 note_off 0 127 0",
                                     "1440 note_off 0 60 0",
                                     "1920 note_on 0 64 127",
                                     "1921 note_off 0 64 0",
                                     "1921 end"};
    EXPECT_EQ (lines.joinIntoString ("\n"), expected.joinIntoString ("\n"));

    // The tempo is kept between 20 and 300 BPM: 60000000 / 20 = 3000000 microseconds per beat and
    // 60000000 / 300 = 200000. A negative tempo gives the default 120.
    for (const auto& [tempo, micros] : {std::pair{10.0, 3000000}, {400.0, 200000}, {-5.0, 500000}})
    {
        ASSERT_TRUE (writeNotesMidiFile (file, notes, tempo));
        EXPECT_TRUE (readWithMido (file).contains ("0 tempo " + juce::String (micros))) << tempo;
    }
}

TEST (NotesMidiFile, TempoBytesAtTickZero)
{
    const auto midi = makeNotesMidiFile ({}, 0.0);
    ASSERT_EQ (midi.getNumTracks(), 1);
    const auto& first = midi.getTrack (0)->getEventPointer (0)->message;
    ASSERT_TRUE (first.isTempoMetaEvent());
    const auto* data = first.getRawData();
    // Three bytes of type and length come first, then the tempo, high byte first: 0x07a120 is
    // 500000.
    EXPECT_EQ (data[3], 0x07);
    EXPECT_EQ (data[4], 0xa1);
    EXPECT_EQ (data[5], 0x20);
}

TEST (NotesMidiFile, AFailedWriteSaysSoAndLeavesWhatWasThere)
{
    // A folder of that name cannot be replaced by the file: the write fails and the folder stays.
    rig::TempFolder folder;
    const auto taken = folder / "keep.mid";
    ASSERT_TRUE (taken.createDirectory());
    ASSERT_TRUE ((taken.getChildFile ("inside.txt")).replaceWithText ("old"));
    EXPECT_FALSE (writeNotesMidiFile (taken, {{0.0, 1.0, 60, 100}}, 120.0));
    EXPECT_EQ (taken.getChildFile ("inside.txt").loadFileAsString(), "old");
    // Only the folder itself may be there, so a failed write must not leave a visible temporary
    // file beside it.
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles),
               1);
}
