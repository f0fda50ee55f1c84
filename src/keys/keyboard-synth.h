#pragma once

#include "app/pool-file-writes.h"
#include "app/status-sink.h"
#include "keys/chord-mapper.h"
#include "keys/keyboard-player.h"
#include "keys/keyboard-settings.h"
#include "keys/roll-file.h"
#include "keys/roll-sampler.h"
#include "platform/message-wake.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// The keyboard synth: the "101" and "Mega" models' sound, the piano roll (which plays the Sampler),
// the arpeggiator's switches, recording into the roll, its files and its undo steps. This object is
// the model and lives on the message thread; its player (KeyboardPlayer) renders on the audio
// thread from the immutable sound the model publishes after each change, and takes the MIDI
// input's keys. Keys and transport steps reach the player through its command queue without
// waiting. The model's own 50 ms timer runs only while something is due: roll.json to hand to the
// disk pool, a take's notes to enter, a playing roll to watch, an audition to end. Message thread.
class KeyboardSynth : private juce::Timer
{
public:
    using Settings = KeyboardSettings;
    using Oscillator = KeyboardOscillator;
    // The synth's two panels (window/keys). They keep these names: the stored MIDI links name the
    // places of their controls by them.
    class KeysPanel;
    class RollPanel;

    // What shows the synth; told on the message thread after the model changed.
    class View
    {
    public:
        virtual ~View() = default;
        // The sound or the keys' octave changed: the patch list follows.
        virtual void soundChanged() = 0;
        // The roll's notes, length, grid, transport or switches changed.
        virtual void rollChanged() = 0;
        // The roll started or stopped playing.
        virtual void rollPlayingChanged (bool playing) = 0;
        // roll.json came in: the roll's panel takes the view it keeps.
        virtual void storedViewChanged (const RollViewState& view) = 0;
        // Notes were pasted, duplicated or brought in: they become the selection; brought-in
        // notes are also put in sight (centre).
        virtual void notesPlaced (const std::vector<RollNote>& placed, bool centre) = 0;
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

    static constexpr int maxNotes = KeyboardSound::maxNotes;
    static constexpr int maxDots = KeyboardSound::maxDots;

    KeyboardSynth();
    ~KeyboardSynth() override;

    // ---- Callbacks ----
    // Each key pressed: the model's at once, one of the MIDI input as soon as the message thread
    // wakes.
    std::function<void (int)> onKeyPressed;
    std::function<void (const Snapshot&)> onChange;
    std::function<void (std::function<void()>)> recordStartHook;
    StatusHook onStatus;
    std::function<void (bool)> onRollPlayingChanged;
    std::function<void (bool)> onRecordingChanged;
    std::function<void (int)> onGridChanged;

    // ---- Wiring ----
    // The Sampler the roll plays; waits for a block in progress to end, so the caller may let the
    // old Sampler go at once.
    void setSamplePiano (RollSampler* sampler) noexcept
    {
        samplePiano = sampler;
        player.setSampler (sampler != nullptr ? &sampler->getRollVoices() : nullptr);
    }
    // The chord mapping the keys go through, the model's and the MIDI input's.
    void setChordMapper (ChordMapper* mapper) noexcept
    {
        chordMapper = mapper;
        player.setChordMapper (mapper);
    }
    void setRollRecordsArp (bool on) noexcept { rollRecordsArp.store (on); }
    void setFormatManager (juce::AudioFormatManager* manager) noexcept { formatManager = manager; }
    // Where roll.json and the patch files are written; without one they are written at once.
    void setDiskPool (juce::ThreadPool* pool) noexcept { files.setPool (pool); }
    void setDataFolder (const juce::File& folder);
    juce::File getDataFolder() const;
    void setView (View* viewToUse) noexcept { view = viewToUse; }
    // Lets go of every callback above (the window that set them is going).
    void clearCallbacks();
    // The housekeeping the timer runs; callable directly by tests.
    void tick();
    // No file of the synth waits to be handed out or is being written.
    bool isIdle() const noexcept { return !rollDue && files.isIdle(); }
    KeyboardPlayer& getPlayer() noexcept { return player; }

    // ---- Notes (the MIDI input's go to the player) ----
    void noteOn (int note, float velocity);
    void noteOff (int note);
    void pressKey (int note, float velocity);
    void releaseKey (int note);
    // Hands the keys the MIDI input pressed to onKeyPressed (the wake calls it).
    void deliverPressedKeys();
    void pressRollKey (int note, float velocity);
    void releaseRollKey (int note);
    void auditionNote (int pitch);
    bool isVoiceSounding (int note) const noexcept { return player.isSounding (note); }
    void copySoundingNotes (bool out[128]) const noexcept { player.copySounding (out); }
    // The roll pitches the roll's voices hold, as the last block left them.
    bool isRollHeld (int note) const noexcept { return player.isRollHeld (note); }

