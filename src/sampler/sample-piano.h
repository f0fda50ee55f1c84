#pragma once

#include "app/shared-audio.h"
#include "audio/output-stage.h"
#include "keys/keys-panel.h"
#include "keys/roll-sampler.h"
#include "sampler/sampler-settings.h"
#include "sampler/sampler-voice.h"
#include "ui/display-tick.h"
#include "ui/knob-hand.h"
#include "ui/midi-mappable.h"
#include "ui/short-click-memory.h"
#include "ui/theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

struct ChordMapper;

// A square switch that shows an image; its owner sets its state.
class IconToggle : public juce::Button
{
public:
    IconToggle();
    void setIcon (juce::Image image);
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    juce::Image icon;
};

// The frame of the Sampler's switches: a lit switch is filled and ringed in the bright text
// colour, an unlit one is dark with a dim ring, so the two read apart at a glance.
void paintSwitchFrame (juce::Graphics& g, juce::Rectangle<float> area, bool on, bool highlighted, bool down);

// The look of the Sampler's text buttons: the window's theme with the switch frame.
class SwitchLook : public TundrelTheme
{
public:
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool highlighted,
                               bool down) override;
};

// One note event the Sampler reports (the arpeggiator's notes).
struct SampleNoteEvent
{
    int note = 0;
    float velocity = 0.0f;
    bool on = false;
};

