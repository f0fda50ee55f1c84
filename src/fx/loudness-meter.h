#pragma once

#include <atomic>
#include <memory>

// Loudness of the master output after BS.1770 (momentary, short-term, gated integrated), the
// peak and the left/right correlation. Written by the audio thread only; readers take the
// atomics, and ask for a reset through `resetRequested`.
class LoudnessMeter
{
public:
    static constexpr int maxBlocks = 36000; // one hour of 100 ms blocks
    static constexpr int scopeSize = 2048;

    LoudnessMeter();

    // Message thread, before playback: designs the K-weighting for the rate and resets.
    void prepare (double rate) noexcept;

    // Audio thread.
    void reset() noexcept;
    void addBlock (const float* left, const float* right, int count) noexcept;

    // Mean of the newest n (1..30) block energies.
    double blockAverage (int n) const noexcept;

    // Any thread: gated integrated loudness (400 ms windows, -70 LUFS absolute and -10 LU
    // relative gates) of the stored blocks, or -120 when nothing passes. The blocks are those of
    // the sound itself: they start with the first block of sound after a reset and end with the
    // last block that holds any, so a sound that plays out of digital silence and stops reads as
    // a file of that sound does.
    float integratedLoudness() const noexcept;

    std::atomic<float> momentary{-120.0f};
    std::atomic<float> shortTerm{-120.0f};
    std::atomic<float> correlation{0.0f};
    std::atomic<float> peak{0.0f};
    std::atomic<int> blockCount{0};
    std::atomic<int> heardBlocks{0}; // stored blocks up to the last one that held sound
    std::atomic<int> resetRequested{0};

    const float* blockEnergies() const noexcept { return store.get(); }

    float scopeLeft[scopeSize]{};
    float scopeRight[scopeSize]{};
    std::atomic<int> scopeWritePos{0};

private:
    void closeBlock() noexcept;
    bool filtersAtRest() const noexcept;

    struct Stage
    {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        double z1[2]{}, z2[2]{};
    };

    double rate = 48000.0;
    Stage stages[2];
    int samplesPerBlock = 4800;
    double sumLR = 0, sumLL = 0, sumRR = 0;
    double blockSum = 0;
    int blockSamples = 0;
    bool heard = false;      // a sample that is not digital silence came since the reset
    bool blockHeard = false; // the open block holds one
    float ring[30]{};
    int ringIndex = 0;
    std::unique_ptr<float[]> store;
};
