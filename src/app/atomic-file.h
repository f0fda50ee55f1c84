#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

// The one way the program stores a file. The new content goes to a uniquely named
// hidden file beside the target, created exclusively and never through a link, with
// the given mode; commit flushes it to the disk and renames it over the target in one
// step, so the name always holds the whole old or the whole new file. A writer that is
// destroyed without a commit removes its temporary file and leaves the target alone.
class AtomicFile
{
public:
    // mode: 0600 for the program's own files; 0666 (less the umask) for the user's documents.
    explicit AtomicFile (const juce::File& target, int mode = 0600);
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

// The whole content at once through an AtomicFile; false (the old file kept) on failure.
bool replaceFileAtomically (const juce::File& target, const void* data, size_t size, int mode = 0600,
                            bool durable = true, juce::String* error = nullptr);
bool replaceFileAtomically (const juce::File& target, const juce::String& utf8Text, int mode = 0600,
                            bool durable = true, juce::String* error = nullptr);

// Makes a folder only its owner can enter (0700); true when it exists as a folder afterwards.
bool createPrivateFolder (const juce::File& folder);
