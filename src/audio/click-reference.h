#pragma once

#include "audio/resident-block.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

// The lock-free copy of the metronome's clicks that the desktop capture subtracts from what it
// records. The metronome (audio thread) writes every block it renders, so the ring holds the
// last five seconds of clicks at any time; the capture thread arms and reads. A reader trusts
// the ring only up to `written`, and only once the metronome has acknowledged its generation.
struct ClickReference
{
    static constexpr int ringSize = 262144;

    ClickReference();

    // The ring's memory: the audio thread writes it (see audio/resident-block.h).
    ResidentBlock ringMemory{(size_t)ringSize * sizeof (float)};

    std::atomic<bool> sounding{false};       // metronome: clicks are being produced this block
    std::atomic<uint32_t> generation{0};     // capture: bumped each time removal is armed
    std::atomic<uint32_t> ackGeneration{0};  // metronome: the generation it last wrote for
    std::atomic<int64_t> generationStart{0}; // the position at which it first wrote for it
    std::atomic<int64_t> written{0};         // reference samples written so far
    std::atomic<double> rate{0.0};           // the output rate the metronome renders at
    std::atomic<int32_t> clickSerial{0};     // bumped after every block in which a click ended
    std::atomic<int64_t> clickEnd{0};        // reference position at the end of that block
    std::atomic<int32_t> clickLength{0};     // samples
    float* const ring;                       // sample i at index i mod ringSize

    // Capture thread: starts a new generation; the metronome notes where it took it up.
    void arm() noexcept;

    // The process-wide instance.
    static ClickReference& shared();
};

// Takes the program's own metronome clicks out of a capture of the device the program plays on:
// finds each click of the reference in the capture by correlation, locks on its delay and gain,
// and subtracts the reference there. While it looks for a lock it holds the capture back by
// 950 ms, so the clicks it finds are taken out of what it held too; while locked it releases a
// click only once it has found it where the lock says, or where a delay that moved since (the
// device ran dry and played silence, or dropped what it held) put it, and looks for the lock
// again when it is in neither place. Each click is taken out at the delay it was found at. A capture at another rate
// than the metronome's (the sound server resamples the program's output) is compared with the reference brought to the
// capture's rate. One capture; capture thread only, apart from construction and `finish`.
class ClickRemover
{
public:
    // Gets what the remover releases, in pieces; right is left for a mono capture.
    using Release = std::function<void (const float* left, const float* right, int frames)>;

    // Allocates the capture rings and the release pieces, and arms the reference.
    ClickRemover (ClickReference& reference, Release release);

    // One captured block (right null for mono) at the capture's rate; hands on what is ready.
    void process (const float* left, const float* right, int frames, double sampleRate);
    // Once the capture has ended: looks for the clicks it holds that it had not looked for yet,
    // and hands on all it still holds back, its clicks taken out where the lock and the reference
    // reach.
    void finish();

    bool isLocked() const noexcept { return locked; }
    bool isDisabled() const noexcept { return disabled; }
    // Reference position minus capture position, in samples, once locked.
    double getLag() const noexcept { return lag; }
    float getGain() const noexcept { return gainLeft; }

