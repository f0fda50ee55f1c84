/*
 * Drives a DrumRack through its public calls and checks what comes out: exported WAV and MIDI
 * files, bounced audio, patterns, pad state and status words. Exports are read back by other
 * programs (soxi, mido, aubio) through the two helpers below, so the rack's writer is not checked
 * by its own reader. Without pools a call has done its work when it returns and reports through
 * its result or error text. With pools the message loop has to run until the rack is idle before a
 * pad is looked at, and failures arrive through onStatus. Steps are addressed by pad, bar and
 * step, counted from 0, while pad names, file names and messages count pads from 1.
 */
#include "app/import-kinds.h"
#include "drum-test-support.h"
#include "rig/message-loop.h"
#include "rig/sound-tools.h"

#include "drums/sound-files.h"

using namespace drumtest;

namespace
{
// Gives the trimmed standard output of a command, or an empty string when the shell does not start
// or the tool is missing. The exit code is not looked at, so callers compare the text or test it
// for being empty.
juce::String shell (const juce::String& command)
{
    juce::ChildProcess p;
    if (!p.start (juce::StringArray{"/bin/sh", "-c", command + " 2>/dev/null"}))
        return {};
    // Read to the end before waiting: a child that fills the pipe would otherwise block and never
    // finish.
    auto out = p.readAllProcessOutput();
    p.waitForProcessToFinish (30000);
    return out.trim();
}

// Exit code 0 needs both the interpreter at this path and the module, and readWithMido uses the
// same interpreter.
bool haveMido()
{
    return std::system ("/usr/bin/python3 -c 'import mido' >/dev/null 2>&1") == 0;
}

// What mido reads from a MIDI file: a header line, then one line per message with absolute ticks.
juce::String readWithMido (const juce::File& file)
{
    juce::ChildProcess p;
    // A mido message carries the ticks since the one before it, so t is summed for every message,
    // also for types that print nothing. Only the first track is read. Channels are counted from 0
    // in mido, hence the + 1.
    const juce::String script =
        "import mido, sys\n"
        "m = mido.MidiFile(sys.argv[1])\n"
        "print(m.type, m.ticks_per_beat, len(m.tracks))\n"
        "t = 0\n"
        "for msg in m.tracks[0]:\n"
        "    t += msg.time\n"
        "    if msg.type == 'set_tempo': print(t, 'tempo', msg.tempo)\n"
        "    elif msg.type == 'time_signature': print(t, 'meter', msg.numerator, msg.denominator,\n"
        "        msg.clocks_per_click, msg.notated_32nd_notes_per_beat)\n"
        "    elif msg.type == 'end_of_track': print(t, 'end', round(m.length, 6))\n"
        "    elif msg.type == 'track_name': print(t, 'name', msg.name)\n"
        "    elif msg.type in ('note_on', 'note_off'):\n"
        "        print(t, msg.type, msg.channel + 1, msg.note, msg.velocity)\n";
    // The script goes in as an argument of its own, without a shell, so its quotes and line breaks
    // need no escaping.
    if (!p.start (juce::StringArray{"/usr/bin/python3", "-c", script, file.getFullPathName()}))
        return {};
    auto out = p.readAllProcessOutput();
    p.waitForProcessToFinish (30000);
    return out.trim();
}
} // namespace

