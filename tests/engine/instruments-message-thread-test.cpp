// The instruments' slow work runs on the engine's pools: the message thread is never held over
// 50 ms while a long pad sample is copied at the output rate, a dropped pad sample is written as a
// 32-bit WAV, a sound file dropped on a pad is decoded, rack.json is written and flushed, the pad files are read at the
// start, a long pad is moved or a long pattern bounced, a long sample dropped on the
// Sampler has its half-rate copies made, its root note found and its WAV written, a sound file loaded on the Sampler or
// its stored sample is decoded, or a long piano roll is rendered for its export. Judged against a plain sleeping
// thread: a busy machine skips with its figures.
#include "app/audio-formats.h"
#include "engine/engine.h"
#include "engine/instrument-exports.h"
#include "rig/ffprobe-entry.h"
#include "rig/message-loop.h"
#include "rig/sound-tools.h"
#include "rig/test-environment.h"
#include "rig/timing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

namespace
{
juce::AudioBuffer<float> longTone (double seconds, double rate)
{
    const int frames = (int)(seconds * rate);
    juce::AudioBuffer<float> b (2, frames);
    for (int c = 0; c < 2; ++c)
    {
        auto* d = b.getWritePointer (c);
        for (int i = 0; i < frames; ++i)
            d[i] = 0.3f * std::sin ((float)i * (0.01f + 0.002f * (float)c));
    }
    return b;
}

// The rack's housekeeping on a 50 ms timer, as its panels drive it.
struct RackTicker : juce::Timer
{
    explicit RackTicker (DrumRack& r) : rack (r) { startTimer (50); }
    ~RackTicker() override { stopTimer(); }
    void timerCallback() override { rack.tick(); }
    DrumRack& rack;
};

// Starts a piece of work on the message thread and runs the loop until it is done, timing the
// window's longest gap meanwhile against 50 ms, judged against the machine: when a plain sleeping
// thread or the kernel kept the window from a core, the test ends skipped with the figures.
void expectWindowHeldBriefly (const char* what, const std::function<void()>& start, const std::function<bool()>& done)
{
    rig::LatenessProbe probe (5);
    rig::SleeperLateness machine;
    rig::runMessagesUntil ({}, 50); // the probe's first ticks, which its gaps are measured from
    juce::MessageManager::callAsync (start);
    ASSERT_TRUE (rig::runMessagesUntil (done, 60000)) << what;
    rig::runMessagesUntil ({}, 60);
    machine.measuring = false;
    probe.stop();
    RIG_EXPECT_ON_TIME (rig::judgeWindow (probe, machine, 50.0), what);
}
} // namespace

TEST (InstrumentsMessageThread, SlowDrumWorkRunsOnThePools)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    rig::TempFolder temp;
    Engine engine (temp / "audio-device.xml");
    auto& rack = engine.getDrumRack();
    rack.setDataFolder (temp / "drum-rack");
    RackTicker ticker (rack);

    // Shared buffers the pads take without a copy, so only the rack's own work is timed.
    const auto sample = std::make_shared<juce::AudioBuffer<float>> (longTone (60.0, 44100.0));
    const auto shortSample = std::make_shared<juce::AudioBuffer<float>> (longTone (15.0, 44100.0));
    const struct
    {
        const char* what;
        std::function<void()> start;
        std::function<bool()> done;
    } cases[] = {
        {"a dropped 60 s pad sample written as a WAV", [&] { rack.setPadSample (0, sample, 44100.0, "long", {}); },
         [&] { return rack.isIdle() && DrumRack::padFileName (temp / "drum-rack", 0).getSize() > 20000000; }},
        {"a 15 s pad sample copied at the output rate",
         [&] { rack.setPadSample (1, shortSample, 44100.0, "copied", {}); },
         [&] { return rack.isIdle() && rack.hasPlaybackCopy (1); }},
        {"rack.json written and flushed", [&] { rack.saveRackJson(); },
         [&] { return rack.isIdle() && (temp / "drum-rack/rack.json").existsAsFile(); }},
    };
    for (const auto& c : cases)
        expectWindowHeldBriefly (c.what, c.start, c.done);

    // A sound file dropped on a pad: its decoding takes the window a few hundred milliseconds.
    if (!rig::hasTools ({"sox"}))
        GTEST_SKIP() << "sox is needed for the dropped file";
    const auto flac = temp / "dropped.flac";
    ASSERT_TRUE (rig::runsOk ({"sox", "-n", "-r", "96000", "-c", "2", "-b", "24", flac.getFullPathName(), "synth", "59",
                               "sine", "300", "sine", "450"}));
    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    rack.setFormatManager (&formats);
    juce::String error;
    expectWindowHeldBriefly (
        "a 59 s stereo FLAC at 96 kHz dropped on a pad",
        [&] { EXPECT_TRUE (rack.loadPadFromFile (2, flac.getFullPathName(), error)); },
        [&] { return rack.isIdle() && rack.getPadSound (2).name == "dropped"; });
    EXPECT_EQ (rack.getPadSound (2).sample->getNumSamples(), 96000 * 59);
    rack.setFormatManager (nullptr);
}

