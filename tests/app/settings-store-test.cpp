/*
 * Runs the session settings functions against a real session.json in a temporary folder and
 * compares what the readers return with the file's bytes, time stamp and parsed JSON. The fixture
 * redirects the program's folders before each test, and tests reach the file both through the
 * store and behind its back, as another program would. With no write pool set, a setter has tried
 * its write by the time it returns, so most tests look at the file straight away. The last test
 * sets a pool and has to wait or flush first. The tempo test stands apart and touches no file.
 */
#include "app/json-fields.h"
#include "app/settings-store.h"
#include "rig/captured-log.h"
#include "rig/message-loop.h"
#include "rig/read-only-folder.h"
#include "rig/test-environment.h"
#include "test-folders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>

namespace
{

// GoogleTest makes a new fixture object for each test, so every test starts with its own root
// folder and no session file.
class SettingsStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The redirection has to come first, since getSessionFile() gives a path under the folders
        // in force when it is called.
        useTestFolders (root.get());
        file = getSessionFile();
    }

    // Passing nullptr for the line ends keeps the text as given; by default JUCE would turn them
    // into CR LF. The text goes to a temporary file that then replaces the old one.
    void store (const juce::String& text) { file.replaceWithText (text, false, false, nullptr); }
    juce::MemoryBlock bytes() const
    {
        // The block stays empty when the file cannot be read, so comparing two results also shows
        // a file that has vanished.
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    // Backdates the file so a rewrite, even within the same second, shows.
    void backdate() { file.setLastModificationTime (juce::Time (2020, 0, 1, 0, 0)); }
    // The date is in whole seconds, so it comes back exactly even from a file system that stores
    // no fractions. Months count from 0 in juce::Time, which makes this 1 January.
    bool untouchedSinceBackdate() const { return file.getLastModificationTime() == juce::Time (2020, 0, 1, 0, 0); }

    rig::TempFolder root;
    juce::File file;
};
} // namespace

TEST_F (SettingsStore, LivesInTheLibraryFolder)
{
    EXPECT_EQ (file, testFolderBases (root.get()).appDataBase.getChildFile ("Tundrel/session.json"));
}

TEST_F (SettingsStore, MissingFileReadsDefaultsUnclamped)
{
    EXPECT_DOUBLE_EQ (sessionGetLevel ("masterVolume", 1.5), 1.5);
    EXPECT_FALSE (sessionGetBool ("flag"));
    // A default is returned as the caller gave it, even outside the range: 50 here, not 10.
    EXPECT_EQ (sessionGetIntInRange ("n", 50, 1, 10), 50);
    EXPECT_DOUBLE_EQ (sessionGetNumberInRange ("x", -3.0, 0.0, 1.0), -3.0);
    EXPECT_FLOAT_EQ (sessionGetDoubleInRange ("y", 7.0f, 2.0f), 7.0f);
    EXPECT_EQ (sessionGetString ("s"), juce::String());

    sessionSetDouble ("masterVolume", 1.5);
    // Now that the key is present its value is clamped, so the stored 1.5 reads as 1.0 and the
    // default 0.2 plays no part.
    EXPECT_DOUBLE_EQ (sessionGetLevel ("masterVolume", 0.2), 1.0);
}