TEST (DrumExports, PadsExportAsNumberedTwentyFourBitFiles)
{
    TempFolder temp;
    DrumRack rack;
    // The three names cover a character that cannot stand in a file name, no name at all, and
    // several such characters. Each becomes a space and the ends are trimmed: the colon, the space
    // after it and the opening quote give the three spaces in "05 Snare   x.wav".
    rack.setPadSample (0, tone (4800), 48000.0, "a/b", {});
    rack.setPadSample (1, tone (4800), 44100.0, {}, {});
    rack.setPadSample (4, tone (2400, 2), 48000.0, "Snare: \"x\"", {});
    const auto result = rack.exportToFolder (temp.folder.getChildFile ("out"), 120.0, 0);
    EXPECT_EQ (result.files, 3);
    // No step is set, so there is no sequence to export: success is false with an empty error
    // although three pad files were written. A caller has to look at files and error as well.
    EXPECT_FALSE (result.success);
    EXPECT_TRUE (result.error.isEmpty()) << result.error;
    auto out = temp.folder.getChildFile ("out");
    EXPECT_TRUE (out.getChildFile ("01 a b.wav").existsAsFile());
    EXPECT_TRUE (out.getChildFile ("02 Pad 2.wav").existsAsFile());
    EXPECT_TRUE (out.getChildFile ("05 Snare   x.wav").existsAsFile());
    EXPECT_EQ (shell ("soxi -b " + out.getChildFile ("02 Pad 2.wav").getFullPathName().quoted()), "24");
    // A pad file keeps the rate of its sample; it is not brought to the 48000 of the bounce.
    EXPECT_EQ (shell ("soxi -r " + out.getChildFile ("02 Pad 2.wav").getFullPathName().quoted()), "44100");

    // A name that is blank after trimming falls back to "Pad", and a long one is cut to 40
    // characters.
    EXPECT_EQ (DrumRack::padFileStem ("  "), "Pad");
    EXPECT_EQ (DrumRack::padFileStem (juce::String::repeatedString ("x", 50)).length(), 40);
}

TEST (DrumExports, ASequenceBouncesToFortyEightKilohertz)
{
    TempFolder temp;
    DrumRack rack;
    rack.setHear (false);
    rack.setPadSample (0, tone (4410), 44100.0, "Kick", {});
    for (int s = 0; s < 16; s += 4)
        rack.setStep (0, 0, s, true);
    juce::AudioBuffer<float> bounce;
    // -1 bounces the whole sequence, a pad index that pad alone.
    ASSERT_TRUE (rack.bounceSequence (bounce, 120.0, -1));
    // One bar at 120 BPM is four quarters of 0.5 s, so 2 s * 48000 = 96000 frames, and one of its
    // 16 steps is 6000 frames.
    EXPECT_EQ (bounce.getNumSamples(), 96000);
    EXPECT_EQ (bounce.getNumChannels(), 2);
    EXPECT_GT (bounce.getMagnitude (0, 24000, 100), 0.01f); // step 4 starts at 24000
    // The sample lasts 4410 / 44100 = 0.1 s, which is 4800 frames here, so the stretch just before
    // step 4 has to be exactly silent.
    EXPECT_EQ (bounce.getMagnitude (0, 23000, 1000), 0.0f);

    // The odd size shows whether a refused bounce has resized or replaced the caller's buffer.
    juce::AudioBuffer<float> untouched (1, 5);
    EXPECT_FALSE (rack.bounceSequence (untouched, 120.0, 5)); // pad 5 has no steps
    EXPECT_EQ (untouched.getNumSamples(), 5);
    EXPECT_TRUE (rack.bounceSequence (bounce, 10.0, 0)); // 20 BPM at the least
    // At 20 BPM a quarter lasts 3 s: 4 * 3 * 48000 = 576000.
    EXPECT_EQ (bounce.getNumSamples(), 576000);

    const auto result = rack.exportToFolder (temp.folder, 120.0, 1);
    ASSERT_TRUE (result.success) << result.error;
    const auto wav = temp.folder.getChildFile ("Sequence.wav").getFullPathName().quoted();
    EXPECT_EQ (shell ("soxi -r " + wav), "48000");
    EXPECT_EQ (shell ("soxi -b " + wav), "24");
    EXPECT_EQ (shell ("soxi -c " + wav), "2");
    EXPECT_EQ (shell ("soxi -s " + wav), "96000");

    // The onsets of the pattern, found by aubio, agree with the steps within one block.
    const auto onsets = shell ("aubioonset -i " + wav + " 2>/dev/null");
    // aubio is optional: without it the output is empty and this check is passed over.
    if (onsets.isNotEmpty())
    {
        juce::StringArray times;
        times.addTokens (onsets, "\n", {});
        ASSERT_EQ (times.size(), 4) << onsets;
        // Steps 0, 4, 8 and 12 start at 0, 0.5, 1 and 1.5 s; the tolerance is about 10.7 ms.
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR (times[k].getDoubleValue(), k * 0.5, 512.0 / 48000.0) << k;
    }
}