// Sixteen pads of a minute at 96 kHz read at the start, one of them moved and a long pattern of
// them bounced: the reading, the move's pad file and the rendering stay off the window.
TEST (InstrumentsMessageThread, LongDrumPadsAreReadMovedAndBouncedOnThePools)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    rig::TempFolder temp;
    Engine engine (temp / "audio-device.xml");
    auto& rack = engine.getDrumRack();
    const auto folder = temp / "drum-rack";
    ASSERT_TRUE (folder.createDirectory());
    constexpr int frames = 96000 * 60;
    {
        // One pad file written, the others linked to it: the disk holds a single minute.
        juce::AudioBuffer<float> tone (1, frames);
        for (int i = 0; i < frames; ++i)
            tone.setSample (0, i, 0.4f * std::sin ((float)i * 0.02f) * std::exp (-(float)(i % 24000) / 4000.0f));
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::OutputStream> out = DrumRack::padFileName (folder, 0).createOutputStream();
        ASSERT_NE (out, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), 96000.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        out.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (tone, 0, frames));
    }
    for (int p = 1; p < DrumRack::padCount; ++p)
    {
        std::error_code linkError;
        const auto first = DrumRack::padFileName (folder, 0), other = DrumRack::padFileName (folder, p);
        std::filesystem::create_hard_link (first.getFullPathName().toStdString(), other.getFullPathName().toStdString(),
                                           linkError);
        ASSERT_TRUE (!linkError || first.copyFileTo (other));
    }
    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    rack.setFormatManager (&formats);
    rack.setDataFolder (folder);
    RackTicker ticker (rack);

    const auto allRead = [&]
    {
        for (int p = 0; p < DrumRack::padCount; ++p)
            if (const auto s = rack.getPadSound (p).sample; s == nullptr || s->getNumSamples() != frames)
                return false;
        return true;
    };
    expectWindowHeldBriefly (
        "16 pad files of 60 s at 96 kHz read at the start", [&] { rack.loadRackJson(); },
        [&] { return rack.isIdle() && allRead(); });

    rack.clearPad (15);
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return rack.isIdle(); }, 60000));
    const auto moved = rack.getPadSound (0).sample;
    expectWindowHeldBriefly (
        "a 60 s pad moved", [&] { rack.movePad (0, 15); },
        [&] { return rack.isIdle() && DrumRack::padFileName (folder, 15).getSize() > (juce::int64)frames * 4; });
    EXPECT_EQ (rack.getPadSound (15).sample, moved);
    EXPECT_FALSE (DrumRack::padFileName (folder, 0).existsAsFile());

    // 32 bars of sixteenths at 60 BPM: over two minutes of sound rendered.
    rack.setPatternLength (32);
    for (int bar = 0; bar < 32; ++bar)
        for (int step = 0; step < 16; step += 2)
            rack.setStep (1 + (bar + step) % 14, bar, step, true);
    juce::AudioBuffer<float> bounced;
    bool bounceDone = false;
    expectWindowHeldBriefly (
        "a 32-bar pattern at 60 BPM bounced",
        [&]
        {
            rack.bounceOnPool (
                60.0, {-1}, [&bounced] (int, juce::AudioBuffer<float>&& sound) { bounced = std::move (sound); },
                [&bounceDone] { bounceDone = true; });
        },
        [&] { return bounceDone; });
    EXPECT_GT (bounced.getNumSamples(), 48000 * 120);
    EXPECT_GT (bounced.getMagnitude (0, bounced.getNumSamples()), 0.01f);
    rack.setFormatManager (nullptr);
}

