#include "clips/work-file-save.h"

bool WorkArchiveWriter::move (const juce::File& from, const juce::File& to) const
{
    return moveFile ? moveFile (from, to) : from.moveFileTo (to);
}

juce::String WorkArchiveWriter::write (const juce::File& target, const juce::String& projectText,
                                       const std::vector<WorkFileEntry>& entries) const
{
    const auto name = target.getFileName();
    const auto temp = target.getSiblingFile (name + ".tmp");
    juce::String error;

    temp.deleteFile();
    {
        juce::FileOutputStream out (temp, 16384);
        if (!out.openedOk())
            error = "Could not write " + name;
        else
        {
            juce::ZipFile::Builder builder;
            const auto* utf8 = projectText.toRawUTF8();
            builder.addEntry (new juce::MemoryInputStream (utf8, projectText.getNumBytesAsUTF8(), true), 0,
                              "project.json", juce::Time::getCurrentTime());
            for (const auto& entry : entries)
                builder.addFile (entry.source, 0, entry.path);

            if (!builder.writeToStream (out, nullptr))
                error = "Could not write " + name;
            else
            {
                out.flush();
                if (out.getStatus().failed())
                    error = "Could not write " + name;
            }
        }
    }

    if (error.isNotEmpty())
    {
        temp.deleteFile();
        return error;
    }

    const auto backup = target.getSiblingFile (name + ".bak");
    backup.deleteFile();
    bool backedUp = false;
    if (target.existsAsFile())
    {
        if (move (target, backup))
            backedUp = true;
        else
            error = "Could not replace " + name;
    }
    if (error.isEmpty())
    {
        if (move (temp, target))
            backup.deleteFile();
        else
        {
            error = "Could not replace " + name;
            if (backedUp)
                move (backup, target);
        }
    }
    if (error.isNotEmpty())
        temp.deleteFile();
    return error;
}

juce::String prepareWorkTarget (const juce::File& target)
{
    if (target.getFileName().isEmpty() || target.isDirectory())
        return "Choose a .jx file";
    const auto parent = target.getParentDirectory();
    const auto made = parent.createDirectory();
    if (made.failed() || !parent.isDirectory())
        return "Could not use that folder" +
               (made.getErrorMessage().isNotEmpty() ? ": " + made.getErrorMessage() : juce::String());
    return {};
}

juce::File withWorkExtension (const juce::File& chosen)
{
    return chosen.hasFileExtension ("jx") ? chosen : chosen.withFileExtension (".jx");
}

juce::String savedWorkStatus (const WorkSaveResult& result, const juce::String& productName)
{
    auto text = "Saved work to " + result.target.getFullPathName();
    if (result.leftOut == 1)
        text << ". 1 clip was not ready and was left out";
    else if (result.leftOut > 1)
        text << ". " << result.leftOut << " clips were not ready and were left out";
    if (!result.clipListStored)
        text << ". Could not store every clip for the next time you open " << productName << ".";
    return text;
}
