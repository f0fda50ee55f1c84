#pragma once

#include "app/shared-audio.h"
#include "app/status-sink.h"
#include "drums/drum-player.h"
#include "drums/drum-rack-file.h"
#include "drums/pad-slices.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct DrumPad : DrumPadSound
{
    // A copy of the sample at the output rate, the sample it was made from and that rate.
    SharedAudioBuffer playback;
    SharedAudioBuffer playbackSource;
    double playbackRate = 0.0;

    const DrumPadSound& sound() const noexcept { return *this; }
    void setSound (const DrumPadSound& s) { static_cast<DrumPadSound&> (*this) = s; }
};

// The drum instrument's model: sixteen pads, the step pattern, the sequencer's transport and
// settings, rack.json and the pad files, and the undo snapshots. Message thread, except where a
// function says otherwise. Its sound is made by its player, which plays the state the rack
// publishes after each change; the rack never waits on the player, nor the player on the rack.
class DrumRack
{
public:
    static constexpr int padCount = drums::padCount, barCount = drums::barCount, stepCount = drums::stepCount;
    static constexpr int cellCount = drums::cellCount;
    static constexpr int freeGrid = 128;

    // A copy of the three step arrays; never changed once made.
    using Pattern = DrumPattern;

    // A pad file still being read at the start: filled on the message thread once the read is back.
    struct PadFileRead
    {
        SharedAudioBuffer sample; // null when the file could not be read
        double rate = 0.0;
        bool done = false;
        bool rewrite = false; // the pad file was written over meanwhile: the read sound goes back in
    };

    struct Snapshot
    {
        std::array<DrumPadSound, padCount> pads;
        // The pads whose file was still being read: an empty pad here holds that read's sound.
        std::array<std::shared_ptr<PadFileRead>, padCount> unread;
        std::shared_ptr<const Pattern> pattern;
        int grid = 16;
        int loop = 1;
        int selectedPad = 0;

        Snapshot() = default;
        Snapshot (Snapshot&&) noexcept = default;
        Snapshot& operator= (Snapshot&&) noexcept = default;
        Snapshot (const Snapshot&) = default;
        Snapshot& operator= (const Snapshot&) = default;
        void copyPads (const Snapshot& other) { pads = other.pads; }
        static bool equals (const Snapshot& a, const Snapshot& b);
    };

    struct CopiedStep
    {
        int pad = 0, offset = 0, length = 0, velocity = 127;
    };

    // Steps of the pattern as the sequencer's selection holds them: pads padA..padB, absolute
    // steps (bar × steps a bar + step) stepA..stepB.
    struct StepRange
    {
        int padA = 0, padB = 0, stepA = 0, stepB = 0;
    };

    struct ExportResult
    {
        int files = 0;
        bool success = false;
        juce::String error;
        juce::File file; // the sound of the sequence, when that was written
    };

    // What an export or a bounce renders from, copied on the message thread so the work can run
    // on a pool.
    struct ExportCopy
    {
        std::shared_ptr<const Pattern> pattern;
        std::array<DrumPadSound, padCount> pads;
        bool hasSteps = false;
        int division = 16, stepsPerBar = 16, defaultSteps = 1, beats = 4, unit = 4, length = 1;
        float drumLevel = 1.0f, sequenceLevel = 1.0f;
    };

    // What shows the rack; told on the message thread after the model changed.
    class View
    {
    public:
        virtual ~View() = default;
        // Everything shown follows the model.
        virtual void refreshAll() = 0;
        // The playhead moved; scrolled: the first bar on screen followed it.
        virtual void refreshSequence (bool scrolled) = 0;
        // The play, record, loop and listen switches.
        virtual void transportChanged() = 0;
        // The pad or clip the editor works on.
        virtual void showEditTarget() = 0;
        // rack.json came in: the sequencer's panel takes the view it keeps.
        virtual void storedViewChanged (const RackViewState& view) = 0;
    };

    DrumRack();
    ~DrumRack();

    void setView (View* viewToUse) noexcept { view = viewToUse; }

