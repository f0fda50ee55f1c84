#pragma once

#include "app/shared-audio.h"

#include <functional>
#include <vector>

// What the waveform strip reads of the instruments and how it edits them: a drum pad, the
// Sampler's sample and the looper beat. Each call may be empty until its instrument is
// wired; an empty call reads as "nothing to show" and an edit through it does nothing.
// Message thread; the instrument takes its own spin lock for every read and store.

// A drum pad's fields that the strip shows, copied under the drum rack's lock.
struct StripPadView
{
    SharedAudioBuffer sample;
    double rate = 0.0;
    juce::String name;
    float regionStart = 0.0f, regionLength = 1.0f; // fractions of the sample
    float attack = 0.0f, release = 0.0f;           // seconds
    bool mono = false;
};

// The Sampler's fields that the strip shows, copied under the sampler's lock.
struct StripSamplerView
{
    SharedAudioBuffer sample;
    double rate = 0.0;
    juce::String name;
    float startFraction = 0.0f;
    float endFraction = 1.0f; // the Sampler panel's end control
    bool loop = false;
    std::vector<int> slices;
};

// The looper beat.
struct StripBeatView
{
    SharedAudioBuffer buffer;
    double rate = 0.0;
    juce::String title;
};

struct StripInstrumentSeams
{
    // --- drum rack (DrumRack)
    std::function<bool (int pad, StripPadView& view)> readPad;
    std::function<void()> beginChange; // DrumRack::beginChange, nestable
    std::function<void()> endChange;   // DrumRack::endChange: one drum undo step when changed
    std::function<void (int pad, float startFraction, float lengthFraction)> applyPadRegion;
    std::function<void (int pad, float seconds)> setPadAttack;
    std::function<void (int pad, float seconds)> setPadRelease;
    std::function<void (int pad, bool on)> setPadMono;
    std::function<double (int pad)> getPadPlayPosition;                  // fraction, -1 when silent
    std::function<void (int pad, float velocity, bool loop)> triggerPad; // a looped hit repeats until stopped
    std::function<void (int pad, bool on)> setPadLooping;                // the sounding hit repeats, or plays out
    std::function<void (int pad)> stopPad;
    std::function<void()> saveRackJson;
    std::function<void()> showTarget; // DrumEditPanel::showTarget

    // --- Sampler (SamplePiano)
    std::function<bool (StripSamplerView& view)> readSampler;
    std::function<bool()> isSamplerOnAndReady; // its on switch and the panel's readiness flag
    // The panel's start and end controls, each only when it moved by 0.00001 or more.
    std::function<void (float startFraction, float endFraction)> setSamplerStartEnd;
    std::function<void (bool on)> setLoop; // SamplePiano::setLoop
    std::function<void (std::vector<int> slices)> setSlices;
    // The newest voice's position (fraction, negative when none), its speed (fractions per
    // second) and the report time (ms of the high-resolution clock).
    std::function<bool (double& position, double& speed, double& reportMs)> readSamplerPlayhead;

    // --- looper beat
    std::function<bool (StripBeatView& view)> readBeat;
    std::function<bool()> isBeatWaveOn;               // the beat panel's wave switch
    std::function<double()> getBeatPlayFraction;      // -1 when the beat does not play
    std::function<bool()> isBeatPlaying;              // the output stage's beat-playing flag
    std::function<void (bool fromStart)> publishBeat; // MainComponent::publishBeat
    std::function<void()> toggleBeatPlayback;
};

// The pad region and fades that a crop and fades on the strip stand for.
namespace StripPads
{
struct Region
{
    float start = 0.0f, length = 1.0f;
};
// Start within 0..0.95, length at least 0.05 and never past the end.
Region regionFromCrop (int start, int end, int sampleCount);

struct Crop
{
    int start = 0, end = 1, fadeIn = 0, fadeOut = 0;
};
Crop cropFromPad (const StripPadView& pad, int sampleCount);

// The Sampler's start and end fractions for a crop: the end stays 8 samples after the start.
void samplerFractionsFromCrop (int start, int end, int sampleCount, float& startFraction, float& endFraction);
} // namespace StripPads

// The Sampler's playhead between its sparse reports: extrapolated from the last report by
// its speed, blended toward new reports, jumping on large differences, and never stepping
// back while the sample plays forward. Times in ms of the high-resolution clock.
class StripSamplerPlayhead
{
public:
    // The fraction to show, -1 when nothing plays or the report is 250 ms old or more.
    double update (double nowMs, double position, double speed, double reportMs, double latencySeconds = 0.0);
    void reset() noexcept;

private:
    double anchorPosition = 0.0, anchorTime = 0.0, lastReportTime = 0.0, lastShown = -1.0;
};
