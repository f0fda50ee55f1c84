#include "audio/output-stage.h"
#include "output-stage-fakes.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

using namespace fakes;

namespace
{
class OutputStageTest : public ::testing::Test
{
protected:
    void SetUp() override { stage.prepareToPlay (512, 48000.0); }
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    OutputStage stage;
};
} // namespace

TEST_F (OutputStageTest, MixesInstrumentBusesAndAppliesMasterVolume)
{
    ConstantSynth synth;
    ConstantDrums drums;
    ConstantSampler piano;
    stage.setKeyboardSynth (&synth);
    stage.setDrumRack (&drums);
    stage.setSampler (&piano);
    const float sum = 0.25f + 0.125f + 0.0625f + 0.03125f + 0.015625f;

    struct Case
    {
        float volume, gain;
    };
    for (const auto& c :
         {Case{1.0f, 1.0f}, Case{0.5f, 0.5f}, Case{1.0004f, 1.0f}, Case{3.0f, 1.9953f}, Case{-1.0f, 0.0f}})
    {
        stage.setEngineGain (c.volume);
        const auto out = render (stage, 2048, 256);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (out.getSample (ch, 1000), sum * c.gain, 1e-5) << c.volume;
        stage.takeOutputPeak();
        stage.takeOutputClip();
    }

    stage.setEngineGain (1.0f);
    for (int t = 0; t < OutputStage::numTaps; ++t)
        stage.getTap ((OutputStage::Tap)t).take();
    render (stage, 512, 512);
    EXPECT_FLOAT_EQ (stage.getTap (OutputStage::synthTap).take().left, 0.25f);
    EXPECT_FLOAT_EQ (stage.getTap (OutputStage::pianoRollTap).take().right, 0.125f);
    EXPECT_FLOAT_EQ (stage.getTap (OutputStage::seqTap).take().left, 0.0625f);
    EXPECT_FLOAT_EQ (stage.getTap (OutputStage::drumsTap).take().left, 0.03125f);
    EXPECT_FLOAT_EQ (stage.getTap (OutputStage::samplerTap).take().left, 0.015625f);
    EXPECT_NEAR (stage.getTap (OutputStage::outputTap).take().left, sum, 1e-6);
    EXPECT_NEAR (stage.takeOutputPeak(), sum, 1e-6);
    EXPECT_EQ (stage.takeOutputPeak(), 0.0f); // taken and reset
    EXPECT_FALSE (stage.takeOutputClip());

    synth.keys = 1.0f; // the sum passes 0.999
    render (stage, 512, 512);
    EXPECT_TRUE (stage.takeOutputClip());
    EXPECT_FALSE (stage.takeOutputClip());

    stage.setKeyboardSynth (nullptr);
    stage.setDrumRack (nullptr);
    stage.setSampler (nullptr);
    const auto silent = render (stage, 512, 512);
    EXPECT_EQ (silent.getMagnitude (0, 512), 0.0f);
}

TEST_F (OutputStageTest, NotePeakLevelRaisesAndFlagsClip)
{
    stage.notePeakLevel (0.4f);
    stage.notePeakLevel (0.2f);
    stage.notePeakLevel (std::nanf (""));
    EXPECT_FLOAT_EQ (stage.takeOutputPeak(), 0.4f);
    stage.notePeakLevel (1.0f);
    EXPECT_TRUE (stage.takeOutputClip());
}

TEST_F (OutputStageTest, PanFadeAndPreviewGainFollowTheTable)
{
    stage.setPreviewSource (constantSound (0.5f), 48000.0);
    stage.setPreviewLooping (true);
    stage.prepareToPlay (512, 48000.0);
    stage.startPreview();

    stage.setPan (1.0f);
    auto out = render (stage, 512, 512);
    EXPECT_EQ (out.getMagnitude (0, 0, 512), 0.0f);
    EXPECT_NEAR (out.getSample (1, 100), 0.5f, 1e-6);

    stage.setPan (0.0003f); // below the threshold: untouched
    out = render (stage, 512, 512);
    EXPECT_FLOAT_EQ (out.getSample (0, 10), 0.5f);

    stage.setPan (-0.5f);
    out = render (stage, 512, 512);
    EXPECT_NEAR (out.getSample (0, 10), 0.5f, 1e-6);
    EXPECT_NEAR (out.getSample (1, 10), 0.25f, 1e-6);

    stage.setPan (0.0f);
    stage.setPreviewGain (0.5f);
    out = render (stage, 512, 512);
    EXPECT_NEAR (out.getSample (0, 10), 0.25f, 1e-6);
    stage.setPreviewGain (1.0f);

    // A fade-in of 100 samples from the clip start: the first sample gets 0.01.
    stage.setClipFades (100, 0, 48000);
    stage.setPreviewPosition (0.0);
    out = render (stage, 512, 512);
    EXPECT_NEAR (out.getSample (0, 0), 0.5f * 0.01f, 1e-6);
    EXPECT_NEAR (out.getSample (0, 49), 0.5f * 0.5f, 1e-6);
    EXPECT_NEAR (out.getSample (0, 200), 0.5f, 1e-6);

    double pos = -1.0, ms = -1.0;
    EXPECT_TRUE (stage.readTransportClock (pos, ms));
    EXPECT_GT (ms, 0.0);

    stage.setPreviewSource (nullptr, 0.0);
}

