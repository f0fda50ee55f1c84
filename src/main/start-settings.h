#pragma once

#include <juce_core/juce_core.h>

#include <array>

// The working state the main window reads from session.json when it is
// built, area by area. Each reader loads session.json afresh through the
// settings store, clamps what it reads and writes only the few keys a first
// start needs. Message thread only.

constexpr int liveBusCount = 7;

// True when session.json holds the key at all.
bool sessionHasKey (const juce::String& key);

// --- small settings functions of the main window
juce::String loadVideoFormat();
void storeVideoFormat (const juce::String& text);
bool loadTakeModeIsDirect();
bool loadTakeKindIsVideo();
void storeTakeChoice (bool direct, bool video);
double loadPreviewVolume();
juce::String loadInputDeviceName();
juce::String loadWorkFilePath();
juce::String loadSaveFolderPath();
juce::File getWebViewDataFolder();
// At most 3 digits before the point and 1 after, one point not in front, 5 characters.
juce::String filterTempoText (const juce::String& text);

// The folder clips are saved to: a usable "saveFolder", else the clips
// folder, which is then stored.
juce::File chooseSaveFolderAtStart();

struct PageVolumeStart
{
    double level = 1.0;
    bool muted = false;
    double lastAudible = 1.0;
    juce::String prefix; // the page script that sets the page's gain before it loads
};
PageVolumeStart readPageVolume();
juce::String buildPageVolumePrefix (double level, bool muted);

// Bus names in session keys, in bus order Drums, Seq, Synth, Piano roll, Sampler, Looper, Vocoder.
const std::array<const char*, liveBusCount>& busKeyNames();

struct BusSendsStart
{
    std::array<std::array<int, 3>, liveBusCount> insertTable{}; // cleared once read
    std::array<std::array<bool, 3>, liveBusCount> sendFlags{};  // EQ, FX, Dyn
    std::array<std::array<double, 3>, liveBusCount> sendMixes{};
    int driveRoute = 0, glitchRoute = 0, dynamicsRoute = 0;
};
// Older settings kept insert slots and device routes; they become send flags
// only when no send key exists.
BusSendsStart readBusSends();

struct MidiStart
{
    int tapNote = -1;
    int drumBaseNote = 36;
    bool notesToDrums = true;
    bool notesToKeys = true;
    int keysTarget = 0; // 0 the synth, 1 the Sampler
    bool rollRecordsArp = true;
};
MidiStart readMidiStart();

struct LooperStart
{
    int bars = 4;
    int source = 0;
    bool waitForSound = true;
};
LooperStart readLooperStart();

struct SourceLevelsStart
{
    double previewVolume = 1.0, inputVolume = 0.0, desktopVolume = 0.0;
    bool previewMuted = false, inputMuted = false, desktopMuted = false;
    double lastPreview = 1.0, lastInput = 0.0, lastDesktop = 1.0;
    float inputGain = 0.0f, desktopGain = 0.0f; // published to the output stage
};
// The first start also stores the desktop source silent, once.
SourceLevelsStart readSourceLevels();
float publishedGain (double volume, bool muted);

struct ArpStart
{
    bool on = false, samples = false, synth = false, sampler = false;
    bool anyOn() const { return samples || synth || sampler; }
    int pattern = 0, rate = 2, octaves = 2;
    double gate = 0.7;
    juce::String custom, slots;
};
ArpStart readArpStart();

struct VolumesStart
{
    static constexpr float maxVolume = 1.9953f; // +6 dB
    float master = 1.0f, drum = 1.0f, sequence = 1.0f, sampler = 1.0f, vocoderLevel = 1.0f;
    std::array<float, 8> tracks{1, 1, 1, 1, 1, 1, 1, 1};
    bool arrangeLoop = true;
    bool matchPageVolume = false;
    double matchTrim = 1.0;
    int focusWidth = 0;
};
VolumesStart readVolumesStart();

struct VocoderStart
{
    bool on = false;
    int route = 1; // 1 microphone, 3 piano roll, 4 sequencer
    int carrier = 1;
    float mix = 0.8f, sharp = 0.35f, sustain = 0.8f, fill = 0.25f;
    float formant = 0.0f; // -1..+1
};
VocoderStart readVocoderStart();

// Settings read at start for the parts that will own them once they are
// built: the values as stored, taken over by each owner when it arrives
// (the master chain, the drum pads, the MIDI tools, map and input device,
// Auto-Tune, the XY filter and the analyser switches). Auto-Tune and the XY
// filter start off whatever their text says; their owners clear that flag.
struct KeptStartSettings
{
    juce::String masterChain;  // "masterChain": the chain text
    juce::String midiPadNotes; // "midiPadNotes": the pads' MIDI notes
    juce::String midiFx;       // "midiFx": scale, chord, voicing, octave
    juce::String midiLinks;    // "midiLinks": the MIDI map
    juce::String autoTune;     // "autoTune"
    juce::String xyFilter;     // "xyFilter"
    juce::String midiDevice;   // "midiDevice": the MIDI input opened at start
    bool tunerOff = false;     // "tunerOff"
    bool spectrumOff = false;  // "spectrumOff"
    bool looperOff = false;    // "looperOff": the looper's beat panel
};
KeptStartSettings readKeptStartSettings();

// Everything above, in the order the main window reads it.
struct StartSettings
{
    juce::File saveFolder;
    PageVolumeStart page;
    BusSendsStart sends;
    int mixerStrip = 0;
    int concertA = 440;
    KeptStartSettings kept;
    MidiStart midi;
    LooperStart looper;
    SourceLevelsStart levels;
    ArpStart arp;
    VolumesStart volumes;
    VocoderStart vocoder;
};
StartSettings readStartSettings();
