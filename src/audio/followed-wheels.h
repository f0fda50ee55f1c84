#pragma once

#include <atomic>

// The MIDI input's pitch and mod wheels as a player follows them: once a block, a value that moved
// since the last block is copied onto the player's own wheel, so a move there wins over the
// panel's wheel until the panel moves it again. Follow from any thread; take on the audio thread.
class FollowedWheels
{
public:
    void follow (const std::atomic<float>* bend, const std::atomic<float>* wheel) noexcept
    {
        midiBend.store (bend);
        midiWheel.store (wheel);
    }

    void take (std::atomic<float>& bend, std::atomic<float>& wheel) noexcept
    {
        takeOne (midiBend.load(), lastBend, bend);
        takeOne (midiWheel.load(), lastWheel, wheel);
    }

private:
    static void takeOne (const std::atomic<float>* from, float& last, std::atomic<float>& to) noexcept
    {
        if (from == nullptr)
            return;
        const float v = from->load();
        if (v != last)
            to.store (last = v);
    }

    std::atomic<const std::atomic<float>*> midiBend{nullptr}, midiWheel{nullptr};
    float lastBend = 0.0f, lastWheel = 0.0f;
};
