#pragma once

#include "app/pool-file-writes.h"
#include "audio/input-choice.h"
#include "audio/render-handover.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>
#include <mutex>

// The program's device manager: the sound server's own device type first, then ALSA and JACK,
// so that a first start plays through the server whenever one answers. The manager chooses and
// sets up the device; the render does not pass through it: every device calls the callback
// handed over here block by block, with no lock on the way. Callbacks added to the manager's own
// list are not rendered by the devices of its types.
class ProgramDeviceManager : public juce::AudioDeviceManager
{
public:
    ProgramDeviceManager();
    // The device goes before the hand-over its render reads.
    ~ProgramDeviceManager() override;

    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;
    // A type of the caller's own (a test's), its devices rendering through the hand-over too; added
    // before the first scan it stands in for the program's types.
    void addRenderingType (std::unique_ptr<juce::AudioIODeviceType> type);

    // Message thread: the callback every device renders (null: none); see RenderHandover.
    void setRenderCallback (juce::AudioIODeviceCallback* callback) { handover.setCallback (callback); }
    juce::AudioIODeviceCallback* getRenderCallback() const noexcept { return handover.getCallback(); }
    const RenderHandover& getRenderHandover() const noexcept { return handover; }

    // The open device as its own type made it (not the hand-over's relay), or null.
    juce::AudioIODevice* getOpenDevice() const { return deviceBehindHandover (getCurrentAudioDevice()); }

private:
    // On the manager's own list: a device of a type added past addRenderingType (JUCE's
    // addAudioDeviceType) renders the handed-over callback through it, under the manager's lock.
    struct ListedBridge final : juce::AudioIODeviceCallback
    {
        explicit ListedBridge (RenderHandover& h) : handover (h) {}
        void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                               int numOutputs, int numSamples,
                                               const juce::AudioIODeviceCallbackContext& context) override;
        void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
        void audioDeviceStopped() override;
        RenderHandover& handover;
        bool bridging = false; // message thread: a device of such a type started
    };

    RenderHandover handover;
    ListedBridge bridge{handover};
};

// The device manager's setup as the user changes it: device type, playback device, rate and
// buffer size, the input of a take, and "audio-device.xml". Message thread only. Every
// operation returns its outcome; the caller shows status and, after a success, gives the
// parts that listen to the input their input back.
class AudioDeviceSetup
{
public:
    struct Outcome
    {
        juce::String error;  // empty on success
        juce::String status; // the one sentence for the status line (may be empty)
        bool succeeded() const noexcept { return error.isEmpty(); }
    };

    AudioDeviceSetup (juce::AudioDeviceManager& manager, juce::File settingsFile);

    // True while a take or an armed-track recording runs: setup changes are refused then.
    std::function<bool()> isRecording;

    // Reads a saved setup: null for a missing, empty, unparsable or foreign file, and for one
    // that cannot be read the reason in unreadable. The old single "audioDeviceName" names both
    // the input and the output device.
    static std::unique_ptr<juce::XmlElement> readSavedState (const juce::File& file,
                                                             juce::String* unreadable = nullptr);
    // The program writes far less; a larger file is not read.
    static constexpr juce::int64 maxSavedBytes = 1 << 20;

    // At start: no input channels, two output channels, the default device when the saved
    // one fails; opened once, at its final size. A first start (no saved setup) opens the sound
    // server's own type when a server answers, and saves it. An ALSA device that the sound
    // server serves (through ALSA's plugin) gets alsaThroughServerBlock frames a block unless the
    // saved setup names a size: JUCE's ALSA device buffers four blocks, and a server starved on a
    // loaded machine must find that much waiting. Returns the device manager's error text.
    juce::String openSaved();
    // The sentence of the last openSaved when the saved setup could not be read and was kept
    // aside (or could not be); empty otherwise.
    const juce::String& getStartNotice() const noexcept { return startNotice; }
    static constexpr int alsaThroughServerBlock = 2048;

    // True when the output is an ALSA device that the sound server serves.
    bool outputReachesSoundServer() const;
    static bool alsaOutputReachesSoundServer (const juce::String& outputName);

    // True when the current type is the sound server's own.
    bool usesSoundServer() const;

    // Writes the device manager's state to the settings file (declaration, 60-column
    // wrapping, CRLF); nothing without a state. With a disk pool the text is written there, the
    // last state made winning, and false means only that there was no state; without one, false
    // also when the write failed. A failed write keeps the state for the next one and is told to
    // onWriteFailure (message thread) with the sentence to show.
    bool save();
    void setDiskPool (juce::ThreadPool* pool) noexcept { files.setPool (pool); }
    std::function<void (const juce::String& sentence)> onWriteFailure;
    // At the close, once the pool ran or dropped its jobs: writes a state still unwritten here.
    // True when the file holds the last state.
    bool flushWrites();