TEST_F (SettingsStore, ReadersConvertWhatIsStored)
{
    // One key for each kind of JSON value, so that each reader meets types it was not written for.
    store (
        R"({"nul": null, "t": true, "one": 1, "two": 2.0, "low": 0.9, "T": "TRUE", "tr": "true", "yes": "yes", "s1": "1",
               "text": "0.7", "obj": {"a": 1}, "arr": [1, 2], "neg": -7.9, "big": 12345, "half": 0.25})");

    // Null: present, reads as 0, false and the empty text.
    EXPECT_DOUBLE_EQ (sessionGetLevel ("nul", 0.5), 0.0);
    EXPECT_FALSE (sessionGetBool ("nul"));
    // The null reads as 0, which the range 1 to 10 lifts to 1. The default 5 is for a missing key,
    // not for a null one.
    EXPECT_EQ (sessionGetIntInRange ("nul", 5, 1, 10), 1);
    EXPECT_EQ (sessionGetString ("nul"), juce::String());

    struct BoolCase
    {
        const char* key;
        bool expected;
    };
    // Numbers count from 1 upwards here, so 0.9 is false while 1 and 2.0 are true. Of the texts,
    // "true" counts in either case, but "yes" and "1" do not.
    for (const auto& c : {BoolCase{"t", true},
                          {"one", true},
                          {"two", true},
                          {"T", true},
                          {"tr", true},
                          {"low", false},
                          {"yes", false},
                          {"s1", false},
                          {"obj", false},
                          {"missing", false}})
        EXPECT_EQ (sessionGetBool (c.key), c.expected) << c.key;

    // A text that holds a number is read as that number, while an object reads as 0 and does not
    // fall back to the default.
    EXPECT_DOUBLE_EQ (sessionGetLevel ("text", 0.1), 0.7);
    EXPECT_DOUBLE_EQ (sessionGetLevel ("obj", 0.1), 0.0);
    EXPECT_DOUBLE_EQ (sessionGetLevel ("big", 0.1), 1.0);
    // The fraction is cut off towards zero, so -7.9 becomes -7; rounding down would give -8.
    EXPECT_EQ (sessionGetIntInRange ("neg", 0, -100, 100), -7);
    EXPECT_EQ (sessionGetIntInRange ("big", 0, 0, 100), 100);
    EXPECT_EQ (sessionGetIntInRange ("neg", 0, 0, 100), 0);
    EXPECT_DOUBLE_EQ (sessionGetNumberInRange ("half", 9.0, 0.0, 1.0), 0.25);
    EXPECT_DOUBLE_EQ (sessionGetNumberInRange ("big", 9.0, 0.0, 1000.0), 1000.0);
    // This reader takes just an upper bound, and the lower one is 0: -7.9 reads as 0 and 12345 as
    // 4.
    EXPECT_FLOAT_EQ (sessionGetDoubleInRange ("neg", 1.0f, 4.0f), 0.0f);
    EXPECT_FLOAT_EQ (sessionGetDoubleInRange ("big", 1.0f, 4.0f), 4.0f);
    EXPECT_EQ (sessionGetString ("big"), juce::String ("12345"));
    EXPECT_EQ (sessionGetString ("tr"), juce::String ("true"));
}

// Negative zero, as a number or a text, reads back as a plain 0 from every number reader.
TEST_F (SettingsStore, NegativeZeroReadsAsZero)
{
    // The forms differ because each may take another path through the parsing: a whole number, a
    // fraction, an exponent, and texts, one of them with a unit after the number.
    store (R"({"a": -0, "b": -0.0, "c": "-0", "d": "-0.000", "e": -0e10, "f": "-0e-5 dB"})");
    for (const char* key : {"a", "b", "c", "d", "e", "f"})
    {
        SCOPED_TRACE (key);
        const double readings[] = {sessionGetNumberInRange (key, 5.0, -1.0, 1.0), sessionGetLevel (key, 0.5),
                                   (double)sessionGetDoubleInRange (key, 0.5f, 1.0f),
                                   jsonfield::readDouble (loadSessionObject(), key, 5.0)};
        for (const auto value : readings)
        {
            EXPECT_EQ (value, 0.0);
            // Needed beside the comparison above, because -0.0 == 0.0 is true and a negative zero
            // would pass it.
            EXPECT_FALSE (std::signbit (value));
        }
        // The sign would also show in text, as "-0".
        EXPECT_EQ (juce::String (sessionGetNumberInRange (key, 5.0, -1.0, 1.0)), "0");
        EXPECT_EQ (sessionGetIntInRange (key, 5, -10, 10), 0);
    }
}

TEST_F (SettingsStore, UnreadableFilesReadAsEmpty)
{
    // Two of these are valid JSON but no object, one is broken and one is empty; the readers treat
    // them alike.
    for (const auto* text : {"[1, 2, 3]", "not json at all {", "", "42"})
    {
        store (text);
        EXPECT_DOUBLE_EQ (sessionGetLevel ("a", 0.3), 0.3) << text;
        EXPECT_EQ (sessionGetString ("a"), juce::String()) << text;
        // The result is an object without properties, not a void value, so callers may use
        // getDynamicObject() without a null check.
        EXPECT_EQ (loadSessionObject().getDynamicObject()->getProperties().size(), 0) << text;
    }
}

