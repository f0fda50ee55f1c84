#pragma once

#include "audio/click-reference.h"
#include "audio/recording-takes.h"
#include "platform/pulse-loopback.h"

#include <atomic>
#include <functional>
#include <memory>

namespace page
{
// Desktop and browser takes through the sound server: the desktop take records a
// playback device's monitor (the default one unless a wanted name matches), the browser
// take only the streams of the page host's process tree. Blocks go straight from the
// capture thread into the recorder's lock-free rings; a desktop take of the device the program
// plays on first loses the program's own metronome clicks. Message thread.
class PulseLoopbackTakes : public LoopbackTakeSource
{
public:
    // pageProcessId: the page host's process id, 0 while it does not run.
    explicit PulseLoopbackTakes (std::function<int()> pageProcessId);
    ~PulseLoopbackTakes() override;

    Started start (InputTap& recorder, const juce::String& wantedDevice, bool addToInput, bool browser) override;
    void stop() override;

    bool isRunning() const { return loopback.isRunning(); }
    // The playback device being recorded (desktop takes).
    juce::String getDeviceName() const { return loopback.getDeviceName(); }
    // Where the click remover of the last take stood when it ended.
    struct Removal
    {
        bool used = false, locked = false, disabled = false;
        double lag = 0.0; // samples, reference minus capture
        float gain = 0.0f;
    };
    Removal getLastRemoval() const noexcept { return lastRemoval; }

private:
    std::function<int()> pageProcessId;
    platform::PulseLoopback loopback;
    InputTap* recorder = nullptr;
    std::unique_ptr<ClickRemover> remover;
    double removerRate = 0.0;
    Removal lastRemoval;
    std::atomic<ClickRemover*> activeRemover{nullptr}; // read by the capture thread

    JUCE_DECLARE_NON_COPYABLE (PulseLoopbackTakes)
};
} // namespace page