// The Sampler: one sample played across the keys. The object is both the engine (its voices,
// rendered by the output stage on the audio thread and pulled by the piano roll) and its panel.
// Every engine entry point takes the spin lock `lock` for a short step; the audio side tries it
// once per block and stays silent when it is busy. Owner callbacks are never called with the
// lock held. Message thread unless marked.
class SamplePiano : public juce::Component,
                    public juce::FileDragAndDropTarget,
                    public juce::DragAndDropTarget,
                    private DisplayTimer,
                    public RollSampler,
                    public OutputStage::SamplePianoHook
{
public:
    using Settings = SamplerSettings;
    static constexpr int numVoices = 32;
    static constexpr int maxEvents = 64;
    static constexpr int maxSeconds = 30;

    class Knob;
    class EnvGraph;
    class FilterGraph;

    SamplePiano();
    ~SamplePiano() override;

    // ---- Owner callbacks ----
    std::function<void (const juce::String&)> onStatus;
    std::function<void()> onChange;
    std::function<void (bool)> onEnabledChanged;
    std::function<void()> onSlicesChanged;
    std::function<void (SharedAudioBuffer, double, const juce::String&, const std::vector<int>&, int)> onSliceToPads;
    std::function<double()> getTempo;
    std::function<void (const juce::String&)> onClipDropped;
    std::function<void (int, float, bool)> onNoteEvent; // also on the audio thread

    // ---- Settings and files ----
    void setDataFolder (const juce::File& folder);
    juce::File getDataFolder() const;
    void setFormatManager (juce::AudioFormatManager* formats) noexcept { formatManager = formats; }
    Settings readControls() const;
    void applySettingsToControls();
    void updateToggles();
    void saveSamplerJson();
    void saveSampleWav();
    void loadSamplerJson();
    void resetSettings();
    Settings getSettings() const;
    void setOn (bool on);
    bool isOn() const noexcept { return enabled.load(); }
    void setLoop (bool loop);
    void setPlayMode (int mode);
    void selectFilterType (int type);
    void toggleLfoTarget (int target);
    void setKeyBase (int base);
    int getKeyBase() const;
    int maxKeyBase() const;
    void setVolume (float v) noexcept { volume.store (juce::jlimit (0.0f, 2.0f, v)); }
    float getVolume() const noexcept { return volume.load(); }
    void setStartKnob (float f);
    void setEndKnob (float f);
    float getEndKnob() const;
    void setToolIcons (const juce::Image& forward, const juce::Image& reverse, const juce::Image& bounce);
    juce::String getSampleName() const;
    // The last write's failure, empty when it worked.
    juce::String getLastWriteError() const { return lastWriteError; }

    // ---- Notes (message or MIDI input thread) ----
    void noteOn (int note, float velocity);
    void noteOff (int note);
    void pressKey (int note, float velocity);
    void releaseKey (int note);
    void setSustain (bool down);
    void setPitchWheel (float p) noexcept { pitchBend.store (juce::jlimit (-1.0f, 1.0f, 2.0f * p - 1.0f)); }
    float getPitchWheel() const noexcept { return pitchBend.load() * 0.5f + 0.5f; }
    void setModWheel (float m) noexcept { modWheel.store (juce::jlimit (0.0f, 1.0f, m)); }
    float getModWheel() const noexcept { return modWheel.load(); }
    void setChordMapper (ChordMapper* mapper) noexcept { chordMapper.store (mapper); }
    void setRollRecordsArp (bool on) noexcept { rollRecordsArp.store (on); }
    bool getPlayhead (double& position, double& speed, double& timeMs);
    bool hasSample() override;
    float getPeak() const noexcept { return peak.load(); }
    // How many voices sound now (for tests and the meter).
    int countActiveVoices (bool roll);
    // The notes lit on the keyboard: gate open, not only held by the pedal.
    bool isNoteLit (int note);

    // ---- Loading and slicing ----
    bool loadSampleFile (const juce::File& file, juce::String& error);
    void setSample (const juce::AudioBuffer<float>& buffer, double rate, const juce::String& name);
    void clearSample();
    void detectRootAndReport();
    bool getSample (SharedAudioBuffer& sample, double& rate, juce::String& name, float& start);
    void computeSlices();
    const std::vector<int>& getSlices() const noexcept { return slices; }
    void setSlices (std::vector<int> newSlices);
    void setSlicing (bool on);
    bool isSlicing() const noexcept { return slicing; }
    void setSliceMode (int id);
    void setSliceSensitivity (double value);
    void sendSlicesToPads();
    int endFrame();
    void updateSliceControls();
    void chooseSampleFile();

    // ---- Arpeggiator, roll voices, offline render ----
    void setArpeggiator (bool on, int pattern, int rate, int octaves, float gate, bool keys, bool roll);
    void playRollNote (int note, float velocity, bool on) noexcept override;
    void renderRollVoices (float* out, int numSamples, double rate) noexcept override;
    void releaseRollVoices() noexcept override;
    bool renderNotes (const RollNote* notes, int count, double rate, double bpm, int division, float level,
                      juce::AudioBuffer<float>& out) override;

    // ---- Audio thread ----
    void renderSamplePiano (juce::AudioBuffer<float>& buffer, int numSamples, double rate,
                            double tempo) noexcept override;

    // ---- Panel ----
    void resized() override;
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    int keyAt (juce::Point<int> p) const;
    void pressScreenKey (juce::Point<int> p);
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int, int) override;
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;
    static bool isSoundFilePath (const juce::String& path);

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
    Knob& getKnob (int id) const { return *knobs[(size_t)id]; }
    EnvGraph& getEnvGraph() const { return *envGraph; }
    FilterGraph& getFilterGraph() const { return *filterGraph; }
    // Controls reached by name, for the window tests and the MIDI map.
    juce::TextButton& getButton (const juce::String& text);
    juce::Label& getNameLabel() noexcept { return nameLabel; }
    juce::Label& getKeyBaseLabel() noexcept { return keyBaseLabel; }
    juce::Label& getSliceCountLabel() noexcept { return sliceCount; }
    juce::ComboBox& getSliceModeBox() noexcept { return sliceMode; }
    IconToggle& getPlayModeToggle (int mode) noexcept
    {
        return mode == 1 ? reverseToggle : mode == 2 ? bounceToggle : forwardToggle;
    }
    PerformanceWheel& getPitchWheelControl() noexcept { return pitchWheel; }
    PerformanceWheel& getModWheelControl() noexcept { return modWheelControl; }

    // Value texts of the knobs.
    juce::String knobText (int id, double v) const;
    static juce::String noteName (int note);
    juce::String rootText (int root, float cents) const;

