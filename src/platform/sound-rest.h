#pragma once

#include <cstdint>

namespace platform
{
// The output's rest: when nothing has sounded for a while and nothing that plays or listens runs,
// the sound server's device stops rendering and its stream stops waking the program; whatever
// starts a sound wakes it again. Nothing here waits or takes a lock.
namespace soundRest
{
// Any thread (the audio thread too): something is about to sound or listen (a key, a pad, a
// transport start, a MIDI note, a listener switched on). A resting output renders again at once.
void wake() noexcept;

// Audio thread, during a block: something plays or listens in it even if it is silent (a running
// sequencer between its steps, a looper, a take, a tuner), so the output does not rest after it.
void holdAwake() noexcept;

// ---- The device's side (its render thread) ----
// Whether a block held the output awake since the last call; clears it.
bool takeHold() noexcept;
// The wakes so far; a rest begins only while this stays what it was when the output fell quiet.
uint64_t wakesSoFar() noexcept;
// Offers fd (an eventfd) to be pinged by the next wake. False while another device rests or a
// wake came after `seenWakes`: the output does not rest then.
bool beginRest (int fd, uint64_t seenWakes) noexcept;
// The rest is over (woken or stopped): no wake pings fd any more.
void endRest (int fd) noexcept;
// Rests begun so far: the device callback starts its clock over after each.
uint64_t restsSoFar() noexcept;

// ---- Dating one press's way (a benchmark's; off by default) ----
// While on, the first wake after datePresses (true) is dated, and the start of the first block
// rendered after it: CLOCK_MONOTONIC ns, 0 until then (a command queued while that block had
// just begun is dated to the next). Each call with true starts over.
void datePresses (bool on) noexcept;
struct PressDates
{
    int64_t queuedNs = 0, takenNs = 0;
};
PressDates pressDates() noexcept;
// The device's render thread, at the start of each block.
void dateBlock() noexcept;
} // namespace soundRest
} // namespace platform
