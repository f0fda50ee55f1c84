// sampler.json and sample.wav: the stored form read by jq and soxi, the reading rules, the
// refusals and what a failed load or write keeps.
#include "sampler-test-support.h"

using namespace samplertest;

namespace
{
juce::File jsonOf (Rig& rig)
{
    return rig.piano.getDataFolder().getChildFile ("sampler.json");
}
} // namespace

TEST (SamplerFiles, SamplerJsonKeysLevelAndLineEndsAsJqReadsThem)
{
    Rig rig;
    // Nothing is stepped between this call and the check for the file, so a control change has to
    // write sampler.json before it returns.
    rig.piano.setControlValue (SamplePiano::kTune, -3);
    const auto file = jsonOf (rig);
    ASSERT_TRUE (file.existsAsFile());
    // Raw bytes keep the line ends as they are on disk. With each CR LF pair taken out, a line
    // feed that remains would be a bare one.
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const auto text = bytes.toString();
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));

    if (!haveTool ("/usr/bin/jq"))
        GTEST_SKIP() << "jq is needed";
    // keys_unsorted keeps the order of the file, so the order in which the keys are written is
    // pinned as well as their names.
    const auto keys = run ({"/usr/bin/jq", "-c", "keys_unsorted", file.getFullPathName()});
    EXPECT_EQ (keys, "[\"level\",\"start\",\"end\",\"on\",\"tune\",\"attack\",\"decay\",\"sustain\",\"release\","
                     "\"cutoff\",\"fine\",\"velocity\",\"tone\",\"root\",\"rootCents\",\"voiceMode\",\"glide\","
                     "\"filterOn\",\"filterType\",\"slope\",\"resonance\",\"filterEnv\",\"keyTrack\",\"drive\","
                     "\"lfoRate\",\"lfoSync\",\"lfoDepth\",\"lfoTarget\",\"loop\",\"reverse\",\"bounce\",\"name\","
                     "\"keyBase\"]");
    // The level is a float widened to double when written: 0.8f is not exactly 0.8, and the extra
    // digits show it.
    EXPECT_EQ (run ({"/usr/bin/jq", "-r", ".level", file.getFullPathName()}), "0.800000011920929");
    EXPECT_EQ (run ({"/usr/bin/jq", "-r", ".tune, .keyBase, .on, .lfoTarget", file.getFullPathName()}),
               "-3\n48\ntrue\n-1");
}