TEST (DrumExports, TheSequenceMidiFileAsMidoReadsIt)
{
    TempFolder temp;
    DrumRack rack;
    rack.setHear (false);
    rack.setStep (0, 0, 0, true, 1);
    rack.setStep (0, 0, 1, true, 1);
    rack.setStep (9, 0, 4, true);
    rack.setStepVelocity (9, 0, 4, 0); // stored as 1 at the least
    const auto file = temp.folder.getChildFile ("Sequence.mid");
    juce::String error;
    ASSERT_TRUE (rack.exportSequenceMidi (file, 120.0, 36, error)) << error;
    // The skip comes after the export, so writing the file is checked even where mido is missing.
    if (!haveMido())
        GTEST_SKIP() << "mido is not installed";
    // With 960 ticks to a quarter, a sixteenth step is 240 ticks. The first note ends at 239, one
    // tick early, because the same note starts again at 240; the second has nothing behind it and
    // runs its full step to 480. The note number is the base plus the pad, 36 + 9 = 45. The tempo
    // is in microseconds per quarter, 60000000 / 120 = 500000.
    EXPECT_EQ (readWithMido (file), "1 960 1\n"
                                    "0 tempo 500000\n"
                                    "0 meter 4 4 24 8\n"
                                    "0 name Sequence\n"
                                    "0 note_on 10 36 127\n"
                                    "239 note_off 10 36 0\n"
                                    "240 note_on 10 36 127\n"
                                    "480 note_off 10 36 0\n"
                                    "960 note_on 10 45 1\n"
                                    "1200 note_off 10 45 0\n"
                                    "3840 end 2.0"); // the bar's end: four quarters at 120 BPM

    // 7/8, base note 120: pads 8..15 are left out.
    rack.setMeterAndGrid (7, 8, 16, false);
    // Pad 9 would be note 120 + 9 = 129, past the MIDI limit of 127, while pad 0 still fits as
    // 120. The tempo is held at 300 BPM, 60000000 / 300 = 200000.
    ASSERT_TRUE (rack.exportSequenceMidi (file, 400.0, 120, error)) << error;
    const auto seven = readWithMido (file);
    EXPECT_TRUE (seven.contains ("0 meter 7 8 24 8")) << seven;
    EXPECT_TRUE (seven.contains ("0 tempo 200000")) << seven; // 300 BPM at the most
    EXPECT_FALSE (seven.contains (" 129 ")) << seven;
    EXPECT_TRUE (seven.contains ("note_on 10 120 127")) << seven;
}

TEST (DrumExports, FailuresSayWhatWentWrong)
{
    TempFolder temp;
    DrumRack rack;
    juce::String error;
    EXPECT_FALSE (rack.exportSequenceMidi (temp.folder.getChildFile ("a.mid"), 120.0, 36, error));
    EXPECT_EQ (error, "The sequence is empty.");
    rack.setHear (false);
    rack.setStep (0, 0, 0, true);
    // A plain file in the place of a folder makes creating anything below it fail whatever the
    // user's permissions are.
    const auto blocker = temp.folder.getChildFile ("file");
    blocker.create();
    // Cleared so that the message of the call before cannot pass for this one's.
    error = {};
    EXPECT_FALSE (rack.exportSequenceMidi (blocker.getChildFile ("sub/a.mid"), 120.0, 36, error));
    EXPECT_EQ (error, "Could not create " + blocker.getChildFile ("sub").getFullPathName());
    const auto result = rack.exportToFolder (blocker, 120.0, 0);
    EXPECT_EQ (result.error, "Could not create " + blocker.getFullPathName());

    // An existing file survives a write that fails: a folder stands where the new one goes.
    const auto target = temp.folder.getChildFile ("Sequence.mid");
    // Creating "keep" also creates its parent, so Sequence.mid becomes a folder that is not empty.
    // That "keep" is still there at the end shows that nothing was deleted to make room.
    target.getChildFile ("keep").create();
    error = {};
    EXPECT_FALSE (rack.exportSequenceMidi (target, 120.0, 36, error));
    EXPECT_EQ (error, "Could not write Sequence.mid");
    EXPECT_TRUE (target.getChildFile ("keep").existsAsFile());
}