TEST (InstrumentsMessageThread, ASamplerDropRunsOnThePools)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    rig::TempFolder temp;
    Engine engine (temp / "audio-device.xml");
    auto& piano = engine.getSamplePiano();
    piano.setDataFolder (temp / "sampler");
    juce::StringArray said;
    piano.onStatus = [&said] (const juce::String& text, StatusKind) { said.add (text); };

    // A clip's sound as the drop takes it: its crop, the longest the Sampler takes, out of a longer sound.
    const SharedAudioBuffer sound = std::make_shared<juce::AudioBuffer<float>> (longTone (40.0, 44100.0));
    const int part = (int)(44100.0 * SamplePiano::maxSeconds);
    const auto wav = temp / "sampler/sample.wav";
    expectWindowHeldBriefly (
        "a 30 s stereo crop dropped on the Sampler",
        [&] { piano.setSamplePart (sound, 44100 * 5, part, 44100.0, "long"); },
        [&] { return piano.isIdle() && piano.hasSample(); });

    // What the drop does, all of it, once the pools are done.
    EXPECT_EQ (piano.getSampleName(), "long");
    EXPECT_GT (wav.getSize(), (juce::int64)part * 8) << "30 s of stereo as 32-bit samples";
    SharedAudioBuffer kept;
    double rate = 0.0;
    juce::String name;
    float start = 0.0f;
    ASSERT_TRUE (piano.getSample (kept, rate, name, start));
    ASSERT_EQ (kept->getNumSamples(), part);
    EXPECT_EQ (kept->getSample (1, 0), sound->getSample (1, 44100 * 5)) << "the crop's first frame";
    ASSERT_FALSE (said.isEmpty());
    EXPECT_TRUE (said[said.size() - 1].startsWith ("Sampler loaded long.")) << said[said.size() - 1];
}

// A sample set while another is still being worked out wins: the older one never comes in, and
// clearing drops one that is still on its way.
TEST (InstrumentsMessageThread, ASamplerTakesOnlyTheLastSampleSet)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    rig::TempFolder temp;
    Engine engine (temp / "audio-device.xml");
    auto& piano = engine.getSamplePiano();
    piano.setDataFolder (temp / "sampler");

    piano.setSample (longTone (20.0, 44100.0), 44100.0, "first");
    piano.setSample (longTone (1.0, 48000.0), 48000.0, "second");
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return piano.isIdle(); }, 60000));
    SharedAudioBuffer kept;
    double rate = 0.0;
    juce::String name;
    float start = 0.0f;
    ASSERT_TRUE (piano.getSample (kept, rate, name, start));
    EXPECT_EQ (name, "second");
    EXPECT_EQ (rate, 48000.0);
    EXPECT_EQ (kept->getNumSamples(), 48000);

    piano.setSample (longTone (5.0, 44100.0), 44100.0, "dropped");
    piano.clearSample();
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return piano.isIdle(); }, 60000));
    EXPECT_FALSE (piano.holdsSample());
    EXPECT_FALSE ((temp / "sampler/sample.wav").exists());
}

namespace
{
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& sound, double rate)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned)sound.getNumChannels(), 24, {}, 0));
    return writer != nullptr && writer->writeFromAudioSampleBuffer (sound, 0, sound.getNumSamples());
}

int framesOf (SamplePiano& piano)
{
    SharedAudioBuffer kept;
    double rate = 0.0;
    juce::String name;
    float start = 0.0f;
    return piano.getSample (kept, rate, name, start) ? kept->getNumSamples() : 0;
}
} // namespace

// A sound file dropped or chosen on the Sampler, and its stored sample.wav at the start, are
// decoded on the pools; a sample loaded later wins over one still being read, and a file that
// cannot be taken is said once the pool is back.
TEST (InstrumentsMessageThread, SamplerFilesAreDecodedOnThePools)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    rig::TempFolder temp;
    Engine engine (temp / "audio-device.xml");
    auto& piano = engine.getSamplePiano();
    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    piano.setFormatManager (&formats);
    piano.setDataFolder (temp / "sampler");
    juce::StringArray said;
    piano.onStatus = [&said] (const juce::String& text, StatusKind) { said.add (text); };

    // The longest sound the Sampler takes, as sox writes it: decoding it takes the window about
    // 100 ms.
    if (!rig::hasTools ({"sox"}))
        GTEST_SKIP() << "sox is needed";
    const auto longFile = temp / "long.flac", shortFile = temp / "short.wav";
    ASSERT_TRUE (rig::runsOk ({"sox", "-n", "-r", "96000", "-c", "2", "-b", "24", longFile.getFullPathName(), "synth",
                               "30", "sine", "300", "sine", "450"}));
    ASSERT_TRUE (writeWav (shortFile, longTone (1.0, 48000.0), 48000.0));

    expectWindowHeldBriefly (
        "a 30 s stereo FLAC at 96 kHz loaded on the Sampler", [&] { piano.loadSampleFile (longFile); },
        [&] { return piano.isIdle() && piano.getSampleName() == "long"; });
    EXPECT_EQ (framesOf (piano), 96000 * 30);
    ASSERT_FALSE (said.isEmpty());
    EXPECT_TRUE (said[said.size() - 1].startsWith ("Sampler loaded long.")) << said[said.size() - 1];

    // The next start reads the stored sample.wav that load wrote.
    const auto stored = temp / "sampler/sample.wav";
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return piano.isIdle() && stored.getSize() > 96000 * 30 * 8; }, 60000));
    {
        SamplePiano again;
        again.setPools (&engine.getDiskPool(), &engine.getAnalysisPool());
        again.setFormatManager (&formats);
        again.setDataFolder (temp / "sampler");
        expectWindowHeldBriefly (
            "the stored 30 s sample.wav at 96 kHz read at the start", [&] { again.loadSamplerJson(); },
            [&] { return again.isIdle() && again.hasSample(); });
        EXPECT_EQ (again.getSampleName(), "long");
        EXPECT_EQ (framesOf (again), 96000 * 30);

        // A sample loaded while the stored one is still being read stays.
        again.loadSamplerJson();
        again.loadSampleFile (shortFile);
        ASSERT_TRUE (rig::runMessagesUntil ([&] { return again.isIdle(); }, 60000));
        EXPECT_EQ (again.getSampleName(), "short");
        EXPECT_EQ (framesOf (again), 48000);
    }

    // The later of two loads wins; a refused one is said in its own words.
    said.clear();
    piano.loadSampleFile (longFile);
    piano.loadSampleFile (shortFile);
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return piano.isIdle(); }, 60000));
    EXPECT_EQ (piano.getSampleName(), "short");
    EXPECT_EQ (framesOf (piano), 48000);
    EXPECT_EQ (said.size(), 1) << said.joinIntoString ("|");

    const auto text = temp / "notes.wav";
    text.replaceWithText ("not a sound");
    said.clear();
    for (const auto& file : {text, temp / "missing.wav"})
    {
        piano.loadSampleFile (file);
        ASSERT_TRUE (rig::runMessagesUntil ([&] { return piano.isIdle(); }, 60000));
    }
    EXPECT_EQ (
        said.joinIntoString ("|"),
        "Could not read that file. notes.wav: it holds no sound that can be read|Drop a sound file on the sampler.");
    EXPECT_EQ (piano.getSampleName(), "short");
}

