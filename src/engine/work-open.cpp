#include "engine/work-files-alive.h"
#include "engine/work-files-texts.h"
#include "engine/work-files.h"

#include "app/folders.h"
#include "app/pool-job.h"
#include "app/settings-store.h"
#include "app/sound-budget.h"
#include "clips/clip-list-file.h"
#include "clips/saved-file-rule.h"
#include "clips/session-sweep.h"
#include "platform/untrusted-input.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

// Opening a work file: the choice, the read on the pool and the list it puts in place.

using workfiles::chooserOpen;
using workfiles::ifAlive;
using workfiles::productName;
using workfiles::stillWriting;

void WorkFiles::chooseWorkToOpen()
{
    if (anyChooserOpen() || workJobRunning)
    {
        status.setStatus (workJobRunning ? stillWriting : chooserOpen, StatusKind::failure);
        return;
    }
    const auto start = currentWorkFile.existsAsFile() ? currentWorkFile : getSavesFolder();
    if (!chooseFile)
        return;
    workChooserOpen = true;
    chooseFile ("Open work", start, false,
                [token = std::weak_ptr<WorkFiles*> (self)] (const juce::File& chosen)
                { ifAlive (token, [&chosen] (WorkFiles& work) { work.confirmOpenWork (chosen); }); });
}

void WorkFiles::confirmOpenWork (const juce::File& chosen)
{
    workChooserOpen = false;
    if (chosen == juce::File())
        return;
    if (clipList.isEmpty())
    {
        openWorkFile (chosen);
        return;
    }
    ask ("Open work",
         "Opening this replaces the clips in the list. Save the current work first if you want a copy of it.", "Open",
         "Cancel",
         [token = std::weak_ptr<WorkFiles*> (self), chosen] (bool ok)
         {
             if (ok)
                 ifAlive (token, [&chosen] (WorkFiles& work) { work.openWorkFile (chosen); });
         });
}

void WorkFiles::openWorkFile (const juce::File& file)
{
    if (workJobRunning)
    {
        status.setStatus (stillWriting, StatusKind::failure);
        return;
    }
    const auto name = file.getFileName();
    if (!file.existsAsFile())
    {
        status.setStatus ("Could not open " + name, StatusKind::failure);
        return;
    }
    workJobRunning = true;
    if (links.finishArmedRecording)
        links.finishArmedRecording();
    status.setStatus ("Opening " + name);

    WorkArchiveReader reader;
    reader.tempRoot = readTempRoot;
    // The opened clips replace the list: they may take what every clip together may hold.
    const auto sounds = links.sessionFolder ? links.sessionFolder() : ClipListFile (getLibraryFolder()).sessionFolder();
    const auto budget = SoundBudget::forThisMachine (sounds);
    reader.machineBytes = juce::jmin (budget.memoryForSounds(), budget.diskForSounds());
    reader.soundFolder = sounds;
    reader.reading.savedFileFolders = savedFileFolders();
    reader.reading.analyzeClip = analyzeOpenedClip;
    reader.reading.rebuildInfoRows = rebuildInfoRows;
    reader.progress = [token = std::weak_ptr<WorkFiles*> (self), name] (double done)
    {
        juce::MessageManager::callAsync (
            [token, name, done]
            {
                ifAlive (token,
                         [&] (WorkFiles& work)
                         {
                             if (work.workJobRunning && work.statusText().startsWith ("Opening " + name))
                                 work.status.setStatus ("Opening " + name + ": " + juce::String ((int)(done * 100.0)) +
                                                        "% read");
                         });
            });
    };
    addPoolJob (diskPool,
                [token = std::weak_ptr<WorkFiles*> (self), reader, file]
                {
                    auto result = std::make_shared<WorkReadResult> (reader.read (file, productName()));
                    // The opened list's fingerprint is made here, on the clips as they will join the list.
                    result->print = printOf (result->clips);
                    result->copy = std::make_shared<std::vector<ClipRecord>> (result->clips);
                    result->index = std::make_shared<ClipIdIndex> (result->clips);
                    juce::MessageManager::callAsync (
                        [token, result, file] {
                            ifAlive (token, [&] (WorkFiles& work) { work.finishWorkOpen (std::move (*result), file); });
                        });
                });
}

void WorkFiles::finishWorkOpen (WorkReadResult result, const juce::File& file)
{
    if (isClosing() || !isRunning())
        return;
    if (result.ok && file == restoring)
    {
        // The job holds the work files until what the user did meanwhile has joined the clips.
        mergeIntoRestored (std::make_shared<WorkReadResult> (std::move (result)), file);
        return;
    }
    workJobRunning = false;
    if (result.ok)
        applyOpenedWork (file, std::move (result));
    else
    {
        const auto error = result.error.isNotEmpty() ? result.error : "That is not a " + productName() + " work file";
        status.setStatus (error, StatusKind::failure);
        if (file == restoring)
            finishRestore (false, error);
    }
}