TEST (DrumExports, MeterAndGridFitting)
{
    // The meter and grid asked for, then what the rack settles on. The division counts steps to a
    // whole note, so a bar has beats * division / unit steps: 12/8 at 32 gives 12 * 32 / 8 = 48. A
    // grid that gives too many steps is made coarser: 12/4 at 32 would need 96 and gets 8 with 24.
    // The default note in these cases is a sixteenth, 64 / 16 = 4 steps, but at least one step.
    struct Case
    {
        int beats, unit, grid;
        int division, stepsPerBar, defaultSteps;
    } cases[] = {
        {6, 8, 4, 8, 6, 1},
        {12, 4, 32, 8, 24, 1},
        {4, 4, DrumRack::freeGrid, 64, 64, 4},
        {12, 8, DrumRack::freeGrid, 32, 48, 2},
        {4, 4, 16, 16, 16, 1},
        {4, 4, 1, 1, 1, 1},
        {3, 5, 7, 16, 12, 1}, // odd unit and grid fall back to 4 and 16
    };
    for (auto& c : cases)
    {
        // A new rack for each case, so that no meter set before has a say in the result.
        DrumRack rack;
        rack.setMeterAndGrid (c.beats, c.unit, c.grid, false);
        const auto what = juce::String (c.beats) + "/" + juce::String (c.unit) + " grid " + juce::String (c.grid);
        EXPECT_EQ (rack.getGridDivision(), c.division) << what;
        EXPECT_EQ (rack.getStepsPerBar(), c.stepsPerBar) << what;
        EXPECT_EQ (rack.getDefaultNoteSteps(), c.defaultSteps) << what;
    }

    // Grid 16 to 8 halves the bar without moving a step and without a record; 16 to free
    // rescales and can be undone.
    DrumRack rack;
    rack.setHear (false);
    int records = 0;
    DrumRack::Snapshot last;
    // The snapshot handed over is the state before the change, which is why restoring it further
    // down undoes the change.
    rack.onChange = [&] (const DrumRack::Snapshot& s)
    {
        ++records;
        last = s;
    };
    rack.setStep (2, 0, 6, true);
    // Counting starts here, so that the step set above is left out.
    records = 0;
    rack.setMeterAndGrid (4, 4, 8, true);
    EXPECT_EQ (rack.getStepsPerBar(), 8);
    EXPECT_TRUE (rack.getStep (2, 0, 6));
    EXPECT_EQ (records, 0);
    rack.setMeterAndGrid (4, 4, 16, false);
    rack.setMeterAndGrid (4, 4, DrumRack::freeGrid, true);
    EXPECT_EQ (records, 1);
    // Free has 64 steps to the bar where 16 had 16, so step 6 moves to 6 * 4 = 24 and its old
    // place is emptied.
    EXPECT_TRUE (rack.getStep (2, 0, 24));
    EXPECT_FALSE (rack.getStep (2, 0, 6));
    // The snapshot holds the grid as well as the steps, so both come back together.
    rack.restoreSnapshot (last);
    EXPECT_TRUE (rack.getStep (2, 0, 6));
    EXPECT_EQ (rack.getStepsPerBar(), 16);
}

TEST (DrumExports, RescalingSixteenToTwelve)
{
    DrumRack rack;
    rack.setHear (false);
    rack.setStep (0, 0, 4, true, 3);
    rack.setStep (0, 0, 5, true);
    rack.setStep (0, 0, 6, true);
    // Positions are multiplied by 12 / 16 and rounded: 4 gives 3, 5 gives 3.75 and lands on 4, 6
    // gives 4.5 and lands on 5. The length 3 becomes 2.25 and is stored as 2.
    rack.rescaleSteps (16, 12);
    auto p = rack.copyPattern();
    EXPECT_EQ (p->stepOn[0][0][3], 1);
    EXPECT_EQ (p->stepLength[0][0][3], 2);
    EXPECT_EQ (p->stepOn[0][0][4], 1);
    EXPECT_EQ (p->stepOn[0][0][5], 1);
    EXPECT_EQ (p->stepOn[0][0][6], 0);
}