// The roll's WAV export renders on the pools from what it took when asked: the roll cleared and
// the Sampler emptied at once afterwards change nothing of the file, which ffprobe and ffmpeg read.
TEST (InstrumentsMessageThread, ALongRollExportRendersOnThePools)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    rig::TempFolder temp;
    Engine engine (temp / "audio-device.xml");
    auto& piano = engine.getSamplePiano();
    auto& synth = engine.getKeyboardSynth();
    juce::StringArray said;
    synth.onStatus = [&said] (const juce::String& text, StatusKind) { said.add (text); };
    const auto token = std::make_shared<bool> (true);
    const auto folder = temp / "exports";
    folder.createDirectory();
    juce::String status;
    const auto done = [&status] (const juce::String& text, StatusKind) { status = text; };

    // Four notes a bar over the roll's 32 bars: 128 s of sound at 60 BPM.
    for (int bar = 0; bar < 32; ++bar)
        for (int k = 0; k < 4; ++k)
            synth.addNote (bar * 16 + k * 4, 12, 48 + (bar + 3 * k) % 24);
    ASSERT_EQ (synth.rollStepCount(), 512);

    // Without a sample the roll says why, and nothing starts.
    EXPECT_FALSE (instrument_exports::exportRoll (engine.getAnalysisPool(), engine.getDiskPool(), synth, folder, 60.0,
                                                  token, done));
    EXPECT_EQ (said.joinIntoString ("|"), "Load a sample on the Sampler. The roll plays it from C4.");

    piano.setSample (longTone (2.0, 44100.0), 44100.0, "tone");
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return piano.isIdle() && piano.hasSample(); }, 60000));
    const auto wav = folder.getChildFile ("Piano Roll.wav");
    expectWindowHeldBriefly (
        "a 32-bar roll rendered and written at 60 BPM",
        [&]
        {
            EXPECT_TRUE (instrument_exports::exportRoll (engine.getAnalysisPool(), engine.getDiskPool(), synth, folder,
                                                         60.0, token, done));
            synth.clearRoll();
            piano.clearSample();
        },
        [&] { return status.isNotEmpty(); });
    EXPECT_EQ (status, "Exported the piano roll to " + wav.getFullPathName() + ".");

    if (!rig::hasTools ({"ffprobe", "ffmpeg"}))
        GTEST_SKIP() << "ffprobe and ffmpeg are needed";
    EXPECT_EQ (probeEntry (wav, "stream=sample_rate"), "48000");
    EXPECT_EQ (probeEntry (wav, "stream=bits_per_sample"), "24");
    const auto sound = rig::decodeWithFfmpeg (wav);
    ASSERT_EQ (sound.audio.getNumChannels(), 2);
    // One second of tail after 512 steps of 12000 samples.
    ASSERT_EQ (sound.audio.getNumSamples(), 48000 + 512 * 12000);
    // The last bar's first note sounds, though the roll and the sample were gone by then.
    EXPECT_GT (sound.audio.getRMSLevel (0, 496 * 12000, 24000), 0.01f);
}
