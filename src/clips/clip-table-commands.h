#pragma once

#include "clips/clip-record.h"
#include "clips/clip-render.h"
#include "clips/clip-snapshot.h"

#include <functional>

// The clip table's commands on the clip list: rename, cell edits, duplicate, crop, remove and
// clear. Each changed clip is one undo record; each command gives one status sentence.
// Message thread.
struct ClipCommandResult
{
    bool changed = false; // the list or a clip changed: refresh, and save when saveList
    bool saveList = false;
    bool audioChanged = false;   // the strip and a playing preview must follow
    juce::String status;         // empty: show nothing
    juce::StringArray newIds;    // copies made by duplicate
    juce::StringArray sourceIds; // with newIds: the clip each copy was made from
    juce::StringArray arpBaked;  // clips whose arpeggio a crop put into the sound: switch it off
};

class ClipCommands
{
public:
    ClipCommands (std::vector<ClipRecord>& clips, UndoHistory& history);

    ClipCommandResult renameClip (const juce::String& id, const juce::String& text);
    // Fields are the table's column ids: 2 Type, 3 Length, 4 Rate, 5 Key, 6 BPM, 8 Bit, 10 Description.
    ClipCommandResult setClipField (const juce::String& id, int field, const juce::String& text);
    // Copies go right below their sources; the current row stays on its clip.
    ClipCommandResult duplicateClips (const juce::StringArray& ids, int& currentRow);
    // Bakes the crop range, the Edit and the devices (the arpeggio included) into the audio and
    // switches those devices off.
    ClipCommandResult cropClips (const juce::StringArray& ids, const ClipRenderContext& context);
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
};

// Any Edit value away from neutral (pitch, fine, length, fades, envelope, volume, pan, width).
bool clipHasEditChanges (const ClipRecord& clip);
