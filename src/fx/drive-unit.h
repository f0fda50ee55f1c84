#pragma once

#include "fx/cookbook-biquad.h"
#include "fx/crush-stage.h"
#include "fx/device-settings.h"
#include "fx/offline-stage.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// The saturation of the drive stage; pure, also drawn by the drive panel.
float driveShape (float x, float drive, int wave) noexcept;

// Drive (saturator and filter) followed by the colour parts Amp, Tape, Exciter and Crush.
class DriveColorUnit
{
public:
    DriveColorUnit();

    // Message thread: sizes the tape delay lines for the rate and resets the colour stage.
    void prepare (double rate);

    void reset() noexcept;
    void resetBusState() noexcept;

    static bool driveActive (const DriveColorSettings& s) noexcept;
    static bool colorActive (const ColorSettings& c) noexcept;

    // Audio thread: the drive stage when active, then the colour stage.
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                  const DriveColorSettings& settings) noexcept;

    // Audio thread: the colour stage alone (the master chain's Color block).
    void processColor (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                       const ColorSettings& color) noexcept;

    static void renderOffline (juce::AudioBuffer<float>& buffer, double rate, const DriveColorSettings& settings);
    // The same as a stage of an offline chain; null when neither stage is active.
    static std::unique_ptr<OfflineStage> offlineStage (double rate, const DriveColorSettings& settings);

    bool prepared = false; // the whole unit; set by the owner after prepare

private:
    void colourAmp (float* const* data, int channels, int numSamples, const ColorSettings& c) noexcept;
    void colourTape (float* const* data, int channels, int numSamples, const ColorSettings& c) noexcept;
    void colourExciter (float* const* data, int channels, int numSamples, const ColorSettings& c) noexcept;
    void processDrive (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                       const DriveColorSettings& s) noexcept;

    double driveRate = 48000.0;
    float lp[2]{}, bp[2]{}, shapedPrev[2]{}, dcPrev[2]{};
    float svf[2][4]{};

    double colorRate = 48000.0;
    bool colorPrepared = false;
    CookbookBiquad sections[11];
    float tapeLow1[2]{}, tapeLow2[2]{}, exciterEnv[2]{};
    CrushState crush;
    std::vector<float> tapeLine[2];
    int tapeWrite = 0;
    double phase1 = 0.0, phase2 = 0.0;
};
