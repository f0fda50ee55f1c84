/*
 * Writes a work to disk and words the outcome for the user. prepareWorkTarget and
 * withWorkExtension settle the folder and the name, WorkArchiveWriter::write builds the ZIP
 * through AtomicFile and StoredZipWriter, and savedWorkStatus turns the finished result into one
 * line of text. Failures travel as returned strings, where empty means success. Nothing touches
 * the target's name until the archive is complete, because the commit comes after the last byte
 * and the directory are written.
 */
#include "clips/work-file-save.h"

#include "clips/clip-list-file.h"
#include "clips/zip-writer.h"

juce::String WorkArchiveWriter::write (const juce::File& target, const juce::String& projectText,
                                       const std::vector<WorkFileEntry>& entries) const
{
    const auto name = target.getFileName();
    AtomicFile file (target, mode);
    if (!file.openedOk())
        return "Could not write " + name;

    {
        // Each entry goes from its source to the file a block at a time: a work file of long
        // clips costs no memory of their size.
        auto out = file.createStream();
        // The writer holds only a reference to the stream, so the stream is declared first and
        // outlives it. Both are gone when this block ends, before commit moves the file.
        StoredZipWriter zip (*out);
        juce::MemoryInputStream document (projectText.toRawUTF8(), projectText.getNumBytesAsUTF8(), false);
        bool written = zip.addEntry ("project.json", document, juce::Time::getCurrentTime());
        // After one failure the && skips the remaining sources without opening them, and finish is
        // not called either.
        for (const auto& entry : entries)
            written = written && zip.addFile (entry.source, entry.path);
        if (!(written && zip.finish()))
            return "Could not write " + name;
    }

    // The old work stays under its name until the new one replaces it in one rename;
    // the ".bak" link keeps it reachable meanwhile.
    const auto backup = target.getSiblingFile (name + ".bak");
    AtomicFile::Rename rename;
    if (moveFile)
        rename = moveFile;
    if (!file.commit (true, backup, rename))
    {
        backup.deleteFile();
        // AtomicFile's own text is reduced to two messages that name just the file, split by
        // whether writing or replacing it failed.
        return file.getError().startsWith ("Could not write") ? "Could not write " + name : "Could not replace " + name;
    }
    backup.deleteFile();
    return {};
}

juce::String prepareWorkTarget (const juce::File& target)
{
    if (target.getFileName().isEmpty() || target.isDirectory())
        return "Choose a .jx file";
    const auto parent = target.getParentDirectory();
    // createDirectory also succeeds for a folder that already exists, so this needs no separate
    // test first.
    const auto made = parent.createDirectory();
    if (made.failed() || !parent.isDirectory())
        return "Could not use that folder" +
               (made.getErrorMessage().isNotEmpty() ? ": " + made.getErrorMessage() : juce::String());
    return {};
}

juce::File withWorkExtension (const juce::File& chosen)
{
    // The test ignores case, so "Song.JX" stays as chosen, while "take.wav" becomes "take.jx" and
    // a bare "take" gains the extension.
    return chosen.hasFileExtension ("jx") ? chosen : chosen.withFileExtension (".jx");
}

juce::String savedWorkStatus (const WorkSaveResult& result, const juce::String& productName)
{
    auto text = "Saved work to " + result.target.getFullPathName();
    if (result.leftOut == 1)
        text << ". 1 clip was not ready and was left out";
    else if (result.leftOut > 1)
        text << ". " << result.leftOut << " clips were not ready and were left out";
    if (result.pastLimit > 0)
        text << ". "
             << (result.pastLimit == 1 ? juce::String ("1 clip was")
                                       : ClipListFile::countText (result.pastLimit) + " clips were")
             << " left out: a work file holds at most " << ClipListFile::countText (ClipListFile::maxClips) << " clips";
    if (!result.clipListStored)
        text << ". Could not store every clip for the next time you open " << productName << ".";
    return text;
}
