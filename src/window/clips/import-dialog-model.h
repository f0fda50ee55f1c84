#pragma once

#include <juce_core/juce_core.h>

// What the "Import sounds" dialog shows and what a typed or chosen path does: the folder on
// show, which of its entries are offered, and the answer to a path typed into its field.
// No component; the dialog reads it and acts on its answers.
class ImportDialogModel
{
public:
    // The patterns of the files the import offers.
    static const juce::String& filePatterns();

    // Starts in the folder (or the nearest folder above it that exists); `~` stands for home.
    explicit ImportDialogModel (const juce::File& startFolder, const juce::File& home = juce::File::getSpecialLocation (
                                                                   juce::File::userHomeDirectory));

    const juce::File& getFolder() const noexcept { return folder; }
    // Shows another folder; false (and nothing changes) when it is not a folder.
    bool openFolder (const juce::File& other);
    // False at the file system's root.
    bool canGoUp() const;
    void goUp();

    // A regular file (no FIFO or device) whose name matches the patterns (any case).
    static bool isImportable (const juce::File& file);
    // Where a typed path points: absolute, `~` or `~/…` from home, else relative to the shown folder.
    // An empty text gives an empty file.
    juce::File resolve (const juce::String& typed) const;

    struct Answer
    {
        enum class Kind
        {
            nothing,    // an empty field
            openFolder, // the path is a folder: show it
            import,     // the path is a file the import offers
            error       // `error` says in one sentence why nothing happens
        };
        Kind kind = Kind::nothing;
        juce::File file;
        juce::String error;
    };
    // What a typed path does; a folder is not opened here (the caller does it with openFolder).
    Answer answerTyped (const juce::String& typed) const;
    // What the chosen entries do: the importable files among them, in order; one folder alone
    // opens it; an error when nothing is left to import.
    struct Chosen
    {
        juce::Array<juce::File> files;
        juce::File folder;
        juce::String error;
    };
    static Chosen answerChosen (const juce::Array<juce::File>& entries);

private:
    juce::File folder, home;
};
