#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

// Modes of new files. What the program keeps in its own folders (settings, the log, markers and
// every file that holds the user's sound) is its owner's alone; a document saved where the
// user chose gets the usual mode, less the umask.
constexpr int ownerOnlyFileMode = 0600;
constexpr int documentFileMode = 0666;

// The one way the program stores a file. The new content goes to a uniquely named
// hidden file beside the target, created exclusively and never through a link, with
// the given mode; commit flushes it to the disk and renames it over the target in one
// step, so the name always holds the whole old or the whole new file. A writer that is
// destroyed without a commit removes its temporary file and leaves the target alone; one that
// is killed leaves it, unlocked, for removeStaleTemporaryFiles.
class AtomicFile
{
public:
    // The temporary file is made with this mode, and so is the file it becomes.
    explicit AtomicFile (const juce::File& target, int mode = ownerOnlyFileMode);
    ~AtomicFile();

    bool openedOk() const noexcept { return fd >= 0; }

    // A stream onto the temporary file. Its owner may delete it at any time before the
    // commit (that only flushes it); it seeks, so audio writers can finish their headers.
    std::unique_ptr<juce::OutputStream> createStream();

    // durable: fsync the file and its folder (off for settings that change with every
    // control move). backup: when set and the target exists, it is first kept there by a
    // hard link (a copy where links are not possible). Returns false, and keeps the old
    // target, when anything failed; getError says what.
    // rename, when set, takes the place of rename(2) for the last step (tests make it fail).
    using Rename = std::function<bool (const juce::File& from, const juce::File& to)>;
    bool commit (bool durable = true, const juce::File& backup = {}, const Rename& rename = {});

    juce::String getError() const { return error; }
    juce::File getTemporaryFile() const { return temp; }

private:
    class Stream;
    class Flusher;
    bool writeAll (const void* data, size_t size);
    void noteFailure (const juce::String& what, int errorNumber);
    void stopFlusher();

    juce::File target, temp;
    int fd = -1;
    bool failed = false, committed = false;
    size_t unsynced = 0;
    static constexpr size_t writeBehindBytes = 4u << 20;
    std::unique_ptr<Flusher> flusher;
    juce::String error;

    JUCE_DECLARE_NON_COPYABLE (AtomicFile)
};

// Whether a file name is one an AtomicFile gives its temporary file ("." + the target's name + "."
// + hexadecimal digits + ".tmp"); of any target when targetName is empty.
bool isAtomicFileTemporaryName (const juce::String& name, const juce::String& targetName = {});

// Removes the temporary files in folder (of targetName only, when given) that no running writer
// owns: a writer holds a lock on its file from creation to rename, so what is left unlocked was
// left by a writer that was killed. Files of other users are left alone. The number removed.
int removeStaleTemporaryFiles (const juce::File& folder, const juce::String& targetName = {});

// The whole content at once through an AtomicFile; false (the old file kept) on failure.
bool replaceFileAtomically (const juce::File& target, const void* data, size_t size, int mode = ownerOnlyFileMode,
                            bool durable = true, juce::String* error = nullptr);
bool replaceFileAtomically (const juce::File& target, const juce::String& utf8Text, int mode = ownerOnlyFileMode,
                            bool durable = true, juce::String* error = nullptr);

// Writes to the disk everything written so far on the file system that holds folder: one call
// in place of a durable commit for each of many files written together. False when it failed.
bool syncFileSystemOf (const juce::File& folder);

// Makes a folder only its owner can enter (0700); true when it exists as a folder afterwards.
bool createPrivateFolder (const juce::File& folder);

// createPrivateFolder, and an existing folder of ours that others may enter is closed to them:
// for the program's own folders, which earlier versions made with the usual mode.
bool keepFolderPrivate (const juce::File& folder);

// Creates the file empty with the owner-only mode when it is missing, and takes group and
// others' access from one that exists: for a file another library writes (the log).
bool keepFilePrivate (const juce::File& file);
