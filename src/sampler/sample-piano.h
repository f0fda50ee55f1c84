#pragma once

#include "app/pool-file-writes.h"
#include "app/shared-audio.h"
#include "app/status-sink.h"
#include "keys/chord-mapper.h"
#include "keys/roll-sampler.h"
#include "platform/message-wake.h"
#include "sampler/sampler-player.h"
#include "sampler/sampler-settings.h"
#include "sampler/sampler-voice.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// The Sampler: one sample played across the keys, its settings and the files that keep them. This
// object is the model and lives on the message thread; its player (SamplerPlayer) renders the
// voices on the audio thread (for the output stage, and pulled by the piano roll) from the
// immutable sound the model publishes after each change, and takes the MIDI input's keys. Its
// panel is in window/sampler and shows the model through View.
// The settings follow the controls' values (`getControlValue`): every change of a control is read
// back into the settings whole, as the panel's knobs and switches show them.
// Keys, the pedal and roll notes reach the player through its command queue, never waiting.
// sampler.json and sample.wav are written on the disk pool. Message thread.
class SamplePiano : public RollSampler, private juce::Timer
{
public:
    using Settings = SamplerSettings;
    static constexpr int numVoices = SamplerPlayer::numVoices;
    static constexpr int maxSeconds = 30;

    class Panel;
    class Knob;
    class EnvGraph;
    class FilterGraph;

    // What shows the Sampler; told on the message thread after the model changed.
    class View
    {
    public:
        virtual ~View() = default;
        // The controls, the name and the key base follow the model.
        virtual void showControls() = 0;
        // The slice switch, mode, count and the To Drums button follow the model.
        virtual void showSlices() = 0;
    };

    SamplePiano();
    ~SamplePiano() override;

    // ---- Owner callbacks ----
    StatusHook onStatus;
    std::function<void()> onChange;
    std::function<void (bool)> onEnabledChanged;
    std::function<void()> onSlicesChanged;
    std::function<void (SharedAudioBuffer, double, const juce::String&, const std::vector<int>&, int)> onSliceToPads;
    std::function<double()> getTempo;
    std::function<void (const juce::String&)> onClipDropped;
    // The notes the keys and the arpeggiator played: a key of the model's at once, one from the
    // MIDI input as soon as the message thread wakes, the arpeggiator's on the Sampler's timer,
    // which runs while the arpeggiator does.
    std::function<void (int, float, bool)> onNoteEvent;
    // Where the same notes go at once from the player to be recorded into the roll (the keyboard
    // synth's player).
    void setRollRecorder (RollRecorder* recorder) noexcept { player.setRollRecorder (recorder); }
    // Hands the notes played since the last call to onNoteEvent and lets go of what the audio
    // thread let go; the wake and the timer call it, and tests.
    void deliverNoteEvents();
    void setView (View* viewToUse) noexcept { view = viewToUse; }

    // ---- Settings and files ----
    void setDataFolder (const juce::File& folder);
    juce::File getDataFolder() const;
    void setFormatManager (juce::AudioFormatManager* formats) noexcept { formatManager = formats; }
    // Where a loaded or stored file is decoded and a new sample's half-rate copies and root note
    // are worked out (work), and the sample's WAV is written (disk); without them that runs on
    // the calling thread. The engine gives its pools.
    void setPools (juce::ThreadPool* disk, juce::ThreadPool* work) noexcept
    {
        files.setPool (disk);
        workPool = work;
    }
    // Nothing of the Sampler waits on a pool (for tests: a set sample is in and its file written).
    bool isIdle() const noexcept { return pendingJobs == 0 && files.isIdle() && !jsonDue; }
    Settings readControls() const;
    void applySettingsToControls();
    void saveSamplerJson();
    void saveSampleWav();
    // sampler.json at once; the stored sample.wav is read on the work pool and comes in unless
    // a sample was loaded, set or cleared meanwhile.
    void loadSamplerJson();
    void resetSettings();
    Settings getSettings() const;
    void setOn (bool on);
    bool isOn() const noexcept { return player.enabled.load(); }
    void setLoop (bool loop);
    void setPlayMode (int mode);
    void selectFilterType (int type);
    // The filter's graph was touched while the filter was off: a low-pass comes on.
    void openFilter();
    void toggleLfoTarget (int target);
    void setVoiceMode (int mode);
    void setSlope (int slope);
    void setLfoSync (bool on);
    // The keyboard's lowest note as stored; the panel shows it within what fits its width.
    void setKeyBase (int base);
    int getKeyBase() const noexcept { return keyBase; }
    void setVolume (float v) noexcept { player.volume.store (juce::jlimit (0.0f, 2.0f, v)); }
    float getVolume() const noexcept { return player.volume.load(); }
    void setStartKnob (float f);
    void setEndKnob (float f);
    float getEndKnob() const;
    juce::String getSampleName() const;
    // A sample is in, playable or not.
    bool holdsSample() const;
    // The last write's failure, empty when it worked.
    juce::String getLastWriteError() const { return lastWriteError; }

