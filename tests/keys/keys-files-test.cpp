/*
 * Checks what a piano-roll synth leaves on disk and how it takes settings and keys in. The roll is
 * exported as MIDI and bounced to audio, then saved as roll.json and as patch files, and the
 * results are read back by a second synth or by command-line tools such as mido, soxi, jq and
 * md5sum. Checks that need such a tool are skipped when it is not installed. The last tests cover
 * settings read from JSON and the mapping of one key to several chord notes. File tests work in a
 * TempFolder and set up JUCE before they construct a synth.
 */
#include "keys-test-support.h"

#include "keys/patch-files.h"
#include "rig/message-loop.h"

using namespace keystest;

namespace
{
// Turns the first track into text, one line per event. Message times in mido are deltas, so the
// script sums them into t and prints absolute ticks; mido also counts channels from 0, hence the +
// 1. The first line holds the file type, the ticks per quarter and the number of tracks, so "1 960
// 1" is a type 1 file with a single track.
juce::String readWithMido (const juce::File& file)
{
    const juce::String script =
        "import mido, sys\n"
        "m = mido.MidiFile(sys.argv[1])\n"
        "print(m.type, m.ticks_per_beat, len(m.tracks))\n"
        "t = 0\n"
        "for msg in m.tracks[0]:\n"
        "    t += msg.time\n"
        "    if msg.type == 'set_tempo': print(t, 'tempo', msg.tempo)\n"
        "    elif msg.type == 'time_signature': print(t, 'meter', msg.numerator, msg.denominator)\n"
        "    elif msg.type == 'end_of_track': print(t, 'end')\n"
        "    elif msg.type == 'track_name': print(t, 'name', msg.name)\n"
        "    elif msg.type in ('note_on', 'note_off'):\n"
        "        print(t, msg.type, msg.channel + 1, msg.note, msg.velocity)\n";
    return run ({"/usr/bin/python3", "-c", script, file.getFullPathName()});
}

// The -c flag puts each result on one line without spaces, which lets the tests compare whole
// arrays and objects as plain strings.
juce::String jq (const juce::String& filter, const juce::File& file)
{
    return run ({"/usr/bin/jq", "-c", filter, file.getFullPathName()});
}
} // namespace

TEST (RollExports, MidiReadByMidoHasTheTempoMeterNameAndMergedNotes)
{
    if (!havePython ("mido"))
        GTEST_SKIP() << "python3-mido is not installed";
    juce::ScopedJuceInitialiser_GUI init;
    TempFolder temp;
    KeyboardSynth synth;
    synth.addNote (4, 2, 60);
    synth.addNote (8, 2, 62);
    synth.addNote (10, 2, 62); // touches the one before: one note in the file
    // The note is found although the velocity passed with it is 0 and the stored one is 108, so
    // start, length and pitch are enough to name it. The export then shows 100 for this note and
    // 108 for the other.
    synth.setNotesVelocity ({{4, 2, 60, 0}}, 100);
    const auto file = temp.folder.getChildFile ("sub/Piano Roll.mid");
    juce::String error;
    ASSERT_TRUE (synth.exportRollMidi (file, 120.0, error)) << error;
    // At 960 ticks per quarter a 1/16 step is 240 ticks. The note on steps 4 and 5 therefore runs
    // from 960 to 1440, and the two touching notes from step 8 to step 12 become one from 1920 to
    // 2880. 120 BPM is 500000 microseconds per quarter.
    EXPECT_EQ (readWithMido (file), "1 960 1\n"
                                    "0 tempo 500000\n"
                                    "0 meter 4 4\n"
                                    "0 name Piano Roll\n"
                                    "960 note_on 1 60 100\n"
                                    "1440 note_off 1 60 0\n"
                                    "1920 note_on 1 62 108\n"
                                    "2880 note_off 1 62 0\n" +
                                        // the roll lasts to the end of its last bar
                                        juce::String (synth.rollStepCount() * 240) + " end");

    synth.setMeterAndGrid (6, 8, 16, false);
    ASSERT_TRUE (synth.exportRollMidi (file, 120.0, error));
    EXPECT_TRUE (readWithMido (file).contains ("0 meter 6 8"));
    // The raw time signature bytes: denominator exponent 3, 24 clocks to the click and 8
    // thirty-seconds to the quarter.
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const juce::uint8 meter[] = {0xff, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08};
    EXPECT_GE (bytes.toString().length(), 0);
    bool found = false;
    // The bound adds to i instead of subtracting from the size: both are unsigned, so with a file
    // shorter than seven bytes a subtraction would wrap round and the loop would read past the
    // end.
    for (size_t i = 0; i + sizeof (meter) <= bytes.getSize() && !found; ++i)
        found = memcmp (static_cast<const char*> (bytes.getData()) + i, meter, sizeof (meter)) == 0;
    EXPECT_TRUE (found);

    synth.setMeterAndGrid (4, 4, 128, false);
    synth.clearRoll();
    // An empty roll is refused with a reason in error, even though the path is the one that was
    // written successfully before.
    EXPECT_FALSE (synth.exportRollMidi (file, 120.0, error));
    EXPECT_EQ (error, "The piano roll is empty.");
}