TEST (DrumPads, LoadsMovesAndClears)
{
    TempFolder temp;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    DrumRack rack;
    rack.setFormatManager (&formats);
    rack.setDataFolder (temp.folder.getChildFile ("drum-rack"));
    juce::StringArray said;
    rack.onStatus = [&] (const juce::String& s, StatusKind) { said.add (s); };

    auto writeWav = [&] (const juce::String& name, int frames, double rate)
    {
        auto f = temp.folder.getChildFile (name);
        juce::WavAudioFormat wav;
        // The writer takes over the released stream. It goes at the end of the lambda, which
        // completes the header and closes the file before the path is used.
        std::unique_ptr<juce::AudioFormatWriter> w (
            wav.createWriterFor (f.createOutputStream().release(), rate, 1, 16, {}, 0));
        EXPECT_NE (w, nullptr) << name;
        if (w != nullptr)
        {
            auto b = tone (frames);
            w->writeFromAudioSampleBuffer (b, 0, frames);
        }
        return f;
    };
    juce::String error;
    EXPECT_FALSE (rack.loadPadFromFile (0, temp.folder.getFullPathName(), error));
    EXPECT_EQ (error, "Drop a sound file on a pad.");
    EXPECT_FALSE (rack.loadPadFromFile (0, "", error));
    // A rate of 800 Hz is refused with the same words as a file that cannot be decoded.
    EXPECT_FALSE (rack.loadPadFromFile (0, writeWav ("slow.wav", 100, 800).getFullPathName(), error));
    EXPECT_EQ (error, "Could not read that file. slow.wav: it holds no sound that can be read");
    // Length is counted at the file's own rate: 61 s is refused, while exactly 60 s is still
    // accepted below.
    EXPECT_FALSE (rack.loadPadFromFile (0, writeWav ("long.wav", 8000 * 61, 8000).getFullPathName(), error));
    EXPECT_EQ (error, "That sample is longer than a minute.");
    EXPECT_TRUE (rack.loadPadFromFile (0, writeWav ("minute.wav", 8000 * 60, 8000).getFullPathName(), error));

    // A dropped file names the pad after itself, whatever the pad was called; a backslash is
    // part of a Linux file name.
    EXPECT_TRUE (rack.loadPadFromFile (2, writeWav ("Kick\\01.wav", 100, 44100).getFullPathName(), error));
    EXPECT_EQ (rack.getPadName (2), "Kick\\01");

    // The sample store keeps a name the user gave, replaces "Pad n".
    rack.setPadSample (3, tone (10), 48000.0, {}, {});
    EXPECT_EQ (rack.getPadName (3), "Pad 4");
    rack.setPadSample (3, tone (10), 48000.0, "Snare", {});
    EXPECT_EQ (rack.getPadName (3), "Snare");
    rack.setPadSample (3, tone (10), 48000.0, "Other", {});
    EXPECT_EQ (rack.getPadName (3), "Snare");

    said.clear();
    rack.movePad (0, 4);
    // The pad got its name from minute.wav above; the message counts from 1, so index 4 is pad 5.
    EXPECT_EQ (said.joinIntoString ("|"), "Moved minute to pad 5.");
    // The stored file goes with the pad; if it stayed behind, the next start would bring the sound
    // back on pad 0.
    EXPECT_FALSE (DrumRack::padFileName (rack.getDataFolder(), 0).existsAsFile());
    EXPECT_TRUE (DrumRack::padFileName (rack.getDataFolder(), 4).existsAsFile());
    EXPECT_EQ (rack.getPadSound (0).sample, nullptr);
    said.clear();
    rack.movePad (0, 5); // empty: nothing
    rack.movePad (4, 4);
    EXPECT_TRUE (said.isEmpty());

    rack.clearAllPads();
    EXPECT_EQ (said.joinIntoString ("|"), "Every drum pad is empty. Undo brings the samples back.");
    EXPECT_FALSE (rack.hasAnySample());
    said.clear();
    int records = 0;
    // Set only now, so that just the second clearAllPads can be counted.
    rack.onChange = [&] (const DrumRack::Snapshot&) { ++records; };
    rack.clearAllPads(); // already empty: no words, no record
    EXPECT_TRUE (said.isEmpty());
    EXPECT_EQ (records, 0);
}

