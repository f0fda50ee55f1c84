/*
 * Holds the looper's beat: takes it from a file or a clip, resamples it to the output rate and
 * hands it to the LooperBeat model. Slow work runs as pool jobs whose results return on the
 * message thread, where serial numbers discard those that were overtaken. The sound at its own
 * rate is kept beside the resampled copy, so a change of output rate starts again from the
 * original. Replaced buffers wait in a list until nobody else holds them and are then freed on a
 * pool thread.
 */
#include "master/beat-source.h"

#include "analysis/sound-file-writers.h"
#include "app/atomic-file.h"
#include "app/folders.h"
#include "app/settings-store.h"
#include "app/sound-file-read.h"
#include "clips/clip-record.h"

#include <cmath>
#include <utility>

namespace
{
// Twenty checks 250 ms apart keep a replaced buffer for about 5 seconds at most.
constexpr int releaseCheckMs = 250, releaseChecks = 20;
} // namespace

BeatSource::BeatSource (LooperBeat& modelToUse, Links linksToUse) : model (modelToUse), links (std::move (linksToUse))
{
    releaseTimer.onTick = [this] { releaseUnheld(); };
}

BeatSource::~BeatSource()
{
    // The beat goes with its owner; the model lets its snapshots go on this thread.
    releaseTimer.stopTimer();
    model.setBeat (nullptr, false, loop, 0.0f, true);
}

void BeatSource::releaseLater (SharedAudioBuffer buffer)
{
    // Without a pool there is nowhere to pass the buffer, so this reference simply ends here.
    if (buffer == nullptr || links.analysisPool == nullptr)
        return;
    retiring.emplace_back (std::move (buffer), releaseChecks);
    if (!releaseTimer.isTimerRunning())
        releaseTimer.startTimer (releaseCheckMs);
}

void BeatSource::releaseUnheld()
{
    std::vector<SharedAudioBuffer> unheld;
    for (auto it = retiring.begin(); it != retiring.end();)
    {
        // The player's snapshots and the waveform strip let go on this thread; once only this
        // reference is left, nothing takes the buffer again.
        if (it->first.use_count() == 1)
            unheld.push_back (std::move (it->first));
        else if (--it->second > 0)
        {
            ++it;
            continue;
        }
        // Reached by a buffer moved to the unheld list and by one whose checks have run out. In
        // the second case only this reference goes, and the last remaining holder frees the
        // memory.
        it = retiring.erase (it);
    }
    // The job owns the last references, so the memory is freed on the pool thread and not on this
    // one.
    if (!unheld.empty())
        links.analysisPool->addJob ([buffers = std::move (unheld)]() mutable { buffers.clear(); });
    if (retiring.empty())
        releaseTimer.stopTimer();
}

template <typename Result>
void BeatSource::run (juce::ThreadPool* pool, std::function<Result()> work, std::function<void (Result&)> done)
{
    // Without a pool, both steps run at once on the calling thread, and the result is in place
    // before the caller goes on.
    if (pool == nullptr)
    {
        auto result = work();
        done (result);
        return;
    }
    ++pendingJobs;
    // The done callbacks use this object, so they run only if the weak token can still be locked
    // when the message arrives. The work step has no such check: it must use captured copies and
    // never members.
    std::weak_ptr<BeatSource*> token = self;
    pool->addJob (
        [token, work = std::move (work), done = std::move (done)]
        {
            auto result = std::make_shared<Result> (work());
            juce::MessageManager::callAsync (
                [token, done, result]
                {
                    if (auto alive = token.lock())
                    {
                        --(*alive)->pendingJobs;
                        done (*result);
                    }
                });
        });
}

// A missing link, a rate that is not finite or one below 1000 all give 1000, so resampling never
// gets a zero rate.
double BeatSource::rateNow() const
{
    const double rate = links.outputRate ? links.outputRate() : 0.0;
    return std::isfinite (rate) ? std::max (rate, 1000.0) : 1000.0;
}