    // ---- Sound and switches ----
    const Settings& getSettings() const noexcept { return settings; }
    void setSettings (const Settings& settings);
    void setArpeggiator (bool on, int pattern, int rate, int octaves, float gate);
    bool isArpOn() const noexcept { return arpOn; }
    void setKeysLevel (float level);
    void setRollLevel (float level);
    float getKeysLevel() const noexcept { return player.keysLevel.load(); }
    float getRollLevel() const noexcept { return player.rollLevel.load(); }
    void setKeysOctave (int octave);
    int getKeysOctave() const noexcept { return keysOctave; }
    // Octaves of the on-screen keys, 1..4.
    void setOctaves (int count);
    int getOctaves() const noexcept { return octaves; }
    int getTone() const noexcept { return tone; }
    // The wheels: pitch -1..1, modulation 0..1.
    void setPitchBend (float bend) noexcept { player.pitchBend.store (juce::jlimit (-1.0f, 1.0f, bend)); }
    float getPitchBend() const noexcept { return player.pitchBend.load(); }
    void setModWheel (float wheel) noexcept { player.modWheel.store (juce::jlimit (0.0f, 1.0f, wheel)); }
    float getModWheel() const noexcept { return player.modWheel.load(); }
    bool isRollPlaying() const noexcept;
    bool isRecording() const noexcept { return rollRecording; }
    bool hasRollNotes() const;
    float getKeysPeak() const noexcept { return player.getKeysPeak(); }
    float getRollPeak() const noexcept { return player.getRollPeak(); }
    // Tells the status line (message thread).
    void say (const juce::String& text, StatusKind kind = StatusKind::news);

    // ---- Roll model ----
    int rollStepCount() const noexcept;
    bool hasNoteAt (int step, int pitch) const;
    bool findNoteAt (int step, int pitch, int& start, int& length) const;
    const std::vector<RollNote>& getRollNotes() const noexcept { return notes; }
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
    const std::vector<TransposeDot>& getTransposeDots() const noexcept { return dots; }
    int transposeAtStep (int step) const noexcept;
    // The roll's length in bars, 1..32; notes past the end stay.
    void setRollLength (int bars);
    int getLength() const noexcept { return length; }

    // Transport.
    void setLoop (bool on);
    bool getLoop() const noexcept { return loop; }
    void setRollPlaying (bool on);
    void rewindRoll();
    void setRecording (bool on);
    int getCurrentRollStep() const noexcept { return player.getCurrentStep(); }
    double getStepStartMs() const noexcept { return player.getStepStartMs(); }
    double getStepLengthMs() const noexcept { return player.getStepLengthMs(); }

    // Grid and meter.
    void setMeterAndGrid (int beats, int unit, int division, bool rescaleAllowed);
    int getRollGrid() const noexcept { return rollGrid; }
    bool isFreeGrid() const noexcept { return freeGrid; }
    int getFreeSubdivision() const noexcept { return freeSubdivision; }
    int getStepsPerBar() const noexcept { return stepsPerBar; }
    int getStepsPerUnit() const noexcept { return stepsPerUnit; }
    int getMeterBeats() const noexcept { return meterBeats; }
    int getMeterUnit() const noexcept { return meterUnit; }

    // Clipboard. The selection is the roll panel's: each takes the notes it means. Placed notes
    // reach the view (View::notesPlaced).
    bool copyNotes (const std::vector<RollNote>& selected);
    bool cutNotes (const std::vector<RollNote>& selected);
    // At the step that sounds, else at the first step of shownBar.
    bool pasteNotes (int shownBar);
    bool duplicateNotes (const std::vector<RollNote>& selected);
    bool hasCopiedNotes() const { return !clipboard.empty(); }
    bool importGrabbedNotes (const std::vector<GrabbedNote>& notes, double bpm);

    // ---- Undo ----
    Snapshot takeSnapshot() const;
    void restoreSnapshot (const Snapshot& snapshot);
    void beginChange();
    void endChange();
    void performChange (const std::function<void()>& edit);

