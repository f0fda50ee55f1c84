// The rack's slow work on its pools gives what the same work on the calling thread gives, sample
// for sample: the pad files read at the start, a pad moved, the bounces and the sequence's MIDI
// file. What the user does meanwhile wins over what is still on its way.
#include "drum-test-support.h"
#include "rig/message-loop.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

using namespace drumtest;

namespace
{
bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t)a.getNumSamples()) != 0)
            return false;
    return true;
}

// A sound no two pads share: a tone whose pitch and level follow the seed, a little noise on it.
juce::AudioBuffer<float> padSound (int frames, int channels, int seed)
{
    juce::AudioBuffer<float> b (channels, frames);
    juce::Random noise (seed);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            b.setSample (c, i,
                         (0.3f + 0.02f * (float)seed) * std::sin ((float)i * (0.01f + 0.003f * (float)(seed + c))) +
                             0.01f * (noise.nextFloat() - 0.5f));
    return b;
}

// A work pool that holds its jobs until it is let go.
struct HeldPool
{
    HeldPool()
    {
        pool.addJob (
            [this]
            {
                while (!open.load())
                    juce::Thread::sleep (1);
            });
    }
    ~HeldPool()
    {
        open = true;
        pool.removeAllJobs (true, 10000);
    }
    std::atomic<bool> open{false};
    juce::ThreadPool pool{1};
};

// A rack of its own that reads a folder at the start, as the next run does.
struct Reread
{
    explicit Reread (const juce::File& folder)
    {
        formats.registerBasicFormats();
        rack.setFormatManager (&formats);
        rack.setDataFolder (folder);
        rack.loadRackJson();
    }
    juce::AudioFormatManager formats;
    DrumRack rack;
};

// The pad files of pads 0 .. 5, written by a rack of their own.
void writePadFiles (const juce::File& folder)
{
    DrumRack source;
    source.setDataFolder (folder);
    const struct
    {
        int frames, channels;
        double rate;
    } pads[] = {{4410, 1, 44100.0}, {9000, 2, 48000.0},  {19200, 2, 96000.0},
                {700, 1, 22050.0},  {48000, 2, 48000.0}, {3000, 1, 44100.0}};
    for (int p = 0; p < 6; ++p)
        source.setPadSample (p, padSound (pads[p].frames, pads[p].channels, p + 1), pads[p].rate,
                             "Pad sound " + juce::String (p), {});
}

// A folder of stored pads, and what a rack without pools reads from it at the start.
struct StoredPads
{
    StoredPads()
    {
        writePadFiles (temp.folder);
        formats.registerBasicFormats();
        start (here);
    }
    // Starts a rack on the folder with the pools given (reading here without them).
    void start (DrumRack& rack, juce::ThreadPool* disk = nullptr, juce::ThreadPool* work = nullptr)
    {
        rack.setFormatManager (&formats);
        rack.setPools (disk, work);
        rack.setDataFolder (temp.folder);
        rack.loadRackJson();
    }
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    TempFolder temp;
    juce::AudioFormatManager formats;
    DrumRack here;
};
} // namespace

TEST (DrumPoolWork, PadFilesReadAtTheStartOnThePoolAreTheSamplesAReadHereGives)
{
    StoredPads stored;
    const auto& temp = stored.temp;
    juce::ThreadPool work (2), disk (1);
    DrumRack pooled;
    stored.start (pooled, &disk, &work);
    for (int p = 0; p < 6; ++p)
        EXPECT_EQ (pooled.getPadSound (p).sample, nullptr) << "pad " << p << " read by the call itself";
    // Before the reads are back: a pad emptied stays empty, and a sound put on a pad stays there.
    pooled.clearPad (2);
    const auto dropped = std::make_shared<juce::AudioBuffer<float>> (padSound (500, 1, 40));
    pooled.setPadSample (3, dropped, 48000.0, "Dropped", {});
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return pooled.isIdle(); }, 60000));

    for (const int p : {0, 1, 4, 5})
    {
        const auto want = stored.here.getPadSound (p), got = pooled.getPadSound (p);
        ASSERT_NE (got.sample, nullptr) << "pad " << p;
        EXPECT_TRUE (sameSamples (*got.sample, *want.sample)) << "pad " << p;
        EXPECT_EQ (got.sampleRate, want.sampleRate) << "pad " << p;
        EXPECT_EQ (got.name, want.name) << "pad " << p;
    }
    EXPECT_EQ (pooled.getPadSound (2).sample, nullptr);
    EXPECT_FALSE (DrumRack::padFileName (temp.folder, 2).exists());
    EXPECT_EQ (pooled.getPadSound (3).sample, dropped);
    work.removeAllJobs (true, 5000);
    disk.removeAllJobs (true, 5000);
}

