#pragma once

#include "audio/output-stage.h"
#include "keys/chord-mapper.h"
#include "keys/keyboard-settings.h"
#include "keys/roll-sampler.h"
#include "synths/mega-engine.h"
#include "synths/sh101-engine.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// Makes room in `to` for a copy of `from`, which `lock` guards, without allocating while the lock
// is held; the caller then copies under the lock. Only the message thread resizes the roll's lists,
// so they cannot grow between the two holds.
template <typename T> void makeRoomFor (juce::SpinLock& lock, const std::vector<T>& from, std::vector<T>& to)
{
    size_t need = 0;
    {
        const juce::SpinLock::ScopedLockType hold (lock);
        need = from.size();
    }
    to.reserve (need);
}

// The one keyboard instrument: the "101" and "Mega" models, the current sound, the piano roll
// (which plays the Sampler), the arpeggiator and recording into the roll; its two panels are in
// keys/panels and read the model directly. The
// message thread edits the model under `lock`; the voices, the arpeggiator's steps and the roll's
// place belong to the audio thread, which keys and transport steps reach as commands. The audio
// thread tries the lock once a block to take the commands and a copy of the sound, the notes and
// the timing; when it is busy it plays on from the copy it has.
// Its housekeeping every 50 ms (a 60th of a second while the roll plays) does the slow work:
// roll.json, recorded notes into the roll, the playhead.
class KeyboardSynth : public OutputStage::KeyboardSynthHook, public RollRecorder
{
public:
    using Settings = KeyboardSettings;
    using Oscillator = KeyboardOscillator;
    class KeysPanel;
    class RollPanel;

    // What shows the synth; told on the message thread after the model changed.
    class View
    {
    public:
        virtual ~View() = default;
        // The patch list follows the sound and the octave.
        virtual void refreshPatchList() = 0;
        // The roll's controls follow the model.
        virtual void syncRoll() = 0;
        // The housekeeping ran: the keys and the roll show what sounds (active: something plays).
        virtual void refreshSounding (bool active) = 0;
        // The roll's notes or view changed.
        virtual void repaintRoll() = 0;
        // The roll started or stopped playing (the housekeeping runs faster while it plays).
        virtual void rollPlayingChanged (bool playing) = 0;
    };

    struct Snapshot
    {
        float keysLevel = 0.75f, rollLevel = 0.75f;
        int tone = 0, keysOctave = 2, octaves = 2;
        Settings settings;
        bool loop = true;
        int grid = 16;
        std::vector<RollNote> notes;
        std::vector<TransposeDot> transposeDots;
        std::shared_ptr<juce::AudioBuffer<float>> sampleBuffer;
        double sampleRate = 0.0;
        juce::String sampleName;

        static bool equals (const Snapshot& a, const Snapshot& b);
    };

    // A note found in a clip by the note grabber, in seconds.
    struct GrabbedNote
    {
        double start = 0.0, length = 0.0;
        int pitch = 60, velocity = 100;
    };

    static constexpr int maxNotes = 4000;
    static constexpr int maxPending = 256;

    KeyboardSynth();
    ~KeyboardSynth() override;

    // ---- Callbacks (message thread unless said) ----
    std::function<void (int)> onKeyPressed; // on the thread that pressed the key
    std::function<void (const Snapshot&)> onChange;
    std::function<void (std::function<void()>)> recordStartHook;
    std::function<void (const juce::String&)> onStatus;
    std::function<void (bool)> onRollPlayingChanged;
    std::function<void (bool)> onRecordingChanged;
    std::function<void (int)> onBounceRoll;
    std::function<void (bool)> onPencilChanged;
    std::function<void (int)> onGridChosen;
    std::function<void (int)> onGridChanged;