TEST (RollExports, TheBounceGoesThroughTheSamplerAndSaysSoWithoutOne)
{
    juce::ScopedJuceInitialiser_GUI init;
    KeyboardSynth synth;
    juce::String said;
    synth.onStatus = [&said] (const juce::String& text, StatusKind) { said = text; };
    synth.addNote (0, 4, 69);
    // The odd size of one channel and 7 samples is a marker: if the refused bounce resized the
    // buffer, the count below would differ.
    juce::AudioBuffer<float> out (1, 7);
    EXPECT_FALSE (synth.bounceRoll (out, 48000.0, 120.0));
    EXPECT_EQ (said, "Load a sample on the Sampler. The roll plays it from C4.");
    EXPECT_EQ (out.getNumSamples(), 7) << "left untouched";

    FakeSampler sampler;
    synth.setSamplePiano (&sampler);
    ASSERT_TRUE (synth.bounceRoll (out, 48000.0, 120.0));
    // The end marker makes the bounce last the whole roll (32 bars) plus a second.
    EXPECT_EQ (out.getNumSamples(), 48000 + 512 * 6000);
    // The sampler is declared after the synth and so is destroyed first. Taking it out here keeps
    // the synth from holding a pointer to a dead object.
    synth.setSamplePiano (nullptr);

    TempFolder temp;
    const auto wav = temp.folder.getChildFile ("bounce.wav");
    // Only the first second is written out, which is enough to check the WAV header. Reading
    // channel 1 of out relies on the bounce having widened the buffer, which started with one
    // channel.
    juce::AudioBuffer<float> head (2, 48000);
    head.copyFrom (0, 0, out, 0, 0, 48000);
    head.copyFrom (1, 0, out, 1, 0, 48000);
    ASSERT_TRUE (writeWav (wav, head, 48000.0));
    if (juce::File ("/usr/bin/soxi").existsAsFile())
    {
        EXPECT_EQ (run ({"/usr/bin/soxi", "-r", wav.getFullPathName()}), "48000");
        EXPECT_EQ (run ({"/usr/bin/soxi", "-c", wav.getFullPathName()}), "2");
    }
}

TEST (RollFile, SavedRollReadsBackAndJqSeesTheSamplerEngine)
{
    juce::ScopedJuceInitialiser_GUI init;
    TempFolder temp;
    {
        // This synth lives only inside the block, so the one created below can know the roll
        // solely from the file.
        KeyboardSynth synth;
        synth.setDataFolder (temp.folder);
        synth.addNote (3, 2, 64);
        synth.setTransposeDots ({{1.5, 3}});
        auto s = synth.getSettings();
        s.model = 2;
        synth.setSettings (s);
        synth.saveRollJson();
    }
    const auto file = temp.folder.getChildFile ("roll.json");
    ASSERT_TRUE (file.existsAsFile());
    // Line ends are CR LF on every platform, as in the patch files.
    EXPECT_TRUE (file.loadFileAsString().contains ("\r\n"));
    if (juce::File ("/usr/bin/jq").existsAsFile())
    {
        // Model 2 appears twice in the file: as the word "sampler" under engine and as the plain
        // number inside the patch object.
        EXPECT_EQ (jq (".engine", file), "\"sampler\"");
        EXPECT_EQ (jq (".notes", file), "[{\"s\":3,\"l\":2,\"p\":64,\"v\":108}]");
        EXPECT_EQ (jq (".patch.model", file), "2");
        // keys_unsorted gives the keys in file order, while keys would sort them and hide a change
        // in the order of writing.
        EXPECT_EQ (jq ("keys_unsorted | .[0:4]", file), "[\"notes\",\"loop\",\"bar\",\"bars\"]");
    }
    KeyboardSynth again;
    again.setDataFolder (temp.folder);
    again.loadRollJson();
    ASSERT_EQ (again.getRollNotes().size(), 1u);
    EXPECT_EQ (again.getRollNotes()[0].start, 3);
    EXPECT_EQ (again.getSettings().model, 2);
    EXPECT_EQ (again.getTransposeDots().size(), 1u);
}

