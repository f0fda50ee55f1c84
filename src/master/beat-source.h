#pragma once

#include "app/shared-audio.h"
#include "app/status-sink.h"
#include "audio/looper-beat.h"

#include <juce_core/juce_core.h>

#include <juce_events/juce_events.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct ClipRecord;

// The looper's beat as the user chose it: the sound at its own rate, its title and source tempo,
// Loop, the level and the looper's On, kept in the settings and handed to the beat model at the
// output rate. Reading a file, taking a clip's crop and matching the output rate run on the
// analysis pool, and only the latest load becomes the beat; a clip's beat is written to
// beat.wav through the atomic writer on the disk pool. Without pools each step runs at once.
// Message thread.
class BeatSource
{
public:
    static constexpr float maxLevel = 1.9953f; // +6 dB
    static constexpr double maxSeconds = 900.0;

    struct Links
    {
        juce::ThreadPool* analysisPool = nullptr;
        juce::ThreadPool* diskPool = nullptr;
        std::function<double()> outputRate; // Hz
        StatusHook say;                     // the sentence a load ends with
        std::function<void()> beatChanged;  // another beat is in the model
    };

    BeatSource (LooperBeat& model, Links links);
    // Jobs still out are dropped when they come back; the model lets the beat go.
    ~BeatSource();

    // The stored level, Loop, tempo and beat; nothing plays. tempo: the main tempo, the source
    // tempo when none is stored.
    void restore (double tempo);
    // A sound file as the beat. byUser: its failures are said, and it takes the main tempo.
    void loadFile (const juce::String& path, bool byUser, double tempo);
    // A clip's crop as the beat, at the clip's tempo (the main one outside 40..240). False, said,
    // when the clip cannot be the beat.
    bool takeClip (const ClipRecord& clip, double tempo);
    // The beat to the model again: at once when it is ready at the output rate, else once it is
    // matched to it. fromStart: from its start; else where it stands.
    void publish (bool fromStart);
    // Publishes when the output rate moved by more than 1 Hz from the one published.
    void followOutputRate();

    // store: also kept as "beatLoop".
    void setLoop (bool on, bool store);
    void setLevel (float level); // heard only while On
    void setOn (bool on);
    void setSourceBpm (int bpm);

    bool isLoaded() const noexcept { return sound != nullptr; }
    // A load or a match is on a pool.
    bool isBusy() const noexcept { return pendingJobs > 0; }
    const SharedAudioBuffer& getSound() const noexcept { return sound; }
    double getSoundRate() const noexcept { return soundRate; }
    int getSourceBpm() const noexcept { return sourceBpm; }
    const juce::String& getTitle() const noexcept { return title; }
    bool getLoop() const noexcept { return loop; }
    float getLevel() const noexcept { return level; }
    bool isOn() const noexcept { return on; }
    double getPublishedRate() const noexcept { return publishedRate; }

    // What a load makes: the sound at its rate and at the output rate, or what went wrong.
    struct Prepared
    {
        SharedAudioBuffer sound, atOutput;
        double soundRate = 0.0, outputRate = 0.0;
        juce::String error;
    };
    // Reads a sound file for the beat and matches it to outputRate (any thread).
    static Prepared readFile (const juce::File& file, double outputRate);

private:
    // How a prepared sound becomes the beat.
    struct Taken
    {
        juce::String title, path; // path: the file it came from
        int bpm = 0;              // the source tempo it brings; 0 keeps the one there is
        bool byUser = false, storeCopy = false;
    };

    template <typename Result>
    void run (juce::ThreadPool* pool, std::function<Result()> work, std::function<void (Result&)> done);
    void load (const juce::String& path, bool byUser, double tempo, const juce::String& storedTitle);
    void take (Prepared& prepared, const Taken& taken);
    void hand (bool fromStart);
    void cancelMatch();
    // A replaced sound is freed on the analysis pool once nothing else holds it: the last
    // reference to hundreds of megabytes takes the message thread tens of milliseconds.
    void releaseLater (SharedAudioBuffer buffer);
    void releaseUnheld();
    void storeCopy (uint32_t serial);
    double rateNow() const;
    float heardLevel() const { return on ? level : 0.0f; }

    LooperBeat& model;
    Links links;
    std::shared_ptr<BeatSource*> self = std::make_shared<BeatSource*> (this);
    int pendingJobs = 0;
    uint32_t loads = 0;        // the latest load asked for
    uint32_t beatSerial = 0;   // raised with every beat that becomes current
    uint32_t matches = 0;      // the latest match to the output rate asked for
    double matchingRate = 0.0; // the rate of the match under way, 0 for none
    bool restartPending = false;

    struct ReleaseTimer final : juce::Timer
    {
        std::function<void()> onTick;
        void timerCallback() override { onTick(); }
    } releaseTimer;
    std::vector<std::pair<SharedAudioBuffer, int>> retiring; // with the checks left

    SharedAudioBuffer sound, atOutput;
    double soundRate = 0.0, publishedRate = 0.0;
    int sourceBpm = 120;
    juce::String title;
    bool loop = true, on = true;
    float level = 0.8f;

    JUCE_DECLARE_NON_COPYABLE (BeatSource)
};