    // The sound of the rack, which the output stage plays on the audio thread.
    DrumPlayer& getPlayer() noexcept { return player; }

    // ---- Wiring (message thread) ----
    void setDataFolder (const juce::File& folder);
    juce::File getDataFolder() const { return dataFolder; }
    void setFormatManager (juce::AudioFormatManager* manager) noexcept { formatManager = manager; }
    // Where the file writes (disk), the dropped files' reads and the pads' copies at the output
    // rate (work) run; without them they run on the calling thread. The engine gives its pools.
    void setPools (juce::ThreadPool* disk, juce::ThreadPool* work) noexcept
    {
        diskPool = disk;
        workPool = work;
    }
    // Nothing of the rack waits on a pool any more (for tests: the writes, reads and copies are done).
    bool isIdle() const noexcept { return pendingJobs.load() == 0; }

    // ---- Callbacks, each skipped when empty ----
    std::function<void (const Snapshot& before)> onChange;
    // Asked before a take starts (the count-in); the take starts when the continuation runs.
    std::function<void (std::function<void()> continuation)> onRecordStart;
    std::function<void (bool playing)> onPlayingChanged;
    StatusHook onStatus;
    std::function<void (int pad)> onPadSelected;
    std::function<void()> onPadNotesChanged;
    std::function<void()> onPadRegionChanged;
    std::function<void (int grid)> onGridChanged;
    std::function<void (int choice)> onBounce; // 1 all pads to audio, 2 each pad, 3 MIDI file
    std::function<void (int grid)> onGridChosen;
    std::function<void (int pad)> onEditPad, onLearnPadNote;
    std::function<void (int pad, const juce::String& clipId)> onPadClipDrop;
    // Extra views to repaint or refresh after a change (the rack's own panels are refreshed directly).
    std::function<void()> onPadsRepaint, onSequenceRefresh;

    // The sound settings of a pad or a clip as one value, between the edit panel and its target.
    struct SampleEdit
    {
        float volume = 1.0f;
        float attack = 0.0f, decay = 0.0f; // seconds, 0..2
        float sustain = 1.0f;
        float release = 0.0f; // seconds, 0..2
        int transpose = 0;    // semitones, -24..24
        float fine = 0.0f;    // whole cents, -100..100
        float length = 1.0f;  // 0.05..1
        float lowCut = 0.0f, highCut = 0.0f;
        float pan = 0.0f;
        float width = 1.0f; // clips only
        bool reverse = false;
    };

    // ---- Clip-edit hooks of the edit panel, filled by the window; without isEditingClip the
    // panel edits the selected pad only.
    std::function<bool()> isEditingClip;
    std::function<int()> getEditTranspose;
    std::function<SampleEdit()> getClipEdit;
    std::function<void()> onClipEditBegin, onClipEditEnd;
    std::function<void (SampleEdit)> setClipEdit;
    std::function<bool()> isClipEditOn;
    std::function<void (bool on)> setClipEditOn;
    std::function<juce::String()> getEditTargetName;
    std::function<void (const juce::String& clipId)> onEditPanelClipDrop;

    // Lets go of every callback and hook above (the window that set them is going).
    void clearCallbacks();
    // Says one sentence through onStatus.
    void status (const juce::String& text, StatusKind kind = StatusKind::news) const
    {
        if (onStatus)
            onStatus (text, kind);
    }

