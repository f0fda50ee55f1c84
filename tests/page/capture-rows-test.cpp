/*
 * Drives page::ClipListRows, and in the last test page::CaptureAssembler too, against a real
 * ClipList, with generated tones in place of recorded sound. A test builds a RowsRig, makes its
 * rows from the rig's list and hooks, then inserts rows and finishes, fails or drops them. Results
 * are read back from three places: the list's records and selection, the last status text the hook
 * received, and the number of changes that asked for a save. The rig is declared before the rows
 * and so outlives them, which matters because they work on its list and the status hook points
 * into it.
 */
#include "page/capture-rows.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;

// The samples depend only on the arguments, so two calls with the same length and pitch give the
// same sound, which the duplicate test relies on. 1.0 s gives 48000 frames, the same in both
// channels, with peaks at 0.5.
SharedAudioBuffer tone (double seconds, double hz)
{
    const int n = (int)std::lround (seconds * rate);
    auto audio = makeSharedBuffer (2, n);
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 2; ++c)
            audio->setSample (c, i, 0.5f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate));
    return audio;
}

page::CaptureInfo infoFor (const juce::String& id, const juce::String& name)
{
    page::CaptureInfo info;
    info.id = id;
    info.name = name;
    info.sampleRate = rate;
    info.bitDepth = 32;
    info.isFloat = true;
    return info;
}

struct Counting : ClipList::Listener
{
    // Changes reported with saveList false are not counted, so the tests can tell a change worth
    // writing to disk from one that is only shown.
    void clipListChanged (bool saveList) override { saves += saveList ? 1 : 0; }
    int saves = 0;
};

// The status hook captures this, so a rig must stay where it was built: a copy's hook would still
// write into the first one's status.
struct RowsRig
{
    RowsRig()
    {
        hooks.setStatus = [this] (const juce::String& text, StatusKind) { status = text; };
        list.addListener (&counting);
    }
    // Members are destroyed in reverse order, counting before list, so the list must let go of its
    // listener here while both still exist.
    ~RowsRig() { list.removeListener (&counting); }

    ClipList list;
    Counting counting;
    juce::String status;
    page::ClipListRows::Hooks hooks;
};
} // namespace

TEST (ClipListRows, CaptureFillsItsRowAndADuplicateLeaves)
{
    RowsRig rig;
    page::ClipListRows rows (rig.list, rig.hooks);
    ClipRecord kept;
    kept.id = "kept";
    rig.list.add (kept);

    rows.insertCapturingRow (infoFor ("c1", "Door"));
    EXPECT_EQ (rig.list.getCurrentId(), "c1");
    EXPECT_EQ (rows.rowState ("c1"), "capturing");
    // An id without a row gives an empty text, not an error.
    EXPECT_EQ (rows.rowState ("nobody"), "");

    rows.addCapturedClip (infoFor ("c1", "Door"), tone (1.0, 110.0), nullptr, {});
    EXPECT_EQ (rows.rowState ("c1"), "ready");
    // The count runs from the rig's start: the plain add, the capturing row and the finished
    // capture together ask for one save.
    EXPECT_EQ (rig.counting.saves, 1);
    EXPECT_EQ (rig.list.getCurrentId(), "c1");

    // The same sound again: its row goes, the clip already there is selected and named.
    rows.insertCapturingRow (infoFor ("c2", "Door again"));
    rows.addCapturedClip (infoFor ("c2", "Door again"), tone (1.0, 110.0), nullptr, {});
    EXPECT_EQ (rig.list.indexOf ("c2"), -1);
    EXPECT_EQ (rig.list.getCurrentId(), "c1");
    EXPECT_TRUE (rig.status.contains ("already in the list")) << rig.status;
    EXPECT_EQ (rig.counting.saves, 1);

    // A text that names no state of its own marks the row failed and becomes the reason in the
    // status. The record has no name, hence the two spaces in a row.
    rows.setRowState ("kept", "could not decode");
    EXPECT_EQ (rig.list.find ("kept")->state, ClipState::failed);
    EXPECT_EQ (rig.status, "Could not add  (could not decode)");
}

TEST (ClipListRows, StopDropsOnlyRowsInProgress)
{
    RowsRig rig;
    page::ClipListRows rows (rig.list, rig.hooks);
    ClipRecord take;
    take.id = "in-1";
    // This take is in the same state as a page's capture but was added to the list directly, so
    // the state alone cannot decide which rows are pending.
    take.state = ClipState::capturing;
    rig.list.add (take);
    rows.insertCapturingRow (infoFor ("play-a", "Song"));
    rows.insertDownloadingRow (infoFor ("u1", "Link"));
    // Inserting a capturing row selects it, so the take is selected again to show that dropping
    // the others leaves the selection alone.
    rig.list.selectId ("in-1");

    const auto pending = rows.pendingRowIds();
    // The row inserted last comes first.
    EXPECT_EQ (pending, juce::StringArray ({"u1", "play-a"}));
    rows.dropRows (pending);
    ASSERT_EQ (rig.list.size(), 1);
    EXPECT_EQ (rig.list.getCurrentId(), "in-1");

    rows.insertDownloadingRow (infoFor ("u2", "Link"));
    // An empty reason is taken as a download without content, with its own row state and status.
    rows.failDownload ("u2", {});
    EXPECT_EQ (rows.rowState ("u2"), "empty download");
    EXPECT_EQ (rig.status, "Download was empty");
}