    // ---- Controls: the values the panel's knobs show, in the order the stored MIDI links count them ----
    enum KnobId
    {
        kLevel,
        kStart,
        kEnd,
        kTune,
        kAttack,
        kDecay,
        kSustain,
        kRelease,
        kFine,
        kVelocity,
        kRoot,
        kTone,
        kGlide,
        kCutoff,
        kResonance,
        kEnv,
        kKeyTrack,
        kDrive,
        kSpeed,
        kDepth,
        numKnobs
    };
    struct ControlRange
    {
        double minimum = 0.0, maximum = 1.0, defaultValue = 0.0;
    };
    static ControlRange controlRange (int id);
    double getControlValue (int id) const { return controlValues[(size_t)id]; }
    // Where a double-click puts the control back (Root: the note found).
    double getControlDefault (int id) const;
    // Sets a control within its range and reads the settings back from the controls; a move under
    // 0.00001 changes nothing.
    void setControlValue (int id, double value);
    // Value texts of the controls.
    juce::String knobText (int id, double v) const;
    static juce::String noteName (int note);
    juce::String rootText (int root, float cents) const;

    // ---- Notes (the MIDI input's go to the player) ----
    void noteOn (int note, float velocity);
    void noteOff (int note);
    void pressKey (int note, float velocity);
    void releaseKey (int note);
    void setSustain (bool down);
    // The wheels, 0..1 (the pitch wheel's middle is 0.5).
    void setPitchWheel (float p) noexcept { player.pitchBend.store (juce::jlimit (-1.0f, 1.0f, 2.0f * p - 1.0f)); }
    float getPitchWheel() const noexcept { return player.pitchBend.load() * 0.5f + 0.5f; }
    void setModWheel (float m) noexcept { player.modWheel.store (juce::jlimit (0.0f, 1.0f, m)); }
    float getModWheel() const noexcept { return player.modWheel.load(); }
    // The chord mapping the keys go through, the model's and the MIDI input's.
    void setChordMapper (ChordMapper* mapper) noexcept
    {
        chordMapper = mapper;
        player.setChordMapper (mapper);
    }
    void setRollRecordsArp (bool on) noexcept { player.rollRecordsArp.store (on); }
    bool getPlayhead (double& position, double& speed, double& timeMs) const noexcept
    {
        return player.getPlayhead (position, speed, timeMs);
    }
    bool hasSample() override;
    RollVoices& getRollVoices() noexcept override { return player; }
    float getPeak() const noexcept { return player.getPeak(); }
    // How many voices sound now (for tests and the meter).
    int countActiveVoices (bool roll) const noexcept { return player.countVoices (roll); }
    // The notes lit on the keyboard: gate open, not only held by the pedal.
    bool isNoteLit (int note) const noexcept { return player.isLit (note); }

    // ---- Loading and slicing ----
    // A sound file dropped or chosen: read and decoded on the work pool with the sample's copies
    // and root note, then it comes in like a set sample; a file that cannot be taken is said
    // through onStatus once the pool is back. A later load, set or clear wins over it.
    void loadSampleFile (const juce::File& file);
    // A new sample: its half-rate copies and root note are worked out on the work pool and it
    // comes in when they are ready, unless another sample was set or cleared meanwhile.
    void setSample (const juce::AudioBuffer<float>& buffer, double rate, const juce::String& name);
    // The same for frames [start, start + count) of a shared sound (a dropped clip's crop): the
    // part is copied on the work pool too, so the window never copies the sound itself.
    void setSamplePart (SharedAudioBuffer source, int start, int count, double rate, const juce::String& name);
    void clearSample();
    void detectRootAndReport();
    bool getSample (SharedAudioBuffer& sample, double& rate, juce::String& name, float& start);
    void computeSlices();
    const std::vector<int>& getSlices() const noexcept { return slices; }
    void setSlices (std::vector<int> newSlices);
    void setSlicing (bool on);
    bool isSlicing() const noexcept { return slicing; }
    // 1 transients, 2..4 every 1/4, 1/8, 1/16 at the tempo, 5 and 6 eight and sixteen equal parts.
    void setSliceMode (int id);
    int getSliceMode() const noexcept { return sliceModeId; }
    void setSliceSensitivity (double value);
    double getSliceSensitivity() const noexcept { return sliceSensitivity; }
    void sendSlicesToPads();
    int endFrame();

    // ---- Arpeggiator, offline render ----
    void setArpeggiator (bool on, int pattern, int rate, int octaves, float gate, bool keys, bool roll);
    OfflineRender takeOfflineRender() override;
    // The notes rendered offline at once; false, leaving out alone, without a sample.
    bool renderNotes (const RollNote* notes, int count, double rate, double bpm, int division, float level,
                      juce::AudioBuffer<float>& out);

