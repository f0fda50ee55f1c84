#pragma once

#include "platform/process-runner.h"
#include "rig/test-environment.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

namespace rig
{
// A private PulseAudio daemon for one test: its own runtime, home and config
// folders, a null sink that is the default sink, and a private socket; its threads run at
// real-time priority where the system allows it. While
// it runs, this process's environment points libpulse clients and ALSA's
// "default" device (through the pulse plugin) at it; the previous environment
// is put back by stop(). The daemon ends with the thread that started it.
class PulseDaemon
{
public:
    PulseDaemon();
    ~PulseDaemon(); // stops the daemon and removes its folders

    // Names of the needed programs that are not installed (pulseaudio, pactl,
    // parec), comma separated; empty when everything is there.
    static juce::String missingTools();

    // Starts the daemon and waits until it answers `pactl info`. False, with
    // getErrorText() and the daemon's log, when it does not come up in time.
    bool start (int timeoutMs = 10000);
    void stop();
    bool isRunning();
    int getProcessId() const noexcept { return daemon != nullptr ? daemon->getProcessId() : 0; }
    // The daemon's main thread at SCHED_FIFO too. PulseAudio's --realtime makes its sinks' threads
    // real-time, but each client's sound and each request for more pass through its main thread,
    // which it runs at nice -11 only, and which a loaded machine holds back: the clients' streams
    // then run dry. False where the system refuses.
    bool runMainThreadRealtime();

    juce::String getServerAddress() const; // "unix:<socket path>"
    juce::String getSinkName() const { return "tundrel_null"; }
    juce::String getMonitorSourceName() const { return getSinkName() + ".monitor"; }
    static constexpr int sampleRate = 48000;
    // The server's default sample rate (its daemon.conf), set before start; its null sink runs at
    // sampleRate whatever this is, as a desktop's card may differ from its server's default.
    int defaultSampleRate = sampleRate;

    // Variables that point a child process at this daemon (already set in
    // this process while the daemon runs).
    std::vector<std::pair<juce::String, juce::String>> clientEnvironment() const;

    // Runs pactl against this daemon.
    platform::ProcessRunner::Completion pactl (const juce::StringArray& arguments, int timeoutMs = 5000) const;

    // Waits until a recording stream of the client named (its --client-name) is connected; false
    // once the recorder has ended or the time is up.
    bool waitForRecorder (const juce::String& clientName, platform::ProcessRunner& recorder,
                          int timeoutMs = 20000) const;

    // Loads a null sink of the daemon's rate: its module's index, or empty (with getErrorText()).
    juce::String loadNullSink (const juce::String& name, int channels, const juce::String& description);

    // Makes the source the default one. The daemon's own reader of the output sink's monitor
    // follows the default source: it goes back, and the output sink starts over with its short
    // block (it fell back to long ones meanwhile, which would hold the next stream on it for up
    // to 2 s).
    bool makeDefaultSource (const juce::String& source);

    // What the daemon has written to stderr so far.
    juce::String getLog();

    // The streams the daemon has logged running dry past what it could rewind (a gap in what the
    // sink played) or overflowing (a reader that fell behind) so far, one line each: the sound
    // server's own troubles on a busy machine.
    juce::StringArray getStreamTroubles();
    const juce::String& getErrorText() const noexcept { return errorText; }

private:
    void setProcessEnvironment();
    bool writeConfiguration();
    bool holdShortBlocks();

    TempFolder folder;
    juce::File runtimeDir, homeDir, configDir, socketFile, scriptFile, alsaConfigFile;
    std::unique_ptr<platform::ProcessRunner> daemon, blockKeeper;
    std::vector<std::unique_ptr<ScopedEnvironmentVariable>> environment;
    juce::String errorText, log;
};

// One playback stream of this process as `pactl list sink-inputs` shows it.
struct OwnPlaybackStream
{
    int index = -1;
    juce::String mediaName, applicationName, iconName, role, spec;
    double bufferMs = -1.0, sinkMs = -1.0;
};

// This process's playback streams on the daemon.
std::vector<OwnPlaybackStream> ownPlaybackStreams (const PulseDaemon& daemon);

// Records the daemon's null-sink monitor with parec as 32-bit float at the
// daemon's sample rate, into memory.
class MonitorRecorder
{
public:
    explicit MonitorRecorder (const PulseDaemon& daemon, int channels = 2);
    ~MonitorRecorder();

    // Starts parec and waits until the first samples arrive, so what is
    // played after this returns is in the recording.
    bool start (int timeoutMs = 5000);

    // Ends parec and returns everything recorded (channels x frames).
    juce::AudioBuffer<float> stop();

    const juce::String& getErrorText() const noexcept { return errorText; }

private:
    const PulseDaemon& daemon;
    const int channels;
    platform::ProcessRunner parec;
    juce::MemoryBlock recorded;
    juce::String errorText;
};

// What the sound server did while a test recorded through it, for a test about the server: a
// second recording of the null sink's monitor beside the test's, and the underruns and overflows
// the daemon logged meanwhile. A recording broken for one of these reasons is the machine's,
// and the test skips with the figures; a recording broken while the server's path was clean is
// the program's fault.
class ServerWitness
{
public:
    // toneHz: the steady tone that plays into the sink meanwhile (0: none).
    ServerWitness (PulseDaemon& daemon, double toneHz);

    bool start();
    void stop();

    // Why the server may have broken a recording: the tone missing, late or broken on the
    // monitor, or streams that ran dry or overflowed. Empty when its path was clean.
    juce::String troubles();

    const juce::AudioBuffer<float>& heard() const noexcept { return recording; }
    const juce::String& getErrorText() const noexcept { return recorder.getErrorText(); }

private:
    PulseDaemon& daemon;
    const double hz;
    MonitorRecorder recorder;
    juce::AudioBuffer<float> recording;
    int troublesBefore = 0;
    juce::StringArray streamTroubles;
    bool stopped = false;
};

// Records the monitor for the given time; empty when parec cannot run.
juce::AudioBuffer<float> recordMonitor (const PulseDaemon& daemon, int milliseconds);

// Makes a 440 Hz sine of the given length at 0.3 of full scale with sox (48 kHz, stereo,
// 16 bit) into wav, then starts paplay playing it into the daemon's null sink and gives it
// 400 ms to begin. Null, with error, when sox or paplay fails.
std::unique_ptr<platform::ProcessRunner> playToneIntoSink (const PulseDaemon& daemon, const juce::File& wav,
                                                           double seconds, juce::String& error);

// Writes a 32-bit float WAV file, e.g. to hand a recording to sox or aubio.
bool writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate);
} // namespace rig
