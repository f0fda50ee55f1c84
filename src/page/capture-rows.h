#pragma once

#include "app/sound-budget.h"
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
        std::function<void (const juce::String&)> setStatus;
        std::function<void()> captureStarted;                // after the status line names the capture
        std::function<double()> maxCaptureSeconds;           // 0 for no limit
        std::function<bool()> accepting;                     // false while the window closes
        std::function<void (const juce::String&)> clipAdded; // a captured clip has its quick reading
        std::function<SoundBudget()> soundBudget;            // the machine's figures; unset: no limit
    };

    ClipListRows (ClipList& list, Hooks hooks);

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
    void soundTooLarge (const CaptureInfo& info, juce::int64 neededBytes) override;

    // The row of a linked download, "downloading" until its file has been decoded.
    void insertDownloadingRow (const CaptureInfo& info);
    // A download that brought nothing: its row says why.
    void failDownload (const juce::String& id, const juce::String& error);

    // The ids of page captures (not takes) and downloads in progress, in list order.
    juce::StringArray pendingRowIds() const;
    // Removes these rows; the current row stays on its clip.
    void dropRows (const juce::StringArray& ids);

private:
    void insertPendingRow (const CaptureInfo& info, ClipState state, bool knowsFormat);
    void setStatus (const juce::String& text) const;
    // The tags a captured file carries and the quick tempo and key reading of its sound.
    static void readCapturedClip (ClipRecord& clip, const std::shared_ptr<const juce::MemoryBlock>& bytes,
                                  const juce::StringPairArray& metadata);

    ClipList& list;
    Hooks hooks;
};
} // namespace page