    // ---- Wiring ----
    // Waits for a block in progress to end, so the caller may let the old Sampler go at once.
    void setSamplePiano (RollSampler* sampler) noexcept;
    void setChordMapper (ChordMapper* mapper) noexcept { chordMapper.store (mapper); }
    void setRollRecordsArp (bool on) noexcept { rollRecordsArp.store (on); }
    void setFormatManager (juce::AudioFormatManager* manager) noexcept { formatManager = manager; }
    void setDataFolder (const juce::File& folder);
    juce::File getDataFolder() const;
    void setView (View* viewToUse) noexcept { view = viewToUse; }
    // Lets go of every callback above (the window that set them is going).
    void clearCallbacks();
    // The housekeeping (message thread, driven by the view); callable directly by tests.
    void tick();

    // ---- Notes (message or MIDI input thread) ----
    void noteOn (int note, float velocity);
    void noteOff (int note);
    void pressKey (int note, float velocity);
    void releaseKey (int note);
    void pressRollKey (int note, float velocity);
    void releaseRollKey (int note);
    void auditionNote (int pitch);
    bool isVoiceSounding (int note);
    // All 128 sounding bits in one copy (one short hold of the lock, for painting).
    void copySoundingNotes (bool out[128]);
    // Audio thread (the Sampler's reports): kept for the synth's next block.
    void recordKeyToRoll (int note, bool down) noexcept override;

    // ---- Sound and switches (message thread) ----
    Settings getSettings();
    void setSettings (const Settings& settings);
    void setArpeggiator (bool on, int pattern, int rate, int octaves, float gate);
    bool isArpOn();
    void setKeysLevel (float level);
    void setRollLevel (float level);
    float getKeysLevel() const noexcept { return keysLevel.load(); }
    float getRollLevel() const noexcept { return rollLevel.load(); }
    void setKeysOctave (int octave);
    int getKeysOctave() const noexcept { return keysOctave.load(); }
    void setPencil (bool on);
    bool isPencilOn() const noexcept { return pencil.load(); }
    void setHear (bool on);
    bool getHear() const noexcept { return hear; }
    bool isRollPlaying();
    bool isRecording() const noexcept { return rollRecording; }
    bool hasRollNotes();
    std::atomic<float> pitchBend{0.0f}, modWheel{0.0f};
    float getKeysPeak() const noexcept { return keysPeak.load(); }
    float getRollPeak() const noexcept { return rollPeak.load(); }

    // ---- Audio thread ----
    void renderBlock (juce::AudioBuffer<float>& out, int start, int count, double rate, double bpm,
                      juce::AudioBuffer<float>* keysBus, juce::AudioBuffer<float>* rollBus) noexcept;
    void renderKeyboardSynth (juce::AudioBuffer<float>& keys, juce::AudioBuffer<float>& roll, int numSamples,
                              double rate, double tempo) noexcept override;
    void renderVocoderCarrier (float* destination, int count, double rate) noexcept override;
    void readHeldNotes (bool& anyHeld, float& volume) noexcept override;

    // ---- Roll model (message thread) ----
    int rollStepCount() const noexcept;
    bool hasNoteAt (int step, int pitch);
    bool findNoteAt (int step, int pitch, int& start, int& length);
    std::vector<RollNote> getRollNotes();
    std::vector<RollNote> getSelectedNotes();
    void setSelection (std::vector<RollNote> notes);
    void addNote (int start, int length, int pitch);
    void recordNoteSpan (int first, int last, int pitch);
    bool removeNoteAt (int step, int pitch);
    bool eraseStepAt (int step, int pitch);
    void setNotesVelocity (const std::vector<RollNote>& notes, int velocity);
    void replaceNotes (const std::vector<RollNote>& base, const std::vector<RollNote>& removed,
                       const std::vector<RollNote>& added);
    bool moveNoteFrom (const std::vector<RollNote>& base, int pitch, int oldStart, int newStart, int newLength,
                       int& placedStart, int& placedLength);
    void clearRoll();
    void removeListedNotes (const std::vector<RollNote>& notes);
    void setTransposeDots (std::vector<TransposeDot> dots);
    std::vector<TransposeDot> getTransposeDots();
    int transposeAtStep (int step) const noexcept; // lock held or message thread
    static int transposeAt (const TransposeDot* dots, int count, int stepsPerBar, int step) noexcept;
    static double transposeCurveAt (const std::vector<TransposeDot>& dots, double bar) noexcept;