TEST_F (OutputStageTest, SeekWhilePlayingCrossfadesWithoutAStep)
{
    stage.setPreviewSource (constantSound (0.0f, 48000, true), 48000.0);
    stage.setPreviewLooping (true);
    stage.prepareToPlay (512, 48000.0);
    stage.startPreview();
    render (stage, 512, 512);

    stage.setPendingSeek (0.75); // the ramp jumps from ~0.02 to 0.75
    const auto out = render (stage, 512, 512);
    const float* l = out.getReadPointer (0);
    float largestStep = 0.0f;
    for (int i = 1; i < 512; ++i)
        largestStep = std::max (largestStep, std::fabs (l[i] - l[i - 1]));
    EXPECT_LT (largestStep, 0.01f);                        // a 0.73 jump spread over 384 samples
    EXPECT_NEAR (l[383], 0.75f + 383.0f / 48000.0f, 1e-4); // new audio from the end of the fade on
    EXPECT_NEAR (l[0], (1.0f / 384.0f) * 0.75f + (383.0f / 384.0f) * (512.0f / 48000.0f), 1e-4);

    stage.stopPreview();
    stage.setPendingSeek (0.1); // stopped: only the position moves
    render (stage, 256, 256);
    EXPECT_NEAR (stage.getPreviewPosition(), 0.1, 1e-3);
    stage.setPreviewSource (nullptr, 0.0);
}

// A stop, a pause and a new sound end a playing preview with a 1.5 ms fade, in blocks of any
// size; a resume within the sound fades in over the same time. A -6 dBFS tone never steps by
// more than its own steepest slope and the fade's.
TEST_F (OutputStageTest, StopPauseAndResumeOfThePreviewGlideOverTheClickGuard)
{
    const int frames = 48000;
    auto tone = makeSharedBuffer (2, frames);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
            tone->setSample (c, i,
                             0.5f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / 48000.0));
    const float toneStep = 0.5f * (float)(2.0 * juce::MathConstants<double>::pi * 440.0 / 48000.0);
    const int guard = 72; // 1.5 ms at 48 kHz
    const float allowed = toneStep + 0.5f / (float)guard + 1e-4f;

    enum class End
    {
        stop,
        unload,
        newSound
    };
    for (const int block : {16, 64, 512})
        for (const auto end : {End::stop, End::unload, End::newSound})
        {
            stage.prepareToPlay (block, 48000.0);
            stage.setPreviewSource (tone, 48000.0);
            stage.setPreviewLooping (true);
            stage.startPreview();
            std::vector<float> heard;
            const auto play = [&] (int count)
            {
                const auto out = render (stage, count, block);
                for (int i = 0; i < count; ++i)
                    heard.push_back (out.getSample (0, i));
            };
            play (block * (int)std::ceil (2000.0 / block) + 7 * block / 16); // mid-cycle, off a block edge
            if (end == End::stop)
                stage.stopPreview();
            else
                stage.setPreviewSource (end == End::unload ? nullptr : constantSound (0.0f), 48000.0);
            const auto before = heard.size();
            play (block * (int)std::ceil (4096.0 / block));
            float largest = 0.0f;
            for (size_t i = 1; i < heard.size(); ++i)
                largest = std::max (largest, std::fabs (heard[i] - heard[i - 1]));
            EXPECT_LE (largest, allowed) << "block " << block << ", end " << (int)end;
            float after = 0.0f;
            for (size_t i = before + guard + (size_t)block; i < heard.size(); ++i)
                after = std::max (after, std::fabs (heard[i]));
            EXPECT_EQ (after, 0.0f) << "silent once the guard has run, block " << block << ", end " << (int)end;
            stage.setPreviewSource (nullptr, 0.0);
            render (stage, block * 8, block);
        }

    // A resume from within the sound rises over the guard instead of stepping up.
    stage.prepareToPlay (64, 48000.0);
    stage.setPreviewSource (tone, 48000.0);
    stage.setPreviewPosition (12024.5 / 48000.0); // frame 12024, near a crest of the tone
    stage.startPreview();
    const auto out = render (stage, 512, 64);
    EXPECT_GT (std::fabs (tone->getSample (0, 12024)), 0.45f);
    EXPECT_LT (std::fabs (out.getSample (0, 0)), 0.5f / (float)guard + 1e-4f);
    for (int i = guard; i < 512; ++i)
        ASSERT_FLOAT_EQ (out.getSample (0, i), tone->getSample (0, 12024 + i)) << i;
    stage.setPreviewSource (nullptr, 0.0);
}

