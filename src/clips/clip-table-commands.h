#pragma once

#include "clips/clip-record.h"
#include "clips/clip-render.h"
#include "clips/clip-snapshot.h"

#include <functional>
#include <optional>

// The clip table's commands on the clip list: rename, cell edits, duplicate, crop, remove and
// clear. Each changed clip is one undo record; each command gives one status sentence.
// Message thread.
struct ClipCommandResult
{
    bool changed = false; // the list or a clip changed: refresh, and save when saveList
    bool saveList = false;
    bool audioChanged = false;   // the strip and a playing preview must follow
    juce::String status;         // empty: show nothing
    bool failed = false;         // status says why the command was refused or failed
    juce::StringArray newIds;    // copies made by duplicate
    juce::StringArray sourceIds; // with newIds: the clip each copy was made from
    juce::StringArray arpBaked;  // clips whose arpeggio a crop put into the sound: switch it off
};

// A crop in three steps, so that its render can run away from the message thread: the plan
// reads the clips, renderCrop makes their sounds (any thread; the plan is its own), and the
// finish puts each sound into its clip, found again by id.
struct CropPlan
{
    struct Item
    {
        juce::String id;
        ClipRecord clip;     // the clip as the render reads it
        ClipSnapshot before; // the same, to find out whether it changed meanwhile
        ClipJob job;         // without its audio until the render
        int baked = 0;       // the devices the render puts into the sound
        bool edits = false;
        SharedAudioBuffer sound;     // the render; null when it gave nothing
        std::vector<float> overview; // of the sound
    };
    std::vector<Item> items;
    juce::String status; // with no items: why nothing is cropped
};

// Renders each item of the plan. Any thread.
void renderCrop (CropPlan& plan);

class ClipCommands
{
public:
    ClipCommands (std::vector<ClipRecord>& clips, UndoHistory& history);

    // A saved file follows its clip's new name only inside these folders (savedFileFolders()
    // when none were given).
    ClipCommandResult renameClip (const juce::String& id, const juce::String& text);
    void setSaveFolders (const juce::Array<juce::File>& folders) { saveFolders = folders; }
    // Fields are the table's column ids: 2 Type, 3 Length, 4 Rate, 5 Key, 6 BPM, 8 Bit, 10 Description.
    ClipCommandResult setClipField (const juce::String& id, int field, const juce::String& text);
    // Copies go right below their sources; the current row stays on its clip.
    ClipCommandResult duplicateClips (const juce::StringArray& ids, int& currentRow);
    // Bakes the crop range, the Edit and the devices (the arpeggio included) into the audio and
    // switches those devices off.
    ClipCommandResult cropClips (const juce::StringArray& ids, const ClipRenderContext& context);
    // The crop's first and last steps. A clip that is gone, or changed since the plan read it,
    // keeps what it holds (the render was of what it was).
    CropPlan planCrop (const juce::StringArray& ids, const ClipRenderContext& context);
    ClipCommandResult finishCrop (const CropPlan& plan);
    // The session WAVs of removed clips are deleted through deleteSession; saved files stay.
    ClipCommandResult removeClips (const juce::StringArray& ids, int& currentRow,
                                   const std::function<void (const ClipRecord&)>& deleteSession);
    ClipCommandResult clearClips (const std::function<void (const ClipRecord&)>& deleteSession);

    // True while undo or redo applies a snapshot: commands then record nothing.
    bool applyingUndo = false;

private:
    ClipRecord* find (const juce::String& id);
    void record (const ClipSnapshot& before, const ClipRecord& after);

    std::vector<ClipRecord>& clips;
    UndoHistory& history;
    std::optional<juce::Array<juce::File>> saveFolders;
};

// Any Edit value away from neutral (pitch, fine, length, fades, envelope, volume, pan, width).
bool clipHasEditChanges (const ClipRecord& clip);
// Whether a crop would bake anything into the clip: it has audio, is neither capturing nor
// saving, and has a crop range narrower than its audio, Edit values off neutral or a device on
// in its render job. Reads the clip's settings only; nothing is rendered.
bool clipHasSomethingToCrop (const ClipRecord& clip, const ClipRenderContext& context);
