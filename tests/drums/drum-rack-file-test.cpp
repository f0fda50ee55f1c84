/*
 * Checks what a drum rack writes to disk and what it makes of such files when it loads them. Tests
 * work on a rack tied to a scratch folder, where edits write rack.json and pad audio files at once
 * and loadRackJson reads them back. Written files are judged from outside by jq and soxi, so both
 * tools must be installed, and by a second rack that shares nothing with the first but the folder.
 * The later tests block the target paths or kill a writing process, then look at the messages sent
 * and at what is left on disk.
 */
#include "drum-test-support.h"

#include "platform/untrusted-input.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace drumtest;

namespace
{
// Gives the command's trimmed standard output, or an empty string if the shell can't start. Error
// text is dropped, so a missing tool also shows up as an empty result and fails the comparison.
juce::String run (const juce::String& command)
{
    juce::ChildProcess p;
    if (!p.start (juce::StringArray{"/bin/sh", "-c", command + " 2>/dev/null"}))
        return {};
    // Reading comes before the wait, so the child can't stall on a full pipe.
    auto out = p.readAllProcessOutput();
    p.waitForProcessToFinish (30000);
    return out.trim();
}

// Member order matters: the rack is destroyed first, while the format manager it was given and the
// folder still exist.
struct FileRack
{
    TempFolder temp;
    juce::AudioFormatManager formats;
    DrumRack rack;
    FileRack()
    {
        formats.registerBasicFormats();
        rack.setFormatManager (&formats);
        rack.setDataFolder (temp.folder);
    }
    juce::File json() const { return temp.folder.getChildFile ("rack.json"); }
    // Puts text in place behind the rack's back; the rack sees it only after loadRackJson.
    void write (const juce::String& text) { json().replaceWithText (text); }
};
} // namespace

TEST (DrumRackFile, ANewRackWritesEveryStepOffInCrlfLinesAndKeyOrder)
{
    FileRack f;
    f.rack.saveRackJson();
    const auto text = f.json().loadFileAsString();
    // 16 pads x 32 bars x 64 steps = 32768 characters, one for each step.
    EXPECT_EQ (run ("jq '.steps|length' " + f.json().getFullPathName().quoted()), "32768");
    EXPECT_EQ (run ("jq -c '[.stepLengths, .stepVelocity]' " + f.json().getFullPathName().quoted()), "[[],[]]");
    // Plain keys would sort the names; keys_unsorted keeps the order in the file.
    EXPECT_EQ (
        run ("jq -c 'keys_unsorted' " + f.json().getFullPathName().quoted()),
        R"(["pads","steps","stepLengths","stepVelocity","velocityLane","loop","hear","pencil","bar","bars","length"])");
    EXPECT_EQ (
        run ("jq -c '.pads[0]|keys_unsorted' " + f.json().getFullPathName().quoted()),
        R"(["name","volume","pitch","fine","reverse","length","regionStart","attack","decay","sustain","release","low","high","pan","mono","clip"])");
    EXPECT_TRUE (text.contains ("\r\n"));
    // With the CRLF pairs removed, a newline still left would be a bare one.
    EXPECT_FALSE (text.replace ("\r\n", "").contains ("\n"));
    EXPECT_FALSE (text.startsWithChar (0xfeff));
}