    // ---- Files and exports ----
    // The view the roll's panel shows, kept for roll.json: a change of view is written with the
    // next save, never on its own.
    void setStoredView (const RollViewState& shown) noexcept { storedView = shown; }
    const RollViewState& getStoredView() const noexcept { return storedView; }
    // roll.json is due: the timer hands it to the disk pool (while recording, at most every 2 s).
    void saveRollJson();
    // Closing: a due roll.json, or one whose write has not been seen done, or a view shown since
    // the last save, written now on this thread; from then on every file is written at once.
    void flushRollJson();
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
    // Patch files, written on the disk pool; done (message thread) says whether it worked.
    using Written = std::function<void (bool ok)>;
    void exportPatch (const juce::File& file, Written done = {});
    void exportTfi (const juce::File& file, Written done = {});
    bool loadPatchFile (const juce::File& file);
    // False at once for a name with nothing left; else the file it will be (saved) and, once
    // written, done with the result and the status said.
    bool savePatchAs (const juce::File& folder, const juce::String& name, juce::File& saved, Written done = {});
    // Chosen patch files (.jxpatch, .json, .tfi) copied into folder as .jxpatch on the disk pool;
    // done (message thread) has how many came in and the last.
    using Imported = std::function<void (int count, const juce::File& last)>;
    void importPatches (const juce::Array<juce::File>& chosen, const juce::File& folder, Imported done);
    // A small state file of the synth's data folder (the patch choice), written on the disk pool.
    void writeStateFile (const juce::String& name, const juce::String& text);
    juce::File patchFolderFor() const;
    bool hasCustomPatchFolder() const;
    void setPatchFolder (const juce::String& path);
    void migrateSynthPresets();
    bool hasSample() const { return sampleBuffer != nullptr; }
    // The roll plays the linked Sampler: true when it has a sample to play.
    bool samplerHasSample() const;

private:
    void timerCallback() override { tick(); }
    // The timer runs while something is due.
    void wakeTimer();
    bool wantsTimer() const noexcept;

    void refreshPanels();
    void rollChanged();
    // The sound, the roll and the arpeggiator's settings as they are now, for the player.
    void publishSound();
    // Caller: the roll changed in a way the file keeps.
    void edited();
    bool rollPlayingNow() const noexcept;
    void notePlaying (bool playing);

    void handleTakeEvent (const RollTakeEvent& event);
    // A key's start or end for the take, entered after what the other threads kept.
    void takeKey (const RollTakeEvent& event);
    // Pasted or duplicated notes: the roll's edit, the view's new selection and the status line.
    bool notesPlacedSaying (const std::vector<RollNote>& placed, bool centre, const juce::String& failure,
                            const juce::String& verb);
    void takeRecordedNotes();
    void stopAudition();
    bool placeClipboard (int shownBar, bool centre);
    void addNoteUnchanged (int start, int length, int pitch);
    void rescaleNotes (int oldSteps, int newSteps);
    void applyRollJson (const juce::var& object);
    std::vector<RollNote> collectNotes() const;
    void writeRollFile();
    RollFileContents fileContents() const;

    RollTakeEvents takeEvents;
    std::atomic<bool> takeOpen{false}; // recording: other threads keep their notes for the take
    KeyboardPlayer player{takeEvents, takeOpen, &keyWake};

    // The model.
    Settings settings;
    std::vector<RollNote> notes, clipboard;
    std::vector<TransposeDot> dots;
    bool loop = true;
    int length = 32, octaves = 2, tone = 0, keysOctave = 2;
    int stepsPerBar = 16, stepsPerUnit = 4, rollGrid = 16;
    bool freeGrid = false;
    int freeSubdivision = 1, meterBeats = 4, meterUnit = 4;
    bool arpOn = false;
    int arpPattern = 0, arpRate = 2, arpOctaves = 2;
    float arpGate = 0.7f;
    std::shared_ptr<juce::AudioBuffer<float>> sampleBuffer;
    double sampleRate = 0.0;
    juce::String sampleName;

    // Transport and the take.
    bool rollPlaying = false, lastSeenPlaying = false;
    int run = 0; // counts the roll's starts; the player says which one it ended
    bool rollRecording = false, recordingChangeOpen = false, inRecordHook = false;
    int recordStart[128], pendingStart[128];
    ChordMapper* chordMapper = nullptr;
    RollSampler* samplePiano = nullptr;
    std::atomic<bool> rollRecordsArp{false};
    int auditionPitch = -1;
    juce::uint32 auditionEnds = 0;

    // Undo.
    int changeDepth = 0;
    bool restoring = false;
    Snapshot beforeChange;

    // Files.
    RollViewState storedView, writtenView;
    bool rollDue = false, rollSaveFailed = false;
    double rollDueSince = 0.0;
    juce::File dataFolder;
    juce::AudioFormatManager* formatManager = nullptr;
    PoolFileWrites files;

    View* view = nullptr;

    // Wakes the message thread for the keys the MIDI input pressed (declared last, it goes first).
    platform::MessageWake keyWake{[this] { deliverPressedKeys(); }};

    JUCE_DECLARE_NON_COPYABLE (KeyboardSynth)
};
