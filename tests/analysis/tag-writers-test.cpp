#include "analysis/tag-readers.h"
#include "analysis/tag-writers.h"

#include "analysis-fixtures.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

// The frames that need more than their text: numbers only in TYER and TBPM, a user frame
// for a label without a frame, UTF-16 only where ISO-8859-1 cannot hold the text. mutagen
// reads each; our own reader brings the label back.
TEST (TagWriters, Id3FramesReadBackByMutagenAndByUs)
{
    struct Case
    {
        const char* label;
        const char* value; // UTF-8
        const char* mutagenLine;
        const char* readLabel; // what our reader calls it
    };
    const Case cases[] = {
        {"Title", "Caf\xc3\xa9", "TIT2=Caf\xc3\xa9", "Title"},
        {"Artist", "\xe2\x98\x83 and \xf0\x9f\x8e\xb5", "TPE1=\xe2\x98\x83 and \xf0\x9f\x8e\xb5", "Artist"},
        {"Year", "2024-05-01", "TYER=2024", "Year"},
        {"Year", "spring", "TXXX=Year=spring", "Year"},
        {"BPM", "119.8", "TBPM=120", "BPM"},
        {"Key", "F#m", "TKEY=F#m", "Key"},
        {"Comment", "A loop", "COMM==eng=A loop", "Comment"},
        {"Mood", "calm", "TXXX=Mood=calm", "Mood"},
        {"Link", "https://example.org/a", "WXXX=https://example.org/a", "Link"},
    };
    rig::TempFolder temp;
    for (const auto& c : cases)
    {
        const juce::String value (juce::CharPointer_UTF8 (c.value));
        SCOPED_TRACE (juce::String (c.label) + " " + value);
        const auto tag = makeId3v2Tag ({{c.label, value}});
        ASSERT_GT (tag.getSize(), 10u);

        const auto tags = readTagsFromMemory (tag.getData(), tag.getSize(), false, nullptr, {});
        ASSERT_EQ (tags.size(), 1u);
        EXPECT_EQ (tags[0].label, c.readLabel);

        if (!rig::hasProgram ("mid3v2"))
            continue;
        const auto file = temp / "tag.mp3";
        ASSERT_TRUE (file.replaceWithData (tag.getData(), tag.getSize()));
        juce::String listing;
        ASSERT_TRUE (fixtures::run ({"mid3v2", "-l", file.getFullPathName()}, &listing));
        auto lines = juce::StringArray::fromLines (listing);
        lines.trim();
        EXPECT_TRUE (lines.contains (juce::String (juce::CharPointer_UTF8 (c.mutagenLine)))) << listing;
    }
    EXPECT_EQ (makeId3v2Tag ({}).getSize(), 0u);
    EXPECT_EQ (makeId3v2Tag ({{"Title", ""}}).getSize(), 0u);
}
