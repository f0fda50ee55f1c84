#pragma once

#include "app/sound-budget.h"
#include "app/status-sink.h"
#include "clips/captured-clip.h"
#include "clips/clip-list.h"
#include "page/capture-assembler.h"

#include <functional>

namespace page
{
// The clip list as captures and linked downloads fill it: a row made at the top, selected,
// while the sound arrives; filled, dropped or marked failed once it is done. Message thread.
class ClipListRows : public CaptureRows
{
public:
    struct Hooks
    {
        StatusHook setStatus;
        std::function<void()> captureStarted;                // after the status line names the capture
        std::function<double()> maxCaptureSeconds;           // 0 for no limit
        std::function<bool()> accepting;                     // false while the window closes
        std::function<void (const juce::String&)> clipAdded; // a captured clip has its quick reading
        std::function<SoundBudget()> soundBudget;            // the machine's figures; unset: no limit
        std::function<juce::File()> soundFolder;             // where decoded sounds go; unset: the heap
    };

    // With a pool, a decoded sound is made ready for its row there (its length limit, crop, tags
    // and quick tempo and key reading) while the row keeps its state; the row is filled back on
    // the message thread if it is still there. Without one, at once.
    ClipListRows (ClipList& list, Hooks hooks, juce::ThreadPool* preparePool = nullptr);
    ~ClipListRows() override;

    // CaptureRows
    juce::String rowState (const juce::String& id) override;
    void insertCapturingRow (const CaptureInfo& info) override;
    void setRowState (const juce::String& id, const juce::String& state) override;
    void captureStarted (const CaptureInfo& info) override;
    void addCapturedClip (const CaptureInfo& info, SharedAudioBuffer audio,
                          std::shared_ptr<const juce::MemoryBlock> mp3Bytes,
                          const juce::StringPairArray& metadata) override;
    juce::String cleanClipTitle (const juce::String& text) override;
    juce::int64 roomForSound() override;
    juce::File soundFolder() override { return hooks.soundFolder ? hooks.soundFolder() : juce::File(); }
    void soundTooLarge (const CaptureInfo& info, juce::int64 neededBytes) override;

    // The row of a linked download, "downloading" until its file has been decoded.
    void insertDownloadingRow (const CaptureInfo& info);
    // A download that brought nothing: its row says why.
    void failDownload (const juce::String& id, const juce::String& error);

    // Decoded sounds still being made ready on the pool.
    int getNumPreparing() const noexcept { return preparing; }

    // The ids of page captures (not takes) and downloads in progress, in list order.
    juce::StringArray pendingRowIds() const;
    // Removes these rows; the current row stays on its clip.
    void dropRows (const juce::StringArray& ids);

private:
    void insertPendingRow (const CaptureInfo& info, ClipState state, bool knowsFormat);
    void setStatus (const juce::String& text, StatusKind kind = StatusKind::news) const;
    // A decoded sound with what is read of it before it fills its row.
    using Prepared = ReadCapture;
    // Any thread: it reads only its arguments.
    static Prepared prepare (const CaptureInfo& info, SharedAudioBuffer audio,
                             std::shared_ptr<const juce::MemoryBlock> mp3Bytes, const juce::StringPairArray& metadata,
                             double maxSeconds, const juce::String& clipName);
    void fillRow (const CaptureInfo& info, Prepared prepared, double maxSeconds);

    ClipList& list;
    Hooks hooks;
    juce::ThreadPool* preparePool;
    int preparing = 0;
    // Work on the pool reaches the rows through this while they live.
    std::shared_ptr<ClipListRows*> self = std::make_shared<ClipListRows*> (this);
};
} // namespace page