    Outcome changeDeviceType (const juce::String& typeName);

    // An empty device name is the system's default output.
    Outcome applyOutputSetup (bool changeDevice, const juce::String& deviceName, bool changeRate, double rate,
                              bool changeBuffer, int bufferSize);

    // The device a take records from; on failure the input is taken out again.
    Outcome openTakeInput (const juce::String& inputName);

    // Takes the input device out of the setup; returns the device manager's error text.
    juce::String releaseTakeInput();

    // Applies `wanted`, the setup in use with an input added, as the chosen setup. An input the
    // current type does not list is not tried (the device manager would close the output first);
    // when the device is left closed all the same, the output of `before` opens again, so that an
    // input never takes the output with it. Returns the error text (empty on success).
    static juce::String applyKeepingOutput (juce::AudioDeviceManager& manager,
                                            const juce::AudioDeviceManager::AudioDeviceSetup& wanted,
                                            const juce::AudioDeviceManager::AudioDeviceSetup& before);

    // True when the input (a label of getInputDeviceNames) is recorded from the sound server on a
    // stream of its own, not by the output device: an input of the server's own type, or an ALSA
    // device that the server serves.
    bool inputReachesSoundServer (const juce::String& inputName) const;
    // The server's source that such an input records: the one the label names for the server's
    // own type, empty (the server's default source) for ALSA's.
    juce::String soundServerSourceFor (const juce::String& inputName) const;

    // The playback items: "System default" first, then the current type's output devices.
    juce::StringArray getPlaybackItems() const;
    int getSelectedPlaybackIndex() const; // 0 for "System default" or a device that is gone

    // The current type's input device names (the type rescans).
    // The inputs a user can record from, by their card or server names (openTakeInput takes these).
    juce::StringArray getInputDeviceNames() const;

    // "Playback: name, 48000 Hz, 512 samples" for the setup now in use, and for the sound
    // server's type the latency its server reports once it does (", 21 ms latency").
    juce::String describePlayback() const;
    // The server's latency of the open device in ms, what its stream holds on average: whole, and
    // held in the stream's buffer and in the sink (the whole is their sum); negative where the
    // device is not the server's or has not been told yet.
    struct ServerLatency
    {
        double totalMs = -1.0, bufferMs = -1.0, sinkMs = -1.0;
        int underruns = 0;
        // The whole in whole ms, as the sum of its parts shown each in whole ms.
        int wholeMs() const noexcept
        {
            return bufferMs >= 0.0 && sinkMs >= 0.0 ? juce::roundToInt (bufferMs) + juce::roundToInt (sinkMs)
                                                    : juce::roundToInt (totalMs);
        }
    };
    ServerLatency readServerLatency() const;

    juce::AudioDeviceManager& getManager() noexcept { return manager; }
    const juce::File& getSettingsFile() const noexcept { return settingsFile; }

private:
    bool writeState (const juce::XmlElement& state);
    bool keepUnreadableAside();
    std::vector<InputChoice::RecordableInput> recordableInputs() const;
    juce::String defaultOutputName() const;
    juce::String applyChosen (juce::AudioDeviceManager::AudioDeviceSetup setup);

    juce::AudioDeviceManager& manager;
    juce::File settingsFile;
    // The last state's text, numbered; written: the number the file holds. Shared with the pool.
    struct LatestState
    {
        std::mutex lock;
        juce::String text;
        juce::uint64 number = 0, written = 0;
    };
    std::shared_ptr<LatestState> latest = std::make_shared<LatestState>();
    PoolFileWrites files;
    bool rateChosen = false; // the user chose the rate (or a saved setup names one)
    juce::String startNotice;
};

// What Play says instead of "Playing" when the program's sound cannot go out: its callback is
// handed over, but no device renders it. Empty when a device does, or when no output was asked
// for (nothing handed over, as for a test without a device).
juce::String silentOutputSentence (const juce::AudioDeviceManager& manager);
inline const juce::String noOutputOpen{"Not playing: no output device is open. Choose one in Audio settings."};

// The sentence for a refused change while recording.
inline const juce::String stopRecordingForSettings{"Stop the recording before changing audio settings."};
inline const juce::String stopRecordingForPlayback{"Stop the recording before changing the playback device."};