// A dropped sound file is decoded on the work pool, not by the call that took the drop, and
// the latest file dropped on a pad wins even when an earlier, longer one finishes after it.
TEST (DrumPads, ADroppedFileIsReadOnThePoolAndTheLatestDropWins)
{
    if (!rig::hasTools ({"sox"}))
        GTEST_SKIP() << "sox is not installed";
    // Results come back through the message loop, so JUCE's message manager has to exist, and
    // being declared first it outlives the rack.
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    TempFolder temp;
    const auto made = [&] (const char* name, const juce::StringArray& synth)
    {
        const auto file = temp.folder.getChildFile (name);
        juce::StringArray arguments{"sox", "-n", "-r", "44100", "-c", "2", file.getFullPathName()};
        arguments.addArray (synth);
        EXPECT_TRUE (rig::runsOk (arguments)) << name;
        return file.getFullPathName();
    };
    // 55 s stays under the one-minute limit but takes far longer to decode than the quarter second
    // dropped after it.
    const auto longFile = made ("long.wav", {"synth", "55", "sine", "110"});
    const auto shortFile = made ("short.wav", {"synth", "0.25", "sine", "440"});
    const auto badFile = temp.folder.getChildFile ("bad.wav");
    badFile.replaceWithText ("RIFF and nothing after it");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // Two work threads let both files be decoded at once, so the later, shorter one can finish
    // first.
    juce::ThreadPool work (2), disk (1);
    DrumRack rack;
    rack.setFormatManager (&formats);
    rack.setPools (&disk, &work);
    juce::StringArray said;
    rack.onStatus = [&] (const juce::String& s, StatusKind) { said.add (s); };

    juce::String error;
    EXPECT_TRUE (rack.loadPadFromFile (0, longFile, error));
    EXPECT_TRUE (rack.loadPadFromFile (0, shortFile, error));
    EXPECT_TRUE (error.isEmpty());
    EXPECT_EQ (rack.getPadSound (0).sample, nullptr) << "read by the call itself";
    // Idle means that both reads have ended. Stopping as soon as a sample appears could miss the
    // long file arriving late and replacing the short one.
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return rack.isIdle(); }, 60000));
    const auto sound = rack.getPadSound (0);
    ASSERT_NE (sound.sample, nullptr);
    EXPECT_EQ (sound.name, "short");
    // 0.25 s * 44100 = 11025 frames, so this is the short file.
    EXPECT_EQ (sound.sample->getNumSamples(), 11025);
    EXPECT_EQ (sound.sample->getNumChannels(), 2);
    // The overtaken read is dropped without a word to the user.
    EXPECT_TRUE (said.isEmpty());

    // A file that turns out unreadable says so when its read ends, and the pad keeps its sound.
    EXPECT_TRUE (rack.loadPadFromFile (0, badFile.getFullPathName(), error));
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return rack.isIdle(); }, 60000));
    // With pools, true from loadPadFromFile means only that the read was taken on; the text that a
    // direct call puts in error comes through onStatus.
    EXPECT_EQ (said.joinIntoString ("|"), "Could not read that file. bad.wav: it holds no sound that can be read");
    EXPECT_EQ (rack.getPadSound (0).sample, sound.sample);
    // The rack is destroyed before the pools, so they are emptied here, while it still exists.
    work.removeAllJobs (true, 5000);
    disk.removeAllJobs (true, 5000);
}