TEST_F (SettingsStore, FileIsCrlfWithoutBomInFirstInsertionOrder)
{
    sessionSetInt ("zeta", 1);
    sessionSetVar ("alpha", "text");
    sessionSetBool ("mid", true);
    sessionSetDouble ("dbl", 0.25);
    sessionSetInt ("zeta", 2); // keeps its place
    sessionSetBool ("last", false);

    const auto data = bytes();
    // Guards the three bytes read below.
    ASSERT_GT (data.getSize(), 3u);
    const auto* b = static_cast<const unsigned char*> (data.getData());
    // These three bytes are the UTF-8 byte order mark.
    EXPECT_FALSE (b[0] == 0xef && b[1] == 0xbb && b[2] == 0xbf);
    int lineEnds = 0;
    for (size_t i = 0; i < data.getSize(); ++i)
    {
        if (b[i] == '\n')
        {
            ++lineEnds;
            EXPECT_TRUE (i > 0 && b[i - 1] == '\r') << "bare LF at " << i;
        }
    }
    // Five keys are stored, so the file has at least one line end for each and is not written as a
    // single line.
    EXPECT_GE (lineEnds, 5);

    juce::StringArray keys;
    // The copy must be held in a variable: in the loop header a temporary would be destroyed
    // before the first pass, and its properties with it.
    const auto object = loadSessionObject();
    for (const auto& p : object.getDynamicObject()->getProperties())
        keys.add (p.name.toString());
    EXPECT_EQ (keys.joinIntoString (","), juce::String ("zeta,alpha,mid,dbl,last"));

    // A second parser reads the file independently of JUCE. Python dictionaries keep insertion
    // order, so joining the keys shows their order in the file.
    if (rig::hasProgram ("python3"))
    {
        juce::StringArray args;
        args.add ("python3");
        args.add ("-c");
        args.add ("import json,sys; d=json.load(open(sys.argv[1], encoding='utf-8')); print(','.join(d), d['zeta'], "
                  "d['alpha'], d['mid'], d['dbl'], d['last'])");
        args.add (file.getFullPathName());
        juce::ChildProcess python;
        ASSERT_TRUE (python.start (args));
        EXPECT_EQ (python.readAllProcessOutput().trim(),
                   juce::String ("zeta,alpha,mid,dbl,last 2 text True 0.25 False"));
    }

    struct stat info
    {
    };
    ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &info), 0);
    // Read and write for the owner, nothing for anyone else.
    EXPECT_EQ (info.st_mode & 0777, 0600u);
    EXPECT_FALSE (file.getSiblingFile ("session.json.tmp").exists());
}

TEST_F (SettingsStore, EqualValuesLeaveTheFileUntouched)
{
    sessionSetDouble ("d", 0.5);
    sessionSetInt ("i", 3);
    sessionSetVar ("v", "Text");
    sessionSetBool ("b", true);
    sessionSetDoubleUpTo ("u", 0.25f, 1.0f);
    sessionSetLevelAndMuted ("lvl", 0.5, "mute", false);
    const auto before = bytes();
    // Comes after the first round of setters, whose writes would have renewed the time.
    backdate();

    // The difference of 0.0004 is below the 0.001 that counts as a change; the same holds for the
    // bounded value and the level further down.
    sessionSetDouble ("d", 0.5004);
    sessionSetInt ("i", 3);
    sessionSetVar ("v", "Text");
    sessionSetBool ("b", true);
    sessionSetDoubleUpTo ("u", 0.2504f, 1.0f);
    sessionSetLevelAndMuted ("lvl", 0.5003, "mute", false);
    // An empty text for a missing key is no change either, since it reads as empty already; the
    // key is not created.
    sessionSetVar ("absent", "");

    EXPECT_TRUE (untouchedSinceBackdate());
    EXPECT_EQ (bytes(), before);
    EXPECT_FALSE (loadSessionObject().getDynamicObject()->hasProperty ("absent"));

    struct Change
    {
        const char* what;
        std::function<void()> set;
    };
    // The rows run in order on the same file, each starting from what the one before it stored.
    // The first moves 0.5 to 0.502, a step of 0.002, and the last keeps the level so that the mute
    // alone has to cause the write.
    const Change changes[] = {
        {"double beyond 0.001", [] { sessionSetDouble ("d", 0.502); }},
        {"other int", [] { sessionSetInt ("i", 4); }},
        {"text differing in case", [] { sessionSetVar ("v", "text"); }},
        {"flag", [] { sessionSetBool ("b", false); }},
        {"bounded float", [] { sessionSetDoubleUpTo ("u", 0.26f, 1.0f); }},
        {"only the mute", [] { sessionSetLevelAndMuted ("lvl", 0.5, "mute", true); }},
    };
    for (const auto& c : changes)
    {
        // Repeated for each row, because the write of the row before has renewed the time.
        backdate();
        c.set();
        EXPECT_FALSE (untouchedSinceBackdate()) << c.what;
    }
    EXPECT_DOUBLE_EQ (sessionGetLevel ("d", 0), 0.502);
    EXPECT_EQ (sessionGetString ("v"), juce::String ("text"));
    EXPECT_TRUE (sessionGetBool ("mute"));
}