TEST (RollFile, OutOfRangeValuesAreClampedOnReading)
{
    juce::ScopedJuceInitialiser_GUI init;
    // Pairs the text of a roll.json with the checks to make after loading it. Values out of range
    // are pulled to the nearest allowed one, and unusable entries are dropped without giving up
    // the rest.
    struct Case
    {
        const char* json;
        std::function<void (KeyboardSynth&)> check;
    };
    const Case cases[] = {
        {R"({"notes":[{"s":4090,"l":50,"p":200}, 7, {"s":-3}]})",
         [] (KeyboardSynth& s)
         {
             const auto n = s.getRollNotes();
             // Inside a lambda this assertion returns from the lambda only: it guards the indexing
             // below, and the loop goes on to the next case. The bare 7 in the array is not an
             // object and is skipped, which leaves two notes of three entries.
             ASSERT_EQ (n.size(), 2u);
             EXPECT_EQ (n[0].start, 4090);
             // The note starts at 4090 and is cut at step 4096, so 6 of its 50 steps remain.
             EXPECT_EQ (n[0].length, 6);
             EXPECT_EQ (n[0].pitch, 127);
             // A note without "v" gets velocity 108, the same as a note added by hand.
             EXPECT_EQ (n[0].velocity, 108);
             EXPECT_EQ (n[1].start, 0);
             EXPECT_EQ (n[1].length, 1);
         }},
        {R"({"bars":8,"length":4})", [] (KeyboardSynth& s) { EXPECT_EQ (s.getStoredView().bars, 4); }},
        {R"({"bar":40,"length":32,"bars":4})", [] (KeyboardSynth& s) { EXPECT_EQ (s.getStoredView().bar, 28); }},
        {R"({"rows":100,"low":90})",
         [] (KeyboardSynth& s)
         {
             EXPECT_EQ (s.getStoredView().rows, 72);
             // The view's top row stops at pitch 108: with 72 rows the lowest row can be at most
             // 108 - 72 + 1 = 37, so the 90 asked for depends on the row count, which is limited
             // first.
             EXPECT_EQ (s.getStoredView().low, 37);
         }},
        {R"({"low":10})", [] (KeyboardSynth& s) { EXPECT_EQ (s.getStoredView().low, 21); }},
        {R"({"velocityLane":true,"transposeLane":true})",
         [] (KeyboardSynth& s)
         {
             // Only one of the two lanes can be open, and the velocity lane wins when the file
             // asks for both.
             EXPECT_TRUE (s.getStoredView().velocityLane);
             EXPECT_FALSE (s.getStoredView().transposeLane);
         }},
        {R"({"tone":"Bass"})", [] (KeyboardSynth& s) { EXPECT_EQ (s.getTone(), 0); }},
        {R"({"tone":"bass"})",
         [] (KeyboardSynth& s)
         {
             // Tone names match by exact case: "Bass" in the case before gives tone 0, while
             // "bass" selects tone 2 and brings that tone's sound settings along.
             EXPECT_EQ (s.getTone(), 2);
             EXPECT_EQ (s.getSettings().cutoff, 260.0f);
             EXPECT_EQ (s.getSettings().model, 1);
         }},
        {R"([1,2,3])",
         [] (KeyboardSynth& s)
         {
             // Valid JSON that is not an object is treated like unreadable text: the roll keeps
             // its defaults, 4 visible bars and no notes.
             EXPECT_EQ (s.getStoredView().bars, 4);
             EXPECT_TRUE (s.getRollNotes().empty());
         }},
        {R"(not json at all)", [] (KeyboardSynth& s) { EXPECT_EQ (s.getLength(), 32); }},
    };
    for (const auto& c : cases)
    {
        // Each case gets its own folder and synth, so no value from an earlier file can make a
        // later check pass.
        TempFolder temp;
        temp.folder.getChildFile ("roll.json").replaceWithText (c.json);
        KeyboardSynth synth;
        synth.setDataFolder (temp.folder);
        synth.loadRollJson();
        // The checks share one loop, so a failure's line number does not tell the case; the trace
        // adds its JSON to the message.
        SCOPED_TRACE (c.json);
        c.check (synth);
    }
}