    // View (each saves roll.json).
    void setLowPitch (int pitch);
    void scrollRows (int delta) { setLowPitch (low + delta); }
    void zoomRows (bool zoomIn, int anchor);
    void zoomBars (bool zoomIn);
    void setBarsShown (int count);
    void setRollLength (int bars);
    void scrollBars (int delta);
    void setFold (bool on);

    // Transport.
    void setLoop (bool on);
    bool getLoop() const noexcept { return loop; }
    void setRollPlaying (bool on);
    void rewindRoll();
    void setRecording (bool on);
    int getCurrentRollStep() const noexcept { return currentRollStep.load(); }
    double getStepStartMs() const noexcept { return stepStartMs.load(); }
    double getStepLengthMs() const noexcept { return stepLengthMs.load(); }

    // Grid and meter.
    void setMeterAndGrid (int beats, int unit, int division, bool rescaleAllowed);
    int getRollGrid() const noexcept { return rollGrid; }
    bool isFreeGrid() const noexcept { return freeGrid; }
    int getStepsPerBar() const noexcept { return stepsPerBar; }
    int getStepsPerUnit() const noexcept { return stepsPerUnit; }
    int getMeterBeats() const noexcept { return meterBeats; }
    int getMeterUnit() const noexcept { return meterUnit; }

    // Clipboard.
    bool copySelectedNotes();
    bool cutSelectedNotes();
    bool pasteNotes();
    bool duplicateSelectedNotes();
    bool hasCopiedNotes() const { return !rollClipboard.empty(); }
    bool hasSelectedNotes() { return !getSelectedNotes().empty(); }
    bool importGrabbedNotes (const std::vector<GrabbedNote>& notes, double bpm);

    // ---- Undo ----
    Snapshot takeSnapshot();
    void restoreSnapshot (const Snapshot& snapshot);
    void beginChange();
    void endChange();
    void performChange (const std::function<void()>& edit);

    // ---- Files and exports ----
    void saveRollJson();
    void loadRollJson();
    bool exportRollMidi (const juce::File& file, double bpm, juce::String& error);
    // The roll's bounce as it stands: its notes (with an end marker at the roll's end) and the
    // Sampler's sound, taken on the message thread; render reads nothing the synth or the
    // Sampler change afterwards, so a pool may run it.
    struct RollBounce
    {
        std::vector<RollNote> notes;
        double rate = 48000.0, bpm = 120.0;
        int grid = 16;
        float level = 0.75f;
        RollSampler::OfflineRender sound;
        // False, with out emptied, when the pool job running it was asked to stop.
        bool render (juce::AudioBuffer<float>& out) const
        {
            return sound (notes.data(), (int)notes.size(), rate, bpm, grid, level, out);
        }
    };
    // False, taking nothing, for an empty roll or a rate below 1000; false after saying why when
    // the Sampler has no sample to play.
    bool takeRollBounce (double rate, double bpm, RollBounce& bounce);
    // The same bounce rendered at once; out is left alone on failure.
    bool bounceRoll (juce::AudioBuffer<float>& out, double rate, double bpm);
    bool exportPatch (const juce::File& file);
    bool loadPatchFile (const juce::File& file);
    bool savePatchAs (const juce::File& folder, const juce::String& name, juce::File& saved);
    juce::File patchFolderFor();
    bool hasCustomPatchFolder();
    void setPatchFolder (const juce::String& path);
    void migrateSynthPresets();
    bool hasSample() const { return sampleBuffer != nullptr; }
    // The roll plays the linked Sampler: true when it has a sample to play.
    bool samplerHasSample();

