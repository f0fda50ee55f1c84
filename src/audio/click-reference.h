#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

// The lock-free copy of the metronome's clicks that the desktop capture subtracts from what it
// records. The metronome (audio thread) writes; the capture thread arms and reads. A reader
// trusts the ring only up to `written` and only for the acknowledged generation.
struct ClickReference
{
    static constexpr int ringSize = 262144;

    ClickReference();

    std::atomic<bool> enabled{false};       // capture: click copying is wanted
    std::atomic<bool> sounding{false};      // metronome: clicks are being produced this block
    std::atomic<uint32_t> generation{0};    // capture: bumped each time removal is armed
    std::atomic<uint32_t> ackGeneration{0}; // metronome: the generation it last wrote for
    std::atomic<int64_t> written{0};        // reference samples written in that generation
    std::atomic<double> rate{0.0};          // the output rate the metronome renders at
    std::atomic<int32_t> clickSerial{0};    // bumped after every block in which a click ended
    std::atomic<int64_t> clickEnd{0};       // reference position at the end of that block
    std::atomic<int32_t> clickLength{0};    // samples
    std::unique_ptr<float[]> ring;          // sample i at index i mod ringSize

    // Capture thread: starts a new generation; the metronome writes from position 0 again.
    void arm() noexcept;

    // The process-wide instance.
    static ClickReference& shared();
};
