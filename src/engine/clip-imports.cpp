/*
 * Sorts the given paths into sounds and videos, plans the sounds against the clips already listed,
 * and has the planned files decoded by the jobs member. Both the decoded path and the path with
 * nothing to decode end in finish, which adds the clips, starts their readings and reports the
 * outcome. The three counts are touched on the message thread only, and answers reach this object
 * through a weak pointer.
 */
#include "engine/clip-imports.h"

#include "clips/clip-table-ops.h"

#include <algorithm>
#include <set>

ClipImports::ClipImports (ClipList& clips, juce::ThreadPool& diskPool, Links linksToUse)
    : clipList (clips), links (std::move (linksToUse)), jobs (diskPool)
{
}

void ClipImports::importFiles (const juce::StringArray& paths)
{
    const auto videos = [this] (const juce::StringArray& files)
    {
        if (links.importVideos)
            links.importVideos (files);
    };
    const auto dropped = collectDroppedFiles (paths);
    if (dropped.sounds.isEmpty())
    {
        if (dropped.videos.isEmpty())
        {
            if (links.setStatus)
                links.setStatus ("Nothing to import", StatusKind::failure);
        }
        else
            videos (dropped.videos);
        return;
    }
    auto entries = planSoundImport (clipList.getRecords(), dropped.sounds);
    const int toDecode = (int)std::count_if (entries.begin(), entries.end(),
                                             [] (const ImportEntry& e) { return e.kind == ImportEntry::Kind::decode; });
    if (toDecode == 0)
    {
        // Nothing needs the pool, so finish runs at once; it still gets one slot per entry, each
        // left empty.
        std::vector<DecodedImport> none (entries.size());
        finish (entries, none);
    }
    else
    {
        // The counts start again only when nothing is being decoded; otherwise a new import joins
        // them. With 3 files of which 1 is done, 2 more make running 4, done 1 and total 5.
        if (running == 0)
            done = total = 0;
        running += toDecode;
        total += toDecode;
        publish();

        // Decoding a long file takes a while: the pool does it, the window goes on. The sounds
        // the clips hold now count against what this computer leaves for more; what no reader
        // of the program takes goes through the converter.
        const auto folder = links.soundFolder ? links.soundFolder() : juce::File();
        ImportOptions options;
        options.budget = SoundBudget::forThisMachine (folder);
        options.heldBytes = heldSoundBytes (clipList.getRecords());
        options.convert = links.convert;
        options.soundFolder = folder;
        std::weak_ptr<ClipImports*> weak = self;
        // Gives the object to the callbacks below, or null once it is gone or the window is
        // closing. It is called on the message thread, where the object also lives, so the pointer
        // stays good for the whole callback.
        const auto live = [weak]() -> ClipImports*
        {
            const auto imports = weak.lock();
            return imports != nullptr && *imports != nullptr && !(*imports)->closing() ? *imports : nullptr;
        };
        ClipImportJobs::Links jobLinks;
        // Passed on as it is, not through live, because it is asked on the pool.
        jobLinks.keepGoing = links.keepDecoding;
        jobLinks.decodedOne = [live]
        {
            if (auto* imports = live())
                imports->decodedOne();
        };
        jobLinks.finished = [live] (const std::vector<ImportEntry>& entriesDone, std::vector<DecodedImport>& decoded)
        {
            if (auto* imports = live())
                imports->finish (entriesDone, decoded);
        };
        jobs.decode (std::move (entries), options, std::move (jobLinks));
    }
    if (!dropped.videos.isEmpty())
        videos (dropped.videos);
}

void ClipImports::decodedOne()
{
    if (running > 0)
    {
        --running;
        ++done;
    }
    publish();
}

void ClipImports::finish (const std::vector<ImportEntry>& entries, std::vector<DecodedImport>& decoded)
{
    // The ids from before the import; whatever id is not among them afterwards is new and gets its
    // reading.
    std::set<juce::String> known;
    for (const auto& clip : clipList.getRecords())
        known.insert (clip.id);
    const auto outcome = clipList.addImported (entries, decoded);
    juce::StringArray added;
    for (const auto& clip : clipList.getRecords())
        if (known.count (clip.id) == 0)
            added.add (clip.id);
    if (links.analyzeClip)
        for (const auto& id : added)
            links.analyzeClip (id);
    // An import of duplicates alone passes false to changed, yet still shows the row of the known
    // clip.
    if (outcome.imported + outcome.duplicates > 0)
    {
        clipList.changed (outcome.imported > 0);
        // The row is checked against the list first, so a negative one or one past the end shows
        // nothing.
        if (juce::isPositiveAndBelow (outcome.rowToShow, (int)clipList.size()) && links.showRow)
            links.showRow (outcome.rowToShow);
    }
    // A refused file is a failure the user caused: said as one, so the log holds it too.
    const auto kind = outcome.unreadable > 0 ? StatusKind::failure : StatusKind::news;
    if (outcome.remarked && links.showNotice)
    {
        // A failure goes to the status as well as the notice; a remark without a refused file goes
        // to the notice alone.
        if (kind == StatusKind::failure && links.setStatus)
            links.setStatus (outcome.status, kind);
        links.showNotice (outcome.status);
    }
    else if (links.setStatus)
        links.setStatus (outcome.status, kind);
}

void ClipImports::publish()
{
    if (links.activityChanged)
        links.activityChanged (running, done, total);
}
