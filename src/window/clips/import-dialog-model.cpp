/*
 * Turns a start folder, a typed path or a list selection into something the dialog can act on. The
 * shown folder is the state that changes; typed names resolve against it, and openFolder and goUp
 * move it. Answers come back as plain values, so a folder found by answerTyped or answerChosen is
 * shown only when the caller passes it to openFolder.
 */
#include "window/clips/import-dialog-model.h"

#include "app/import-kinds.h"
#include "platform/regular-file.h"

const juce::String& ImportDialogModel::filePatterns()
{
    return importFilePatterns();
}

ImportDialogModel::ImportDialogModel (const juce::File& startFolder, const juce::File& homeFolder) : home (homeFolder)
{
    // An empty start means home. A missing path climbs until a folder exists: for /a/b/c with only
    // /a on disk, the result is /a. The root is its own parent, which ends the loop.
    auto start = startFolder == juce::File() ? home : startFolder;
    while (!start.isDirectory() && start.getParentDirectory() != start)
        start = start.getParentDirectory();
    folder = start;
}

bool ImportDialogModel::openFolder (const juce::File& other)
{
    if (!other.isDirectory())
        return false;
    folder = other;
    return true;
}

bool ImportDialogModel::canGoUp() const
{
    return folder.getParentDirectory() != folder;
}

void ImportDialogModel::goUp()
{
    if (canGoUp())
        folder = folder.getParentDirectory();
}

bool ImportDialogModel::isImportable (const juce::File& file)
{
    // Checked before the name, so a folder called "x.wav" is refused.
    if (!platform::isRegularFile (file))
        return false;
    const auto name = file.getFileName();
    for (const auto& pattern : juce::StringArray::fromTokens (filePatterns(), ";", {}))
        if (name.matchesWildcard (pattern, true))
            return true;
    return false;
}

juce::File ImportDialogModel::resolve (const juce::String& typed) const
{
    const auto text = typed.trim();
    if (text.isEmpty())
        return {};
    if (text == "~")
        return home;
    // Dropping the two characters "~/" leaves a path below the home given to the constructor.
    if (text.startsWith ("~/"))
        return home.getChildFile (text.substring (2));
    if (juce::File::isAbsolutePath (text))
        return juce::File (text);
    return folder.getChildFile (text);
}

ImportDialogModel::Answer ImportDialogModel::answerTyped (const juce::String& typed) const
{
    Answer answer;
    const auto file = resolve (typed);
    if (file == juce::File())
        return answer;
    answer.file = file;
    if (file.isDirectory())
        answer.kind = Answer::Kind::openFolder;
    else if (isImportable (file))
        answer.kind = Answer::Kind::import;
    else
    {
        answer.kind = Answer::Kind::error;
        answer.error = file.exists() ? file.getFileName() + " is not a sound or video file the import reads"
                                     : "There is no file or folder at " + file.getFullPathName();
    }
    return answer;
}

ImportDialogModel::Chosen ImportDialogModel::answerChosen (const juce::Array<juce::File>& entries)
{
    Chosen chosen;
    for (const auto& entry : entries)
        if (isImportable (entry))
            chosen.files.add (entry);
    if (chosen.files.isEmpty())
    {
        // A folder counts only when it is the sole entry: a folder with a.wav imports a.wav, while
        // two folders give the error.
        if (entries.size() == 1 && entries.getFirst().isDirectory())
            chosen.folder = entries.getFirst();
        else
            chosen.error = "Choose a sound or video file to import";
    }
    return chosen;
}