    // What the output stage, the MIDI input and the roll play.
    SamplerPlayer& getPlayer() noexcept { return player; }

    static bool isSoundFilePath (const juce::String& path);

private:
    void timerCallback() override;
    // The sample and the settings as they are now, for the player.
    void publishSound();
    // A key's note for the window.
    void reportKey (int note, float velocity, bool on);
    void push (const SamplerCommand& command) noexcept { player.push (command); }
    SampleSource sourceNow() const noexcept; // the model's, for offline renders
    // sampler.json is due: written now without a pool, else handed to the disk pool once the
    // write before it is done.
    void writeSamplerJson();
    // Closing: what the disk pool dropped or still holds is written at once.
    void closeFiles();
    void installSample (SharedAudioBuffer buffer, DecimatedCopies copies, double rate);
    // The set sample's copies and root note are ready: it comes in, its settings start fresh, the
    // root note is told and its WAV written.
    struct PreparedSample
    {
        juce::File file;          // when set, buffer is read from it first
        bool stored = false;      // the file is the stored sample.wav: cut to 30 s, and in as it is
        juce::String error;       // why the file cannot come in
        SharedAudioBuffer source; // when set, buffer is made from its frames [partStart, partStart + partCount)
        int partStart = 0, partCount = 0;
        SharedAudioBuffer buffer;
        DecimatedCopies copies;
        double rate = 0.0;
        juce::String name;
        int rootFrom = -1; // the first frame the root note was looked for from
        bool rootFound = false;
        int root = 60;
        float cents = 0.0f;
    };
    static void prepareSample (PreparedSample& prepared, float start);
    // Reads prepared.file into its buffer and rate; false with the error set when it cannot. Any thread.
    static bool readSampleFile (PreparedSample& prepared);
    // The stored sample.wav, read on the work pool; it comes in unless a sample was set or cleared meanwhile.
    void readStoredSample (const juce::File& file);
    void takePreparedSample (PreparedSample prepared);
    void reportRoot (bool found, int root, float cents);
    static int rootSearchStart (const juce::AudioBuffer<float>& buffer, float start);
    static bool findRootFrom (const juce::AudioBuffer<float>& buffer, double rate, int first, int& root, float& cents);
    void setSharedSample (SharedAudioBuffer buffer, double rate, const juce::String& name);
    void startPreparing (PreparedSample prepared);
    // A control set without reading the settings back.
    void setControlValueQuietly (int id, double value);
    void sampleChanged();
    void showControls();
    void showSlices();
    void controlsChanged();

    // The notes for the window from other threads, and the player.
    SampleNoteEvents windowNotes;
    SamplerPlayer player{windowNotes, &noteWake};
    // Wakes the message thread for a key from another thread; the timer runs while the
    // arpeggiator does and a little after each change, to free what the player let go.
    platform::MessageWake noteWake{[this] { deliverNoteEvents(); }};
    int collectTicks = 0;

    // The model.
    SharedAudioBuffer sample;
    DecimatedCopies decimated;
    double sampleRate = 0.0;
    juce::String sampleName;
    Settings settings;
    // Whether the arpeggiator runs (the player holds whether it takes the keys).
    bool arpOn = false;
    ChordMapper* chordMapper = nullptr;

    // ---- Controls ----
    std::array<double, numKnobs> controlValues{};
    double rootDefault = 60.0;
    View* view = nullptr;

    // ---- Files and the pools ----
    juce::String dataFolderPath;
    juce::AudioFormatManager* formatManager = nullptr;
    int keyBase = 48;
    juce::String lastWriteError;
    PoolFileWrites files;
    bool jsonDue = false, jsonWriting = false;
    int wavWrites = 0; // sample.wav writes not seen done
    juce::ThreadPool* workPool = nullptr;
    int pendingJobs = 0;
    // Counts the samples set and cleared: a prepared sample comes in only while it is the last.
    uint64_t sampleRequest = 0;
    // Jobs' results find the Sampler through this, and nothing once it is gone.
    std::shared_ptr<SamplePiano*> self = std::make_shared<SamplePiano*> (this);

    // ---- Slicing ----
    bool slicing = false;
    std::vector<int> slices;
    int sliceModeId = 1;
    double sliceSensitivity = 0.5;

    JUCE_DECLARE_NON_COPYABLE (SamplePiano)
};

// The dominant note of a sample (at most its first 4 seconds) by the note finder: true with the
// note and the tuning in cents when one note carries 60% of the weighted length and lasts 40% of
// the time the sample sounds.
bool detectRootNote (const juce::AudioBuffer<float>& buffer, double rate, int& root, float& cents);
// Cuts on a beat grid from s toward e; the last slice is at least a quarter step long.
std::vector<int> beatGridSlices (int s, int e, double rate, double tempo, double beats);
// Cuts at the hits between s and e; the first cut is s.
std::vector<int> findOnsets (const juce::AudioBuffer<float>& buffer, double rate, int s, int e, double sensitivity);
