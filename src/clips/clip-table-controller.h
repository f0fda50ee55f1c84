#pragma once

#include "app/status-sink.h"
#include "clips/clip-list.h"
#include "clips/clip-render.h"

#include <array>
#include <functional>

// What the row menu offers for the clips it was opened on, read from their settings only
// (nothing is rendered, no sound is read): the items' states and ticks.
struct ClipRowMenuState
{
    int count = 0; // the clips the items act on
    bool clickedFound = false, clickedCapturing = false;
    std::array<bool, 3> ticks{}; // Normalize, Mono, Stereo: on for every clip, every clip found
    int sharedDither = -1;       // the dither every clip has, -1 when they differ or one is gone
    bool canAnalyze = false, canCrop = false;
    bool clickedReady = false; // Export > Single clip
    bool hasWebPage = false, savedThere = false;
};
ClipRowMenuState rowMenuState (const ClipList& list, const juce::StringArray& ids, const juce::String& clickedId,
                               const ClipRenderContext& context);

// What the list's own menu (the background's) offers.
struct ClipListMenuState
{
    bool hasClips = false, currentReady = false, anyReady = false;
    juce::String currentId;
};
ClipListMenuState listMenuState (const ClipList& list);

// The clip table's commands over the clip list, with what each also asks of the preview, the
// devices, the metadata window and the table's selection, and the status line each leaves. The
// table's view answers through Selection, the rest of the program through Links. Ids are found
// again at each command; gone ids are skipped. Message thread.
class ClipTableController
{
public:
    // The table's selection, as the view holds it.
    class Selection
    {
    public:
        virtual ~Selection() = default;
        // The selected clips in row order.
        virtual juce::StringArray selectedIds() const = 0;
        // The row commands act on: the last one selected while it is, else the first; -1 for none.
        virtual int selectedRow() const = 0;
        // The rows of these clips become the selection, a playing preview going on; the last
        // selected row, -1 when none is.
        virtual int highlight (const juce::StringArray& ids) = 0;
        // The row selected as a click selects it.
        virtual void selectRow (int row) = 0;
        // Nothing selected; a playing preview goes on.
        virtual void clear() = 0;
        virtual void scrollTo (int row) = 0;
        // An open inline editor goes without committing.
        virtual void closeEditor() = 0;
    };

    struct Preview
    {
        std::function<bool()> isPlaying;
        std::function<juce::String()> playingId;
        std::function<void()> stop;
        std::function<void (const juce::String& id)> start; // from the clip's start
    };

    struct Links
    {
        StatusHook setStatus;
        Preview preview;
        // The arpeggio a copy takes from its source, and switching it off where a crop baked it.
        std::function<void (const juce::String& from, const juce::String& to)> copyArp;
        std::function<void (const juce::String& id)> switchOffArp;
        // The metadata window: the clip it shows (empty when none), whether it is open for
        // editing, writing its lines into its clip, and opening it.
        std::function<juce::String()> metadataClipId;
        std::function<bool()> metadataEditing;
        std::function<void()> writeMetadataWindow;
        std::function<void (const juce::String& id, bool editable)> openMetadataWindow;
        // An armed recording of the arrangement ends before the list is cleared.
        std::function<void()> finishArmedRecording;
        // Renders the crops of ids on a pool; done is told on the message thread.
        std::function<void (const juce::StringArray& ids, std::function<void (const ClipCommandResult&)> done)> crop;
        std::function<void (const ClipRecord& clip)> deleteSessionFile;
        std::function<void (const juce::File& file)> showFileInFolder;
        // True once the window closes: a crop that ends then changes nothing more.
        std::function<bool()> isClosing;
    };

    ClipTableController (ClipList& clips, Selection& selection, Links links);

    juce::StringArray selectedClipIds() const { return selection.selectedIds(); }
    int selectedClipIndex() const { return selection.selectedRow(); }
    // Selects the row of that clip, scrolled into view when asked. Acting on it makes it the
    // current clip as a click does; otherwise only the table shows it. Nothing for an unknown id.
    void selectClipById (const juce::String& id, bool scroll, bool act = true);
    // These clips are highlighted, and the last of them is the current clip (the one the strip
    // shows and Play plays); a playing preview goes on.
    void selectIds (const juce::StringArray& ids);

    void renameClip (const juce::String& id, const juce::String& text);
    void setClipField (const juce::String& id, int field, const juce::String& text);
    // The ids of the copies, in order; the copies are selected.
    juce::StringArray duplicateClips (const juce::StringArray& ids);
    // On a pool; doneStatus (when given) is the status once the sounds are in.
    void cropClips (const juce::StringArray& ids, const juce::String& doneStatus = {});
    void finishCrop (const juce::StringArray& ids, ClipCommandResult result, const juce::String& doneStatus);
    void removeClips (const juce::StringArray& ids);
    void clearClipList();
    // An undo that put removed clips back (they are selected), or a redo that took them out.
    void applyRemovalStep (const HistoryStep& step);
    void updateClipMetadata (const juce::StringArray& ids);
    void moveClipsTo (const juce::StringArray& ids, int boundary);
    // Normalize, Mono, Stereo and Dither as the row menu sets them.
    void applySaveOption (const SaveOptionOutcome& outcome);
    // Reset sample: a playing current clip starts again on its reset sound.
    void resetSamples (const juce::StringArray& ids);
    // Show in > Folder: the clip's saved file, or what to do first.
    void showInFolder (const juce::String& id);

private:
    void applyResult (const ClipCommandResult& result);
    void say (const juce::String& text, StatusKind kind = StatusKind::news) const;
    bool previewPlaying() const { return links.preview.isPlaying && links.preview.isPlaying(); }
    void stopPreview() const;
    void startPreview (const juce::String& id) const;
    void deleteSessionFile (const ClipRecord& clip) const;

    ClipList& clipList;
    Selection& selection;
    Links links;
    // What a crop's answer holds: it finds this object only while it lives.
    std::shared_ptr<ClipTableController*> self = std::make_shared<ClipTableController*> (this);

    JUCE_DECLARE_NON_COPYABLE (ClipTableController)
};