// A change made while a pad file is still read keeps that read in its undo step: undoing a drop
// that came meanwhile brings the file's sound back (as the file was when the start opened it, not
// as the drop wrote it) and writes it to the file again.
TEST (DrumPoolWork, AnUndoStepTakenBeforeAPadFileCameBackBringsItsSoundBack)
{
    StoredPads stored;
    const auto original = stored.here.getPadSound (0).sample;

    HeldPool work;
    juce::ThreadPool disk (1);
    DrumRack rack;
    std::vector<DrumRack::Snapshot> undoSteps;
    rack.onChange = [&undoSteps] (const DrumRack::Snapshot& before) { undoSteps.push_back (before); };
    stored.start (rack, &disk, &work.pool);

    rack.setPadVolume (0, 0.5f);
    rack.setPadSample (0, std::make_shared<juce::AudioBuffer<float>> (padSound (800, 1, 30)), 48000.0, "Drop", {});
    ASSERT_EQ (undoSteps.size(), 2u);
    // The drop is in the pad file before the start's read of it runs.
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return disk.getNumJobs() == 0; }, 20000));
    work.open = true;
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return rack.isIdle(); }, 60000));
    EXPECT_EQ (rack.getPadName (0), "Drop");

    rack.restoreSnapshot (undoSteps.back());
    const auto back = rack.getPadSound (0);
    ASSERT_NE (back.sample, nullptr);
    EXPECT_TRUE (sameSamples (*back.sample, *original));
    EXPECT_FLOAT_EQ (back.volume, 0.5f);
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return rack.isIdle(); }, 60000));
    DrumRack reread;
    stored.start (reread);
    ASSERT_NE (reread.getPadSound (0).sample, nullptr);
    EXPECT_TRUE (sameSamples (*reread.getPadSound (0).sample, *original));

    // An undo step back to before the read came, while the read is still on its way, waits for it.
    HeldPool laterWork;
    DrumRack waiting;
    std::vector<DrumRack::Snapshot> waitingSteps;
    waiting.onChange = [&waitingSteps] (const DrumRack::Snapshot& before) { waitingSteps.push_back (before); };
    stored.start (waiting, &disk, &laterWork.pool);
    waiting.clearPad (1);
    waiting.restoreSnapshot (waitingSteps.back());
    EXPECT_EQ (waiting.getPadSound (1).sample, nullptr);
    laterWork.open = true;
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return waiting.isIdle() && disk.getNumJobs() == 0; }, 60000));
    ASSERT_NE (waiting.getPadSound (1).sample, nullptr);
    EXPECT_TRUE (sameSamples (*waiting.getPadSound (1).sample, *stored.here.getPadSound (1).sample));
    EXPECT_TRUE (DrumRack::padFileName (stored.temp.folder, 1).existsAsFile());
    disk.removeAllJobs (true, 5000);
}

// A moved pad plays its sample as the pad it came from did, sample for sample: it shares the
// buffer and the copy at the output rate instead of copying a minute of sound.
TEST (DrumPoolWork, AMovedPadSharesItsSampleAndPlaysAsBefore)
{
    TempFolder temp;
    DrumRack rack;
    rack.setDataFolder (temp.folder);
    rack.setHear (false);
    const auto sample =
        std::make_shared<juce::AudioBuffer<float>> (padSound (20000, 2, 7)); // over before the second hit
    rack.setPadSample (0, sample, 44100.0, "Loop", {});
    rack.setPadPitch (0, 3);
    rack.setPadPan (0, -0.3f);
    Render warm;
    warm.run (rack, 512); // the output rate, for the copy at it
    rack.tick();
    ASSERT_TRUE (rack.hasPlaybackCopy (0));

    const auto hit = [&rack] (int pad)
    {
        rack.triggerPad (pad, 0.8f);
        Render render;
        render.run (rack, 30000, 480);
        return render.pads;
    };
    const auto before = hit (0);
    rack.movePad (0, 7);
    EXPECT_EQ (rack.getPadSound (7).sample, sample);
    EXPECT_TRUE (rack.hasPlaybackCopy (7));
    const auto after = hit (7);
    EXPECT_GT (before.getMagnitude (0, 0, 30000), 0.01f);
    EXPECT_TRUE (sameSamples (before, after));

    const Reread next (temp.folder);
    ASSERT_NE (next.rack.getPadSound (7).sample, nullptr);
    EXPECT_TRUE (sameSamples (*next.rack.getPadSound (7).sample, *sample));
    EXPECT_EQ (next.rack.getPadSound (0).sample, nullptr);
}

