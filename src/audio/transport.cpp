/*
 * Holds the timing side of playback and recording: a clock passed between threads, the preview's
 * state and position, and the count-in. The audio thread calls advance for each block, which moves
 * the position and publishes it to the clock. CountIn works by polling: toggle stores a request
 * and an action, and poll later runs that action.
 */
#include "audio/transport.h"

#include "app/settings-store.h"

#include <cmath>

void TransportClock::publish (double positionSeconds, double stampMs) noexcept
{
    // A plain load and store will do because there is one writer. From 4 the sequence goes to 5
    // during the write and to 6 after it.
    const auto s = sequence.load (std::memory_order_relaxed);
    sequence.store (s + 1, std::memory_order_relaxed);
    // Keeps the two values below from becoming visible ahead of the odd sequence; without it a
    // reader could accept a mixed pair.
    std::atomic_thread_fence (std::memory_order_release);
    position.store (positionSeconds, std::memory_order_relaxed);
    stamp.store (stampMs, std::memory_order_relaxed);
    sequence.store (s + 2, std::memory_order_release);
}

TransportClock::Reading TransportClock::read() const noexcept
{
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        const auto before = sequence.load (std::memory_order_acquire);
        if ((before & 1u) != 0)
            continue;
        Reading reading{true, position.load (std::memory_order_relaxed), stamp.load (std::memory_order_relaxed)};
        std::atomic_thread_fence (std::memory_order_acquire);
        if (sequence.load (std::memory_order_relaxed) == before)
            return reading;
    }
    // After four failed attempts ok is false and the zeros are not a position, so callers must
    // check ok first.
    return {};
}

void PreviewTransport::start (double fromSeconds)
{
    // The position goes first, so a block that sees playing does not count on from the old one.
    position.store (juce::jmax (0.0, fromSeconds));
    state.store ((int)State::playing);
}

void PreviewTransport::pause()
{
    if (getState() == State::playing)
        state.store ((int)State::paused);
}

bool PreviewTransport::resume()
{
    if (getState() != State::paused)
        return false;
    state.store ((int)State::playing);
    return true;
}

void PreviewTransport::stop()
{
    state.store ((int)State::stopped);
    position.store (0.0);
}

void PreviewTransport::seek (double seconds)
{
    position.store (juce::jmax (0.0, seconds));
}

void PreviewTransport::advance (int frames, double sampleRate, double stampMs) noexcept
{
    if (getState() == State::playing && sampleRate > 0.0 && frames > 0)
        position.store (position.load() + frames / sampleRate);
    // Published while paused or stopped too, so the stamp stays fresh. At 48000 Hz a playing block
    // of 480 frames adds 0.01 s.
    clock.publish (position.load(), stampMs);
}

CountIn::Toggled CountIn::toggle (int newKind, std::function<void()> newAction, bool countInEnabled)
{
    Toggled result;
    // Saved because a cancel resets kind, and the test below must still tell a repeat, which only
    // cancels, from another kind, which takes over.
    const auto wasKind = kind;
    if (isWaiting())
    {
        request.store (0);
        action = nullptr;
        kind = -1;
        lastBeat = -1;
        result.status = "Count-in stopped.";
    }
    if (wasKind < 0 || wasKind != newKind)
    {
        if (countInEnabled)
        {
            kind = newKind;
            action = std::move (newAction);
            lastBeat = -1;
            request.store (1);
            result.status = "Count-in: one bar, then recording starts.";
        }
        else
        {
            // The action runs inside this call, before the caller sees runNow.
            result.runNow = true;
            if (newAction)
                newAction();
        }
    }
    return result;
}

juce::String CountIn::poll (bool finished, int beatsLeft)
{
    if (!isWaiting())
        return {};
    const bool startsOnTheGrid = kind == 1 || kind == 2;
    if (finished || (startsOnTheGrid && beatsLeft == 1))
    {
        // The state is cleared before the action runs, so an action that calls toggle finds no
        // count-in waiting and its new one is not wiped.
        kind = -1;
        lastBeat = -1;
        auto run = std::move (action);
        action = nullptr;
        if (run)
            run();
        return {};
    }
    // Polls come more often than beats: counts of 4, 4, 3 give a text, nothing, then a text.
    if (beatsLeft > 0 && beatsLeft != lastBeat)
    {
        lastBeat = beatsLeft;
        return "Count-in: " + juce::String (beatsLeft) + "...";
    }
    return {};
}

juce::String metronomeLevelText (double level)
{
    // In the default rounding mode 0.125 gives 12.5 and shows 12%, while 0.375 gives 37.5 and
    // shows 38%.
    const auto percent = std::nearbyint (juce::jlimit (0.0, 1.0, level) * 100.0); // ties to even
    return "Metronome level " + juce::String ((int)percent) + "%.";
}
