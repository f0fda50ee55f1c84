// The clip table's commands with no table: a selection of the test's own stands for the view.

#include "clips/clip-table-controller.h"

#include <gtest/gtest.h>

namespace
{
ClipRecord clipWithSound (const juce::String& id)
{
    ClipRecord clip;
    clip.id = id;
    clip.name = "Clip " + id;
    clip.audio = makeSharedBuffer (1, 480);
    clip.audio->clear();
    clip.sampleRate = 48000.0;
    clip.state = ClipState::ready;
    return clip;
}

// The rows a table would highlight, and what the commands asked of it.
struct Rows : ClipTableController::Selection
{
    explicit Rows (const ClipList& listToUse) : list (listToUse) {}
    juce::StringArray selectedIds() const override { return ids; }
    int selectedRow() const override { return ids.isEmpty() ? -1 : list.indexOf (ids[ids.size() - 1]); }
    int highlight (const juce::StringArray& wanted) override
    {
        ids.clear();
        for (int i = 0; i < list.size(); ++i)
            if (wanted.contains (list.idAt (i)))
                ids.add (list.idAt (i));
        return selectedRow();
    }
    void selectRow (int row) override { ids = {list.idAt (row)}; }
    void clear() override { ids.clear(); }
    void scrollTo (int row) override { scrolledTo = row; }
    void closeEditor() override { ++editorsClosed; }

    const ClipList& list;
    juce::StringArray ids;
    int scrolledTo = -1, editorsClosed = 0;
};

struct Fixture
{
    Fixture()
    {
        for (const auto* id : {"a", "b", "c"})
            list.add (clipWithSound (id));
        ClipTableController::Links links;
        links.setStatus = [this] (const juce::String& text, StatusKind) { status = text; };
        links.preview.isPlaying = [this] { return playing.isNotEmpty(); };
        links.preview.playingId = [this] { return playing; };
        links.preview.stop = [this] { playing = {}; };
        links.preview.start = [this] (const juce::String& id) { playing = id, ++starts; };
        links.copyArp = [this] (const juce::String& from, const juce::String& to) { arpCopies.add (from + ">" + to); };
        links.metadataClipId = [this] { return metadataOpen; };
        links.writeMetadataWindow = [this] { ++metadataWrites; };
        links.deleteSessionFile = [this] (const ClipRecord& clip) { deleted.add (clip.id); };
        controller = std::make_unique<ClipTableController> (list, rows, std::move (links));
    }

    ClipList list;
    Rows rows{list};
    std::unique_ptr<ClipTableController> controller;
    juce::String status, playing, metadataOpen;
    juce::StringArray arpCopies, deleted;
    int starts = 0, metadataWrites = 0;
};
} // namespace

// What a command leaves highlighted is the current clip, the one shown and played.
TEST (ClipTableController, TheHighlightedClipIsTheCurrentOneAfterEachCommand)
{
    Fixture f;
    f.controller->selectClipById ("b", true, false);
    EXPECT_EQ (f.rows.ids, juce::StringArray ("b"));
    EXPECT_EQ (f.list.getCurrentId(), "b");
    EXPECT_EQ (f.rows.scrolledTo, 1);

    // A copy lands below its source and is highlighted and current; it takes the arpeggio.
    const auto copies = f.controller->duplicateClips ({"b"});
    ASSERT_EQ (copies.size(), 1);
    EXPECT_EQ (f.list.indexOf (copies[0]), 2);
    EXPECT_EQ (f.rows.ids, copies);
    EXPECT_EQ (f.list.getCurrentId(), copies[0]);
    EXPECT_EQ (f.arpCopies, juce::StringArray ("b>" + copies[0]));
    EXPECT_GE (f.rows.editorsClosed, 1);

    // Moved clips stay highlighted where they went, the view scrolled to them.
    f.controller->moveClipsTo ({"c"}, 0);
    EXPECT_EQ (f.list.indexOf ("c"), 0);
    EXPECT_EQ (f.rows.ids, juce::StringArray ("c"));
    EXPECT_EQ (f.list.getCurrentId(), "c");
    EXPECT_EQ (f.rows.scrolledTo, 0);
    EXPECT_EQ (f.status, "Moved the sample.");

    // Removing the playing current clip stops it, clears the highlight and deletes its session file;
    // the undo brings it back highlighted.
    f.playing = "c";
    f.controller->removeClips ({"c"});
    EXPECT_TRUE (f.playing.isEmpty());
    EXPECT_TRUE (f.rows.ids.isEmpty());
    EXPECT_EQ (f.list.indexOf ("c"), -1);
    const auto step = f.list.undoStep();
    ASSERT_TRUE (step.applied);
    f.controller->applyRemovalStep (step);
    EXPECT_EQ (f.rows.ids, juce::StringArray ("c"));
    EXPECT_EQ (f.list.getCurrentId(), "c");
}

// A cell edit lands on what an open metadata window of the clip holds: the window writes first.
TEST (ClipTableController, ACellEditWritesTheOpenMetadataWindowFirst)
{
    Fixture f;
    f.metadataOpen = "b";
    f.controller->setClipField ("a", 5, "Am");
    EXPECT_EQ (f.metadataWrites, 0);
    f.controller->setClipField ("b", 5, "Am");
    EXPECT_EQ (f.metadataWrites, 1);
    EXPECT_EQ (std::as_const (f.list).find ("b")->key, "Am");
    f.controller->showInFolder ("a");
    EXPECT_EQ (f.status, "Save the clip first with Export > Single clip.");
}