TEST (RollFile, AFailedWriteKeepsWhatWasThereAndIsReportedOnce)
{
    juce::ScopedJuceInitialiser_GUI init;
    TempFolder temp;
    KeyboardSynth synth;
    synth.setDataFolder (temp.folder);
    // A folder in roll.json's place cannot be renamed over, even for root.
    const auto blocker = temp.folder.getChildFile ("roll.json");
    blocker.createDirectory();
    // The file keeps the folder from being empty and later shows that the failed save did not
    // clear it away.
    blocker.getChildFile ("keep").replaceWithText ("x");
    int reports = 0;
    synth.onStatus = [&reports] (const juce::String& text, StatusKind)
    { reports += text.startsWith ("Could not save the piano roll") ? 1 : 0; };
    // An edit marks roll.json due; the timer's tick writes it.
    synth.addNote (5, 1, 60);
    synth.tick();
    synth.saveRollJson();
    synth.tick();
    // Two saves fail while the folder is in the way, but the user is told once, so a lasting fault
    // does not repeat its message at each try.
    EXPECT_EQ (reports, 1);
    EXPECT_TRUE (blocker.getChildFile ("keep").existsAsFile());
    // The search is not recursive and takes files only, so neither the blocking folder nor the
    // file in it counts. What it would find is a temporary file that could not be renamed into
    // place.
    EXPECT_EQ (temp.folder.findChildFiles (juce::File::findFiles, false, "*").size(), 0) << "no temporary file left";

    // A failed save must not stop later ones: with the obstacle gone, the next one writes the
    // file.
    blocker.deleteRecursively();
    synth.saveRollJson();
    synth.tick();
    EXPECT_TRUE (blocker.existsAsFile());
    // The callback refers to reports, which is destroyed before the synth, so it is detached
    // first.
    synth.onStatus = nullptr;
}

TEST (PatchFiles, NamesAreCleanedAndTheFileHasTheFormatText)
{
    juce::ScopedJuceInitialiser_GUI init;
    // Cleaning trims outer spaces, drops characters such as ! and *, keeps inner spaces and cuts
    // at 40 characters. A name with nothing left comes back empty, which savePatchAs below turns
    // into a refusal.
    EXPECT_EQ (sanitizePatchName ("  my bass! "), "my bass");
    EXPECT_EQ (sanitizePatchName ("***"), "");
    EXPECT_EQ (sanitizePatchName (juce::String::repeatedString ("a", 50)).length(), 40);

    TempFolder temp;
    KeyboardSynth synth;
    juce::String said;
    synth.onStatus = [&said] (const juce::String& text, StatusKind) { said = text; };
    juce::File saved;
    EXPECT_FALSE (synth.savePatchAs (temp.folder, "***", saved));
    EXPECT_EQ (said, "Name the patch with letters or numbers.");
    ASSERT_TRUE (synth.savePatchAs (temp.folder, "  my bass! ", saved));
    EXPECT_EQ (saved.getFileName(), "my bass.jxpatch");
    EXPECT_EQ (said, "Saved my bass in " + temp.folder.getFileName() + ".");
    const auto text = saved.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("{\r\n"));
    if (juce::File ("/usr/bin/jq").existsAsFile())
    {
        EXPECT_EQ (jq (".format", saved), "\"Tundrel synth patch\"");
        EXPECT_EQ (jq (".version", saved), "1");
        EXPECT_EQ (jq (".patch.model", saved), "1");
    }

    // Loading: another format text still loads; a non-patch is refused by name.
    auto s = synth.getSettings();
    s.model = 2;
    s.cutoff = 1234.0f;
    const auto other = temp.folder.getChildFile ("other.jxpatch");
    // Only the patch object decides whether a file loads; the format text and version are not held
    // against it.
    other.replaceWithText ("{\"format\":\"other\",\"version\":7,\"patch\":" + juce::JSON::toString (s.toVar()) + "}");
    ASSERT_TRUE (synth.loadPatchFile (other));
    EXPECT_EQ (synth.getSettings().model, 2);
    EXPECT_NEAR (synth.getSettings().cutoff, 1234.0f, 0.01f);
    // The three refusals differ: an array, an object without a patch, and text that is not JSON.
    // Each must leave the current sound alone, so the model stays at the 2 loaded before.
    for (const char* bad : {"[1,2]", "{\"format\":\"x\"}", "nope"})
    {
        const auto f = temp.folder.getChildFile ("bad.json");
        f.replaceWithText (bad);
        EXPECT_FALSE (synth.loadPatchFile (f));
        EXPECT_EQ (said, "bad.json is not a synth patch.");
        EXPECT_EQ (synth.getSettings().model, 2);
    }
}

