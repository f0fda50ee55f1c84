#pragma once

#include "app/shared-audio.h"
#include "audio/buffer-retire-queue.h"
#include "audio/metronome.h"
#include "audio/output-stage.h"
#include "drums/drum-rack-file.h"
#include "drums/pad-slices.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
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

// The audio thread's copy of what a pad plays with, and of its sample at the output rate.
struct DrumPadPlay : DrumPadTone
{
    SharedAudioBuffer playback, playbackSource;
    double playbackRate = 0.0;
};

// One playing sound of a pad.
struct DrumVoice
{
    SharedAudioBuffer buffer;
    double position = 0.0, increment = 1.0, end = 0.0;
    float gain = 1.0f, velocity = 1.0f, level = 1.0f, sustain = 1.0f, releaseStartLevel = 0.0f;
    double attackLength = 0.0, decayLength = 0.0, releaseLength = 0.0;
    double attackCount = 0.0, decayCount = 0.0, releaseCount = 0.0;
    double elapsed = 0.0, noteLength = 0.0;
    int stage = 2; // 0 attack, 1 decay, 2 sustain
    bool backwards = false, releasing = false, active = false, fromSequencer = false;
    double gateCountdown = 0.0, fadeInLength = 0.0, rendered = 0.0;
    float pan = 0.0f;
    bool mono = false;
    float lowCutHz = 0.0f, highCutHz = 0.0f;
    double rate = 48000.0;
    float lowState[2][2] = {}, highState[2][2] = {};
    // Filter coefficients, kept for the frequencies and rate they were made for.
    float lowA = 0.0f, highA = 0.0f, lowAHz = -1.0f, highAHz = -1.0f;
    double coefficientRate = 0.0;

    // Everything back to idle but the buffer, which only its owner may let go.
    void resetKeepingBuffer() noexcept;
};

class DrumRack : public OutputStage::DrumRackHook
{
public:
    static constexpr int padCount = drums::padCount, barCount = drums::barCount, stepCount = drums::stepCount;
    static constexpr int cellCount = drums::cellCount;
    static constexpr int freeGrid = 128;

    // A heap copy of the three step arrays; never changed once made once it is in a snapshot.
    using Pattern = DrumPattern;

    struct Snapshot
    {
        std::array<DrumPadSound, padCount> pads;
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

    struct ExportResult
    {
        int files = 0;
        bool success = false;
        juce::String error;
        juce::File file; // the sound of the sequence, when that was written
    };

    // The panels (drums/panels), which read the model directly.
    class PadButton;
    class RackPanel;
    class SeqPanel;
    class EditPanel;

    // What shows the rack; told on the message thread after the model changed.
    class View
    {
    public:
        virtual ~View() = default;
        // Everything shown follows the model.
        virtual void refreshAll() = 0;
        // The pads lit by hits.
        virtual void repaintPads() = 0;
        // The playhead moved; scrolled: the view's first bar followed it.
        virtual void refreshSequence (bool scrolled) = 0;
        // The play, record, loop and listen switches.
        virtual void transportChanged() = 0;
        // The pad or clip the editor works on.
        virtual void showEditTarget() = 0;
    };

    DrumRack();
    ~DrumRack() override;

    void setView (View* viewToUse) noexcept { view = viewToUse; }

    // ---- Wiring (message thread) ----
    void setDataFolder (const juce::File& folder);
    juce::File getDataFolder() const { return dataFolder; }
    void setFormatManager (juce::AudioFormatManager* manager) noexcept { formatManager = manager; }
    // Where the file writes (disk) and the pads' copies at the output rate (work) run; without
    // them they run on the calling thread. The engine gives its pools.
    void setPools (juce::ThreadPool* disk, juce::ThreadPool* work) noexcept
    {
        diskPool = disk;
        workPool = work;
    }
    // Nothing of the rack waits on a pool any more (for tests: the writes and copies are done).
    bool isIdle() const noexcept { return pendingJobs.load() == 0; }

    // ---- Callbacks, each skipped when empty ----
    std::function<void (const Snapshot& before)> onChange;
    // Asked before a take starts (the count-in); the take starts when the continuation runs.
    std::function<void (std::function<void()> continuation)> onRecordStart;
    std::function<void (bool playing)> onPlayingChanged;
    std::function<void (const juce::String&)> onStatus;
    std::function<void (bool on)> onPencilChanged;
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

