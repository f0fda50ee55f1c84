#pragma once

#include "fx/arpeggiator.h"
#include "fx/device-settings.h"
#include "fx/drive-unit.h"
#include "fx/dynamics-unit.h"
#include "fx/eq-unit.h"
#include "fx/fx-device.h"
#include "fx/glitch-unit.h"
#include "fx/limiter-unit.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>

// The audio side of the eight-track arrangement: regions, per-track gains and device chains.
// The render that plays it belongs to the arrangement; this holds its state and preparation.
class ArrangementEngine
{
public:
    static constexpr int numTracks = 8;
    static constexpr int maxRegions = 128;

    struct Region
    {
        std::shared_ptr<juce::AudioBuffer<float>> buffer;
        double sampleRate = 48000.0;
        int track = 0; // placement, as the arrangement lays it out
        double startBeat = 0.0;
        double lengthBeats = 0.0;
        juce::int64 sourceOffset = 0;
    };

    struct TrackUnits
    {
        EqUnit eq;
        DriveColorUnit drive;
        DynamicsUnit dynamics;
        FxUnit fx;
        GlitchUnit glitch;
        ArpGateUnit arp;
        LimiterUnit limiter;
    };

    ArrangementEngine();

    // Message thread, never while the audio thread renders: every track unit at the rate, the
    // work buffer grown (never shrunk) to hold a block.
    void prepare (double rate, int blockSize);

    double getSampleRate() const noexcept { return sampleRate; }
    int getWorkBufferSize() const noexcept { return workBuffer.getNumSamples(); }

    Region regions[maxRegions];
    int numRegions = 0;
    juce::SpinLock lock;
    double tempo = 120.0;
    double beatsPerBar = 4.0;
    std::atomic<float> trackGains[numTracks];
    std::atomic<int> trackFlags[numTracks];
    TrackToolSettings trackTools[numTracks];
    juce::AudioBuffer<float> workBuffer;
    std::unique_ptr<TrackUnits[]> units;

private:
    double sampleRate = 48000.0;
};
