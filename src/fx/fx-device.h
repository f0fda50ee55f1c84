#pragma once

#include "fx/device-settings.h"
#include "fx/harmonizer.h"
#include "fx/offline-stage.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <vector>

// Tempo-synced note values of the FX device and its panel.
struct NoteDivision
{
    const char* label;
    double beats;
};
extern const NoteDivision noteDivisions[12];

int toTwelveStep (float x) noexcept;       // 0..1 control to a note-division index 0..11
float fromTwelveStep (int index) noexcept; // index back to the control
double syncedDelaySeconds (float control, double bpm) noexcept;

// True when any slot is on, the single-effect form is on with a kind, or the harmonizer is active.
bool isFxActive (const FxSettings& settings) noexcept;

// The single-effect settings that run one slot; its extended values go to both the reverb and
// the delay slot of the result, whose switches stay off.
FxSettings fxSettingsForSlot (const FxSlotSettings& slot, int kind) noexcept;

// The time a reverb slot's tail takes to fall 60 dB from its impulse, in seconds: the decay of
// its lines, shortened where their damping takes the highs away sooner, read over the tail's
// whole band the way a T30 of the impulse response reads it.
double reverbDecaySeconds (const FxSlotSettings& slot, double rate = 48000.0) noexcept;

// Eight-line feedback delay network with diffusers (and the Spring's dispersion chain).
struct ReverbState
{
    void prepare (double rate);
    void reset() noexcept;

    struct Allpass
    {
        std::vector<float> buffer;
        int pos = 0;
        // Inline: eight to twenty-four of these run per sample.
        float process (float x, int delay, float g) noexcept
        {
            const int len = (int)buffer.size();
            if (len < 2)
                return x;
            const int n = std::clamp (delay, 1, len - 1);
            int readPos = pos - n;
            if (readPos < 0)
                readPos += len;
            const float v = buffer[(size_t)readPos];
            const float w = x + g * v;
            buffer[(size_t)pos] = w;
            if (++pos >= len)
                pos = 0;
            return v - g * w;
        }

        // The same over count samples in place, in pieces that neither wrap nor reach what the
        // piece itself writes, so each piece is one vector loop.
        void processRun (float* x, int count, int delay, float g) noexcept
        {
            const int len = (int)buffer.size();
            if (len < 2)
                return;
            const int n = std::clamp (delay, 1, len - 1);
            float* data = buffer.data();
            for (int done = 0; done < count;)
            {
                int readPos = pos - n;
                if (readPos < 0)
                    readPos += len;
                const int run = std::min (std::min (count - done, n), std::min (len - pos, len - readPos));
                float* __restrict written = data + pos;
                const float* __restrict read = data + readPos;
                float* __restrict io = x + done;
                for (int i = 0; i < run; ++i)
                {
                    const float v = read[i];
                    const float w = io[i] + g * v;
                    written[i] = w;
                    io[i] = v - g * w;
                }
                pos += run;
                if (pos >= len)
                    pos = 0;
                done += run;
            }
        }
    };

    double sampleRate = 48000.0;
    std::vector<float> preDelay[2];
    std::vector<float> lines[8];
    Allpass diffusers[8];   // four per channel
    Allpass dispersion[16]; // eight per channel, Spring only
    int preDelayPos = 0, linePos = 0;
    float damping[8]{};
    float lowCut[2]{};
    double modPhase = 0.0;
    double modSin = 0.0, modCos = 1.0; // sine and cosine of 2 pi modPhase
};

struct DelayGrain
{
    bool active = false;
    bool reverse = false;
    int position = 0;
    int length = 1;
    float delay = 1.0f;
};

// Reverb, delay and chorus of one chain, after the harmonizer. Only prepare() allocates.
class FxUnit
{
public:
    FxUnit();

    void prepare (double rate); // message thread, never while processing
    void reset() noexcept;

    // Audio thread: channels 0 and 1 in place; a one-channel buffer is processed as mono.
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, const FxSettings& settings,
                  double bpm) noexcept;

    // Whole buffer in blocks of at most 4096 samples with a fresh unit; tails end with the buffer.
    static void renderOffline (juce::AudioBuffer<float>& buffer, double rate, const FxSettings& settings, double bpm);
    // The same as a stage of an offline chain, sized only for the effects the settings run;
    // null when nothing runs.
    static std::unique_ptr<OfflineStage> offlineStage (double rate, const FxSettings& settings, double bpm);

    bool isPrepared() const noexcept { return prepared; }

private:
    void prepareParts (double rate, bool withDelay);
    void runSingle (juce::AudioBuffer<float>& buffer, int start, int n, const FxSettings& s, double bpm) noexcept;
    void processReverb (juce::AudioBuffer<float>& buffer, int start, int n, const FxSettings& s) noexcept;
    void processDelay (juce::AudioBuffer<float>& buffer, int start, int n, const FxSettings& s, double bpm) noexcept;
    void processGrainDelay (juce::AudioBuffer<float>& buffer, int start, int n, int channels, float t, float g,
                            float mix, float dry) noexcept;
    void processChorus (juce::AudioBuffer<float>& buffer, int start, int n, const FxSettings& s, double bpm) noexcept;
    void clearDelayLines() noexcept;
    void clearChorusLines() noexcept;
    void clearGrains() noexcept;

    double sampleRate = 48000.0;
    bool prepared = false;
    FxSettings applied;
    ReverbState reverb;
    std::vector<float> delayLines[2];
    std::vector<float> chorusLines[2];
    int delayPos[2]{}, chorusPos[2]{};
    int delayLength = 0, chorusLength = 0;
    float chorusPhase = 0.0f;
    float delayFilter[2]{};
    float chorusFeedback[2]{};
    double tapePhase = 0.0;
    DelayGrain grains[2][8];
    int grainCountdown[2]{};
    juce::Random random;
    HarmonizerState harmonizer;
    bool harmonizerWasActive = false;
};