    // ---- Queries ----
    bool isPlaying() const;
    bool hasAnySample() const;
    bool hasAnySteps() const;
    bool patternHasSteps() const noexcept; // caller holds the lock
    bool isPadMono (int pad) const;
    bool isPencilOn() const noexcept { return pencil.load(); }
    juce::String getPadName (int pad) const;
    float getPadPlayPosition (int pad) const;
    DrumPadSound getPadSound (int pad) const;
    int getSelectedPad() const;
    int getStepsPerBar() const;
    int getGridDivision() const;
    bool isFreeGrid() const;
    int getDefaultNoteSteps() const;
    int getPatternLength() const;
    int getFirstBar() const;
    int getBarsOnScreen() const;
    bool isLoopOn() const;
    bool isHearOn() const noexcept { return hear.load(); }
    bool isVelocityLaneShown() const noexcept { return velocityLane.load(); }
    int getShownBar() const noexcept { return shownBar.load(); }
    int getShownStep() const noexcept { return shownStep.load(); }
    float getDrumPeak() const noexcept { return drumPeak.load(); }
    float getSequencePeak() const noexcept { return sequencePeak.load(); }
    int getLitTicks (int pad) const noexcept { return pad >= 0 && pad < padCount ? litTicks[(size_t)pad] : 0; }
    // Blocks the audio thread played from its previous copy of the rack because the rack was busy.
    int64_t getBusyBlocks() const noexcept { return busyBlocks.load(); }

    // A copy of the step arrays (under the lock for just the copy).
    std::shared_ptr<Pattern> copyPattern() const;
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

    // ---- Engine ----
    void renderDrumRack (juce::AudioBuffer<float>& sequencer, juce::AudioBuffer<float>& pads, int numSamples,
                         double rate, double tempo) noexcept override;
    void render (juce::AudioBuffer<float>& out, int startSample, int numSamples, double rate, double bpm,
                 juce::AudioBuffer<float>* seqTarget, juce::AudioBuffer<float>* drumTarget) noexcept;
    void triggerPad (int pad, float velocity);
    void stopPad (int pad);
    void releasePad (int pad);
    int padForMidiNote (int note, int base, bool defaultMap) const noexcept;
    void setPadMidiNote (int pad, int note);
    void setPadMidiNotesFromText (const juce::String& text);
    juce::String getPadMidiNotesText() const;
    int getPadMidiNote (int pad) const noexcept;
    void setDrumVolume (float level) noexcept { drumLevel.store (juce::jlimit (0.0f, 2.0f, level)); }
    void setSequenceVolume (float level) noexcept { sequenceLevel.store (juce::jlimit (0.0f, 2.0f, level)); }
    float getDrumVolume() const noexcept { return drumLevel.load(); }
    float getSequenceVolume() const noexcept { return sequenceLevel.load(); }
    void refreshPlaybackCopies();
    bool hasPlaybackCopy (int pad) const; // a valid copy at the output rate
    static juce::AudioBuffer<float> renderPadOffline (const DrumPadSound& pad);
    // The housekeeping of every 50 ms (message thread, driven by the view): the pads' copies at
    // the output rate, the retired buffers, the lit pads, the playhead's scroll and deferred saves.
    void tick();

    // ---- Transport and recording ----
    void setPlaying (bool on);
    void setRecording (bool on);
    bool isRecording() const noexcept { return recording.load(); }
    void setLoop (bool on);
    void setHear (bool on);
    void playAddedHit (int pad);
    void setPencil (bool on);
    void setVelocityLane (bool on);
    void setPatternLength (int bars);
    void setView (int firstBar, int barsShown);
    // The first bar on screen, clamped to 0..length - bars on screen; not undoable.
    void setFirstBar (int bar);

