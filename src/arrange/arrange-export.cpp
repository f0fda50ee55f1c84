/*
 * Renders an arrangement to WAV files from a copy that later edits cannot change. The copy is made
 * first, with the clips its regions use; the run then chooses one track, each track with audio, or
 * the mix, and writes every file through the same helper, which collects failure sentences. The
 * pool version keeps the copy alive for the whole job and sends the sentences back to the message
 * thread.
 */
#include "arrange/arrange-export.h"

#include "analysis/sound-file-writers.h"

#include <juce_events/juce_events.h>

ClipLookup ArrangeExport::lookup() const
{
    // The returned function holds this object's address and gives out pointers into its map, so
    // the export must neither move nor die while the lookup is in use.
    return [this] (const juce::String& id) -> const ClipRecord*
    {
        const auto it = clips.find (id);
        return it == clips.end() ? nullptr : &it->second;
    };
}

ArrangeExport makeArrangeExport (const ArrangeModel& model, const ClipLookup& lookup,
                                 const ArrangeRenderRequest& request, int target, const juce::File& folder)
{
    ArrangeExport job;
    job.model = model;
    job.request = request;
    job.target = target;
    job.folder = folder;
    for (const auto& region : model.arrangeRegions)
    {
        // Regions often share a clip, which is copied once; a clip that is not found gets no
        // entry.
        if (job.clips.count (region.clip) != 0)
            continue;
        if (const auto* clip = lookup ? lookup (region.clip) : nullptr)
        {
            auto& copy = job.clips[region.clip];
            copy.id = clip->id;
            copy.audio = clip->audio;
            copy.sampleRate = clip->sampleRate;
            copy.cropStart = clip->cropStart;
            copy.cropEnd = clip->cropEnd;
        }
    }
    return job;
}

namespace
{
// One file of the export; a failure adds its sentence.
bool writeOne (const ArrangeExport& job, int target, const juce::String& name, juce::StringArray& said)
{
    // The target is set on a copy of the request, so one constant job can serve every track in
    // turn.
    auto request = job.request;
    request.target = target;
    juce::AudioBuffer<float> sound;
    juce::String error;
    if (!renderArrangementOffline (job.model, job.lookup(), request, sound, error))
    {
        said.add (error);
        return false;
    }
    if (writeWavFile (job.folder.getChildFile (name), sound, 48000.0, 24, {}, error))
        return true;
    said.add (error.isNotEmpty() ? error : "Could not write " + name);
    return false;
}
} // namespace

juce::StringArray runArrangeExport (const ArrangeExport& job)
{
    juce::StringArray said;
    const auto lookup = job.lookup();
    if (job.target >= 0 && job.target < ArrangeModel::numTracks)
    {
        if (writeOne (job, job.target, "Track " + juce::String (job.target + 1) + ".wav", said))
            said.add ("Exported track " + juce::String (job.target + 1) + ".");
    }
    else if (job.target == -2)
    {
        // Tracks without audio are passed over silently and a failure does not stop the rest:
        // three tracks with one failing give its sentence, then "Exported 2 tracks."
        int written = 0;
        for (int t = 0; t < ArrangeModel::numTracks; ++t)
            if (arrangementHasAudio (job.model, lookup, t) &&
                writeOne (job, t, "Track " + juce::String (t + 1) + ".wav", said))
                ++written;
        if (written > 0)
            said.add ("Exported " + juce::String (written) + " tracks.");
    }
    else if (writeOne (job, -1, "Arrange.wav", said))
        said.add (job.model.arrangeLoop && job.model.loopRangeCounts() ? "Exported the looped arrangement."
                                                                       : "Exported the arrangement.");
    return said;
}

void exportArrangementOnPool (juce::ThreadPool& pool, ArrangeExport job, std::weak_ptr<int> token,
                              std::function<void (const juce::StringArray& sentences)> done)
{
    // Copies of the pool's function share this one job instead of duplicating the model and clips.
    auto held = std::make_shared<const ArrangeExport> (std::move (job));
    pool.addJob (std::function<juce::ThreadPoolJob::JobStatus()> (
        [held, token = std::move (token), done = std::move (done)]
        {
            auto said = runArrangeExport (*held);
            juce::MessageManager::callAsync (
                [token, done, said = std::move (said)]
                {
                    // The token is tested on the message thread just before the call, so a
                    // receiver that has gone is not called; the files are written either way.
                    if (token.lock() != nullptr && done)
                        done (said);
                });
            return juce::ThreadPoolJob::jobHasFinished;
        }));
}
