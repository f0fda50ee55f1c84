#pragma once

#include "audio/recording-takes.h"
#include "platform/pulse-loopback.h"

#include <functional>

namespace page
{
// Desktop and browser takes through the sound server: the desktop take records a
// playback device's monitor (the default one unless a wanted name matches), the browser
// take only the streams of the page host's process tree. Blocks go straight from the
// capture thread into the recorder's lock-free rings. Message thread.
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

private:
    std::function<int()> pageProcessId;
    platform::PulseLoopback loopback;
    InputTap* recorder = nullptr;

    JUCE_DECLARE_NON_COPYABLE (PulseLoopbackTakes)
};
} // namespace page