// Runs on a pool thread and works from its arguments alone. On failure sound stays null and error
// holds the sentence to show, which is what the callback in load tests for.
BeatSource::Prepared BeatSource::readFile (const juce::File& file, double outputRate)
{
    Prepared prepared;
    // Read as the import reads it.
    auto read = readSoundFile (file, maxSeconds);
    if (read.audio == nullptr)
    {
        prepared.error = read.tooLong ? juce::String ("That beat is longer than 15 minutes.")
                                      : refusedFileSentence (file.getFileName(), read.refusal);
        return prepared;
    }
    prepared.soundRate = read.sampleRate;
    prepared.atOutput = resampleShared (*read.audio, prepared.soundRate, outputRate);
    prepared.outputRate = outputRate;
    // Moved last, because the resampling above still reads from this buffer.
    prepared.sound = std::move (read.audio);
    return prepared;
}

void BeatSource::restore (double tempo)
{
    model.setPlaying (false); // nothing plays after start-up until Play
    on = !sessionGetBool ("looperOff");
    level = (float)sessionGetNumberInRange ("beatLevel", 0.8, 0.0, maxLevel);
    level = std::isfinite (level) ? juce::jlimit (0.0f, maxLevel, level) : 0.8f;
    model.setLevel (heardLevel());
    if (sessionHasKey ("beatLoop"))
        loop = sessionGetBool ("beatLoop");
    model.setLoop (loop);
    // The project tempo, limited to 20 to 300, is the fallback when no source tempo was stored.
    sourceBpm = juce::jlimit (20, 300, sessionGetIntInRange ("beatSourceBpm", (int)std::lround (tempo), 20, 300));
    model.setSourceTempo (sourceBpm);

    const auto path = sessionGetString ("beatPath");
    const juce::File file (juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File());
    // Loaded as not by the user, so a failure stays silent and the source tempo restored above is
    // kept.
    if (path.isNotEmpty() && file != juce::File() && file.existsAsFile())
        load (path, false, tempo, sessionGetString ("beatTitle"));
}

void BeatSource::loadFile (const juce::String& path, bool byUser, double tempo)
{
    load (path, byUser, tempo, {});
}

void BeatSource::load (const juce::String& path, bool byUser, double tempo, const juce::String& storedTitle)
{
    const juce::File file (juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File());
    if (path.isEmpty() || file == juce::File() || !file.existsAsFile())
    {
        if (byUser && links.say)
            links.say ("Drop a sound file for the beat.", StatusKind::failure);
        return;
    }
    // Numbered once the path has passed, so a refused path does not cancel a load under way. Of
    // several loads, only the one started last is taken, whichever job ends first.
    const auto serial = ++loads;
    const double rate = rateNow();
    run<Prepared> (
        links.analysisPool, [file, rate] { return readFile (file, rate); },
        [this, serial, path, byUser, tempo, storedTitle, file] (Prepared& prepared)
        {
            if (serial != loads)
                return; // a later load is the beat
            if (prepared.sound == nullptr)
            {
                if (byUser && links.say)
                    links.say (prepared.error, StatusKind::failure);
                return;
            }
            Taken taken;
            taken.title = storedTitle.isNotEmpty() ? storedTitle : file.getFileNameWithoutExtension();
            taken.path = path;
            // 0 tells take to leave the source tempo alone.
            taken.bpm = byUser ? (int)std::lround (tempo) : 0;
            taken.byUser = byUser;
            take (prepared, taken);
        });
}