TEST (ClipListRows, ThePagesDescriptionStaysBesideTheFilesOwnTags)
{
    // Joins the values of all tags with this label, so a description added twice would show up as
    // "a/b" and fail the comparison.
    auto tagValue = [] (const ClipRecord& clip, const juce::String& label)
    {
        juce::StringArray values;
        for (const auto& tag : clip.fileTags)
            if (tag.label == label)
                values.add (tag.value);
        return values.joinIntoString ("/");
    };
    struct Case
    {
        const char* id;
        juce::StringPairArray metadata;
        juce::String description, expected;
    };
    juce::StringPairArray artist, described;
    artist.set ("artist", "The Band");
    described.set ("artist", "The Band");
    // The key under which JUCE's WAV format keeps a file's own description; when it is present,
    // the page's text must give way to it.
    described.set ("bwav description", "The file's own words");
    for (const auto& c : std::vector<Case>{{"plain", {}, "From the page", "From the page"},
                                           {"tagged", artist, "From the page", "From the page"},
                                           {"own", described, "From the page", "The file's own words"},
                                           {"none", artist, "", ""}})
    {
        // A fresh rig for each case keeps an earlier case's clip from turning this one into a
        // duplicate.
        RowsRig rig;
        page::ClipListRows rows (rig.list, rig.hooks);
        auto info = infoFor (c.id, "Door");
        info.description = c.description;
        rows.insertCapturingRow (info);
        rows.addCapturedClip (info, tone (1.0, 110.0 + rig.list.size()), nullptr, c.metadata);
        const auto* clip = rig.list.find (c.id);
        ASSERT_NE (clip, nullptr) << c.id;
        EXPECT_EQ (tagValue (*clip, "Description"), c.expected) << c.id;
        EXPECT_EQ (tagValue (*clip, "Artist"), c.metadata.size() > 0 ? "The Band" : "") << c.id;
    }
}

// A capture beyond what the clips leave of the computer's memory, or of the session folder's
// disk, is refused with a sentence that says which and by how much; the clips already there stay.
TEST (ClipListRows, ACaptureBeyondTheSoundBudgetIsRefusedWithItsReason)
{
    struct Case
    {
        juce::int64 memory, disk;
        const char* reason;
    };
    // The sentences count an MB as 1 << 20 bytes too: the 2 MiB capture reads "2.0 MB", where
    // decimal units would give 2.1.
    constexpr juce::int64 mib = 1 << 20;
    for (const auto& c :
         {Case{8 * mib, 100 * SoundBudget::diskReserve, "of memory, and only 1.0 MB is left for sounds"},
          Case{1 << 30, SoundBudget::diskReserve + 3 * mib, "the session folder has room for only 1.0 MB"}})
    {
        RowsRig rig;
        // Filled in before the rows are built from the hooks. The lambda keeps a reference to c,
        // which lives as long as this turn of the loop and so longer than the rig.
        rig.hooks.soundBudget = [&c]
        {
            SoundBudget budget;
            budget.physicalMemory = c.memory;
            budget.freeDisk = c.disk;
            return budget;
        };
        page::ClipListRows rows (rig.list, rig.hooks);
        page::CaptureAssembler assembler (rows);
        ClipRecord held;
        held.id = "held";
        held.audio = makeSharedBuffer (2, 3 * mib / 8); // 3 MiB of samples
        held.sampleRate = rate;
        rig.list.add (held);

        // The juce::var made from this pointer shares ownership by reference count, so nothing
        // here deletes it. The shared id ties begin, chunk and end together.
        auto* begin = new juce::DynamicObject();
        begin->setProperty ("id", "c1");
        begin->setProperty ("name", "Kick");
        begin->setProperty ("format", "f32");
        begin->setProperty ("sampleRate", rate);
        begin->setProperty ("channels", 2);
        assembler.begin (juce::var (begin), 1);
        // 524288 floats of 4 bytes, which as two interleaved channels make 262144 frames.
        std::vector<float> samples (2 * mib / 4, 0.1f); // 2 MiB
        auto* chunk = new juce::DynamicObject();
        chunk->setProperty ("id", "c1");
        chunk->setProperty ("seq", 0);
        chunk->setProperty ("b64", juce::Base64::toBase64 (samples.data(), samples.size() * 4));
        assembler.chunk (juce::var (chunk), 1);
        auto* end = new juce::DynamicObject();
        end->setProperty ("id", "c1");
        // The number of chunks sent, here the single one with seq 0.
        end->setProperty ("count", 1);
        assembler.end (juce::var (end));

        // The refused row stays in the list to show its state, but holds no audio.
        EXPECT_EQ (rows.rowState ("c1"), page::CaptureRows::tooLargeState);
        EXPECT_EQ (rig.list.find ("c1")->audio, nullptr);
        EXPECT_NE (rig.list.find ("held")->audio, nullptr);
        EXPECT_TRUE (rig.status.startsWith ("Could not add Kick: its sound would take 2.0 MB")) << rig.status;
        EXPECT_TRUE (rig.status.contains (c.reason)) << rig.status;
        EXPECT_TRUE (rig.status.endsWith (".")) << rig.status;
    }
}