TEST_F (SettingsStore, WritersClampAndTypeTheirValues)
{
    // The level is limited to 0 to 1 before it is stored, so 1.7 becomes 1. The two bounded values
    // below are limited to 0 to 3, so -2 becomes 0 and 5 becomes 3.
    sessionSetLevelAndMuted ("level", 1.7, "muted", true);
    sessionSetDoubleUpTo ("neg", -2.0f, 3.0f);
    sessionSetDoubleUpTo ("high", 5.0f, 3.0f);
    sessionSetInt ("i", 7);
    // A new value brings its own type: the number stored just before is replaced by a text.
    sessionSetVar ("i", "now text");

    const auto object = loadSessionObject();
    // Either type will do, because a whole 1.0 may come back from the JSON text as an integer.
    EXPECT_TRUE (object["level"].isDouble() || object["level"].isInt());
    EXPECT_DOUBLE_EQ ((double)object["level"], 1.0);
    EXPECT_TRUE (object["muted"].isBool());
    EXPECT_DOUBLE_EQ ((double)object["neg"], 0.0);
    EXPECT_DOUBLE_EQ ((double)object["high"], 3.0);
    EXPECT_TRUE (object["i"].isString());

    sessionSetInt ("n", 12);
    EXPECT_TRUE (loadSessionObject()["n"].isInt());
    sessionSetDouble ("x", 0.1);
    EXPECT_TRUE (loadSessionObject()["x"].isDouble());
}

TEST_F (SettingsStore, UnreadableFileIsKeptAsideBeforeTheFirstWrite)
{
    CapturedLog log;
    const juce::String broken ("{\"masterVolume\": 0.5, oops");
    // The text breaks off inside the object, so it cannot be parsed although its first key looks
    // usable.
    store (broken);

    sessionSetInt ("k", 1);
    EXPECT_EQ (file.getSiblingFile ("session.json.unreadable").loadFileAsString(), broken);
    EXPECT_EQ (sessionGetIntInRange ("k", 0, 0, 9), 1);
    EXPECT_TRUE (log.text().contains ("ERROR")) << log.text();

    // Valid JSON that is no object is set aside as well. It gets a numbered name, so the first
    // copy is not overwritten.
    store ("[1, 2]");
    sessionSetInt ("k", 2);
    EXPECT_EQ (file.getSiblingFile ("session.json.unreadable").loadFileAsString(), broken);
    EXPECT_EQ (file.getSiblingFile ("session.json.unreadable-2").loadFileAsString(), juce::String ("[1, 2]"));

    // A readable object is never set aside.
    sessionSetInt ("k", 3);
    EXPECT_FALSE (file.getSiblingFile ("session.json.unreadable-3").exists());
}

