#pragma once

#include "app/shared-audio.h"
#include "audio/audio-device-setup.h"
#include "audio/input-stream.h"
#include "audio/recorder.h"
#include "audio/source-volumes.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// Input names with a fixed meaning for takes.
namespace TakeSources
{
inline const juce::String desktop{"Desktop Audio"};
inline const juce::String browser{"Browser"};
inline const juce::String resample{"Resample"};

bool isLoopbackInput (const juce::String& input, bool desktopSwitch);
// For an input naming a loopback device: the text inside its last parentheses; else empty.
juce::String wantedLoopbackDevice (const juce::String& input);
juce::String makeTakeId(); // "in-" + a dashed lower-case UUID
juce::String clipName (const juce::String& input, bool desktopAdded);
} // namespace TakeSources

// Where desktop and browser-process takes come from (the Desktop Audio thread). Message thread.
struct LoopbackTakeSource
{
    virtual ~LoopbackTakeSource() = default;

    struct Started
    {
        bool ok = false;
        double sampleRate = 0.0;
        int channels = 2;
        juce::String error;
    };

    // addToInput: desktop audio for InputTap::queueDesktop; else the take itself through
    // InputTap::writeDesktop. browser: only the browser's processes.
    virtual Started start (InputTap& recorder, const juce::String& wantedDevice, bool addToInput, bool browser) = 0;
    virtual void stop() = 0; // waits for the thread
};

// The audio of one take as it grows: moves the take ring into a clip buffer on the message
// thread, with the length limit and the live peaks of the waveform strip.
class TakeBuilder
{
public:
    void begin (const juce::String& clipId, double sampleRate, int channels, double maxSeconds);
    void reset();

    struct Drained
    {
        int framesRead = 0;
        bool full = false;
        float peak = 0.0f;
    };

    // Message thread: everything the ring holds; frames past the limit are dropped.
    // maxLivePeaks: how many live peaks the strip keeps (at least 480 are kept).
    Drained drain (TakeRing& ring, int maxLivePeaks = 480);

    // The first getFrames() frames as a buffer of getChannels() channels; empty when none.
    SharedAudioBuffer copyAudio() const;

    static int limitFrames (double maxSeconds, double sampleRate);

    const juce::String& getClipId() const noexcept { return clipId; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getChannels() const noexcept { return channels; }
    int getFrames() const noexcept { return frames; }
    int getLimit() const noexcept { return limit; }
    double getLengthSeconds() const noexcept { return sampleRate > 0 ? frames / sampleRate : 0.0; }
    const SharedAudioBuffer& getAudio() const noexcept { return audio; }
    const std::vector<float>& getLivePeaks() const noexcept { return livePeaks; }

private:
    bool append (const TakeRing& ring, int start, int count, float& peak);

    juce::String clipId;
    double sampleRate = 48000.0;
    int channels = 1, frames = 0, limit = 1;
    SharedAudioBuffer audio;
    std::vector<float> livePeaks;
};

// Starting, draining and finishing takes against the recorder and the device setup. The
// caller makes the clip row (from getBuilder()) once a start succeeds and shows the status.
class RecordingTakes
{
public:
    // stream: where an input that the sound server serves is recorded; null: every input is the
    // output device's.
    RecordingTakes (InputTap& recorder, AudioDeviceSetup& setup, InputStream* stream = nullptr);
    ~RecordingTakes(); // waits for an input that is still opening, then lets it go

    struct Started
    {
        bool ok = false;
        juce::String status, clipName;
        // From the start call to the take's first frame, on the device's clock: the time the
        // input took to open when nothing listened to it before (0 for the other takes).
        double startDelaySeconds = 0.0;
    };

    // The output stage's recorder pointer: set for a Resample take, null after it.
    std::function<void (InputTap*)> setOutputRecorder;
    LoopbackTakeSource* loopbackSource = nullptr; // not owned; null: loopback takes cannot start
    // True while another part (the tuner, the vocoder's Mic, ...) listens to the input: a take that
    // ends then leaves the input open. Unset: the take's input closes with it.
    std::function<bool()> inputStillWanted;
    // True when an input take records a voice the output stage makes of the input (the vocoder on
    // the Mic, Auto-Tune) rather than the input itself.
    std::function<bool()> recordsVoice;
    // How long Stop waits at most for the sound server to hand over what was captured before it.
    static constexpr double stopWaitMs = 1500.0;

