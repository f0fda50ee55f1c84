#pragma once

#include <atomic>
#include <functional>

namespace platform
{
// Lets a thread that must never wait or allocate (the MIDI input thread) have a function run on
// the message thread soon. `wake` writes one byte to a non-blocking pipe that the message loop
// watches, and only when no wake is pending. Construct and destroy on the message thread; the
// function never runs after destruction.
class MessageWake
{
public:
    explicit MessageWake (std::function<void()> onMessageThread);
    ~MessageWake();
    MessageWake (const MessageWake&) = delete;
    MessageWake& operator= (const MessageWake&) = delete;

    // Any thread. False when the pipe could not be made: then nothing wakes.
    bool isReady() const noexcept { return writeEnd >= 0; }
    void wake() noexcept;

private:
    void readable();

    std::function<void()> callback;
    int readEnd = -1, writeEnd = -1;
    std::atomic<bool> pending{false};
};
} // namespace platform