TEST_F (SettingsStore, FailedWriteIsLoggedAndLeavesTheFile)
{
    sessionSetInt ("k", 1);
    const auto before = bytes();

    // A folder in place of the file makes the rename fail.
    const auto realFile = file.getSiblingFile ("session.json.real");
    ASSERT_TRUE (file.moveFileTo (realFile));
    ASSERT_TRUE (file.createDirectory());
    // The file inside shows later that the failed write did not clear the folder away.
    ASSERT_TRUE (file.getChildFile ("inside").create());
    CapturedLog log;
    sessionSetInt ("k", 2);

    // CapturedLog was made after the set-up, so this one line belongs to the failed write.
    ASSERT_EQ (log.lines().size(), 1);
    EXPECT_TRUE (log.lines()[0].contains ("  ERROR  Could not save the settings to ")) << log.lines()[0];
    EXPECT_TRUE (file.getChildFile ("inside").existsAsFile());
    file.deleteRecursively();
    ASSERT_TRUE (realFile.moveFileTo (file));
    // The earlier file was moved away for the failing write and has to come back byte for byte.
    EXPECT_EQ (bytes(), before);
    sessionSetInt ("k", 2);
    EXPECT_EQ (sessionGetIntInRange ("k", 0, 0, 9), 2);
}

// Every change writes the file, and a folder that stays read-only fails each write the same way:
// that is said once, a different failure once more, and the same one again after a write succeeded.
TEST_F (SettingsStore, AFailureIsLoggedOnceUntilItChangesOrAWriteSucceeds)
{
    // Creates the file that the first step moves away. The loop starts at 1, so even its first
    // write differs from this 0.
    sessionSetInt ("k", 0);
    CapturedLog log;
    const auto failures = [&log]
    {
        int count = 0;
        for (const auto& line : log.lines())
            count += line.contains ("  ERROR  Could not save the settings to ") ? 1 : 0;
        return count;
    };
    const auto realFile = file.getSiblingFile ("session.json.real");
    const struct
    {
        const char* what;
        int writes;
        // A running total: the first step adds one line for five failures, the second adds one
        // because the reason differs, the successful write adds none, and the last adds one again.
        int logged; // failures logged so far, after these writes
    } steps[] = {{"a folder in place of the file", 5, 1},
                 {"a read-only folder", 5, 2},
                 {"the file back", 1, 2},
                 {"a folder in place of the file again", 3, 3}};
    int value = 1;
    for (const auto& step : steps)
    {
        const juce::String what (step.what);
        // The texts also steer the set-up, so rewording one changes what its step does. "a
        // read-only folder" does not match here, which means the second step still finds the
        // folder that the first put in place of the file.
        if (what.startsWith ("a folder"))
        {
            ASSERT_TRUE (file.moveFileTo (realFile));
            // create() makes missing parent folders too, so this turns the session file's path
            // into a folder.
            ASSERT_TRUE (file.getChildFile ("inside").create());
        }
        {
            // The inner block ends the lock before the clean-up below, which has to change entries
            // in that same folder.
            std::unique_ptr<rig::ReadOnlyFolder> locked;
            if (what == "a read-only folder")
            {
                locked = std::make_unique<rig::ReadOnlyFolder> (file.getParentDirectory());
                // Permissions do not hold back a root user, for example, so the step cannot be
                // tried there.
                if (!locked->isReadOnly())
                    GTEST_SKIP() << "no folder can be made read-only here";
            }
            // The value grows with every write, so none is skipped as equal to the one before.
            for (int i = 0; i < step.writes; ++i)
                sessionSetInt ("k", value++);
        }
        if (what == "a read-only folder")
        {
            ASSERT_TRUE (file.deleteRecursively());
            ASSERT_TRUE (realFile.moveFileTo (file));
        }
        EXPECT_EQ (failures(), step.logged) << step.what << "\n" << log.text();
    }
    file.deleteRecursively();
    ASSERT_TRUE (realFile.moveFileTo (file));
    // The file holds the one write that could be stored; the last change is kept and read, and
    // the next write stores it.
    EXPECT_EQ (juce::JSON::parse (file)["k"], juce::var (value - 4));
    // The last change, 14, is read from what the store keeps in memory, while the file still says
    // 11.
    EXPECT_EQ (sessionGetIntInRange ("k", -1, 0, 99), value - 1);
    EXPECT_TRUE (hasUnwrittenSessionChanges());
    EXPECT_TRUE (flushSessionWrites());
    EXPECT_FALSE (hasUnwrittenSessionChanges());
    EXPECT_EQ (juce::JSON::parse (file)["k"], juce::var (value - 1));
}

