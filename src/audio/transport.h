#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

// The output stage's transport clock: position (seconds) and the time stamp (ms) of the
// block that produced it, under a sequence counter that is odd while the audio thread
// writes. The reader never blocks the writer.
class TransportClock
{
public:
    // Audio thread.
    void publish (double positionSeconds, double stampMs) noexcept;

    struct Reading
    {
        bool ok = false;
        double position = 0.0, stampMs = 0.0;
    };

    // Message thread: up to four attempts, each accepted when the sequence is even and
    // unchanged across the read.
    Reading read() const noexcept;

private:
    std::atomic<std::uint32_t> sequence{0};
    std::atomic<double> position{0.0}, stamp{0.0};
};

// Play, pause, resume and stop of the clip preview, and the position it plays at. The
// audio side advances it by blocks; the message thread starts and stops it.
class PreviewTransport
{
public:
    enum class State
    {
        stopped,
        playing,
        paused
    };

    void start (double fromSeconds = 0.0); // message thread
    void pause();                          // keeps the position
    bool resume();                         // false unless paused
    void stop();                           // back to 0
    void seek (double seconds);

    // Audio thread: one block of frames at rate, publishing the clock.
    void advance (int frames, double sampleRate, double stampMs) noexcept;

    State getState() const noexcept { return (State)state.load(); }
    bool isPlaying() const noexcept { return getState() == State::playing; }
    double getPosition() const noexcept { return position.load(); }
    const TransportClock& getClock() const noexcept { return clock; }

private:
    std::atomic<int> state{(int)State::stopped};
    std::atomic<double> position{0.0};
    TransportClock clock;
};

// The count-in before a recording: waiting for the metronome's bar, with the action to run.
class CountIn
{
public:
    struct Toggled
    {
        juce::String status;
        bool runNow = false; // count-in off: run the action at once
    };

    // A record request of kind; a second request of the same kind cancels.
    Toggled toggle (int kind, std::function<void()> action, bool countInEnabled);

    // Display refresh: beatsLeft is the metronome's count; finished was read and cleared.
    // Returns the status to show (empty for none) and runs the action at the end. The keyboard
    // synth's and the drum rack's recordings start on the beat grid, which waits for the end of
    // the count-in: theirs run in its last beat, so that they start on beat 0 itself rather than
    // a display refresh after it.
    juce::String poll (bool finished, int beatsLeft);

    bool isWaiting() const noexcept { return kind >= 0; }
    std::atomic<int> request{0}; // taken by the metronome by exchange with 0

private:
    int kind = -1, lastBeat = -1;
    std::function<void()> action;
};

// "Metronome level 12%." (half to even).
juce::String metronomeLevelText (double level);
