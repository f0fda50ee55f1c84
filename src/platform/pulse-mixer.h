#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

namespace platform
{
// One playback stream of the sound server as the mixer shows it.
struct MixerStream
{
    juce::uint32 index = 0;
    int processId = 0;
    juce::String applicationName;
    float volume = 1.0f; // the mixer slider, 0..1 (1 = 100 %)
    bool muted = false;
    bool active = false; // playing, not corked
};

// The product name our own playback streams carry in the sound server's
// mixer, for libpulse clients of this process (and children started later)
// that do not name themselves; call before the audio device opens. ALSA's
// pulse plugin names its streams after the executable ("Tundrel") itself.
void nameOwnStreams (const juce::String& name = "Tundrel");

// Ties the mixer entries of our own streams and of the page host's streams
// together: whichever side the user moved last sets both. A pass runs every
// 300 ms on a thread of its own ("Mixer link"), or at once when woken. While the
// sound server cannot be reached the passes space out, up to one in 5 s.
class PulseMixerLink
{
public:
    // Which processes' streams are ours and which are the page's; set before start().
    std::function<bool (int processId)> isOwnProcess;
    std::function<bool (int processId)> isPageProcess;

    PulseMixerLink();
    ~PulseMixerLink(); // stops the thread, waiting up to 3000 ms

    void start();
    void stop();

    // Runs a pass at once and waits for it, at most 2 s.
    void wake();

    // One pass on the caller's thread (the link's thread or a test). False
    // when the sound server cannot be reached.
    bool runPass();

    // The pause after a pass: 300 ms after one that reached the server, doubled after
    // each one in a row that did not, at most 5000 ms.
    static int pauseAfter (int failedPassesInARow) noexcept;

    // The streams as the last pass saw them.
    std::vector<MixerStream> getLastStreams() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

// The target (volume, muted) of one pass from the two sides' representatives
// and what the previous pass left them at (haveLast false on the first pass).
struct MixerSide
{
    float volume = 1.0f;
    bool muted = false;
};
MixerSide chooseMixerTarget (MixerSide own, MixerSide page, bool haveLast, MixerSide lastOwn, MixerSide lastPage);
} // namespace platform