    // ---- Pad operations ----
    void selectPad (int pad);
    void setPadSample (int pad, const juce::AudioBuffer<float>& buffer, double rate, const juce::String& name,
                       const juce::String& clipId);
    // The same with a buffer the pad takes as it is (nothing is copied); it must not change after.
    void setPadSample (int pad, SharedAudioBuffer sample, double rate, const juce::String& name,
                       const juce::String& clipId);
    bool loadPadFromFile (int pad, const juce::String& path, juce::String& error);
    // A clip's sound on a pad, which takes the clip's name: one change.
    void loadPadFromClip (int pad, const juce::AudioBuffer<float>& buffer, double rate, const juce::String& name,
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
    void clearBarsOnScreen();
    void rewind();
    void setSelection (int padA, int padB, int stepA, int stepB);
    void clearSelection();
    bool hasSelection() const;
    bool hasCopiedSteps() const noexcept { return !clipboard.empty(); }
    bool copySelectedSteps();
    bool cutSelectedSteps();
    bool pasteSteps();
    bool duplicateSelectedSteps();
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
    ExportResult exportToFolder (const juce::File& folder, double bpm, int mode);
    bool exportSequenceMidi (const juce::File& file, double tempo, int baseNote, juce::String& error);
    bool bounceSequence (juce::AudioBuffer<float>& output, double tempo, int pad);
    static juce::String padFileStem (const juce::String& name);

    // The message thread's retire list of buffers the audio thread let go.
    int pendingRetired() const noexcept { return retired.pending(); }

    // Voices, for the engine's own helpers.
    // Sets up a voice to play a buffer of the pad (which the caller has put in the voice).
    static bool prepareVoice (DrumVoice& voice, const DrumPadTone& pad, const juce::AudioBuffer<float>& buffer,
                              double sourceRate, double outputRate, float velocity) noexcept;
    static void fitEnvelope (DrumVoice& voice, const DrumPadTone& pad, bool keepStage);
    void renderPadVoice (DrumVoice& voice, float* const* channels, int channelCount, int index, float& peak) noexcept;
    // Samples [from, to) of a voice at the two levels (as stored, 0..2).
    static void renderVoiceRun (DrumVoice& voice, float* const* channels, int channelCount, int from, int to,
                                float drumLevel, float sequenceLevel, float& peak) noexcept;

    // Guards the model against the audio and MIDI threads. The audio thread tries it once a block
    // to take the commands and a fresh copy of what it plays; when it is busy it plays on from
    // the copy it has.
    juce::SpinLock lock;

private:
    // A hit, stop or transport step for the audio thread, which alone touches the voices and the
    // sequencer: carried out at the start of the next block that finds the lock free.
    struct PlayCommand
    {
        enum Kind : uint8_t
        {
            hit,
            addedHit,
            stop,
            release,
            start,
            halt,
            rewind,
            rescale
        };
        Kind kind = hit;
        int pad = 0;   // the pad, or the old steps per bar of a rescale
        int value = 0; // the new steps per bar of a rescale
        float velocity = 1.0f;
    };
    static constexpr int maxCommands = 128;

    // What only the audio thread touches: the voices, the sequencer's place and its copy of the
    // pads, the timing and the bars that play.
    struct Player
    {
        std::array<DrumVoice, padCount> mainVoices, tailVoices;
        std::array<DrumPadPlay, padCount> pads;
        std::unique_ptr<Pattern> pattern = std::make_unique<Pattern>();
        int gridDivision = 16, patternLength = 1, stepsPerBar = 16;
        bool loop = true;
        bool playing = false, finished = false, syncStart = false;
        int seqBar = 0, seqStep = 0;
        double toNextStep = 0.0, samplesPerStep = 0.0;
        std::array<int, padCount> skipMarker;
    };

    // Caller holds the lock; a full queue drops the command.
    void queueCommand (const PlayCommand& command) noexcept;
    // Audio thread, holding the lock: carries out the commands and copies what the block plays.
    void takeModel() noexcept;
    void applyCommand (const PlayCommand& command) noexcept;
    // Audio thread: the model's pad into the player's copy; false when a buffer it lets go cannot
    // be retired yet (that buffer stays for a later block).
    bool copyPad (DrumPadPlay& to, const DrumPad& from) noexcept;
    bool replaceRetiring (SharedAudioBuffer& slot, const SharedAudioBuffer& next) noexcept;
    // Caller holds the lock: a live hit into the pattern while recording, at the step the audio
    // thread's last block left; the marked step (or -1) the sequencer must not play again.
    int recordHit (int pad, float velocity) noexcept;
    // Caller holds the lock: playing, unless the audio thread has since ended a pattern played once.
    bool playingNow() const noexcept { return playing && !endedItself.load(); }
    bool emptyAllPads();
    void storeSound (int pad, const DrumPadSound& sound); // under the lock
    // One field as one change: stored clamped, only when it moved by 0.00001 or more when compare is set.
    void setPadField (int pad, float DrumPadSound::*field, float value, float lo, float hi, bool compare);
    void writeRackJsonNow();
    // A file write on the disk pool (or here without one); the result comes back to the message thread.
    void writeFile (int which, const juce::String& what, std::function<bool (juce::String& error)> write);
    void writeDone (int which, const juce::String& what, bool ok, const juce::String& error);
    void installPlaybackCopy (int pad, const SharedAudioBuffer& from, SharedAudioBuffer copy, double rate);
    void reportWriteFailure (int which, const juce::String& what, const juce::String& error);
    void status (const juce::String& text) const
    {
        if (onStatus)
            onStatus (text);
    }
    void refreshViews() const;
    std::vector<CopiedStep> getSelectedSteps() const;
    int writeCopiedSteps (const std::vector<CopiedStep>& steps, int target, int& minPad, int& maxPad, int& minStep,
                          int& maxStep);
    void scrollToStep (int absoluteStep);
    // Audio thread: swap a voice's buffer for another without letting go of the last reference.
    bool replaceVoiceBuffer (DrumVoice& voice, const SharedAudioBuffer& next) noexcept;
    static void renderSampleSlow (DrumVoice& voice, float* const* channels, int channelCount, int index,
                                  float drumLevel, float sequenceLevel, float& peak) noexcept;
    // Audio thread: restarts a pad's main voice (the old sound fades in the tail voice).
    bool startPadVoice (int pad, double outputRate, float velocity, bool fromSequencer) noexcept;

    std::array<DrumPad, padCount> pads;
    std::unique_ptr<Pattern> live; // the live step arrays

    int stepsPerBar = 16, stepsPerBeat = 4, gridDivision = 16;
    bool freeGridOn = false;
    int defaultNoteSteps = 1, meterBeats = 4, meterUnit = 4;
    std::atomic<bool> velocityLane{false};

    std::atomic<float> drumLevel{1.0f}, sequenceLevel{1.0f}, drumPeak{0.0f}, sequencePeak{0.0f};
    std::atomic<double> outputRate{48000.0};

    // Whether the sequencer plays, as the window sees it; the audio thread clears it when a
    // pattern played once ends.
    bool playing = false, loop = true;
    std::atomic<bool> endedItself{false};
    // Where the audio thread's last block left the sequencer, for a live hit's step.
    std::atomic<double> toNextStep{0.0}, samplesPerStep{0.0};
    std::atomic<bool> hear{true}, pencil{true};
    std::atomic<bool> recording{false}, recordedHits{false};
    bool saveArmed = false;
    double saveArmedAt = 0.0;
    std::atomic<int> shownBar{0}, shownStep{-1};
    bool lastSeenPlaying = false;

    int firstBar = 0, barsShown = 1, patternLength = 1, selectedPad = 0;
    bool selectionActive = false;
    int selPadA = 0, selPadB = 0, selStepA = 0, selStepB = 0;
    std::vector<CopiedStep> clipboard;

    std::atomic<uint16_t> hitMask{0};
    std::array<int, padCount> litTicks{};
    std::array<std::atomic<int>, padCount> padNotes;

    std::array<PlayCommand, maxCommands> commands; // under lock
    int commandCount = 0;
    Player player;
    // Where each pad's main voice is in its sample (0..1, -1 when silent), as the last block left it.
    std::array<std::atomic<float>, padCount> playPositions;

    juce::File dataFolder;
    juce::AudioFormatManager* formatManager = nullptr;

    int changeDepth = 0;
    bool takeOpen = false, insideRecordStart = false;
    bool restoring = false, deferredSave = false;
    Snapshot before;
    uint32_t writeFailureShown = 0; // bit per pad file, bit 16 for rack.json

    BufferRetireQueue retired;
    View* view = nullptr;
    juce::ThreadPool* diskPool = nullptr;
    juce::ThreadPool* workPool = nullptr;
    std::atomic<int> pendingJobs{0};
    bool copyRunning = false;
    // Jobs' results find the rack through this, and nothing once it is gone.
    std::shared_ptr<DrumRack*> self = std::make_shared<DrumRack*> (this);
    std::atomic<int64_t> busyBlocks{0};
};

// The block render the output stage calls: adds the rack's sound into the targets (live hits into
// drumTarget, sequenced ones into seqTarget; `out` from startSample when a target is missing).
void renderDrumRack (DrumRack& rack, juce::AudioBuffer<float>& out, int startSample, int numSamples, double rate,
                     double bpm, juce::AudioBuffer<float>* seqTarget, juce::AudioBuffer<float>* drumTarget) noexcept;
