/*
 * Runs a whole import as one pool job that owns its entries, options and callbacks, and posts each
 * answer to the message thread. The alive flag is shared with the job and with each posted
 * message, and both test it before they go on. That way a job or a message can outlast this object
 * without calling back into its owner.
 */
#include "engine/clip-import-jobs.h"

#include "app/audio-formats.h"

#include <juce_events/juce_events.h>

ClipImportJobs::ClipImportJobs (juce::ThreadPool& diskPool) : pool (diskPool) {}

ClipImportJobs::~ClipImportJobs()
{
    alive->store (false);
}

void ClipImportJobs::decode (std::vector<ImportEntry> entries, ImportOptions options, Links links)
{
    auto token = alive;
    pool.addJob (std::function<juce::ThreadPoolJob::JobStatus()> (
        [entries = std::move (entries), options = std::move (options), links = std::move (links), token]
        {
            // Runs on the pool, so keepGoing must be fit to be called there; an empty one counts
            // as yes.
            const auto stillThere = [token, keepGoing = links.keepGoing]
            { return token->load() && (!keepGoing || keepGoing()); };
            juce::AudioFormatManager formats;
            registerAudioFormats (formats);
            auto decoded = std::make_shared<std::vector<DecodedImport>> (
                decodeSoundImport (entries, formats, options, stillThere,
                                   [token, decodedOne = links.decodedOne]
                                   {
                                       juce::MessageManager::callAsync (
                                           [token, decodedOne]
                                           {
                                               if (token->load() && decodedOne)
                                                   decodedOne();
                                           });
                                   }));
            // A decode that was stopped ends without calling finished, even if some files were
            // decoded.
            if (!stillThere())
                return juce::ThreadPoolJob::jobHasFinished;
            // The results are held by shared pointer, so finished gets the same vector to change
            // and not a copy.
            juce::MessageManager::callAsync (
                [entries, decoded, token, finished = links.finished]
                {
                    if (token->load() && finished)
                        finished (entries, *decoded);
                });
            return juce::ThreadPoolJob::jobHasFinished;
        }));
}