    // ---- Queries ----
    bool isPlaying() const noexcept;
    bool hasAnySample() const;
    bool hasAnySteps() const { return patternHasSteps(); }
    bool patternHasSteps() const noexcept;
    bool isPadMono (int pad) const;
    juce::String getPadName (int pad) const;
    float getPadPlayPosition (int pad) const noexcept { return player.getPlayPosition (pad); }
    DrumPadSound getPadSound (int pad) const;
    const DrumPadSound& padSound (int pad) const noexcept { return pads[(size_t)juce::jlimit (0, padCount - 1, pad)]; }
    int getSelectedPad() const noexcept { return selectedPad; }
    int getStepsPerBar() const noexcept { return stepsPerBar; }
    int getStepsPerBeat() const noexcept { return stepsPerBeat; }
    int getGridDivision() const noexcept { return gridDivision; }
    bool isFreeGrid() const noexcept { return freeGridOn; }
    int getDefaultNoteSteps() const noexcept { return defaultNoteSteps; }
    int getMeterBeats() const noexcept { return meterBeats; }
    int getMeterUnit() const noexcept { return meterUnit; }
    int getPatternLength() const noexcept { return juce::jlimit (1, barCount, patternLength); }
    // The view the sequencer's panel shows, kept for rack.json: handed over after each change of
    // it, and written with rack.json (a change of view only marks the file due).
    void setStoredView (const RackViewState& shown);
    const RackViewState& getStoredView() const noexcept { return storedView; }
    bool isLoopOn() const noexcept { return loop; }
    bool isHearOn() const noexcept { return hear; }
    bool isRecording() const noexcept { return recording; }
    int getShownBar() const noexcept { return player.getShownBar(); }
    int getShownStep() const noexcept { return player.getShownStep(); }
    float getDrumPeak() const noexcept { return player.getDrumPeak(); }
    // The pads hit since the last take, one bit each (the pad lights).
    uint16_t takeHitMask() noexcept { return player.takeHitMask(); }
    float getSequencePeak() const noexcept { return player.getSequencePeak(); }

    // The step arrays as they are now (shared, never changed: an edit makes a new one).
    std::shared_ptr<const Pattern> copyPattern() const { return live; }
    bool getStep (int pad, int bar, int step) const;

    // ---- Snapshots and changes ----
    Snapshot takeSnapshot() const;
    void restoreSnapshot (const Snapshot& s);
    void beginChange();
    void endChange();
    void applyChange (const std::function<void()>& store);

    // ---- Rack file and pad files ----
    void saveRackJson();
    void savePadSample (int pad);
    void loadRackJson();
    // Applies a parsed rack.json object (any value is accepted; only an object changes anything).
    void applyRackJson (const juce::var& json);
    juce::String rackJsonText() const;
    static juce::File padFileName (const juce::File& folder, int pad);

    // ---- Sound ----
    // Audio thread: the player's block (for tests and tools that play the rack directly).
    void renderDrumRack (juce::AudioBuffer<float>& sequencer, juce::AudioBuffer<float>& padsOut, int numSamples,
                         double rate, double tempo) noexcept
    {
        player.renderDrumRack (sequencer, padsOut, numSamples, rate, tempo);
    }
    // A live hit, written onto the nearest step while a take records. From the MIDI input thread
    // (or any other) the player's hit() does the same without waiting, and the rack writes the
    // step on its next tick.
    // A looped hit repeats the pad's region on the audio clock until the pad is stopped or hit again.
    void triggerPad (int pad, float velocity, bool loop = false);
    // The pad's sounding live hit goes on repeating (on), or plays its present repeat out.
    void setPadLooping (int pad, bool on) noexcept { player.setLooping (pad, on); }
    // Any thread: a note-off (the main voice takes its release); a stop fades the pad out in 5 ms.
    void releasePad (int pad) noexcept { player.release (pad); }
    void stopPad (int pad) noexcept { player.stopPad (pad); }
    // Any thread: the pad a MIDI note plays, -1 for none.
    int padForMidiNote (int note, int base, bool defaultMap) const noexcept;
    void setPadMidiNote (int pad, int note);
    void setPadMidiNotesFromText (const juce::String& text);
    juce::String getPadMidiNotesText() const;
    int getPadMidiNote (int pad) const noexcept;
    void setDrumVolume (float level) noexcept;
    void setSequenceVolume (float level) noexcept;
    float getDrumVolume() const noexcept { return drumLevel; }
    float getSequenceVolume() const noexcept { return sequenceLevel; }
    void refreshPlaybackCopies();
    bool hasPlaybackCopy (int pad) const; // a valid copy at the output rate
    static juce::AudioBuffer<float> renderPadOffline (const DrumPadSound& pad) { return renderDrumPadOffline (pad); }
    // The housekeeping of every 50 ms while something can change: the pads' copies at the output
    // rate, what the audio thread let go, recorded hits, the end of a pass and deferred saves.
    // Its timer stops once none of those is pending.
    void tick();
    bool isHousekeepingRunning() const noexcept;