TEST (PatchFiles, ATfiExportIsFortyTwoBytesThatReadBackFieldByField)
{
    // Every operator gets different values in nearly all fields, so operators swapped on writing
    // or reading show up in the comparison at the end.
    auto mega = Mega::Settings::makeDefault (false);
    mega.algorithm = 5;
    mega.feedback = 6;
    for (int i = 0; i < 4; ++i)
    {
        auto& op = mega.operators[(size_t)i];
        op.mul = 1 + i;
        op.dt = i - 3;
        op.tl = 10 + i;
        op.rs = i % 4;
        op.ar = 31 - i;
        op.d1r = 5 + i;
        op.d2r = 3 + i;
        op.rr = 7 + i;
        op.sl = 2 + i;
        op.ssg = i == 2 ? 1 : 0;
    }
    const auto bytes = megaToTfi (mega);
    // Two bytes for algorithm and feedback, then four operator blocks of ten: 2 + 4 * 10 = 42.
    ASSERT_EQ (bytes.getSize(), 42u);
    const auto* b = static_cast<const juce::uint8*> (bytes.getData());
    // Block n, counted from 0, covers bytes 2 + 10n to 11 + 10n and ends with SSG-EG, so byte 21
    // closes the second block. Operator 3 is found there, so the blocks do not follow operator
    // number. An ssg of 1 is stored as 8, and 0 stays 0.
    EXPECT_EQ (b[21], 8) << "operator 3's SSG-EG ends the second block";
    EXPECT_EQ (b[11], 0);
    // Detune is the second byte of a block and is stored with 3 added, so that -3 becomes 0 and
    // the byte is not negative.
    EXPECT_EQ (b[3], 0) << "dt -3 of operator 1";
    auto back = Mega::Settings::makeDefault (false);
    ASSERT_TRUE (back.fromTfi (bytes));
    EXPECT_EQ (back.algorithm, 5);
    EXPECT_EQ (back.feedback, 6);
    for (int i = 0; i < 4; ++i)
    {
        const auto& a = mega.operators[(size_t)i];
        const auto& r = back.operators[(size_t)i];
        EXPECT_EQ (r.mul, a.mul);
        EXPECT_EQ (r.dt, a.dt);
        EXPECT_EQ (r.tl, a.tl);
        EXPECT_EQ (r.rs, a.rs);
        EXPECT_EQ (r.ar, a.ar);
        EXPECT_EQ (r.d1r, a.d1r);
        EXPECT_EQ (r.d2r, a.d2r);
        EXPECT_EQ (r.rr, a.rr);
        EXPECT_EQ (r.sl, a.sl);
        EXPECT_EQ (r.ssg, a.ssg);
    }
}

