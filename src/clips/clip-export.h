#pragma once

#include "clips/clip-record.h"
#include "clips/clip-render.h"

// The export command without a component: which clips can go, the job of one clip, the
// file it goes to, and what its result does to the clip.

// The clip rendered through its Edit, with its devices and save options and the choices
// of the export row, ready for the disk pool. Message thread.
ClipJob makeClipExportJob (const ClipRecord& clip, const ClipRenderContext& context);

// stem + extension, else stem + "_2" + extension, "_3", ... the first name not taken.
juce::File makeUniqueFile (const juce::File& folder, const juce::String& stem, const juce::String& extension);

// The tags an exported file carries, each label once (and once more for each field of its own
// the label's tags came from): the clip's name as the title, its description as the first
// comment, the clip's own tags (repeated labels joined by line breaks) and "Tundrel" as the encoder.
FileTagList makeExportTags (const ClipJob& job);

// The description an export writes, once, as the comment of its form (and a WAV's broadcast-wave
// description): the clip's "Description" tag as the user left it, else the one it came with.
juce::String exportDescription (const ClipJob& job);

// The job's sound through the whole chain, in this order: a reversing glitch over the whole
// clip, Stereo, Mono, the devices, Normalize, then the master chain of the job (a chain of its
// own, never the live one). Empty for a job without audio. Any thread that owns the job;
// allocates, and lets std::bad_alloc through.
juce::AudioBuffer<float> renderClipOffline (const ClipJob& job);

// Tests only: runs before the render allocates its working buffer (null for nothing).
void setRenderAllocationSeamForTests (void (*seam)());

// Runs the job through its devices and writes it into its folder, never over an existing
// file. An unedited MP3 capture going out as MP3 at its own rate is written as the bytes it
// came in. Running out of memory ends as a failed save with its sentence. Pool thread: it
// touches nothing but the job and the new file.
SaveTarget saveClipFile (const ClipJob& job);

// Has audio and is not being saved already.
bool isClipReadyToExport (const ClipRecord& clip);

struct ExportPlan
{
    juce::StringArray ids; // the clips to start, in order
    juce::String status;
};
ExportPlan planSelectedExport (const std::vector<ClipRecord>& clips, const juce::StringArray& ids);
ExportPlan planExportAll (const std::vector<ClipRecord>& clips);

// Applies a finished save to its clip ("saved" with the file, or the failure as state) and
// gives the status sentence. A clip named by the user gets a saved file of its name.
juce::String applyExportResult (ClipRecord& clip, const SaveTarget& result);

// One clip's outcome in an export of several: the file it was written to, with the note the
// export made, or its failure.
struct ExportRunLine
{
    bool ok = false;
    juce::String file, note, error;
};
// The status once an export of several clips is done: how many were written and where, then
// each one's file (its note before it) or failure, " · " between them ("Exported 2 clips to
// /m: a_48kHz.wav · b_48kHz.wav"). Files in different folders are named by their full paths.
// Past the first exportRunLinesNamed lines the rest are counted ("· and 980 more").
constexpr int exportRunLinesNamed = 20;
juce::String exportRunStatus (const std::vector<ExportRunLine>& lines);