// Returns true once the job is queued, not when the beat is in place; false means the clip was
// refused and the reason was said.
bool BeatSource::takeClip (const ClipRecord& clip, double tempo)
{
    const auto say = [this] (const juce::String& text)
    {
        if (links.say)
            links.say (text, StatusKind::failure);
        return false;
    };
    const int length = clipAudioLength (clip);
    if (clip.audio == nullptr || length < 1 || clip.sampleRate < 1000.0)
        return say ("That clip has no audio for the beat.");
    const int start = juce::jlimit (0, length, clip.cropStart);
    const int count = clipSelectionEnd (clip) - start;
    if (count <= 0)
        return say ("That clip has no audio for the beat.");
    // Counted in samples at the clip's own rate, and for the selected part only, so a long clip
    // with a short selection passes.
    if ((double)count > std::round (clip.sampleRate * maxSeconds))
        return say ("That beat is longer than 15 minutes.");

    const auto serial = ++loads;
    const double rate = rateNow();
    // The clip's buffer is never written again once it is shared, so the pool copies from it.
    run<Prepared> (
        links.analysisPool,
        [source = clip.audio, sourceRate = clip.sampleRate, start, count, rate]
        {
            Prepared prepared;
            auto taken = makeSharedBuffer (source->getNumChannels(), count);
            for (int c = 0; c < source->getNumChannels(); ++c)
                taken->copyFrom (c, 0, *source, c, start, count);
            prepared.soundRate = sourceRate;
            prepared.atOutput = resampleShared (*taken, sourceRate, rate);
            prepared.outputRate = rate;
            prepared.sound = std::move (taken);
            return prepared;
        },
        [this, serial, name = clip.name, bpm = clip.bpm, tempo] (Prepared& prepared)
        {
            if (serial != loads)
                return;
            Taken taken;
            taken.title = name;
            // A clip tempo outside 40 to 240 is not used and the project tempo replaces it: 90.4
            // gives 90, while 0 gives the rounded project tempo.
            taken.bpm = (int)std::lround (bpm >= 40.0 && bpm <= 240.0 ? bpm : tempo);
            taken.byUser = true;
            taken.storeCopy = true;
            take (prepared, taken);
        });
    return true;
}

// A running job cannot be stopped, so raising the number makes its callback ignore the result. A
// matchingRate above 0 means that a match is under way.
void BeatSource::cancelMatch()
{
    if (matchingRate > 0.0)
        ++matches;
    matchingRate = 0.0;
}

// Puts a finished load in place. A running match is cancelled first, since it was made from the
// sound now being replaced, and the old buffers go to releaseLater because the model may still
// hold them.
void BeatSource::take (Prepared& prepared, const Taken& taken)
{
    cancelMatch();
    releaseLater (std::exchange (sound, std::move (prepared.sound)));
    soundRate = prepared.soundRate;
    releaseLater (std::exchange (atOutput, std::move (prepared.atOutput)));
    publishedRate = prepared.outputRate;
    title = taken.title;
    const auto serial = ++beatSerial;
    if (taken.bpm > 0)
        setSourceBpm (taken.bpm);
    // A file's path can be stored at once. A clip has no file yet, so storeCopy sets path and
    // title after its write.
    if (!taken.storeCopy)
    {
        sessionSetVar ("beatPath", taken.path);
        // Clearing the stored title makes the next start name the beat after its file, not after
        // an earlier clip.
        if (taken.byUser)
            sessionSetVar ("beatTitle", {});
    }
    restartPending = false;
    hand (true);
    if (links.beatChanged)
        links.beatChanged();
    if (taken.byUser && links.say)
        links.say ("Beat: " + title + ".", StatusKind::news);
    if (taken.storeCopy)
        storeCopy (serial); // after the sentence above, so that a failed write is the last word
    followOutputRate();     // the rate may have moved while the beat was read
}

void BeatSource::storeCopy (uint32_t serial)
{
    // Through the atomic writer: a failed write keeps the old file, and the settings then forget
    // the beat rather than point at a file that does not hold it.
    const auto file = getLibraryFolder().getChildFile ("beat.wav");
    // The captured shared pointer keeps the samples alive even if another beat replaces them
    // during the write.
    run<juce::String> (
        links.diskPool,
        [file, copy = sound, rate = soundRate]
        {
            juce::String error;
            if (writeWavFile (file, *copy, rate, 24, {}, error, ownerOnlyFileMode))
                return juce::String();
            return error.isNotEmpty() ? error : juce::String ("The beat could not be written.");
        },
        [this, serial, file, stored = title] (juce::String& error)
        {
            if (serial != beatSerial)
                return; // another beat is current: its own settings stand
            sessionSetVar ("beatPath", error.isEmpty() ? file.getFullPathName() : juce::String());
            sessionSetVar ("beatTitle", error.isEmpty() ? stored : juce::String());
            // The full stop is trimmed so that the sentence can go on after the comma.
            if (error.isNotEmpty() && links.say)
                links.say (error.trimCharactersAtEnd (".") + ", so the beat will not be there at the next start.",
                           StatusKind::failure);
        });
}