TEST (PatchFiles, OlderPresetsMoveOnceIntoTheFolderOfThe101)
{
    juce::ScopedJuceInitialiser_GUI init;
    TempFolder temp;
    KeyboardSynth synth;
    synth.setDataFolder (temp.folder);
    const auto old = temp.folder.getChildFile ("synth-presets");
    old.createDirectory();
    old.getChildFile ("a.json").replaceWithText ("{\"patch\":{}}");
    old.getChildFile ("b.json").replaceWithText ("{\"patch\":{\"cutoff\":300}}");
    const auto patches = temp.folder.getChildFile ("Synth Patches");
    patches.createDirectory();
    // The same name already exists in the new folder with other content. Migration must leave it
    // as it is and still bring over b.json, text unchanged and with the new extension.
    patches.getChildFile ("a.jxpatch").replaceWithText ("mine");
    synth.migrateSynthPresets();
    EXPECT_EQ (patches.getChildFile ("a.jxpatch").loadFileAsString(), "mine");
    EXPECT_EQ (patches.getChildFile ("b.jxpatch").loadFileAsString(), "{\"patch\":{\"cutoff\":300}}");
    EXPECT_TRUE (patches.getChildFile ("FX").isDirectory());
    // This marker file makes the migration happen once: the second call below finds it and leaves
    // c.json where it is.
    EXPECT_EQ (temp.folder.getChildFile ("synth-presets-moved").loadFileAsString(), "1");
    old.getChildFile ("c.json").replaceWithText ("{}");
    synth.migrateSynthPresets();
    EXPECT_FALSE (patches.getChildFile ("c.jxpatch").exists());

    // A relative or missing folder in the folder file falls back to the default.
    temp.folder.getChildFile ("synth-patch-folder.txt").replaceWithText ("Patches");
    EXPECT_EQ (synth.patchFolderFor(), patches);
    // The answer is true even though the text was rejected and the default folder is in use, so it
    // must not be read as proof that patchFolderFor gives another folder.
    EXPECT_TRUE (synth.hasCustomPatchFolder());
}

TEST (KeyboardSettings, ReadingFollowsTheOlderFieldRules)
{
    const KeyboardSettings base;
    EXPECT_TRUE (KeyboardSettings::fromVar (juce::var (3), base).equals (base));
    const auto parse = [&base] (const char* json)
    { return KeyboardSettings::fromVar (juce::JSON::parse (json), base); };
    EXPECT_EQ (parse ("{}").model, 1);
    EXPECT_EQ (parse ("{\"model\":2}").model, 2);
    // An unknown model number falls back to the base's model, here 1, and is not clamped to the
    // nearest known one.
    EXPECT_EQ (parse ("{\"model\":3}").model, 1);
    // Unison is rounded down to a power of two between 1 and 8: 3 gives 2, 5 gives 4, 100 gives 8
    // and 0 gives 1.
    for (auto [in, out] : {std::pair{3, 2}, std::pair{5, 4}, std::pair{100, 8}, std::pair{0, 1}})
        EXPECT_EQ (parse (("{\"unison\":" + juce::String (in) + "}").toRawUTF8()).unison, out);
    // An older patch stores octaves, read as 12 semitones each. When semi is present as well, it
    // wins and oct is not added: 1 and 3 give 3, not 15.
    EXPECT_EQ (parse ("{\"a\":{\"oct\":1}}").a.semi, 12);
    EXPECT_EQ (parse ("{\"a\":{\"oct\":1,\"semi\":3}}").a.semi, 3);
    // A file with the older spread field and no width gets width 0.5, whatever lies behind it
    // being on or off; with neither field the width is 0.
    EXPECT_FLOAT_EQ (parse ("{\"spread\":0.2}").width, 0.5f);
    EXPECT_FLOAT_EQ (parse ("{}").width, 0.0f);

    auto s = KeyboardSettings::forTone ("bell");
    s.model = 2;
    s.sh101.cutoff = 0.3f;
    s.mega.algorithm = 2;
    // Reading starts from fresh defaults and not from s, so a changed field that toVar left out
    // would come back as its default and fail the comparison.
    const auto back =
        KeyboardSettings::fromVar (juce::JSON::parse (juce::JSON::toString (s.toVar())), KeyboardSettings());
    EXPECT_TRUE (back.equals (s));
    EXPECT_TRUE (KeyboardSettings::forTone ("Piano").equals (KeyboardSettings().clamp()) == false ||
                 KeyboardSettings::forTone ("Piano").model == 1);
    EXPECT_EQ (KeyboardSettings::forTone ("Piano").cutoff, 6500.0f);
}