TEST (SamplerFiles, ReadingClampsAndStartsWithFilterAndDriveOff)
{
    // One stored text and the check on what comes out of it; the check gets the settings and the
    // key base, which is returned apart from them.
    struct Case
    {
        const char* json;
        // The key base goes down to a multiple of 12 and is then held within 0 to 116: 59 gives 48
        // and 100 gives 96. 130 gives 116, no multiple of 12, so the upper limit comes after the
        // rounding.
        std::function<void (const SamplerSettings&, int keyBase)> check;
    };
    // A lone angle decides the filter: 0 opens the cutoff to 20000 although the file says 500, and
    // 0.7 gives slope 1. With filterType and slope stored beside it, those stand and the angle is
    // ignored.
    const Case cases[] = {
        {R"({"angle": 0, "cutoff": 500})", [] (auto& s, int) { EXPECT_EQ (s.cutoff, 20000.0f); }},
        {R"({"angle": 0.7})", [] (auto& s, int) { EXPECT_EQ (s.slope, 1); }},
        {R"({"angle": 0.7, "filterType": 2, "slope": 0})",
         [] (auto& s, int)
         {
             EXPECT_EQ (s.slope, 0);
             EXPECT_EQ (s.filterType, 2);
         }},
        {R"({"filterOn": true, "drive": 0.5, "lfoTarget": 1, "lfoDepth": 0.4})",
         [] (auto& s, int)
         {
             // Filter and drive come up off whatever the file holds. The LFO target depends on the
             // depth: above 0 a stored 1 becomes 0, and a depth of 0 gives -1.
             EXPECT_FALSE (s.filterOn);
             EXPECT_EQ (s.drive, 0.0f);
             EXPECT_EQ (s.lfoTarget, 0);
         }},
        {R"({"lfoTarget": 1, "lfoDepth": 0})", [] (auto& s, int) { EXPECT_EQ (s.lfoTarget, -1); }},
        {R"({"reverse": true, "bounce": true})",
         [] (auto& s, int)
         {
             // With both flags stored, reverse wins, so the two are not on together.
             EXPECT_TRUE (s.reverse);
             EXPECT_FALSE (s.bounce);
         }},
        {R"({"keyBase": 130})", [] (auto&, int k) { EXPECT_EQ (k, 116); }},
        {R"({"keyBase": 100})", [] (auto&, int k) { EXPECT_EQ (k, 96); }},
        {R"({"keyBase": -5})", [] (auto&, int k) { EXPECT_EQ (k, 0); }},
        {R"({"keyBase": 59})", [] (auto&, int k) { EXPECT_EQ (k, 48); }},
        {R"({"tune": 40, "end": 0})",
         [] (auto& s, int)
         {
             // The smallest end is 0.001, not 0, so a range that starts at 0 is not empty.
             EXPECT_EQ (s.tune, 24);
             EXPECT_EQ (s.end, 0.001f);
         }},
        {R"({"level": null, "on": null, "fine": null})",
         [] (auto& s, int)
         {
             // A null counts as 0 or false, not as a missing key: the level falls to 0, where a
             // fresh sampler writes 0.8.
             EXPECT_EQ (s.level, 0.0f);
             EXPECT_FALSE (s.on);
             EXPECT_EQ (s.fine, 0.0f);
         }},
        {R"({"level": "0.25", "root": 300, "tune": "x"})",
         [] (auto& s, int)
         {
             // Text that holds a number is read as that number, and other text as 0.
             EXPECT_EQ (s.level, 0.25f);
             EXPECT_EQ (s.root, 127);
             EXPECT_EQ (s.tune, 0);
         }},
        {R"({"level": 1e400, "start": -1e400})",
         [] (auto& s, int)
         {
             // 1e400 is beyond the range of a double. The level it gives is left open as long as
             // it lies within 0 to 1.
             EXPECT_GE (s.level, 0.0f);
             EXPECT_LE (s.level, 1.0f);
             EXPECT_EQ (s.start, 0.0f);
         }},
    };
    for (const auto& c : cases)
    {
        // Each case starts from fresh settings, so nothing read from one text reaches the next.
        SamplerSettings s;
        juce::String name;
        int keyBase = 48;
        ASSERT_TRUE (SamplerFile::read (juce::JSON::parse (c.json), s, name, keyBase)) << c.json;
        SCOPED_TRACE (c.json);
        c.check (s, keyBase);
    }
    SamplerSettings s;
    juce::String name;
    int keyBase = 48;
    // An array at the top level is refused; the cases above show that odd values inside an object
    // are not.
    EXPECT_FALSE (SamplerFile::read (juce::JSON::parse ("[1,2]"), s, name, keyBase));
}

TEST (SamplerFiles, ThirtySecondsLoadThirtyOneAreRefusedAndTheOldSampleStays)
{
    if (!haveTool ("/usr/bin/sox"))
        GTEST_SKIP() << "sox is needed";
    Rig rig;
    const auto ok = rig.temp.folder.getChildFile ("thirty.wav");
    const auto longer = rig.temp.folder.getChildFile ("thirtyone.wav");
    // Exactly 30 s still loads, so the limit itself is allowed. The low rate of 8000 Hz keeps the
    // files small.
    run ({"/usr/bin/sox", "-n", "-r", "8000", ok.getFullPathName(), "synth", "30", "sine", "300"});
    run ({"/usr/bin/sox", "-n", "-r", "8000", longer.getFullPathName(), "synth", "31", "sine", "300"});
    rig.piano.loadSampleFile (ok);
    EXPECT_EQ (rig.piano.getSampleName(), "thirty");
    ASSERT_FALSE (rig.statuses.isEmpty());
    EXPECT_TRUE (rig.statuses[rig.statuses.size() - 1].startsWith ("Sampler loaded thirty."))
        << rig.statuses.joinIntoString ("|");

    const auto text = rig.temp.folder.getChildFile ("notes.txt");
    text.replaceWithText ("not a sound");
    struct Refusal
    {
        juce::File file;
        const char* said;
    };
    // A folder and a path that does not exist get the same words, while a file that is there but
    // holds no sound is named in its message.
    for (const auto& r : {Refusal{longer, "That sample is longer than 30 seconds."},
                          Refusal{text, "Could not read that file. notes.txt: it holds no sound that can be read"},
                          Refusal{rig.temp.folder, "Drop a sound file on the sampler."},
                          Refusal{rig.temp.folder.getChildFile ("missing.wav"), "Drop a sound file on the sampler."}})
    {
        rig.piano.loadSampleFile (r.file);
        EXPECT_EQ (rig.statuses[rig.statuses.size() - 1], r.said) << r.file.getFullPathName();
    }
    // After four refusals the first sample is still in place, so a load may replace it only once
    // the new file has been accepted.
    EXPECT_EQ (rig.piano.getSampleName(), "thirty");
    EXPECT_TRUE (rig.piano.hasSample());

    // sample.wav holds the 30 s at the sample's own rate, as 32-bit float.
    if (haveTool ("/usr/bin/soxi"))
    {
        const auto wav = rig.piano.getDataFolder().getChildFile ("sample.wav").getFullPathName();
        // 30 s at 8000 Hz are 240000 frames; a sample converted to another rate on saving would
        // show a different count.
        EXPECT_EQ (run ({"/usr/bin/soxi", "-s", wav}), "240000");
        EXPECT_EQ (run ({"/usr/bin/soxi", "-r", wav}), "8000");
        EXPECT_EQ (run ({"/usr/bin/soxi", "-e", wav}), "Floating Point PCM");
    }
}

