#pragma once

#include "rig/pulse-daemon.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

// A virtual microphone that nothing but the program records: a null sink of the test daemon, a
// remap of its monitor as the daemon's default source, and a sound played into the sink in a loop
// on a playback stream of the test's own. The stream's timing places each frame of the sound on
// the wall clock as the sink plays it (when it enters the microphone), so a take can be placed on
// the wall clock by finding its frames in the sound, without a second reader on the microphone.
namespace rig
{
class TimedFeed
{
public:
    explicit TimedFeed (PulseDaemon& daemon);
    ~TimedFeed();

    static constexpr const char* sinkName = "tundrel_feed";
    static constexpr const char* microphoneName = "tundrel_mic";
    static constexpr const char* microphoneDescription = "Virtual_microphone";

    // Loads the sink and the microphone, makes the microphone the default source, and plays the
    // sound (mono, at the daemon's rate) into the sink in a loop; false with getErrorText().
    bool start (const juce::AudioBuffer<float>& sound);
    void stop();

    // The wall time (juce::Time::getMillisecondCounterHiRes) at which frame f of the looped sound
    // entered the microphone, from the stream's timing; the frames count on across loops.
    double msOfFrame (double frame) const;
    // The sound looped for `seconds` from frame 0: the frames a take is searched in.
    juce::AudioBuffer<float> looped (double seconds) const;

    const juce::String& getErrorText() const noexcept { return errorText; }

private:
    struct Impl;
    PulseDaemon& daemon;
    std::unique_ptr<Impl> impl;
    juce::AudioBuffer<float> sound;
    juce::StringArray modules;
    juce::String errorText;
};
} // namespace rig