private:
    struct KeyGeometry
    {
        int kw = 0, kh = 0, octaves = 1, whiteKeys = 7, highestBase = 0, base = 0;
        double ww = 1.0, blackW = 0.0, blackH = 0.0;
    };
    KeyGeometry keyGeometry() const;
    void startVoice (int note, float velocity, bool quick, bool roll) noexcept;
    void releaseVoicesForNote (int note) noexcept;
    float nextVoiceSample (double rate, bool roll) noexcept;
    void renderBlock (juce::AudioBuffer<float>& buffer, int n, double rate, double tempo) noexcept;
    void arpStep (double rate, double tempo) noexcept;
    void stopArp() noexcept;
    void arpRelease() noexcept;
    void queueNoteEvent (int note, float velocity, bool on) noexcept;
    void rollNoteLocked (int note, float velocity, bool on) noexcept;
    void applyPendingRollNotes() noexcept;
    void releaseRollVoicesLocked() noexcept;
    SampleSource sourceLocked() const noexcept;
    void installSample (SharedAudioBuffer buffer, DecimatedCopies copies, double rate);
    void updateNameLabel();
    void updateKeyBaseLabel();
    void knobChanged();
    void timerCallback() override;
    void buildControls();
    Knob& makeKnob (int id, const juce::String& caption, double lo, double hi, double def, const juce::String& tip);
    bool writeText (const juce::File& file, const juce::String& text);

    // ---- Engine (guarded by lock) ----
public:
    juce::SpinLock lock;

private:
    SharedAudioBuffer sample;
    DecimatedCopies decimated;
    double sampleRate = 0.0;
    juce::String sampleName;
    Settings settings;
    std::array<SampleVoice, numVoices> voices{};
    bool pedal = false;
    int lastNote[2] = {-1, -1};
    int voiceCounter = 0;
    std::atomic<double> tempo{120.0};
    std::atomic<float> pitchBend{0.0f}, modWheel{0.0f};
    double vibratoPhase = 0.0, wheelFactor = 1.0;
    std::atomic<bool> enabled{true};
    std::atomic<float> volume{1.0f};
    std::atomic<float> peak{0.0f};
    float playheadPosition = -1.0f;
    double playheadSpeed = 0.0, playheadTime = 0.0;
    std::atomic<ChordMapper*> chordMapper{nullptr};
    std::atomic<bool> rollRecordsArp{false};
    std::array<SampleNoteEvent, maxEvents> noteEvents{};
    int noteEventCount = 0;
    // Roll notes that came while the lock was busy, applied by the next holder: bit 0 a
    // release, bit 1 a start, with the start's velocity beside.
    std::array<std::atomic<uint8_t>, 128> pendingRoll{};
    std::array<std::atomic<float>, 128> pendingVelocity{};
    std::atomic<bool> pendingAny{false}, pendingReleaseAll{false};
    bool rollHeld[128]{}; // roll notes that sound as roll voices

    // Arpeggiator.
    bool arpActive = false, arpKeys = true, arpRoll = true;
    bool held[128]{}, heldFromRoll[128]{};
    float heldVelocity[128]{};
    int arpPattern = 0, arpRate = 2, arpOctaves = 2;
    float arpGate = 0.7f;
    int arpNote = -1, arpNext = -1, arpStepCount = 0;
    double arpPhase = 0.0;
    int arpSampleIndex = 0;
    uint32_t arpState = 1;

    // ---- Files ----
    juce::String dataFolderPath;
    juce::AudioFormatManager* formatManager = nullptr;
    int keyBase = 48;
    juce::String lastWriteError;

    // ---- Slicing ----
    bool slicing = false;
    std::vector<int> slices;

    // ---- Panel ----
    std::array<std::unique_ptr<Knob>, numKnobs> knobs;
    std::unique_ptr<EnvGraph> envGraph;
    std::unique_ptr<FilterGraph> filterGraph;
    SwitchLook switchLook; // outlives the buttons that use it
    juce::TextButton onButton{"On"}, loadButton{"Load"}, clearButton{"Clear"}, resetButton{"Reset"},
        sliceButton{"Slice"}, toDrums{"To Drums"}, syncButton{"Sync"}, polyButton{"Poly"}, monoButton{"Mono"},
        lowButton{"Low"}, highButton{"High"}, bandButton{"Band"}, notchButton{"Notch"}, slope12{"12 dB"},
        slope24{"24 dB"}, vibButton{"Vib"}, filterTargetButton{"Filter"}, tremButton{"Trem"},
        octaveDown{juce::CharPointer_UTF8 ("\xe2\x96\xbc")}, octaveUp{juce::CharPointer_UTF8 ("\xe2\x96\xb2")};
    juce::ToggleButton loopToggle{"Loop"};
    juce::ComboBox sliceMode;
    juce::Slider sensitivity;
    juce::Label sliceCount, nameLabel, keyBaseLabel;
    IconToggle forwardToggle, reverseToggle, bounceToggle;
    PerformanceWheel pitchWheel{"Pitch"}, modWheelControl{"Mod"};
    int pressedKey = -1;
    int keyTop = 0;
    juce::Rectangle<int> dropBox;
    bool dragOver = false;
    juce::StringArray sectionTitles{"Sample", "Envelope", "LFO"};
    std::vector<juce::Rectangle<int>> sectionBoxes;
    std::shared_ptr<juce::FileChooser> chooser;
    bool chooserOpen = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SamplePiano)
    JUCE_DECLARE_NON_COPYABLE (SamplePiano)
};