TEST (SamplerFiles, StateComesBackAtTheNextStartAndClearDeletesTheSample)
{
    Rig rig;
    rig.piano.setSample (sine (440.0, 44100.0, 44100), 44100.0, "tone");
    rig.piano.setControlValue (SamplePiano::kLevel, 0.5);
    rig.piano.setKeyBase (60);
    {
        // A second instrument on the same folder stands for the next start. It gets its folder and
        // its formats before loadSamplerJson, which brings back the sample as well as the
        // settings.
        SamplePiano again;
        again.setDataFolder (rig.piano.getDataFolder());
        again.setFormatManager (&rig.formats);
        again.loadSamplerJson();
        EXPECT_TRUE (again.hasSample());
        EXPECT_EQ (again.getSampleName(), "tone");
        EXPECT_FLOAT_EQ (again.getSettings().level, 0.5f);
        EXPECT_EQ (again.knobText (SamplePiano::kLevel, again.getControlValue (SamplePiano::kLevel)), "50%");
        EXPECT_EQ (again.getKeyBase(), 60);
        EXPECT_EQ (SamplePiano::noteName (again.getKeyBase()), "C4");
    }
    rig.piano.clearSample();
    // Clearing has to remove the stored file too, or the sample would come back at the next start.
    EXPECT_FALSE (rig.piano.getDataFolder().getChildFile ("sample.wav").exists());
    EXPECT_EQ (rig.statuses[rig.statuses.size() - 1], "Sampler cleared.");
    EXPECT_FALSE (rig.piano.holdsSample());
    EXPECT_TRUE (rig.piano.getSampleName().isEmpty());
}

TEST (SamplerFiles, AFailedWriteKeepsTheOldFileAndSaysWhy)
{
    Rig rig;
    rig.piano.setControlValue (SamplePiano::kTune, 5);
    const auto file = jsonOf (rig);
    const auto before = file.loadFileAsString();
    ASSERT_TRUE (before.contains ("\"tune\": 5"));
    EXPECT_TRUE (rig.piano.getLastWriteError().isEmpty());
    // A rename that fails: the target is a folder now, holding the old text in a file.
    const auto kept = rig.temp.folder.getChildFile ("kept.json");
    file.moveFileTo (kept);
    file.createDirectory();
    // A file inside keeps the folder from being deleted as an empty one, so the write cannot clear
    // its target away and succeed.
    file.getChildFile ("x").replaceWithText ("x");
    rig.piano.setControlValue (SamplePiano::kTune, 7);
    EXPECT_TRUE (file.isDirectory());
    // Only the start of the message is fixed; the reason after it may differ by system.
    EXPECT_TRUE (rig.piano.getLastWriteError().startsWith ("Could not save sampler.json"));
    // No temporary file is left beside it.
    EXPECT_EQ (rig.piano.getDataFolder().getNumberOfChildFiles (juce::File::findFiles, "*"), 0);
}