TEST (DrumPads, SoundFilesFromDrops)
{
    TempFolder temp;
    temp.folder.getChildFile ("drop/b.WAV").create();
    temp.folder.getChildFile ("drop/a.txt").create();
    temp.folder.getChildFile ("drop/sub/a.wav").create();
    temp.folder.getChildFile ("x.mp3").create();
    temp.folder.getChildFile ("notes.txt").create();
    temp.folder.getChildFile ("n/kick10.wav").create();
    temp.folder.getChildFile ("n/kick9.wav").create();
    // The file directly in the folder is chosen over sub/a.wav, and the case of the extension does
    // not matter. These files are empty, so the choice rests on names alone.
    EXPECT_EQ (firstSoundFile ({temp.folder.getChildFile ("drop").getFullPathName()}),
               temp.folder.getChildFile ("drop/b.WAV").getFullPathName());
    // A path that is no sound file is passed over and the next one is tried.
    EXPECT_EQ (firstSoundFile ({temp.folder.getChildFile ("notes.txt").getFullPathName(),
                                temp.folder.getChildFile ("x.mp3").getFullPathName()}),
               temp.folder.getChildFile ("x.mp3").getFullPathName());
    // Digits are compared as numbers; by plain text kick10 would come first.
    EXPECT_EQ (firstSoundFile ({temp.folder.getChildFile ("n").getFullPathName()}),
               temp.folder.getChildFile ("n/kick9.wav").getFullPathName()); // natural order
    // A dot in a folder's name does not count as the file's extension.
    EXPECT_FALSE (isImportedSoundFile ("/tmp/my.dir/file"));
    EXPECT_TRUE (isImportedSoundFile ("/tmp/a.OPUS"));
    EXPECT_TRUE (firstSoundFile ({"/nonexistent/notes.txt"}).isEmpty());
}

TEST (DrumSteps, NotesAreFoundMovedAndCut)
{
    DrumRack rack;
    rack.setHear (false);
    // Two bars of 16 make 32 steps; findNoteAt and moveNote count them through, 0 to 31.
    rack.setPatternLength (2);
    // Eight steps from 2 cover 2 to 9, so 9 below finds this note and 10 does not.
    rack.setStep (0, 0, 2, true, 8);
    rack.setStep (0, 0, 12, true, 1);
    int start = -1, length = -1;
    EXPECT_TRUE (rack.findNoteAt (0, 9, start, length));
    EXPECT_EQ (start, 2);
    EXPECT_EQ (length, 8);
    EXPECT_FALSE (rack.findNoteAt (0, 13, start, length)); // after a one-step note, although step 2 reaches far
    EXPECT_FALSE (rack.findNoteAt (0, 10, start, length));

    // A four-step note of the row dragged to 12, 6 and 2: the long note stays, shortens, goes.
    struct Case
    {
        // The moved note covers four steps. At 12 it misses the long note's 2 to 9; at 6 it cuts
        // it to 2 to 5, length 4; at 2 it starts on the same step and replaces it.
        int to, longLength;
        bool longThere;
    } cases[] = {{12, 8, true}, {6, 4, true}, {2, 0, false}};
    rack.setStep (0, 1, 0, true, 4); // absolute step 16
    const auto saved = rack.copyPattern();
    for (auto& c : cases)
    {
        // Each move starts from the saved pattern, as a drag does that passes several places, so
        // cuts made by the move before do not remain.
        ASSERT_TRUE (rack.moveNote (*saved, 0, 16, c.to, 4, start, length));
        EXPECT_EQ (start, c.to);
        EXPECT_EQ (length, 4);
        auto now = rack.copyPattern();
        // For 2 the step holds the moved note itself, so there is no long note left to look at.
        if (c.to != 2)
        {
            EXPECT_EQ (now->stepOn[0][0][2] != 0, c.longThere) << c.to;
            EXPECT_EQ (now->stepLength[0][0][2], c.longLength) << c.to;
        }
        // The place the note came from, step 16, is empty after each move.
        EXPECT_EQ (now->stepOn[0][1][0], 0) << c.to;
    }
    // Length 0 gives 1; a start past the end lands on the last step.
    ASSERT_TRUE (rack.moveNote (*saved, 0, 16, 99, 0, start, length));
    EXPECT_EQ (start, 31);
    EXPECT_EQ (length, 1);

    // Each pair is a pad and an absolute step. The velocity is held within 1 to 127, so 300 gives
    // 127 and 0 gives 1, and steps without a note may be in the list.
    rack.setStepsVelocity ({{0, 2}, {0, 3}, {5, 0}}, 300);
    EXPECT_EQ (rack.copyPattern()->stepVelocity[0][0][2], 127);
    rack.setStepsVelocity ({{0, 2}}, 0);
    EXPECT_EQ (rack.copyPattern()->stepVelocity[0][0][2], 1);
    EXPECT_EQ (rack.copyPattern()->stepVelocity[0][0][3], 127); // off: skipped
}