    // The view, read and written on the message thread (the render reads length and stepsPerBar).
    int bar = 0, bars = 4, length = 32, low = 48, rows = 24, octaves = 2;
    bool fold = false, velocityLane = false, transposeLane = false, hear = true;
    std::atomic<int> tone{0};

    // Guards the model: the sound, the roll, the transport and arpeggiator switches, the
    // recording arrays and the commands.
    juce::SpinLock lock;
    // The roll pitches held by the roll's voices (lit on the roll's keyboard column), as the
    // audio thread's last block left them.
    bool isRollHeld (int note) const noexcept
    {
        return note >= 0 && note < 128 && (rollHeldBits[note >> 6].load() >> (note & 63) & 1) != 0;
    }

private:
    struct PendingNote
    {
        int start, end, pitch;
    };

    void status (const juce::String& text);
    void refreshPanels();
    void syncRoll();

    // A key, a transport step or an arpeggiator switch for the audio thread.
    struct PlayCommand
    {
        enum Kind : uint8_t
        {
            keyDown,
            keyUp,
            play,
            halt,
            rewind,
            arpeggiator,
            wrap,
            rescale
        };
        Kind kind = keyDown;
        int note = 0; // the key, or the old steps per bar of a rescale
        float velocity = 0.0f;
    };
    static constexpr int maxCommands = 256, maxDots = 256;
    // Caller holds the lock; a full queue drops the command.
    void queueCommand (const PlayCommand& command) noexcept;
    // Audio thread, holding the lock: the commands, then a fresh copy of what the block plays.
    void takeModel() noexcept;
    void applyCommand (const PlayCommand& command) noexcept;
    void applyArpeggiator (bool on) noexcept;
    int playStepCount() const noexcept;
    // Caller holds the lock: playing, unless the audio thread has since ended a roll played once.
    bool rollPlayingNow() const noexcept { return rollPlaying && !rollEnded.load(); }

    // Audio thread.
    void startVoice (int note, float velocity, int source) noexcept;
    void stopVoice (int note) noexcept;
    void applyModel() noexcept;
    void rollTick (double rate, double bpm) noexcept;
    void arpTick (double rate, double bpm) noexcept;
    void rollNoteOn (int pitch, int velocity) noexcept;
    void rollNoteOff (int pitch) noexcept;
    void stopRollNotes() noexcept;
    void finishPendingNote (int pitch) noexcept;
    void pushPending (int start, int end, int pitch) noexcept;
    // Audio thread: an arpeggiator note's start or end for the roll's take; written at once when
    // the block holds the lock, else kept for the next block that does.
    void recordArpNote (int pitch, bool start) noexcept;
    int stepNow (bool ending) const noexcept;
    bool soundingBit (int note) const noexcept;
    void setSoundingBit (int note, bool on) noexcept;
    void rescaleNotes (int oldSteps, int newSteps);
    void flushRollVoices (int upTo) noexcept;

    void applyRollJson (const juce::var& object);
    std::vector<RollNote> collectNotes(); // lock held

    // Without lock.
    void flushPendingNotes();
    void stopAudition();
    void addNoteLocked (int start, int length, int pitch);

    // The audio thread's own: both models' voices, its copy of the model, the roll's place.
    Sh101::Engine analog;
    Mega::Engine fm;
    int appliedModel = -1;
    Settings playSettings;
    std::unique_ptr<RollNote[]> playNotes{new RollNote[maxNotes]};
    int playNoteCount = 0;
    TransposeDot playDots[maxDots];
    int playDotCount = 0;
    int playStepsPerBar = 16, playGrid = 16, playLength = 32;
    bool playLoop = true, playing = false;
    bool holdsLock = false; // inside renderBlock: the block took the lock
    bool rollHeld[128]{};
    struct ArpRecord
    {
        int pitch, step;
        bool start;
    };
    ArpRecord arpRecords[maxPending];
    int arpRecordCount = 0;
    struct KeyRecord
    {
        int note, step;
        bool down;
    };
    KeyRecord keyRecords[maxPending];
    int keyRecordCount = 0;