    // maxSeconds: the capture length limit (0: 30 minutes). vocoderOnMic only words the status.
    Started startInputTake (const juce::String& input, bool desktopSwitch, double maxSeconds,
                            bool vocoderOnMic = false);
    // The same take with the input opened on the device thread, so that the message thread never
    // waits for the device: the take records from the first block after the input runs. Returns at
    // once: a refusal (ok false), or ok with the status that the input is opening. done runs later
    // on the message thread with what startInputTake would have returned, unless the opening was
    // cancelled (finish, abort) or these takes are gone.
    Started openInputTake (const juce::String& input, bool desktopSwitch, double maxSeconds,
                           std::function<void (const Started&)> done, bool vocoderOnMic = false);
    bool isOpening() const noexcept { return opening != nullptr; }
    // True when the input is recorded on the sound server's stream (no device opens for it).
    bool streams (const juce::String& input) const { return stream != nullptr && stream->handles (input); }
    // Once, after a take of the stream has its first frame: how many ms after the press that frame
    // was captured (0 when the take starts at the press); negative before, and after it was told.
    double takeStartLateness();

    Started startResampleTake (double outputRate, double maxSeconds);
    Started startLoopbackTake (const juce::String& input, double maxSeconds);

    TakeBuilder::Drained drain (int maxLivePeaks = 480) { return builder.drain (recorder.takeRing, maxLivePeaks); }

    struct Finished
    {
        juce::String clipId;
        SharedAudioBuffer audio; // empty when nothing was recorded
        double sampleRate = 0.0;
        juce::String releaseError;
        // The take still waits for the frames captured before Stop: call finish() again later.
        bool pending = false;
    };

    // Ends the take and keeps it: writers stop before the last drain. An input still opening is
    // cancelled (nothing is kept, and the input goes once it has opened). A take of the input
    // stream ends at the frame captured at the first call; until the sound server has handed
    // that frame over (or stopWaitMs passed) the call answers pending and the take runs on.
    Finished finish();
    bool isStopping() const noexcept { return stopPressMs >= 0.0; }
    // Ends any take without keeping it; an input still opening is waited for and let go.
    void abort();

    bool setPaused (bool shouldPause); // returns the new state

    // Hands a running take to another collector: the take ends here (its clip id is returned
    // and forgotten) while the writers go on filling the ring. No take starts until
    // releaseHandedOver(), which stops the writers and lets the input go (its error text).
    struct HandedOver
    {
        bool ok = false;
        juce::String clipId;
        double sampleRate = 0.0;
        int channels = 1;
    };
    HandedOver handOver();
    juce::String releaseHandedOver();
    bool isHandedOver() const noexcept { return handedOver; }

    bool isRunning() const noexcept { return running; }
    bool isPaused() const noexcept { return pausedTake; }
    const TakeBuilder& getBuilder() const noexcept { return builder; }

private:
    struct Opening;
    struct Opened
    {
        juce::String error;
        int channels = 1;
        double rate = 48000.0;
    };
    void prepareInputRecorder();
    Opened openInput (const juce::String& input); // arms the recorder once the input runs
    Opened openStreamedInput (const juce::String& input, double rate);
    double deviceRate() const;
    Started beginInputTake (const juce::String& input, bool desktopSwitch, double maxSeconds, bool vocoderOnMic,
                            const Opened& opened);
    void finishOpening (std::shared_ptr<Opening> which);
    void cancelOpening (bool waitForDevice);
    void stopWriters();
    juce::String releaseInput(); // the device manager's error text

    InputTap& recorder;
    AudioDeviceSetup& setup;
    InputStream* stream;
    TakeBuilder builder;
    bool streamedTake = false; // the running take's input comes from the stream
    bool startReported = false;
    double stopPressMs = -1.0;
    bool running = false, handedOver = false, pausedTake = false, finishing = false, loopbackRunning = false,
         usedInput = false;
    std::shared_ptr<Opening> opening; // the input take whose device is opening
    // The device manager is driven from this one thread while an input opens.
    std::unique_ptr<juce::ThreadPool> deviceThread;
    std::shared_ptr<int> alive = std::make_shared<int> (0);
};