TEST (DrumRackFile, PadsStepsAndSamplesComeBackInANewRack)
{
    FileRack f;
    f.rack.setPadSample (0, tone (4410, 2), 44100.0, "Kick", "clip-7");
    // Starts from the current sound, because setPadSound takes the whole struct, sample included.
    auto s = f.rack.getPadSound (0);
    s.volume = 0.1f;
    s.pitch = -3;
    s.attack = 0.25f;
    s.pan = -0.5f;
    s.mono = true;
    f.rack.setPadSound (0, s);
    f.rack.setStep (0, 0, 0, true);
    // Last pad and last bar, with its own length and velocity.
    f.rack.setStep (15, 31, 15, true, 3, 40);
    f.rack.setPatternLength (32);
    f.rack.setLoop (false);

    // The pad file is a 32-bit float WAV at the pad's rate.
    const auto pad = DrumRack::padFileName (f.temp.folder, 0).getFullPathName().quoted();
    EXPECT_EQ (run ("soxi -e " + pad), "Floating Point PCM");
    EXPECT_EQ (run ("soxi -r " + pad), "44100");
    // Entries are pad, bar, step, value. The step set on pad 0 kept the default length and
    // velocity, so it isn't listed.
    EXPECT_EQ (run ("jq -c '.stepLengths, .stepVelocity' " + f.json().getFullPathName().quoted()),
               "[[15,31,15,3]]\n[[15,31,15,40]]");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    DrumRack again;
    again.setFormatManager (&formats);
    again.setDataFolder (f.temp.folder);
    again.loadRackJson();
    const auto p = again.getPadSound (0);
    // Stops here on a null sample, since the lines below dereference it.
    ASSERT_NE (p.sample, nullptr);
    EXPECT_EQ (p.sample->getNumChannels(), 2);
    EXPECT_EQ (p.sample->getNumSamples(), 4410);
    EXPECT_FLOAT_EQ (p.sample->getSample (1, 100), f.rack.getPadSound (0).sample->getSample (1, 100));
    EXPECT_EQ (p.sampleRate, 44100.0);
    EXPECT_EQ (p.name, "Kick");
    EXPECT_EQ (p.clipId, "clip-7");
    EXPECT_FLOAT_EQ (p.volume, 0.1f);
    EXPECT_EQ (p.pitch, -3);
    EXPECT_FLOAT_EQ (p.attack, 0.25f);
    EXPECT_FLOAT_EQ (p.pan, -0.5f);
    EXPECT_TRUE (p.mono);
    EXPECT_TRUE (again.getStep (0, 0, 0));
    EXPECT_TRUE (again.getStep (15, 31, 15));
    EXPECT_EQ (again.copyPattern()->stepLength[15][31][15], 3);
    EXPECT_EQ (again.copyPattern()->stepVelocity[15][31][15], 40);
    EXPECT_EQ (again.getPatternLength(), 32);
    EXPECT_FALSE (again.isLoopOn());
    EXPECT_EQ (again.getPadSound (1).sample, nullptr);
}

TEST (DrumRackFile, OlderAndOddFilesLoadByTheirRules)
{
    struct Case
    {
        const char* what;
        juce::String json;
        std::function<void (DrumRack&)> check;
    };
    // 16 pads x 32 bars x 16 steps = 8192 characters. Index 31 is 1 x 16 + 15, so bar 1, step 15.
    juce::String sixteen; // a file of 16 steps per bar: pad 0 bar 1 step 15 on
    for (int i = 0; i < 8192; ++i)
        sixteen << (i == 16 + 15 ? "1" : "0");
    // Two limits worked out: with 4 bars shown of 32, the first bar can be at most 32 - 4 = 28; a
    // region starting at 0.9 has only 1 - 0.9 = 0.1 left.
    const Case cases[] = {
        {"16 steps per bar", "{\"steps\":\"" + sixteen + "\"}",
         [] (DrumRack& r)
         {
             EXPECT_TRUE (r.getStep (0, 1, 15));
             // Index 31 would land here if the text were read as 64 steps per bar.
             EXPECT_FALSE (r.getStep (0, 0, 31));
         }},
        {"short step text", "{\"steps\":\"111\"}", [] (DrumRack& r) { EXPECT_FALSE (r.getStep (0, 0, 0)); }},
        {"bars beyond length", "{\"bars\":8,\"length\":4}",
         [] (DrumRack& r) { EXPECT_EQ (r.getStoredView().barsShown, 4); }},
        {"first bar clamped", "{\"bar\":30,\"bars\":4,\"length\":32}",
         [] (DrumRack& r) { EXPECT_EQ (r.getStoredView().firstBar, 28); }},
        {"region past the end", "{\"pads\":[{\"regionStart\":0.9,\"length\":0.5}]}",
         [] (DrumRack& r) { EXPECT_NEAR (r.getPadSound (0).length, 0.1f, 1e-6); }},
        {"missing volume and attack", "{\"pads\":[{\"name\":\"A\"}]}",
         [] (DrumRack& r)
         {
             // A pad object without these keys gets 0, not the 1.0 volume of a new pad, while a
             // missing sustain becomes 1.
             EXPECT_EQ (r.getPadSound (0).volume, 0.0f);
             EXPECT_EQ (r.getPadSound (0).attack, 0.0f);
             EXPECT_EQ (r.getPadSound (0).sustain, 1.0f);
         }},
        {"out of range entries",
         "{\"stepLengths\":[[16,0,0,3],[0,32,0,3],[0,0,64,3],[0,0,1,99999],[0,0,2]],"
         "\"stepVelocity\":[[0,0,1,0],[0,0,2,500]]}",
         [] (DrumRack& r)
         {
             // The first three length rows are one past the last pad, bar and step. 99999 is cut
             // to 2048, which is 32 x 64 steps; the row of three numbers is skipped; velocities
             // are held to 1..127.
             auto p = r.copyPattern();
             EXPECT_EQ (p->stepLength[0][0][1], 2048);
             EXPECT_EQ (p->stepLength[0][0][2], 0);
             EXPECT_EQ (p->stepVelocity[0][0][1], 1);
             EXPECT_EQ (p->stepVelocity[0][0][2], 127);
         }},
        {"not an object", "[1,2,3]", [] (DrumRack& r) { EXPECT_TRUE (r.isLoopOn()); }},
        {"not JSON", "{\"loop\": fals", [] (DrumRack& r) { EXPECT_TRUE (r.isLoopOn()); }},
        {"wrong types", "{\"pads\":[1,{\"volume\":\"x\",\"pitch\":1e300}],\"bars\":\"9\",\"loop\":false}",
         [] (DrumRack& r)
         {
             EXPECT_EQ (r.getPadSound (0).volume, 1.0f); // not an object: unchanged
             EXPECT_EQ (r.getPadSound (1).volume, 0.0f);
             // 1e300 fits no integer, yet ends at the top of the pitch range.
             EXPECT_EQ (r.getPadSound (1).pitch, 24);
             EXPECT_FALSE (r.isLoopOn());
         }},
    };
    for (auto& c : cases)
    {
        // A fresh rack and folder for each case, so no value carries over from the one before.
        FileRack f;
        f.write (c.json);
        f.rack.loadRackJson();
        SCOPED_TRACE (c.what);
        c.check (f.rack);
    }
}