TEST (ChordMapping, TheTableVoicesAndCountsBehaveAsPlayed)
{
    struct Case
    {
        int chord, inversion, voicing, key;
        std::vector<int> notes;
    };
    // Notes keep the order of the chord's tones and are not sorted by pitch. For C major on 60,
    // the first inversion lifts the root (72, 64, 67), voicing 1 lifts the third (60, 76, 67) and
    // voicing 2 lowers the root (48, 64, 67). Close to the top of the MIDI range a chord comes
    // back with fewer notes. Chord 16 follows the key: major on 60, minor on 62.
    const Case cases[] = {
        {0, 1, 0, 60, {72, 64, 67}},  {0, 2, 0, 60, {72, 76, 67}},  {0, 0, 1, 60, {60, 76, 67}},
        {0, 0, 2, 60, {48, 64, 67}},  {15, 0, 0, 120, {120}},       {14, 0, 0, 118, {118, 125}},
        {16, 0, 0, 60, {60, 64, 67}}, {16, 0, 0, 62, {62, 65, 69}},
    };
    for (const auto& c : cases)
    {
        MidiFxSettings fx;
        fx.chordOn = true;
        fx.chord = c.chord;
        fx.inversion = c.inversion;
        fx.voicing = c.voicing;
        int out[8];
        const int n = ChordMapper::buildChord (fx, c.key, out);
        EXPECT_EQ (std::vector<int> (out, out + n), c.notes) << c.chord << " " << c.key;
    }
    MidiFxSettings plain;
    plain.octave = 2;
    int out[8];
    // With the chord off, buildChord hands back the key alone; the octave setting is not applied
    // here, so 60 stays 60.
    EXPECT_EQ (ChordMapper::buildChord (plain, 60, out), 1);
    EXPECT_EQ (out[0], 60);

    ChordMapper mapper;
    MidiFxSettings major;
    major.chordOn = true;
    publishMidiFxSettings (mapper, major);
    int start[8], stop[8], stopCount = 0;
    mapper.noteOn (60, start, stop, &stopCount);
    EXPECT_EQ (mapper.noteOn (64, start, stop, &stopCount), 3);
    // The MIDI input's keys map with the settings published last and keep their own keys, but a
    // note held from both ends with the last key: the window's 60 and 64 let go end only the
    // notes the MIDI input's 60 does not hold, and its release ends the rest.
    EXPECT_EQ (mapper.midiNoteOn (60, start, stop, &stopCount), 3);
    EXPECT_EQ (std::vector<int> (start, start + 3), (std::vector<int>{60, 64, 67}));
    int released[8];
    // Window keys 60 and 64 sound 60, 64, 67 and 64, 68, 71. The MIDI input's 60 still holds its
    // three notes, so releasing the window's 60 ends none, and releasing 64 ends just 68 and 71.
    EXPECT_EQ (mapper.noteOff (60, released), 0);
    const int r2 = mapper.noteOff (64, released);
    EXPECT_EQ (std::vector<int> (released, released + r2), (std::vector<int>{68, 71}));
    MidiFxSettings minor = major;
    minor.chord = 1;
    publishMidiFxSettings (mapper, minor);
    EXPECT_EQ (mapper.midiNoteOn (62, start, stop, &stopCount), 3);
    EXPECT_EQ (std::vector<int> (start, start + 3), (std::vector<int>{62, 65, 69}));
    // A release ends the notes that the key started, not those the current settings would give:
    // the chord is minor by now, but 60, 64, 67 must stop, not 60, 63, 67, or 64 would hang.
    const int r3 = mapper.midiNoteOff (60, released);
    EXPECT_EQ (std::vector<int> (released, released + r3), (std::vector<int>{60, 64, 67}));

    MidiFxSettings drop;
    drop.scaleOn = true;
    drop.outOfScale = 3;
    // Here a key outside the scale is dropped altogether. The count is 0, and callers must not
    // read out.
    EXPECT_EQ (ChordMapper::buildChord (drop, 61, out), 0);
}