void WorkFiles::applyOpenedWork (const juce::File& file, WorkReadResult read)
{
    if (links.closeNameEditor)
        links.closeNameEditor();
    if (stopForOpenedWork)
        stopForOpenedWork();
    if (links.stopPreview)
        links.stopPreview();

    // The old session WAVs go only once the new list is stored, and never one the new list uses.
    replacingList = true;
    const auto print = read.print;
    auto old = std::make_shared<std::vector<ClipRecord>> (
        read.index != nullptr ? clipList.replaceAll (std::move (read.clips), true, std::move (*read.index))
                              : clipList.replaceAll (std::move (read.clips), true));
    read.index.reset();
    clipList.setCurrentRow (clipList.isEmpty() ? -1 : 0);
    replacingList = false;

    // A file opened in part is not written over with the part unless the user says so (Save As).
    const bool inPart = read.unreadable > 0 || read.tooLarge > 0 || read.leftOver > 0 || read.textsCut > 0;
    partOpened = inPart ? file : juce::File();
    currentWorkFile = inPart ? juce::File() : file;
    setWorkFileSetting (currentWorkFile);
    if (file != restoring)
        keptMeanwhile = 0;
    autosave.clearChanged();
    writtenPrint = print;
    ++printsSet;

    // Thousands of clips take a while to store: the disk pool writes them and the status waits.
    if (storeClipListInBackground)
    {
        status.setStatus ("Opening " + file.getFileName() + ": storing " + juce::String ((int)clipList.size()) +
                          (clipList.size() == 1 ? " clip" : " clips"));
        auto copy = std::move (read.copy);
        auto readShared = std::make_shared<WorkReadResult> (std::move (read));
        // The pool frees the old clips: the answer, whatever copies of it are made, hands them over.
        auto oldHeld = std::make_shared<std::shared_ptr<std::vector<ClipRecord>>> (std::move (old));
        storingOpened = true;
        storeClipListInBackground (
            [token = std::weak_ptr<WorkFiles*> (self), file, oldHeld, readShared] (bool stored)
            {
                auto clips = std::move (*oldHeld);
                ifAlive (token, [&] (WorkFiles& work)
                         { work.finishOpenedStore (file, std::move (clips), *readShared, stored); });
            },
            std::move (copy));
        return;
    }
    finishOpenedStore (file, std::move (old), read, storeClipList ? storeClipList() : false);
}

void WorkFiles::finishOpenedStore (const juce::File& file, std::shared_ptr<std::vector<ClipRecord>> old,
                                   const WorkReadResult& read, bool stored)
{
    storingOpened = false;
    // Thousands of old clips take a while to delete and free: the disk pool does it, before any
    // later write of the list. What the job holds is shared: the pool copies a job it is given.
    auto inUse = std::make_shared<std::vector<juce::String>>();
    if (stored)
    {
        inUse->reserve (clipList.getRecords().size());
        for (const auto& clip : clipList.getRecords())
            inUse->push_back (clip.sessionFile.getFullPathName());
    }
    addPoolJob (diskPool,
                [stored, inUse, old = std::move (old), library = getLibraryFolder(), keptLists = keptOnOffer]() mutable
                {
                    if (stored)
                    {
                        std::unordered_set<juce::String> using_ (inUse->begin(), inUse->end());
                        ClipListFile files (library);
                        // A list on offer keeps the sounds it names until its offer is answered.
                        juce::StringArray beginnings;
                        for (const auto& kept : keptLists)
                        {
                            if (!kept.existsAsFile() || kept.getSize() > ClipListFile::maxListBytes)
                                continue;
                            for (const auto& name : sessionNamesInListText (textOfFile (kept)))
                            {
                                if (name.endsWithChar ('*'))
                                    beginnings.add (name.dropLastCharacters (1));
                                else
                                    using_.insert (files.sessionFolder().getChildFile (name).getFullPathName());
                            }
                        }
                        for (const auto& clip : *old)
                        {
                            const auto name = clip.sessionFile.getFileName();
                            const bool begun =
                                std::any_of (beginnings.begin(), beginnings.end(),
                                             [&name] (const juce::String& start) { return name.startsWith (start); });
                            if (using_.count (clip.sessionFile.getFullPathName()) == 0 && !begun)
                                files.deleteSessionFile (clip);
                        }
                    }
                    old.reset();
                    inUse.reset();
                });
    // Another file opened meanwhile speaks for itself.
    if (file != currentWorkFile && file != partOpened)
        return;
    auto said = openedWorkStatus (file.getFileName(), (int)clipList.size(), read.unreadable, stored, productName(),
                                  read.tooLarge, read.budgetBytes, read.leftOver, read.textsCut);
    if (file == restoring && keptMeanwhile > 0)
        said = said.trimCharactersAtEnd (".") + ". Kept " + juce::String (keptMeanwhile) +
               (keptMeanwhile == 1 ? " clip" : " clips") + " added or changed while the question stood.";
    const bool inPart = file == partOpened;
    if (inPart)
        said = said.trimCharactersAtEnd (".") + ". It holds more than was opened: changes are not saved into it "
                                                "unless you choose it with Save As.";
    if (file == restoring)
    {
        if (inPart || !stored)
        {
            finishRestore (false, said);
            return;
        }
        finishRestore (true, said);
    }
    // What was left out of a file stays where the user sees it.
    if (inPart)
        status.showNotice (said);
    else
        status.setStatus (said);
}