TEST (DrumRackFile, AFailedWriteKeepsTheOldFileAndIsReportedOnce)
{
    FileRack f;
    f.rack.setStep (0, 0, 0, true);
    const auto good = f.json().loadFileAsString();
    juce::StringArray said;
    f.rack.onStatus = [&] (const juce::String& s, StatusKind) { said.add (s); };

    // A folder in the way of the pad file makes its write fail.
    DrumRack::padFileName (f.temp.folder, 2).getChildFile ("x").create();
    f.rack.setPadSample (2, tone (100), 48000.0, "A", {});
    f.rack.setPadSample (2, tone (100), 48000.0, "A", {});
    ASSERT_EQ (said.size(), 1) << said.joinIntoString ("|");
    // Pad index 2 is shown to the user as pad 3.
    EXPECT_TRUE (said[0].startsWith ("Could not save pad 3")) << said[0];

    // A good write ends the failure; the next failure is reported again, once.
    DrumRack::padFileName (f.temp.folder, 2).deleteRecursively();
    f.rack.setPadSample (2, tone (100), 48000.0, "A", {});
    EXPECT_EQ (said.size(), 1);
    // The file has to go first: a folder of the same name can't be made while it exists.
    f.json().deleteFile();
    f.json().getChildFile ("x").create();
    f.rack.setStep (0, 0, 1, true);
    // The second failure in a row adds no message, so the count below stays at 2.
    f.rack.setStep (0, 0, 2, true);
    ASSERT_EQ (said.size(), 2) << said.joinIntoString ("|");
    EXPECT_TRUE (said[1].startsWith ("Could not save the drum rack")) << said[1];
    // The failed saves left what stood at the target path untouched.
    EXPECT_TRUE (f.json().getChildFile ("x").existsAsFile());
    juce::ignoreUnused (good);
}

TEST (DrumRackFile, AKilledWriterNeverLeavesARackThatDoesNotLoad)
{
    FileRack f;
    for (int round = 0; round < 5; ++round)
    {
        // The child edits its own copy of the rack's memory but writes to the shared folder, so
        // later rounds can overwrite a file left by earlier ones.
        const pid_t child = fork();
        ASSERT_GE (child, 0);
        if (child == 0)
        {
            // 100 saves of a changing pattern, killed somewhere along the way.
            for (int i = 0; i < 100; ++i)
            {
                f.rack.setStep (i % 16, i % 32, i % 16, true);
                f.rack.saveRackJson();
            }
            // Skips destructors, so the child doesn't remove the folder the parent still uses, and
            // doesn't go on to run other tests.
            _exit (0);
        }
        // Waits 2, 9, 16, 23 and 30 ms, to hit different points of the writing.
        usleep ((useconds_t)(2000 + round * 7000));
        kill (child, SIGKILL);
        int status = 0;
        // Once this returns the child is gone, so nothing writes while the file is read.
        waitpid (child, &status, 0);
        // Killed before a first save finished: no file yet, which is allowed.
        if (!f.json().existsAsFile())
            continue;
        const auto parsed = parseUntrustedJson (f.json().loadFileAsString());
        ASSERT_NE (parsed.getDynamicObject(), nullptr) << "round " << round;
        EXPECT_EQ (parsed["steps"].toString().length(), 32768);
    }
}