TEST_F (SettingsStore, WholeObjectRoundTripKeepsStructuredValues)
{
    auto object = loadSessionObject();
    auto* arrange = new juce::DynamicObject();
    // Nested values matter here because the setters above store single plain ones. The var made in
    // the next statement takes a counted reference to the raw object, so nothing has to delete it.
    arrange->setProperty ("tracks", juce::Array<juce::var>{1, 2, 3});
    object.getDynamicObject()->setProperty ("arrange", juce::var (arrange));
    saveSessionObject (object);

    const auto loaded = loadSessionObject();
    EXPECT_EQ (loaded["arrange"]["tracks"].size(), 3);
    EXPECT_EQ ((int)loaded["arrange"]["tracks"][2], 3);
}

TEST (Tempo, ClampAndFormat)
{
    struct Case
    {
        double in;
        double out;
    };
    // Not-a-number, zero and negative input give the default of 120. Other values are rounded to a
    // tenth and kept between 20 and 300: 120.05 becomes 120.1, and 19.94 becomes 20.0 although
    // rounding alone would give 19.9.
    for (const auto& c : {Case{std::nan (""), 120.0},
                          {-5.0, 120.0},
                          {0.0, 120.0},
                          {19.94, 20.0},
                          {120.04, 120.0},
                          {120.05, 120.1},
                          {1000.0, 300.0},
                          {87.46, 87.5}})
        EXPECT_DOUBLE_EQ (clampTempo (c.in), c.out) << c.in;

    // 119.96 rounds to 120.0 and is shown without the empty decimal.
    EXPECT_EQ (formatTempo (119.96), juce::String ("120"));
    EXPECT_EQ (formatTempo (87.46), juce::String ("87.5"));
    // Infinity gives the default, not the upper limit as 1000 does.
    EXPECT_EQ (formatTempo (std::numeric_limits<double>::infinity()), juce::String ("120"));
}

// Reads keep up with the file whoever writes it: in place (same size, the old
// modification time put back), by a replacing rename, or through the store itself.
TEST_F (SettingsStore, ReadsSeeEveryWriterOfTheFile)
{
    // Both this text and the one written in place below are equally long, so the file's size gives
    // no hint of the change.
    store ("{\"a\": 1, \"s\": \"one\"}");
    EXPECT_EQ (sessionGetIntInRange ("a", 0, 0, 10), 1);
    EXPECT_EQ (sessionGetString ("s"), juce::String ("one"));
    const auto modified = file.getLastModificationTime();

    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        // JUCE opens an existing file for appending, so the stream has to go back to the start and
        // cut the old text off.
        out.setPosition (0);
        out.truncate();
        out.writeText ("{\"a\": 2, \"s\": \"two\"}", false, false, nullptr);
    }
    // Done after the block has closed the stream, since a later flush would renew the time again.
    file.setLastModificationTime (modified);
    EXPECT_EQ (sessionGetIntInRange ("a", 0, 0, 10), 2);
    EXPECT_EQ (sessionGetString ("s"), juce::String ("two"));

    // This text has no "s", so the empty result below shows that nothing of the earlier content
    // lingers.
    store ("{\"a\": 3}");
    EXPECT_EQ (sessionGetIntInRange ("a", 0, 0, 10), 3);
    EXPECT_EQ (sessionGetString ("s"), juce::String());

    sessionSetInt ("a", 4);
    EXPECT_EQ (sessionGetIntInRange ("a", 0, 0, 10), 4);

    // A caller's copy changes nothing that later reads see.
    auto copy = loadSessionObject();
    copy.getDynamicObject()->setProperty ("a", 9);
    EXPECT_EQ (sessionGetIntInRange ("a", 0, 0, 10), 4);

    file.deleteFile();
    // With the file gone the default is returned, not the 4 that was read a moment ago.
    EXPECT_EQ (sessionGetIntInRange ("a", 0, 0, 10), 0);
}