    // ---- Transport and recording ----
    void setPlaying (bool on);
    // The window's Stop: the sequencer stops and every drum sound ends within the next block.
    // True when the sequencer played or a pad repeated.
    bool stopWithTransport();
    void setRecording (bool on);
    void setLoop (bool on);
    void setHear (bool on);
    void playAddedHit (int pad);
    void setPatternLength (int bars);

    // ---- Pad operations ----
    void selectPad (int pad);
    void setPadSample (int pad, const juce::AudioBuffer<float>& buffer, double rate, const juce::String& name,
                       const juce::String& clipId);
    // The same with a buffer the pad takes as it is (nothing is copied); it must not change after.
    void setPadSample (int pad, SharedAudioBuffer sample, double rate, const juce::String& name,
                       const juce::String& clipId);
    // Reads a sound file onto a pad on the work pool (here without one); the latest load of a pad
    // wins. False, with the error, when the path is no sound file; a read that fails later says so.
    bool loadPadFromFile (int pad, const juce::String& path, juce::String& error);
    // Frames [start, start + count) of a clip's sound on a pad, which takes the clip's name: one
    // change. The part is made on the work pool (the sound itself when it is all of it, its files
    // shared when its samples live in files; here without a pool), and the latest load of a pad
    // wins. The sound must not change after.
    void loadPadFromClip (int pad, SharedAudioBuffer sound, int start, int count, double rate, const juce::String& name,
                          const juce::String& clipId);
    // Empties every pad and puts the slices on pads 1, 2, ... with their names: one change, so one
    // undo brings the old pads back.
    void putSlicesOnPads (const std::vector<PadSlice>& slices, double rate);
    void clearPad (int pad);
    void clearAllPads();
    void movePad (int from, int to);
    bool resetPadsForClip (const juce::String& clipId, const juce::String& clipName);
    void setPadVolume (int pad, float volume);
    void setPadRegion (int pad, float start, float length);
    void setPadAttackRelease (int pad, float attack, float release);
    void setPadPitch (int pad, int semitones);
    void setPadFine (int pad, float cents);
    void setPadPan (int pad, float pan);
    void setPadAttack (int pad, float seconds);
    void setPadDecay (int pad, float seconds);
    void setPadSustain (int pad, float level);
    void setPadRelease (int pad, float seconds);
    void setPadLowCut (int pad, float amount);
    void setPadHighCut (int pad, float amount);
    void setPadLength (int pad, float length);
    void setPadMono (int pad, bool mono);
    // Stores one pad's whole sound (name, sample and clip stay) as one change: what the editor sets.
    void setPadSound (int pad, const DrumPadSound& sound);
    void resetPadSound (int pad);

    // ---- Steps ----
    void setStep (int pad, int bar, int step, bool on, int length = 0, int velocity = 127);
    void setStepVelocity (int pad, int bar, int step, int velocity);
    void clearPattern();
    // Clears `count` bars from `first` (the bars on screen).
    void clearBars (int first, int count);
    void rewind();
    bool hasCopiedSteps() const noexcept { return !clipboard.empty(); }
    // The selected steps (none: no selection) to the clipboard; cut also clears them.
    bool copySteps (const std::optional<StepRange>& selection);
    bool cutSteps (const std::optional<StepRange>& selection);
    // The clipboard at the play position, or at firstBarShown; the area written.
    std::optional<StepRange> pasteSteps (int firstBarShown);
    // The selected steps once more right after the selection; the area written.
    std::optional<StepRange> duplicateSteps (const std::optional<StepRange>& selection);
    void rescaleSteps (int oldSteps, int newSteps);
    // The note covering an absolute step of a pad: the nearest step on at or before it, when
    // its length reaches the step.
    bool findNoteAt (int pad, int absoluteStep, int& start, int& length) const;
    // Rebuilds one pad's row from a copy taken when the drag began, with the note that started at
    // `from` now at `start` and `length` steps long; notes it overlaps are cut or removed.
    bool moveNote (const Pattern& saved, int pad, int from, int start, int length, int& outStart, int& outLength);
    // Sets the velocity of the listed steps (pad, absolute step) that are on.
    void setStepsVelocity (const std::vector<std::pair<int, int>>& steps, int velocity);
    // Rebuilds the pattern from the copy taken when a drag began, with the listed notes (pad,
    // absolute step) moved by the offsets; notes they land on are cut or removed, and notes
    // that would leave the pads or the pattern are dropped.
    void moveSteps (const Pattern& saved, const std::vector<std::pair<int, int>>& steps, int padOffset, int stepOffset);