    struct Match
    {
        float correlation = 0.0f, gainLeft = 0.0f, gainRight = 0.0f;
        double lag = 0.0;
        float floor = 0.0f; // the RMS of the correlation over every lag tried
    };
    // The lag in [firstLag, lastLag] (by step) at which the capture best matches the reference
    // windows [start, start + length) of one click or several (their sums pooled), all zero when
    // none does or a window is out of reach. Both sides are compared high-passed at 600 Hz (eighth
    // order), where the clicks ring and the bass and low tones of what plays beside them do not:
    // a tone that the band let through would add its share of each window to the gains, the same
    // share at every click where the tone keeps step with the beat. The gains come out the same.
    // sum, when given, gets each lag's correlation added in.
    Match findClickLag (const int64_t* starts, int windows, int length, int firstLag, int lastLag, int step,
                        std::vector<float>* sum = nullptr) const noexcept;

private:
    void append (const float* left, const float* right, int frames) noexcept;
    void takeNewClick() noexcept; // the click the reference told of last, once
    void searchForClick (double sampleRate) noexcept;
    void searchClick (int64_t end, int length, double sampleRate) noexcept;
    void acquire (int64_t start, int length, double sampleRate) noexcept;
    void take (const Match& found) noexcept;
    void remember (int64_t clickStart) noexcept;
    void startAcquiring() noexcept;
    int64_t nextUnconfirmedClick (int64_t written) noexcept;
    void releaseUpTo (int64_t limit, int64_t written) noexcept;
    bool highPassWindows (const int64_t* starts, int windows, int length) const noexcept;
    void startConverting (double fromRate, double toRate);
    void convertReference() noexcept;
    // A click of reference window [start, start + length) found in the capture.
    void place (int64_t start, int length, const Match& found);
    // Looks for that click where a moved delay may have put it, near the lag `around`, at the
    // lock's level, and places it; false where it is not there.
    bool placeNear (int64_t start, int length, double around, double sampleRate, Match& found);
    bool isPlaced (int64_t start) const noexcept;
    // How much later and sooner than its lock a click may come after the delay moved, in
    // samples: less than the time between two clicks, so that it is never taken for the next.
    int laterReach (double sampleRate) const noexcept;
    int soonerReach (double sampleRate) const noexcept;

    ClickReference& source; // the metronome's
    // The metronome's clicks resampled to the capture's rate, when the rates differ: its positions
    // are the source's times the ratio; `reference` is it, or the source itself.
    std::unique_ptr<ClickReference> atCaptureRate;
    ClickReference* reference;
    double ratio = 1.0, convertedFrom = 0.0;
    int64_t convertedTo = 0;
    int32_t mirroredSerial = 0;
    std::vector<float> kernel; // the windowed sinc, kernelSteps per source sample, from 0 out
    int kernelReach = 0;       // source samples either side
    Release release;
    std::vector<float> leftRing, rightRing, outLeft, outRight;
    // The capture high-passed as it arrives (the rings' positions), and one click of the
    // reference through the same filter, from silence.
    std::vector<float> leftHigh, rightHigh;
    mutable std::vector<float> referenceHigh;
    struct HighPass
    {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        double z1 = 0, z2 = 0;
        float run (float x) noexcept;
    };
    // Four sections: a tone an octave under the lowest click (880 Hz) comes through 26 dB down, and
    // its share of a click's gains, the product of both sides filtered, 52 dB down.
    static constexpr int highPassSections = 4;
    struct HighPassChain
    {
        HighPass sections[highPassSections];
        float run (float x) noexcept;
    };
    HighPass design;
    HighPassChain leftFilter, rightFilter;
    double designedFor = 0.0;
    bool mono = false;
    // Capture positions count from the reference position at which the metronome took up this
    // remover's generation (`origin`): the capture's first block and the reference's first
    // block for it sound about together, and the reference before it is there too.
    int64_t origin = 0, captured = 0, released = 0;
    bool synced = false, locked = false, disabled = false, hadLock = false;
    int misses = 0;
    int32_t lastClick = 0;
    double lag = 0.0;
    float gainLeft = 0.0f, gainRight = 0.0f;
    // The correlation of the clicks so far at each lag of the wide search, summed: under other
    // sound one click may peak a period off, the sum of a few peaks at the lag they share.
    std::vector<float> heardSum;
    int clicksSummed = 0;
    static constexpr int pooledClicks = 4;
    int64_t recentStarts[pooledClicks]{}; // the windows of the last clicks, newest last
    int recentCount = 0;
    // Reference positions: clicks before confirmedTo were found where the lock put them; the
    // next one starts at nextClick (-1 while none is known), looked for from scanFrom.
    int64_t confirmedTo = 0, nextClick = -1, scanFrom = 0;
    // The clicks found and not yet released, in the capture's order: each is taken out at its own
    // lag and gains; the reference between them is silence.
    struct Placement
    {
        int64_t start = 0, end = 0; // reference window
        double lag = 0.0;
        float left = 0.0f, right = 0.0f;
    };
    std::deque<Placement> placements;
    // Clicks told and not yet looked for: where each ended in the reference, and its length.
    std::deque<std::pair<int64_t, int32_t>> pendingClicks;
};