// With a write pool a setter returns before the file is touched: reads see the change at once,
// changes made meanwhile go into one write (the last value of each key winning, each key in the
// place of its first change), another instance's keys are kept, and a failed write keeps the
// changes until a write succeeds. Flushing writes all that is kept, on the caller's thread.
TEST_F (SettingsStore, ChangesAreWrittenOnThePoolMergedWithTheLastValueWinning)
{
    // No pool is set yet, so this key is in the file before the pool test proper begins.
    sessionSetInt ("first", 1);
    // A single thread, so that one busy job is enough to hold back every write queued after it.
    juce::ThreadPool pool (1);
    setSessionWritePool (&pool);
    // Declared after the pool and so destroyed before it: the store lets go of the pool while it
    // still exists, even when an ASSERT leaves the test early.
    struct Unset
    {
        ~Unset() { setSessionWritePool (nullptr); }
    } unset;

    // The pool is held busy so that the changes pile up behind it.
    std::atomic<bool> release{false};
    // The job holds the flag by reference, so nothing may leave the test before release is set; it
    // would go on looping on a variable that is gone.
    pool.addJob (
        [&release]
        {
            while (!release.load())
                juce::Thread::sleep (1);
        });
    const auto before = bytes();
    for (int i = 0; i < 100; ++i)
    {
        sessionSetInt ("counter", i);
        sessionSetVar ("text", "value " + juce::String (i));
    }
    sessionSetBool ("flag", true);
    // A removal waits like any other change, and reads already see the key as missing.
    sessionModify (
        [] (juce::DynamicObject& object)
        {
            object.removeProperty ("first");
            return true;
        });
    EXPECT_EQ (bytes(), before) << "nothing written while the pool was busy";
    EXPECT_EQ (sessionGetIntInRange ("counter", -1, 0, 1000), 99);
    EXPECT_EQ (sessionGetString ("text"), juce::String ("value 99"));
    EXPECT_FALSE (sessionHasKey ("first"));
    EXPECT_TRUE (hasUnwrittenSessionChanges());

    // Another instance writes a key of its own meanwhile.
    store ("{\"first\": 1, \"other\": \"theirs\"}");
    release = true;
    // Waits on the store's own state, since the write happens on another thread at no fixed time.
    ASSERT_TRUE (rig::runMessagesUntil ([] { return !hasUnwrittenSessionChanges(); }, 10000));
    const auto written = juce::JSON::parse (file);
    EXPECT_EQ (written["counter"], juce::var (99));
    EXPECT_EQ (written["text"], juce::var ("value 99"));
    EXPECT_EQ (written["other"], juce::var ("theirs"));
    // The other instance's text contained "first" again, so its absence shows that the removal was
    // applied to the file as it was at the time of writing.
    EXPECT_FALSE (written.getDynamicObject()->hasProperty ("first"));
    juce::StringArray keys;
    for (const auto& p : written.getDynamicObject()->getProperties())
        keys.add (p.name.toString());
    // "other" comes from the file and leads; the three changed keys follow in the order in which
    // they were first set, although counter and text were set a hundred times in turn.
    EXPECT_EQ (keys.joinIntoString (","), juce::String ("other,counter,text,flag"));

    // A failed write keeps its change for the next one, and says so once.
    CapturedLog log;
    const auto realFile = file.getSiblingFile ("session.json.real");
    ASSERT_TRUE (file.moveFileTo (realFile));
    ASSERT_TRUE (file.getChildFile ("inside").create());
    sessionSetInt ("counter", 500);
    // The failure shows in the log, as the setter has long returned when the write is tried.
    ASSERT_TRUE (rig::runMessagesUntil ([&log] { return log.text().contains ("Could not save the settings"); }, 10000));
    EXPECT_TRUE (hasUnwrittenSessionChanges());
    EXPECT_EQ (sessionGetIntInRange ("counter", -1, 0, 1000), 500);
    file.deleteRecursively();
    ASSERT_TRUE (realFile.moveFileTo (file));
    // Queued while 500 still waits, so both changes have to reach the file together or one after
    // the other.
    sessionSetInt ("more", 7);
    setSessionWritePool (nullptr);
    // After a successful flush both changes are in the file, and it can be read without waiting.
    EXPECT_TRUE (flushSessionWrites());
    EXPECT_FALSE (hasUnwrittenSessionChanges());
    EXPECT_EQ (juce::JSON::parse (file)["counter"], juce::var (500));
    EXPECT_EQ (juce::JSON::parse (file)["more"], juce::var (7));
}