    // ---- Meter and grid ----
    void setMeterAndGrid (int beats, int unit, int grid, bool rescale);
    static bool gridFits (int grid, int beats, int unit);

    // ---- Exports ----
    ExportCopy copyForExport() const;
    ExportResult exportToFolder (const juce::File& folder, double bpm, int mode) const
    {
        return exportToFolder (copyForExport(), folder, bpm, mode);
    }
    // Any thread: the export of a copy.
    static ExportResult exportToFolder (const ExportCopy& copy, const juce::File& folder, double bpm, int mode);
    bool exportSequenceMidi (const juce::File& file, double tempo, int baseNote, juce::String& error) const;
    bool bounceSequence (juce::AudioBuffer<float>& output, double tempo, int pad) const
    {
        return bounceSequence (copyForExport(), output, tempo, pad);
    }
    static bool bounceSequence (const ExportCopy& copy, juce::AudioBuffer<float>& output, double tempo, int pad);
    // The same for the sequence (pad -1) or for each listed pad, rendered on the work pool from the
    // rack as it is now (here without one): each sound goes to finish on that pool's thread (a pad
    // with nothing to bounce gives none), then done is told on the message thread while the rack lives.
    using Bounced = std::function<void (int pad, juce::AudioBuffer<float>&& sound)>;
    void bounceOnPool (double tempo, std::vector<int> padsToBounce, Bounced finish, std::function<void()> done);
    // The sequence's MIDI file written on the disk pool (here without one); done is told whether it
    // was written, with the error otherwise.
    void exportSequenceMidiOnPool (const juce::File& file, double tempo, int baseNote,
                                   std::function<void (bool written, const juce::String& error)> done);
    static bool writeSequenceMidi (const ExportCopy& copy, const juce::File& file, double tempo, int baseNote,
                                   juce::String& error);
    static juce::String padFileStem (const juce::String& name);

    // States and buffers the audio thread let go and the message thread has not freed yet.
    int pendingRetired() const noexcept { return player.pendingRetired(); }

private:
    // The pattern to write into: the rack's own, copied first when a reader shares it.
    Pattern& editPattern();
    // Hands the model as it is now to the player.
    void publish();
    // Writes the hits a take recorded into the pattern.
    void takeRecordedHits();
    bool emptyAllPads();
    void storeSound (int pad, const DrumPadSound& sound);
    // One field as one change: stored clamped, only when it moved by 0.00001 or more when compare is set.
    void setPadField (int pad, float DrumPadSound::*field, float value, float lo, float hi, bool compare);
    void writeRackJsonNow();
    // A file write on the disk pool (or here without one); the result comes back to the message thread.
    void writeFile (int which, const juce::String& what, std::function<bool (juce::String& error)> write);
    void writeDone (int which, const juce::String& what, bool ok, const juce::String& error);
    // Runs work on pool (here without one), then done on the message thread while the rack lives;
    // the rack is not idle until both ran.
    void runOnPool (juce::ThreadPool* pool, std::function<void()> work, std::function<void()> done);
    // Reads a pad file of the rack's folder on the work pool; the pad takes it unless it takes
    // another sound first.
    void startPadFileRead (int pad, const juce::File& file);
    void padFileArrived (int pad, const std::shared_ptr<PadFileRead>& read);
    // The pad's sample is replaced or emptied: a start read or a drop still on its way lands nowhere.
    void padSampleReplaced (int pad);
    void installPlaybackCopy (int pad, const SharedAudioBuffer& from, SharedAudioBuffer copy, double rate);
    void reportWriteFailure (int which, const juce::String& what, const juce::String& error);
    // A read sound file or a clip's part onto its pad, unless a later load of the pad has started since.
    void padFileRead (int pad, uint32_t load, const juce::String& name, SharedAudioBuffer buffer, double rate,
                      const juce::String& error, const juce::String& clipId = {});
    // A sound the rack let go of is freed on a pool once nothing else holds it: the last
    // reference to minutes of sound would hold the message thread for tens of milliseconds.
    void releaseLater (SharedAudioBuffer buffer);
    void releaseUnheld();
    void refreshViews() const;
    std::vector<CopiedStep> getSelectedSteps (const StepRange& selection) const;
    int writeCopiedSteps (const std::vector<CopiedStep>& steps, int target, StepRange& written);
    // Runs tick() every 50 ms while something can change, and not otherwise.
    void wakeHousekeeping();

