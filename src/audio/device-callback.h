#pragma once

#include "audio/callback-clock.h"
#include "audio/input-stream.h"
#include "audio/output-tap.h"
#include "audio/realtime-priority.h"
#include "audio/recorder.h"
#include "audio/render-handover.h"
#include "platform/sound-server-device.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <thread>

// What the device callback asks of the output stage around its render, all on the audio
// thread.
struct DeviceInputHooks
{
    virtual ~DeviceInputHooks() = default;

    // Audio thread: copies up to two input channels for the parts that listen to them.
    virtual void setLiveInput (const float* const* inputs, int numInputs, int numFrames) noexcept = 0;
    // Audio thread: the copy is for this block only.
    virtual void clearLiveInput() noexcept = 0;

    virtual bool vocoderUsesMic() const noexcept { return false; }
    virtual bool pitchCorrectorOn() const noexcept { return false; }

    // Audio thread: the vocoded or tuned voice of this block (two channels); a count below
    // 1 means there is none; a count is never larger than the hook's own buffer.
    virtual int getVocodedInput (const float* const*& channels) noexcept
    {
        channels = nullptr;
        return 0;
    }
    virtual int getCorrectedInput (const float* const*& channels) noexcept
    {
        channels = nullptr;
        return 0;
    }
};

// The one callback the device renders, handed over past the device manager (RenderHandover). Per block, on the audio
// device thread: live input to the output stage, input meter (a streamed input meters itself as it is captured), input
// into the recorder, the output stage's render straight into the device's channels, then the vocoded or tuned voice
// into the recorder. It takes no lock: the stage is set once, at construction. A block above maxPiece frames runs as
// pieces of at most that many. While the input stream is open the input comes from it instead of the device, and the
// stream itself writes a take's input.
class DeviceOutput : public juce::AudioIODeviceCallback, public LiveBlockListener, private juce::Timer
{
public:
    // The stage is prepared when the device starts and released when it stops.
    DeviceOutput (juce::AudioSource& stage, InputTap& recorder);
    ~DeviceOutput() override;

    // Message thread; null detaches (the output stage clears it before it goes).
    void setHooks (DeviceInputHooks* hooks) noexcept { inputHooks.store (hooks); }
    // Any thread; null detaches. The tap must outlive the callback's registration with the device.
    void setTap (OutputTap* t) noexcept { tap.store (t); }
    // Message thread; null detaches. The stream must outlive the callback's registration.
    void setInputStream (InputStream* s) noexcept { stream.store (s); }

    static constexpr int maxPiece = 8192; // the output stage's smallest prepared block

    // The device's pace on the program's own clock since it last started.
    const CallbackClock& getClock() const noexcept { return clock; }
    DeviceInputHooks* getHooks() const noexcept { return inputHooks.load(); }

    // Message thread: the device's own thread asks for real-time scheduling on its first block
    // after each start, and the log says what came of it. Off for a test's offline device,
    // whose render thread must not outrank the test.
    void askForRealtimeScheduling();
    RealtimePriority::Outcome getRealtimeOutcome() const noexcept;

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    // The stage stays prepared (for any block up to maxPiece); the clock starts over at the new size.
    void deviceBlockChanged (juce::AudioIODevice* device) override;

private:
    // Audio thread: one piece of a device block, from live input to the voice's write.
    void runPiece (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                   int numSamples) noexcept;
    // Audio thread: the device's channels (those it gave, in order), cleared, rendered by the stage.
    void renderStage (float* const* outputs, int numOutputs, int numSamples) noexcept;
    void writeVoice (int count, const float* const* channels, const float* const* inputs, int numInputs,
                     int numSamples) noexcept;

    // Message thread: logs the outcome once the audio thread has it; the audio thread itself
    // only sets a flag, since posting a message would take the queue's lock there. Says in the
    // log when callbacks came late or the device ran dry.
    void timerCallback() override;
    void logDeviceTroubles();
    // Message thread: what the sound server's device told, into the log.
    void soundServerNews (const platform::SoundServerNews& news);

    static constexpr int maxOutputs = 32; // what an audio buffer refers to without allocating

    juce::AudioSource& stage;
    InputTap& recorder;
    std::atomic<bool> prepared{false}; // between the device's start and its stop
    std::atomic<DeviceInputHooks*> inputHooks{nullptr};
    std::atomic<OutputTap*> tap{nullptr};
    std::atomic<InputStream*> stream{nullptr};
    CallbackClock clock;
    std::atomic<bool> clockStartPending{false};
    uint64_t restsSeen = 0; // audio thread: the output's rests its clock has started over from
    bool takeSeen = false;  // audio thread: the recorder's take, as the metronome was last told
    std::atomic<double> startRate{48000.0};
    std::atomic<int> startBuffered{0};
    juce::AudioBuffer<float> streamedInput{2, maxPiece}; // audio thread: the stream's frames of a piece
    int lateLogged = 0, underrunsLogged = 0;             // message thread
    double lastTroubleLogMs = 0.0;
    std::atomic<bool> wantsRealtime{false}, raisePending{false};
    // Written by the audio thread before outcomeReady; read by the message thread after it.
    RealtimePriority::Outcome realtime;
    std::atomic<bool> outcomeReady{false}, outcomeToLog{false};
    // Where the system refused SCHED_FIFO, RealtimeKit is asked for the same thread on a thread
    // of its own (a bus round trip); the message thread logs its answer.
    std::thread rtkitAsk;
    RealtimePriority::Outcome refused;
    Rtkit::Outcome rtkitAnswer; // written by rtkitAsk before rtkitAnswered
    std::atomic<bool> rtkitAnswered{false};
    int newsListener = 0, serverUnderrunsLogged = 0; // message thread
    double lastUnderrunLogMs = -1.0e9;
};
