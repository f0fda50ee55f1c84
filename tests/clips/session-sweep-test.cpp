// The start's sweep of session WAVs that no stored clip list names.

#include "clips/session-sweep.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

namespace
{
struct SweptFolder
{
    rig::TempFolder temp;
    juce::File library = temp.get();
    juce::File sessions = library.getChildFile ("session-clips");
    juce::Time before = juce::Time::getCurrentTime();

    SweptFolder() { sessions.createDirectory(); }
    // A WAV a gone run wrote (an hour before this run), or one written now.
    juce::File wav (const juce::String& name, bool old = true) const
    {
        const auto file = sessions.getChildFile (name);
        file.replaceWithText ("RIFF");
        if (old)
            file.setLastModificationTime (before - juce::RelativeTime::hours (1));
        return file;
    }
};
} // namespace

// What each kind of stored list keeps: the list itself, the whole list a killed write left, a
// list kept aside, one damaged past reading (its text still names files) and one cut off
// inside a name (every file that name may be stays).
TEST (SessionSweep, OnlyOldWavsNoStoredListNamesGo)
{
    SweptFolder f;
    f.library.getChildFile ("clip-list.json")
        .replaceWithText (R"({"version": 2, "clips": [{"id": "a", "session": "a-61.wav"}, {"id": "b"}]})");
    f.library.getChildFile ("clip-list.json.tmp")
        .replaceWithText (R"({"version": 2, "clips": [{"id": "b", "session": "C:\\old\\b-62.wav"}]})");
    f.library.getChildFile ("clip-list-kept-2026-01-01-000000.json")
        .replaceWithText (R"({"clips": [{"session" : "c\u002d63.wav"}, )"); // not JSON any more
    f.library.getChildFile ("clip-list-kept-2026-01-02-000000.json").replaceWithText (R"([{"session": "d-6)");

    const struct
    {
        const char* name;
        bool old, stays;
    } cases[] = {
        {"a-61.wav", true, true},  {"b-62.wav", true, true},     {"c-63.wav", true, true},
        {"d-64.wav", true, true},  {"d-6.wav", true, true},      {"orphan-1.wav", true, false},
        {"e-65.wav", true, false}, {"fresh-2.wav", false, true},
    };
    for (const auto& c : cases)
        f.wav (c.name, c.old);
    const auto other = f.sessions.getChildFile ("notes.txt");
    other.replaceWithText ("not a sound");
    other.setLastModificationTime (f.before - juce::RelativeTime::hours (1));

    // While another copy runs nothing goes.
    EXPECT_EQ (sweepUnnamedSessionFiles (f.library, f.before, [] { return true; }), 0);
    for (const auto& c : cases)
        EXPECT_TRUE (f.sessions.getChildFile (c.name).existsAsFile()) << c.name;

    EXPECT_EQ (sweepUnnamedSessionFiles (f.library, f.before, [] { return false; }), 2);
    for (const auto& c : cases)
        EXPECT_EQ (f.sessions.getChildFile (c.name).existsAsFile(), c.stays) << c.name;
    EXPECT_TRUE (other.existsAsFile());
}

// A list larger than a start reads may name anything: every file stays.
TEST (SessionSweep, AListTooLargeToReadKeepsEveryFile)
{
    SweptFolder f;
    const auto orphan = f.wav ("orphan-1.wav");
    {
        juce::FileOutputStream out (f.library.getChildFile ("clip-list-kept-2026-01-01-000000.json"));
        ASSERT_TRUE (out.openedOk());
        out.setPosition ((juce::int64) (256 << 20) + 1);
        out.writeByte (' ');
    }
    EXPECT_EQ (sweepUnnamedSessionFiles (f.library, f.before, {}), 0);
    EXPECT_TRUE (orphan.existsAsFile());
}

// A damaged list read as text: escapes as JSON reads them, a stored Windows path cut to its
// name, a quote inside a name, and a name the text holds only the start of.
TEST (SessionSweep, ADamagedListGivesEveryNameItMayHold)
{
    const auto text = juce::String::fromUTF8 (
        R"({"version": 2, "clips": [{"id": "a", "session": "a\u002d1.wav"}, {"session" : "C:\\old\\b.wav"}, )"
        R"({"session":"\"quoted\".wav"}, {"session": "cut-of)");
    EXPECT_EQ (sessionNamesInListText (text), juce::StringArray ({"a-1.wav", "b.wav", "\"quoted\".wav", "cut-of*"}));
}

// A list damaged into bytes that are no text, cut off inside a name: the names it holds are
// read, the cut one as a beginning, and nothing past the list's end.
TEST (SessionSweep, AListOfBrokenBytesKeepsWhatItNames)
{
    SweptFolder f;
    const std::string bytes = "{\"clips\": [{\"session\": \"k-7.wav\"}, {\"session\": \"l-\xff\xff";
    ASSERT_TRUE (f.library.getChildFile ("clip-list.json").replaceWithData (bytes.data(), bytes.size()));
    const auto named = f.wav ("k-7.wav");
    const auto orphan = f.wav ("orphan-3.wav");
    EXPECT_EQ (sweepUnnamedSessionFiles (f.library, f.before, {}), 1);
    EXPECT_TRUE (named.existsAsFile());
    EXPECT_FALSE (orphan.existsAsFile());
}
