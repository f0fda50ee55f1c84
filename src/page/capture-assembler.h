#pragma once

#include "app/shared-audio.h"
#include "clips/capture-facts.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <limits>
#include <map>
#include <memory>

namespace page
{
// One sound on its way from the page, collected by its capture id: what becomes of it in the
// clip list (CaptureFacts), and its chunks and their state.
struct CaptureInfo : CaptureFacts
{
    juce::String sourceUrl, format, mime;
    int channels = 0;
    juce::int64 frames = 0; // as the page reported it; not used to decode
    bool ended = false;
    bool finished = false;
    bool begun = false;     // a "begin" arrived and made or took over the row
    int expectedCount = -1; // chunk count from "end"
    juce::uint32 lastMessageMs = 0;
    juce::int64 heldBytes = 0; // bytes in chunks
    std::map<int, juce::MemoryBlock> chunks;
};

// The clip list as the assembler sees it. The main component implements it.
class CaptureRows
{
public:
    virtual ~CaptureRows() = default;

    // The state of the clip with this id, or empty when there is none.
    virtual juce::String rowState (const juce::String& id) = 0;

    // Inserts a row in state "capturing" at the top, selected.
    virtual void insertCapturingRow (const CaptureInfo& info) = 0;
    virtual void setRowState (const juce::String& id, const juce::String& state) = 0;

    // "Capturing " + name, and the activity text.
    virtual void captureStarted (const CaptureInfo&) {}

    // The decoded sound for the row of info.id, which is still "capturing" or "downloading".
    virtual void addCapturedClip (const CaptureInfo& info, SharedAudioBuffer audio,
                                  std::shared_ptr<const juce::MemoryBlock> mp3Bytes,
                                  const juce::StringPairArray& metadata) = 0;

    // Bytes of float samples the next decoded sound may take (the memory and disk the clips
    // leave); a longer sound is refused before it is decoded. No limit unless the list sets one.
    virtual juce::int64 roomForSound() { return std::numeric_limits<juce::int64>::max(); }
    // A sound of neededBytes did not fit: its row and the status line say so.
    virtual void soundTooLarge (const CaptureInfo& info, juce::int64 neededBytes)
    {
        juce::ignoreUnused (neededBytes);
        setRowState (info.id, tooLargeState);
    }
    static constexpr const char* tooLargeState = "too large to keep";

    // The clip name a page's text becomes.
    virtual juce::String cleanClipTitle (const juce::String& text) { return text.trim(); }
    // Where a decoded sound goes, into a file of its own a block at a time (the session sounds'
    // folder); none keeps it on the heap.
    virtual juce::File soundFolder() { return {}; }
};

// Strict standard Base64 ("=" only as padding); false for anything else.
bool decodeBase64Strict (const juce::String& text, juce::MemoryBlock& out);

// Collects "begin", "chunk" and "end" messages, joins and decodes a capture
// once all its chunks are there, and hands it to its row. Message thread only.
class CaptureAssembler
{
public:
    struct Decoded
    {
        SharedAudioBuffer audio;
        std::shared_ptr<const juce::MemoryBlock> mp3Bytes;
        juce::StringPairArray metadata;
        juce::String failure;        // the row's state when there is no audio
        juce::int64 neededBytes = 0; // above maxBytes: the sound was refused before decoding
    };

    static constexpr juce::int64 maxCaptureBytes = 83886080;     // 80 MiB per capture
    static constexpr juce::int64 maxPendingBytes = 83886080 * 2; // all unfinished captures together
    static constexpr int maxChunks = 16384;                      // sequence numbers 0..maxChunks-1
    static constexpr int maxPendingCaptures = 64;                // unfinished captures at a time
    static constexpr juce::uint32 staleAfterMs = 15000;
    static constexpr int maxIdLength = 256;        // longer ids are ignored
    static constexpr double maxSampleRate = 1.0e6; // Hz; a higher rate from the page reads as none

    // With a pool, a joined capture is decoded there while its row keeps its state, and handed
    // to the row back on the message thread if the row is still the capture's. Without one
    // (tests, the fuzz parser) it is decoded at once.
    explicit CaptureAssembler (CaptureRows& rows, juce::ThreadPool* decodePool = nullptr);
    ~CaptureAssembler();

    void begin (const juce::var& payload, juce::uint32 nowMs);
    void chunk (const juce::var& payload, juce::uint32 nowMs);
    void end (const juce::var& payload);

    // A whole media file from a download or fetch whose row (made by its
    // caller, in state "downloading") has info.id.
    void submitWholeFile (CaptureInfo info, juce::MemoryBlock bytes);

    // Finishes captures whose messages stopped 15 s ago; acts at most once a second.
    void sweepStale (juce::uint32 nowMs);

    void finish (const juce::String& id);

    // Drops entries (the grabs were cancelled, the rows removed). An entry also goes by
    // itself once its capture has been handed on or has failed.
    void forget (const juce::String& id);
    void forgetAll();

    const CaptureInfo* find (const juce::String& id) const;
    // Unfinished captures and those being decoded.
    int getNumPending() const;
    int getNumDecoding() const noexcept { return (int)decoding.size(); }
    juce::int64 getPendingBytes() const noexcept { return pendingBytes; }

    // Turns joined bytes into audio, as finish does, taking at most maxBytes of samples: the
    // length the data or its header declares is compared before anything is allocated.
    // Sets sampleRate, bitDepth, isFloat, channels and quality of info.
    // Any thread: it reads only its arguments.
    // With a sound folder the samples go into files of their own there as they are decoded.
    static Decoded decode (juce::AudioFormatManager& formatsToUse, CaptureInfo& info, const juce::MemoryBlock& block,
                           juce::int64 maxBytes, const juce::File& soundFolder = {});
    Decoded decode (CaptureInfo& info, const juce::MemoryBlock& block, juce::int64 maxBytes);

private:
    CaptureInfo* entryFor (const juce::String& id);
    bool rowIsOurs (const CaptureInfo& info);
    void fail (CaptureInfo& info, const juce::String& state);
    void release (CaptureInfo& info);
    void startDecode (CaptureInfo info, std::shared_ptr<std::map<int, juce::MemoryBlock>> pieces, juce::int64 total);
    // The pieces in index order as one block of `total` bytes; any thread.
    static juce::MemoryBlock joinPieces (const std::map<int, juce::MemoryBlock>& pieces, juce::int64 total);
    void decodeDone (const CaptureInfo& info, Decoded decoded, int ticket);
    void handOn (const CaptureInfo& info, Decoded decoded);

    CaptureRows& rows;
    juce::ThreadPool* decodePool;
    juce::AudioFormatManager formats;
    std::map<juce::String, CaptureInfo> pending;
    std::map<juce::String, int> decoding; // id -> ticket of the decode on its way
    int nextTicket = 0;
    // Decodes on the pool reach the assembler through this while it lives.
    std::shared_ptr<CaptureAssembler*> self = std::make_shared<CaptureAssembler*> (this);
    juce::int64 pendingBytes = 0;
    juce::uint32 lastSweepMs = 0;
    bool swept = false;
};
} // namespace page
