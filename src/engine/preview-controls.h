#pragma once

#include "app/life-steps.h"
#include "app/status-sink.h"
#include "clips/clip-edit-values.h"
#include "clips/clip-list.h"
#include "clips/preview-log-line.h"
#include "engine/clip-preview-player.h"

#include <functional>
#include <optional>

// Clip preview and loop through the output stage, and the Edit values of the current clip.
// It works on the clip list and the engine's preview player and says what happened through the
// status sink; the window wires it. It holds the close's "stopTransport" step. Message thread.
class PreviewControls : private juce::Timer, private LifePart
{
public:
    PreviewControls (ClipList& clips, ClipPreviewPlayer& player, juce::AudioDeviceManager& devices, StatusSink& status,
                     LifeSteps& steps);
    ~PreviewControls() override;

    // Plays the clip, rendered through its edits, from a position in seconds; false with
    // the status already said when it cannot.
    bool startPreview (const juce::String& clipId, double fromSeconds);
    void stopPreview();
    // Loops the running preview's sound or lets it end; the clip's own loop switch stays.
    void setPreviewLoop (bool loop);
    bool isPreviewPlaying() const;
    // Seconds into the clip being previewed; 0 when none plays. Counted from the start of
    // the played range (the crop), in the clip's own time.
    double getPreviewPosition() const;

    // Loads the clip stopped at a position (a cue); false with the status said.
    bool cuePreview (const juce::String& clipId, double atSeconds);
    void pausePreview();
    bool resumePreview();
    // The waveform strip's seek: a jump inside the running preview of the current clip, else
    // a cue of the current clip there. samplePosition is a frame of the clip's audio.
    void jumpInCurrentClip (int samplePosition);
    // After the previewed clip's pitch or fine changed.
    void applyPreviewPitch();
    // Hands the previewed clip's envelope, volume, pan, width and devices to the stage again.
    void republishPreviewClip();
    juce::String getPreviewClipId() const { return player.getClipId(); }
    // Called after a clip is loaded for preview (played or cued), with its id.
    std::function<void (const juce::String&)> onClipLoaded;
    ClipPreviewPlayer& getPlayer() noexcept { return player; }
    // Fills in the preview log line's levels that other parts own (the volumes, the page's
    // player); left empty the line says what the defaults are.
    std::function<void (const ClipRecord& clip, PreviewLevels& levels)> readLevels;
    // Keeps a replaced buffer that the audio thread may still read for at least 2000 ms.
    void retireAudioBuffer (SharedAudioBuffer buffer) { retired.retire (std::move (buffer)); }

    // ---- Edit values of the current clip ----
    void setClipEdit (const ClipSampleEdit& edit);
    void beginSelectedClipEdit();
    void commitSelectedClipEdit();
    void setSelectedClipPitch (int semitones);
    void commitPitchEdit();
    void setClipEditOn (bool on);
    // What the pan bar, Mono tick and width bar show for the current clip.
    PanMonoWidthView getPanMonoWidthView() const;

private:
    void timerCallback() override;
    void runCloseStep (CloseStep step) override;
    void soundReady();
    const ClipRecord* previewClip() const;
    double deviceRate() const;
    bool loadClip (const juce::String& clipId, double seconds, bool play);
    void commitPendingEdit();
    // The INFO line of a preview start: the clip, the output, the levels and the clip's effects.
    void logPreviewChain (const ClipRecord& clip, double playRate);

    ClipList& clipList;
    ClipPreviewPlayer& player; // the engine's
    juce::AudioDeviceManager& deviceManager;
    StatusSink& status;
    LifeSteps& steps;
    std::optional<ClipSnapshot> pendingEdit;
    // The "Playing: " sentence of the preview, taken back from the line once it ends or stops.
    juce::String playingSaid, playingName;
    void withdrawPlaying();
    RetiredAudioBuffers retired;

    JUCE_DECLARE_NON_COPYABLE (PreviewControls)
};
