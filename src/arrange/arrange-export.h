#pragma once

#include "arrange/arrange-render.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <memory>

// One export of the arrangement as it stood when it was asked for: the model, the regions' clips
// (their shared audio, rate and crop only) and the tempo and meter, copied on the message thread
// so that the renders and the file writes run on a pool thread.
struct ArrangeExport
{
    ArrangeModel model;
    std::map<juce::String, ClipRecord> clips;
    ArrangeRenderRequest request;
    int target = -1; // 0..7 one track, -1 the mix, -2 every track with audio as its own file
    juce::File folder;

    ClipLookup lookup() const;
};

// Message thread: the copies an export needs; every region's clip the lookup finds.
ArrangeExport makeArrangeExport (const ArrangeModel& model, const ClipLookup& lookup,
                                 const ArrangeRenderRequest& request, int target, const juce::File& folder);

// Any thread: renders and writes the export's files (48000 Hz, 24-bit WAV); returns the status
// sentences in the order they are said: each failure, then the summary when anything was written.
juce::StringArray runArrangeExport (const ArrangeExport& job);

// The export rendered and written on pool; done gets its sentences on the message thread while
// token lives.
void exportArrangementOnPool (juce::ThreadPool& pool, ArrangeExport job, std::weak_ptr<int> token,
                              std::function<void (const juce::StringArray& sentences)> done);
