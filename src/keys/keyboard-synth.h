#pragma once

#include "audio/output-stage.h"
#include "keys/chord-mapper.h"
#include "keys/keyboard-settings.h"
#include "keys/roll-sampler.h"
#include "synths/mega-engine.h"
#include "synths/sh101-engine.h"
#include "ui/display-tick.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// The one keyboard instrument: the "101" and "Mega" models, the current sound, the piano roll
// (which plays the Sampler), the arpeggiator, recording into the roll and the two panels. The
// message thread edits; the audio thread renders under `lock`, which it only ever tries once.
// A 50 ms timer does the slow work: roll.json, recorded notes into the roll, the playhead.
class KeyboardSynth : private DisplayTimer, public OutputStage::KeyboardSynthHook
{
public:
    using Settings = KeyboardSettings;
    using Oscillator = KeyboardOscillator;
    class KeysPanel;
    class RollPanel;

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
    void setChordMapper (ChordMapper* mapper) noexcept { chordMapper.store (mapper); }
    void setSamplePiano (RollSampler* sampler) noexcept;
    void setRollRecordsArp (bool on) noexcept { rollRecordsArp.store (on); }
    void setFormatManager (juce::AudioFormatManager* manager) noexcept { formatManager = manager; }
    void setDataFolder (const juce::File& folder);
    juce::File getDataFolder() const;
    // The roll toolbar's pencil and listen pictures, and the cursor the pencil draws with.
    void setRollToolIcons (const juce::Image& pencil, const juce::Image& hear);
    void setPencilCursor (const juce::Image& image);
    juce::MouseCursor pencilCursor{juce::MouseCursor::CrosshairCursor};
    KeysPanel& getKeysPanel() { return *keysPanel; }
    RollPanel& getRollPanel() { return *rollPanel; }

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
    // Audio thread (the Sampler's reports): tries the lock once, else the report is dropped.
    void recordKeyToRoll (int note, bool down) noexcept;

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
    static void styleSynthButton (juce::TextButton& button);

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

    // Guards the sound, both models, the roll and transport, the recording arrays and the arp.
    juce::SpinLock lock;
    // Under lock: held roll pitches (lit on the roll's keyboard column).
    bool rollHeld[128]{};

private:
    struct PendingNote
    {
        int start, end, pitch;
    };

    void timerCallback() override;
    void status (const juce::String& text);
    void refreshPanels();
    void syncRoll();

    // Under lock.
    void startVoice (int note, float velocity, int source);
    void stopVoice (int note);
    void applyModel();
    void rollTick (double rate, double bpm) noexcept;
    void arpTick (double rate, double bpm) noexcept;
    void rollNoteOn (int pitch, int velocity) noexcept;
    void rollNoteOff (int pitch) noexcept;
    void stopRollNotes() noexcept;
    void finishPendingNote (int pitch) noexcept;
    void pushPending (int start, int end, int pitch) noexcept;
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

    Sh101::Engine analog;
    Mega::Engine fm;
    int appliedModel = -1;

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
    bool rollPlaying = false, loop = true, startPending = false;
    std::atomic<RollSampler*> samplePiano{nullptr};
    bool rollRecording = false, recordingChangeOpen = false, inRecordHook = false;
    int recordStart[128], pendingStart[128];
    PendingNote pendingNotes[maxPending];
    int pendingCount = 0;
    std::atomic<ChordMapper*> chordMapper{nullptr};
    std::atomic<bool> rollRecordsArp{false};
    std::atomic<bool> rollDirty{false};
    bool savePending = false, rollSaveFailed = false;
    double savePendingSince = 0.0;

    int rollPosition = 0;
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

    bool arpOn = false;
    int arpPattern = 0, arpRate = 2, arpOctaves = 2;
    float arpGate = 0.7f;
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
    std::unique_ptr<KeysPanel> keysPanel;
    std::unique_ptr<RollPanel> rollPanel;

    friend class RollPanel;
    JUCE_DECLARE_NON_COPYABLE (KeyboardSynth)
};