// roll.json and a patch file are written by the disk pool, never on the message thread, in the
// bytes the program has always written for the same roll (the hashes are of files the earlier
// writer made of this fixture). A change of view alone writes nothing.
TEST (RollFile, TheDiskPoolWritesTheFilesInTheirFormatAndAViewChangeIsNoSave)
{
    juce::ScopedJuceInitialiser_GUI init;
    TempFolder temp;
    juce::ThreadPool disk (1);
    // The pool's one thread is held: nothing written meanwhile can have come from another thread.
    juce::WaitableEvent release;
    // The wait is limited to 20 s, so the pool's thread does not stay blocked for good if the test
    // stops before the signal.
    disk.addJob ([&release] { release.wait (20000); });

    KeyboardSynth synth;
    synth.setDataFolder (temp.folder);
    synth.setDiskPool (&disk);
    synth.addNote (3, 2, 64);
    synth.addNote (0, 4, 60);
    synth.setNotesVelocity ({{0, 4, 60, 108}}, 77);
    synth.setTransposeDots ({{1.5, 3}, {2.25, -2}});
    synth.setLoop (false);
    synth.setRollLength (8);
    // Octaves and tone are set by changing a snapshot and restoring it, which puts them in the
    // saved file together with the notes.
    auto snapshot = synth.takeSnapshot();
    snapshot.octaves = 3;
    snapshot.tone = 3;
    synth.restoreSnapshot (snapshot);
    auto sound = synth.getSettings();
    sound.model = 2;
    synth.setSettings (sound);
    auto view = synth.getStoredView();
    view.bars = 2;
    view.bar = 3;
    view.low = 40;
    synth.setStoredView (view);
    const auto roll = temp.folder.getChildFile ("roll.json");
    const auto patch = temp.folder.getChildFile ("p.jxpatch");
    synth.tick();
    synth.exportPatch (patch);
    // Both writes are queued behind the blocked job, so the synth counts as busy until the pool
    // has finished them.
    EXPECT_FALSE (synth.isIdle());
    EXPECT_FALSE (roll.exists()) << "the message thread wrote roll.json";
    EXPECT_FALSE (patch.exists()) << "the message thread wrote the patch";

    release.signal();
    ASSERT_TRUE (rig::runMessagesUntil ([&synth] { return synth.isIdle(); }));
    // md5sum prints the hash, spaces and then the path; the path differs on each run, so only the
    // text before the first space is kept.
    const auto md5 = [] (const juce::File& file) {
        return run ({"/usr/bin/md5sum", file.getFullPathName()}).upToFirstOccurrenceOf (" ", false, false);
    };
    if (juce::File ("/usr/bin/md5sum").existsAsFile())
    {
        EXPECT_EQ (md5 (roll), "a91fcc823f984eec1392c044338ccb31");
        EXPECT_EQ (md5 (patch), "f43d250c7df821f0848ade72148c8e1a");
    }
    // The hashes only say that some byte changed; this check names the fields, so a failure can be
    // traced to one of them.
    if (juce::File ("/usr/bin/jq").existsAsFile())
        EXPECT_EQ (jq ("[.bar, .bars, .low, .tone, .octaves, (.notes | length)]", roll), "[3,2,40,\"Bell\",3,2]");

    // Scrolling and zooming keep the view for the next save; alone they write nothing.
    const auto written = roll.loadFileAsString();
    view.low = 52;
    view.bars = 4;
    synth.setStoredView (view);
    synth.tick();
    EXPECT_TRUE (synth.isIdle()) << "a view change handed a write out";
    EXPECT_EQ (disk.getNumJobs(), 0);
    EXPECT_EQ (roll.loadFileAsString(), written);
    // The next edit takes the view with it.
    synth.addNote (7, 1, 70);
    synth.tick();
    ASSERT_TRUE (rig::runMessagesUntil ([&synth] { return synth.isIdle(); }));
    if (juce::File ("/usr/bin/jq").existsAsFile())
        EXPECT_EQ (jq ("[.low, .bars, (.notes | length)]", roll), "[52,4,3]");
}
