#pragma once

#include "clips/clip-id-index.h"
#include "clips/work-file.h"

// Reading a work file: an outside input. The archive is unpacked only into a fresh work
// folder, under bare names; audio is decoded only after its header passed the channel and
// length caps. The clip list is never touched here.

struct WorkReadResult
{
    bool ok = false;
    juce::String error;
    int unreadable = 0; // also counts the clips refused by the budget
    int tooLarge = 0;   // clips whose sound the budget refused
    int leftOver = 0;   // clip objects past the clip list's bound, not read
    int textsCut = 0;   // clips whose texts were longer than a clip keeps
    juce::int64 budgetBytes = 0;
    std::vector<ClipRecord> clips;
    juce::int64 print = 0; // the opener's fingerprint of clips, made where they were read
    // The opener's copy of clips, made where they were read: the list store writes it once the
    // clips are the list, so the message thread copies no thousands of records.
    std::shared_ptr<std::vector<ClipRecord>> copy;
    // The opener's id index of clips, made where they were read, so the list takes it as it is.
    std::shared_ptr<ClipIdIndex> index;
};

class WorkArchiveReader
{
public:
    // What one work file may unpack, each of the bytes inflated from the archive and the bytes
    // of decoded samples, counting every entry once: this many times the file's own size, and
    // this much more. The program stores its entries uncompressed, so an honest file decodes to
    // about its size (a 16- or 8-bit WAV packed by another tool to two or four times it, and a
    // zip tool rarely packs sound below half); a deflate bomb packs a thousand to one.
    static constexpr juce::int64 unpackRatio = 64;
    static constexpr juce::int64 unpackAllowance = (juce::int64)64 << 20;
    // Entries an archive may hold; one with more is refused before any is read.
    static constexpr int maxEntries = 32768;

    WorkClipReading reading;
    // Where the per-open folder ("jx-" and its run, app/run-folders.h) is made; the system's
    // temporary folder when empty.
    juce::File tempRoot;
    static constexpr const char* workFolderPrefix = "jx-";
    // The most the clips read may hold (memory and the session folder's disk); below 0 (the
    // default), this computer's figures as the clip list's budget gives them.
    juce::int64 machineBytes = -1;
    // Where each decoded sound goes, into a file of its own a block at a time; on the heap when
    // unset or when no file can be made there.
    juce::File soundFolder;

    // The budget of one file of fileBytes on a machine that allows machineLimit.
    static juce::int64 unpackBudget (juce::int64 fileBytes, juce::int64 machineLimit) noexcept;

    // How far the reading has come, 0 to 1, told on the reading thread now and then (at most once
    // a percent); may be empty.
    std::function<void (double)> progress;

    // Disk pool.
    WorkReadResult read (const juce::File& file, const juce::String& productName) const;
};

// The ids of the clips a work file holds with their sound; none for a file that is no work file.
// Reads only the archive's directory and its project document.
juce::StringArray workFileClipIds (const juce::File& file);

// Copies one entry into the target in 16384-byte blocks; false when the entry or the file fails.
bool extractZipEntry (juce::ZipFile& zip, int index, const juce::File& target);

// "Opened <name>, n clips", then the could-not-read, too-large, left-out, texts-cut and
// could-not-store sentences.
juce::String openedWorkStatus (const juce::String& name, int clipCount, int unreadable, bool stored,
                               const juce::String& productName, int tooLarge = 0, juce::int64 budgetBytes = 0,
                               int leftOver = 0, int textsCut = 0);

// "Its other 167,232 clips were left out: the clip list holds at most 32,768."
juce::String tooManyClipsText (int leftOver);

// "Could not open <name>: it holds more than 32,768 files."
juce::String tooManyEntriesText (const juce::String& name);

// "Could not unpack all the sound in <name>: …": the budget a file's sound passed.
juce::String tooLargeText (const juce::String& name, juce::int64 budgetBytes);