    int changeDepth = 0;
    bool restoring = false;
    Snapshot beforeChange;
    std::vector<TransposeDot> transposeDots;
    Settings settings;

    int stepsPerBar = 16, stepsPerUnit = 4, rollGrid = 16;
    bool freeGrid = false;
    int freeSubdivision = 1, meterBeats = 4, meterUnit = 4;

    double carrierPhaseA = 0.0, carrierPhaseB = 0.0;
    uint32_t carrierNoiseA = 1, carrierNoiseB = 1;

public:
    std::vector<RollNote> rollNotes, rollSelection, rollClipboard; // under lock

private:
    // The model's transport and arpeggiator switches (under lock).
    bool rollPlaying = false, loop = true, startPending = false;
    std::atomic<bool> rollEnded{false};
    std::array<PlayCommand, maxCommands> commands;
    int commandCount = 0;
    std::atomic<RollSampler*> samplePiano{nullptr};
    std::atomic<bool> rendering{false}; // inside renderBlock
    bool rollRecording = false, recordingChangeOpen = false, inRecordHook = false;
    int recordStart[128], pendingStart[128];
    PendingNote pendingNotes[maxPending];
    int pendingCount = 0;
    std::atomic<ChordMapper*> chordMapper{nullptr};
    std::atomic<bool> rollRecordsArp{false};
    std::atomic<bool> rollDirty{false};
    bool savePending = false, rollSaveFailed = false;
    double savePendingSince = 0.0;

    int rollPosition = 0; // audio thread
    std::atomic<int> publishedPosition{0};
    std::atomic<uint64_t> soundingBits[2]{}, rollHeldBits[2]{};
    double stepPhase = 0.0;
    int auditionPitch = -1;
    juce::uint32 auditionEnds = 0;
    std::atomic<int> currentRollStep{-1};
    std::atomic<double> stepStartMs{0.0}, stepLengthMs{125.0};
    double lastRowScroll = -1.0e9;
    bool lastSeenPlaying = false;

    std::atomic<float> keysLevel{0.75f}, rollLevel{0.75f}, rollPeak{0.0f}, keysPeak{0.0f};
    std::atomic<int> keysOctave{2};
    std::atomic<bool> pencil{false};
    std::atomic<double> blockRate{48000.0};
    uint64_t soundingNotes[2]{0, 0};

    bool arpOn = false; // the model's switch
    int arpPattern = 0, arpRate = 2, arpOctaves = 2;
    float arpGate = 0.7f;
    // The audio thread's arpeggiator.
    bool arpRunning = false;
    int arpPatternNow = 0, arpRateNow = 2, arpOctavesNow = 2;
    float arpGateNow = 0.7f;
    bool arpHeld[128]{};
    float arpVelocity[128]{};
    int arpNote = -1, arpNext = -1, arpStep = 0;
    double arpElapsed = 0.0;
    uint32_t arpSeed = 1;

    // Scratch for the 16-sample model sub-blocks and the roll voices, and where the roll voices
    // of the block being rendered go (set only inside renderBlock).
    float scratchL[16]{}, scratchR[16]{};
    float rollScratch[256]{};
    juce::AudioBuffer<float>* rollTarget = nullptr;
    int rollTargetStart = 0, rollTargetChannels = 0, renderIndex = 0, rollFlushed = 0;
    bool monoOut = false;
    double renderRate = 48000.0;
    float rollBlockPeak = 0.0f;

public:
    std::shared_ptr<juce::AudioBuffer<float>> sampleBuffer;
    double sampleRate = 0.0;
    juce::String sampleName;

private:
    juce::File dataFolder;
    juce::CriticalSection folderLock;
    juce::AudioFormatManager* formatManager = nullptr;
    const juce::Thread::ThreadID messageThread = juce::Thread::getCurrentThreadId();
    View* view = nullptr;

    friend class RollPanel;
    JUCE_DECLARE_NON_COPYABLE (KeyboardSynth)
};