TEST_F (OutputStageTest, RetiredBuffersAreFreedOnTheMessageThread)
{
    std::atomic<bool> freed{false};
    std::thread::id freedOn;
    auto* raw = new juce::AudioBuffer<float> (2, 4800);
    raw->clear();
    SharedAudioBuffer first (raw,
                             [&] (juce::AudioBuffer<float>* b)
                             {
                                 freedOn = std::this_thread::get_id();
                                 freed = true;
                                 delete b;
                             });
    stage.setBeat (std::move (first), true, true, 0.5f, true);

    auto audioBlocks = [&] (int count)
    {
        std::thread audio (
            [&]
            {
                juce::AudioBuffer<float> block (2, 256);
                for (int i = 0; i < count; ++i)
                {
                    juce::AudioSourceChannelInfo info (&block, 0, 256);
                    stage.getNextAudioBlock (info);
                }
            });
        audio.join();
    };
    audioBlocks (4); // the audio side now holds the beat
    stage.setBeat (std::make_shared<juce::AudioBuffer<float>> (2, 100), true, true, 0.5f, true);
    EXPECT_FALSE (freed.load()); // the audio thread still holds it
    audioBlocks (2);             // it takes the new beat and retires the old one
    EXPECT_FALSE (freed.load()); // retired, waiting for the message thread
    stage.drainRetired();
    EXPECT_TRUE (freed.load());
    EXPECT_EQ (freedOn, std::this_thread::get_id());
}

TEST_F (OutputStageTest, MetronomeClicksAgreeWithAubioOnset)
{
    const auto aubio = juce::File ("/usr/bin/aubioonset");
    if (!aubio.existsAsFile())
        GTEST_SKIP() << "aubioonset is not installed";
    BeatClock::runningMask().store (0);
    stage.setMetronome (120.0, true);
    const auto out = render (stage, 48000 * 4 + 4800, 480);
    stage.setMetronome (120.0, false);

    // Independent: the clicks as aubio hears them in a WAV file.
    juce::TemporaryFile wav (".wav");
    {
        std::unique_ptr<juce::OutputStream> stream (wav.getFile().createOutputStream());
        ASSERT_NE (stream, nullptr);
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), 48000.0, 2, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        writer->writeFromAudioSampleBuffer (out, 0, out.getNumSamples());
    }
    juce::ChildProcess aubioRun;
    ASSERT_TRUE (aubioRun.start (juce::StringArray{aubio.getFullPathName(), "-i", wav.getFile().getFullPathName()}));
    const auto text = aubioRun.readAllProcessOutput();
    juce::StringArray onsets;
    onsets.addTokens (text, "\n", "");
    onsets.removeEmptyStrings();
    ASSERT_EQ (onsets.size(), 9) << text;
    for (int i = 0; i < onsets.size(); ++i)
        EXPECT_NEAR (onsets[i].getDoubleValue(), i * 0.5, 0.012) << text;
}

TEST_F (OutputStageTest, PreviewSourceSwapsNeverRaceTheAudioThreadsSeeks)
{
    stage.prepareToPlay (256, 48000.0);
    stage.setPreviewLooping (true);
    auto current = constantSound (0.1f, 96000);
    stage.setPreviewSource (current, 48000.0);
    stage.startPreview();

    // Audio side: every block asks for a seek, as a user dragging the playhead would.
    std::atomic<bool> running{true};
    std::atomic<int> blocks{0};
    std::atomic<bool> allFinite{true};
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> block (2, 256);
            std::minstd_rand random (7);
            while (running.load())
            {
                stage.setPendingSeek ((double)(random() % 1000) / 1000.0);
                juce::AudioSourceChannelInfo info (&block, 0, 256);
                stage.getNextAudioBlock (info);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 256; ++i)
                        if (!std::isfinite (block.getSample (c, i)))
                            allFinite = false;
                blocks.fetch_add (1);
            }
        });

    // Message side: a new clip each time (a new source, with and without rate correction), the old
    // one freed right after the swap, as the preview player does.
    for (int i = 0; i < 1500; ++i)
    {
        auto next = constantSound (0.1f + 0.001f * (float)(i % 100), 96000);
        stage.setPreviewSource (next, i % 2 == 0 ? 48000.0 : 36000.0);
        current = std::move (next); // the message thread's reference to the old sound dies here
        if (i % 3 == 0)
            stage.setPreviewPosition (0.25);
        stage.startPreview();
        if (i % 10 == 0) // let the audio side run between swaps
            for (const int seen = blocks.load(); blocks.load() == seen && running.load();)
                std::this_thread::yield();
    }
    running = false;
    audio.join();
    EXPECT_GT (blocks.load(), 150);
    EXPECT_TRUE (allFinite.load());

    // A swap drops a queued seek: the new source starts at its beginning.
    stage.setPendingSeek (0.7);
    stage.setPreviewSource (constantSound (0.5f, 96000), 48000.0);
    current.reset();
    render (stage, 256, 256);
    EXPECT_LT (stage.getPreviewPosition(), 0.1);

    // Seeks still land afterwards, and a message-side position drops a queued one.
    stage.setPendingSeek (0.6);
    render (stage, 256, 256);
    EXPECT_NEAR (stage.getPreviewPosition(), 0.6, 1e-3);
    stage.setPendingSeek (0.9);
    stage.setPreviewPosition (0.3);
    render (stage, 256, 256);
    EXPECT_NEAR (stage.getPreviewPosition(), 0.3, 1e-3);

    stage.setPreviewSource (nullptr, 0.0);
}