// The panel's rotary control: caption above, arc in the middle, value below.
class SamplePiano::Knob : public juce::Component, public juce::SettableTooltipClient, public MidiMappable
{
public:
    Knob (const juce::String& caption, double lo, double hi, double def);
    ~Knob() override;

    std::function<void()> onValueChange;
    void setValue (double x, bool notify);
    double getValue() const noexcept { return value; }
    double getMinimum() const noexcept { return minimum; }
    double getMaximum() const noexcept { return maximum; }
    double getDefault() const noexcept { return defaultValue; }
    void setDefault (double d) noexcept { defaultValue = juce::jlimit (minimum, maximum, d); }
    std::function<juce::String (double)> formatValue;
    bool resetOnDoubleClick = true;
    juce::String getValueText() const;
    const juce::String& getCaption() const noexcept { return caption; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    float getMidiValue() override;
    void beginMidiChange() override {}
    void setMidiValue (float v) override;
    void endMidiChange() override {}

private:
    KnobHand hand;
    juce::String caption;
    double minimum, maximum, value, defaultValue, dragStartValue = 0.0;
    bool dragCancelled = false;
    ShortClickMemory clicks{8};
};

// The amplitude envelope as four draggable dots.
class SamplePiano::EnvGraph : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit EnvGraph (SamplePiano& owner);
    struct Layout
    {
        juce::Rectangle<float> box;
        float x0 = 10, y0 = 8, iw = 0, ih = 0, s = 0, bottom = 0;
        juce::Point<float> dots[4];
    };
    Layout getLayout() const;
    int dotAt (juce::Point<float> p) const;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    SamplePiano& piano;
    int dragDot = -1;
};

// The filter's response: drag sideways for the cutoff, up and down for the resonance.
class SamplePiano::FilterGraph : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit FilterGraph (SamplePiano& owner);
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    // The response in dB at a frequency for the given knob values and settings.
    static double responseDb (double frequency, double cutoffKnob, double resonance, int type, int slope, bool on);

private:
    SamplePiano& piano;
    bool dragging = false;
    double dragStartCutoff = 1.0, dragStartResonance = 0.0;
};

// The dominant note of a sample (at most its first 4 seconds) by the note finder: true with the
// note and the tuning in cents when one note carries 60% of the weighted length and lasts 40% of
// the time the sample sounds.
bool detectRootNote (const juce::AudioBuffer<float>& buffer, double rate, int& root, float& cents);
// Cuts on a beat grid from s toward e; the last slice is at least a quarter step long.
std::vector<int> beatGridSlices (int s, int e, double rate, double tempo, double beats);
// Cuts at the hits between s and e; the first cut is s.
std::vector<int> findOnsets (const juce::AudioBuffer<float>& buffer, double rate, int s, int e, double sensitivity);
