#include "clips/work-file-save.h"

juce::String WorkArchiveWriter::write (const juce::File& target, const juce::String& projectText,
                                       const std::vector<WorkFileEntry>& entries) const
{
    const auto name = target.getFileName();
    AtomicFile file (target, mode);
    if (!file.openedOk())
        return "Could not write " + name;

    {
        auto out = file.createStream();
        juce::ZipFile::Builder builder;
        const auto* utf8 = projectText.toRawUTF8();
        builder.addEntry (new juce::MemoryInputStream (utf8, projectText.getNumBytesAsUTF8(), true), 0, "project.json",
                          juce::Time::getCurrentTime());
        for (const auto& entry : entries)
            builder.addFile (entry.source, 0, entry.path);

        if (!builder.writeToStream (*out, nullptr))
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