// Passes on the model's current playing state, so swapping the buffer neither starts nor stops the
// beat.
void BeatSource::hand (bool fromStart)
{
    model.setBeat (atOutput, model.isPlaying(), loop, heardLevel(), fromStart);
}

void BeatSource::publish (bool fromStart)
{
    const double rate = rateNow();
    if (sound == nullptr || soundRate < 1000.0)
    {
        atOutput = nullptr;
        publishedRate = rate;
        hand (fromStart);
        return;
    }
    // A restart asked for while a match runs is remembered here until a buffer is handed over, so
    // a later call without one cannot lose it.
    restartPending = restartPending || fromStart;
    // Rates within 1 Hz count as equal. The buffer in place already fits, so a match under way for
    // another rate is dropped.
    if (std::abs (rate - publishedRate) <= 1.0)
    {
        cancelMatch();
        const bool restart = restartPending;
        restartPending = false;
        hand (restart);
        return;
    }
    if (matchingRate > 0.0 && std::abs (rate - matchingRate) <= 1.0)
        return; // the match under way is for this rate
    const auto match = ++matches;
    const auto serial = beatSerial;
    matchingRate = rate;
    run<SharedAudioBuffer> (
        links.analysisPool,
        [source = sound, sourceRate = soundRate, rate] { return resampleShared (*source, sourceRate, rate); },
        [this, match, serial, rate] (SharedAudioBuffer& matched)
        {
            // An overtaken match must return before it touches matchingRate, which by then belongs
            // to a newer match or has been cleared.
            if (match != matches)
                return;
            matchingRate = 0.0;
            if (serial != beatSerial)
                return; // the beat changed meanwhile, at the rate of its own load
            releaseLater (std::exchange (atOutput, std::move (matched)));
            publishedRate = rate;
            const bool restart = restartPending;
            restartPending = false;
            hand (restart);
            // The output rate may have changed again during the resampling, so it is compared once
            // more.
            followOutputRate();
        });
}

void BeatSource::followOutputRate()
{
    const double rate = rateNow();
    // Compares with the rate being worked towards, if there is one. With 44100 in place and a
    // match to 48000 running, a rate of 48000 starts nothing, while a return to 44100 calls
    // publish, which cancels the match.
    const double target = matchingRate > 0.0 ? matchingRate : publishedRate;
    if (sound != nullptr && std::abs (rate - target) > 1.0)
        publish (false);
}

void BeatSource::setLoop (bool shouldLoop, bool store)
{
    loop = shouldLoop;
    model.setLoop (loop);
    if (store)
        sessionSetBool ("beatLoop", loop);
}

void BeatSource::setLevel (float newLevel)
{
    // A value that is not finite leaves the level as it was.
    level = std::isfinite (newLevel) ? juce::jlimit (0.0f, maxLevel, newLevel) : level;
    model.setLevel (heardLevel());
}

void BeatSource::setOn (bool shouldBeOn)
{
    on = shouldBeOn;
    // Stored inverted, as restore reads it.
    sessionSetBool ("looperOff", !on);
    model.setLevel (heardLevel());
}

void BeatSource::setSourceBpm (int bpm)
{
    // Limited before use, so the model and the session get the same value.
    sourceBpm = juce::jlimit (20, 300, bpm);
    model.setSourceTempo (sourceBpm);
    sessionSetInt ("beatSourceBpm", sourceBpm);
}