    DrumPlayer player;

    std::array<DrumPad, padCount> pads;
    std::shared_ptr<Pattern> live; // the step arrays; shared with readers once published

    int stepsPerBar = 16, stepsPerBeat = 4, gridDivision = 16;
    bool freeGridOn = false;
    int defaultNoteSteps = 1, meterBeats = 4, meterUnit = 4;

    float drumLevel = 1.0f, sequenceLevel = 1.0f;

    // Whether the sequencer plays, as the window sees it; a pass played once ends by itself on
    // the audio thread, which says which start it was.
    bool playing = false, loop = true;
    uint32_t playId = 0;
    bool hear = true, recording = false;
    bool recordedHits = false, saveArmed = false;
    double saveArmedAt = 0.0;
    bool lastSeenPlaying = false;

    int patternLength = 1, selectedPad = 0;
    RackViewState storedView;
    std::vector<CopiedStep> clipboard;

    std::array<std::atomic<int>, padCount> padNotes;

    juce::File dataFolder;
    juce::AudioFormatManager* formatManager = nullptr;

    int changeDepth = 0;
    bool takeOpen = false, insideRecordStart = false;
    bool restoring = false, deferredSave = false;
    Snapshot before;
    uint32_t writeFailureShown = 0; // bit per pad file, bit 16 for rack.json
    std::array<uint32_t, padCount> padLoads{};
    std::array<std::shared_ptr<PadFileRead>, padCount> startReads; // the start's reads on their way
    // The pads' samples and copies as last published: what a pad lets go of is still held here
    // until the publish hands it to releaseLater.
    std::array<SharedAudioBuffer, padCount> publishedSamples, publishedCopies;
    std::vector<SharedAudioBuffer> releasing; // let go of, freed on a pool once only this holds them
    static constexpr int releaseChecks = 40;  // ticks the housekeeping runs for them after a release
    int releaseChecksLeft = 0;

    View* view = nullptr;
    juce::ThreadPool* diskPool = nullptr;
    juce::ThreadPool* workPool = nullptr;
    std::atomic<int> pendingJobs{0};
    bool copyRunning = false;
    struct Housekeeping;
    std::unique_ptr<Housekeeping> housekeeping;
    // Jobs' results find the rack through this, and nothing once it is gone.
    std::shared_ptr<DrumRack*> self = std::make_shared<DrumRack*> (this);
};

// The block render for tools that play a rack directly: adds the rack's sound into the targets
// (live hits into drumTarget, sequenced ones into seqTarget; `out` from startSample when a target is missing).
void renderDrumRack (DrumRack& rack, juce::AudioBuffer<float>& out, int startSample, int numSamples, double rate,
                     double bpm, juce::AudioBuffer<float>* seqTarget, juce::AudioBuffer<float>* drumTarget) noexcept;