TEST (DrumPoolWork, BouncesAndTheMidiFileOnThePoolAreWhatTheDirectOnesAre)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    TempFolder temp;
    juce::ThreadPool work (1), disk (1);
    DrumRack rack;
    rack.setPools (&disk, &work);
    rack.setHear (false);
    rack.setPadSample (0, padSound (4410, 1, 3), 44100.0, "Kick", {});
    rack.setPadSample (1, padSound (9600, 2, 4), 96000.0, "Hat", {});
    rack.setPatternLength (3);
    for (int bar = 0; bar < 3; ++bar)
        for (int step = bar % 2; step < 16; step += 3)
        {
            rack.setStep (0, bar, step, true, step % 4 == 0 ? 2 : 0, 60 + step * 4);
            rack.setStep (1, bar, (step + 5) % 16, true, 0, 127);
        }
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return rack.isIdle(); }, 20000));

    std::mutex lock;
    std::map<int, juce::AudioBuffer<float>> bounced;
    bool done = false;
    rack.bounceOnPool (
        97.0, {-1, 0, 1, 5},
        [&] (int pad, juce::AudioBuffer<float>&& sound)
        {
            const std::lock_guard<std::mutex> hold (lock);
            bounced[pad] = std::move (sound);
        },
        [&done] { done = true; });
    EXPECT_FALSE (done);
    ASSERT_TRUE (rig::runMessagesUntil ([&done] { return done; }, 60000));
    ASSERT_EQ (bounced.size(), 3u); // pad 5 has no steps
    for (const int pad : {-1, 0, 1})
    {
        juce::AudioBuffer<float> direct;
        ASSERT_TRUE (rack.bounceSequence (direct, 97.0, pad));
        EXPECT_TRUE (sameSamples (bounced[pad], direct)) << "pad " << pad;
    }

    const auto pooledMidi = temp.folder.getChildFile ("pooled.mid"),
               directMidi = temp.folder.getChildFile ("direct.mid");
    bool written = false;
    done = false;
    rack.exportSequenceMidiOnPool (pooledMidi, 97.0, 36,
                                   [&] (bool ok, const juce::String&)
                                   {
                                       written = ok;
                                       done = true;
                                   });
    ASSERT_TRUE (rig::runMessagesUntil ([&done] { return done; }, 20000));
    juce::String error;
    ASSERT_TRUE (rack.exportSequenceMidi (directMidi, 97.0, 36, error)) << error;
    EXPECT_TRUE (written);
    juce::MemoryBlock a, b;
    pooledMidi.loadFileAsData (a);
    directMidi.loadFileAsData (b);
    EXPECT_GT (a.getSize(), 0u);
    EXPECT_EQ (a, b);
}

// A clip dropped on a pad is handed over as it is and cut on the work pool: the whole clip is
// shared, its kept part is the clip's own samples, the latest drop on a pad wins, the pad's file
// holds what it plays, and the sound the pad let go of is freed off the message thread.
TEST (DrumPoolWork, AClipDroppedOnAPadIsCutOnThePoolAndItsOldSoundFreedThere)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    TempFolder temp;
    HeldPool work;
    juce::ThreadPool disk (1);
    DrumRack rack;
    rack.setPools (&disk, &work.pool);
    rack.setDataFolder (temp.folder);
    std::atomic<bool> oldFreed{false}, freedHere{false};
    {
        SharedAudioBuffer old (new juce::AudioBuffer<float> (padSound (4000, 1, 3)),
                               [&] (juce::AudioBuffer<float>* b)
                               {
                                   freedHere = juce::MessageManager::getInstance()->isThisTheMessageThread();
                                   delete b;
                                   oldFreed = true;
                               });
        rack.setPadSample (1, old, 48000.0, "Old", {});
    }
    Render warm;
    warm.run (rack, 512); // the player holds the old sound too

    const auto clip = std::make_shared<juce::AudioBuffer<float>> (padSound (30000, 2, 5));
    rack.loadPadFromClip (0, clip, 0, 30000, 44100.0, "Whole", "clip-a");
    rack.loadPadFromClip (0, clip, 5000, 3000, 44100.0, "Part", "clip-b");
    rack.loadPadFromClip (1, clip, 0, 30000, 44100.0, "Whole", "clip-a");
    EXPECT_EQ (rack.getPadSound (0).sample, nullptr) << "cut on the calling thread";
    work.open = true;
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return rack.isIdle(); }, 60000));

    const auto part = rack.getPadSound (0);
    ASSERT_NE (part.sample, nullptr);
    juce::AudioBuffer<float> want (2, 3000);
    for (int c = 0; c < 2; ++c)
        want.copyFrom (c, 0, *clip, c, 5000, 3000);
    EXPECT_TRUE (sameSamples (*part.sample, want));
    EXPECT_EQ (part.name, "Part");
    EXPECT_EQ (part.clipId, "clip-b");
    EXPECT_EQ (part.sampleRate, 44100.0);
    EXPECT_EQ (rack.getPadSound (1).sample, clip) << "the whole clip is shared, not copied";
    EXPECT_EQ (rack.getPadName (1), "Whole");

    Render played;
    played.run (rack, 512); // the player lets the old state go
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return oldFreed.load() && rack.isIdle(); }, 60000));
    EXPECT_FALSE (freedHere.load()) << "the old pad sound was freed on the message thread";

    ASSERT_TRUE (rig::runMessagesUntil ([&] { return disk.getNumJobs() == 0; }, 60000));
    const Reread next (temp.folder);
    ASSERT_NE (next.rack.getPadSound (0).sample, nullptr);
    EXPECT_TRUE (sameSamples (*next.rack.getPadSound (0).sample, want));
    EXPECT_EQ (next.rack.getPadName (0), "Part");
    EXPECT_EQ (next.rack.getPadSound (0).clipId, "clip-b");
    disk.removeAllJobs (true, 5000);
}
