#include "clips/clip-export.h"
#include "clips/clip-render.h"
#include "engine/clip-preview-player.h"
#include "engine/engine.h"
#include "page/capture-assembler.h"
#include "page/capture-rows.h"
#include "rig/live/live-output.h"
#include "rig/message-loop.h"
#include "rig/pulse-daemon.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
constexpr int rate = rig::PulseDaemon::sampleRate;

// A sound file as a page hands it over: 32-bit float WAV, half a second of noise between silences.
juce::MemoryBlock noiseWavFile()
{
    juce::AudioBuffer<float> sound (2, rate * 5 / 4);
    sound.clear();
    juce::Random random (41);
    for (int i = rate / 4; i < rate * 3 / 4; ++i)
    {
        const float v = (random.nextFloat() * 2.0f - 1.0f) * 0.4f;
        sound.setSample (0, i, v);
        sound.setSample (1, i, v * 0.8f);
    }
    juce::MemoryBlock bytes;
    {
        juce::WavAudioFormat wav;
        auto* stream = new juce::MemoryOutputStream (bytes, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, rate, 2, 32, {}, 0));
        if (writer == nullptr)
        {
            delete stream;
            return {};
        }
        writer->writeFromAudioSampleBuffer (sound, 0, sound.getNumSamples());
    }
    return bytes;
}

juce::var message (std::initializer_list<std::pair<const char*, juce::var>> fields)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [name, value] : fields)
        o->setProperty (name, value);
    return juce::var (o);
}

// Sends the file as the page's capture script does: begin, 24576-byte chunks, end.
void sendCapture (page::CaptureAssembler& assembler, const juce::String& id, const juce::MemoryBlock& bytes)
{
    assembler.begin (
        message ({{"op", "begin"}, {"id", id}, {"format", "file"}, {"mime", "audio/wav"}, {"name", "Play: Door slam"}}),
        1);
    int seq = 0;
    for (size_t off = 0; off < bytes.getSize(); off += 24576, ++seq)
    {
        const auto size = std::min<size_t> (24576, bytes.getSize() - off);
        assembler.chunk (
            message ({{"id", id},
                      {"seq", seq},
                      {"b64", juce::Base64::toBase64 (static_cast<const char*> (bytes.getData()) + off, size)}}),
            1);
    }
    assembler.end (message ({{"id", id}, {"count", seq}}));
}

} // namespace

// The engine alone, with no window: a page capture arrives through the capture rows into the
// engine's clip list, gets a few edits, and its preview plays through the engine's output stage
// and device into the test daemon's null sink, and it is exported on the engine's disk pool.
// What the engine's device callback handed the device and what the export holds are the offline
// render of the same clip.
TEST (EnginePlayPath, ACapturedClipPreviewsIntoTheNullSinkAsTheOfflineRender)
{
    if (const auto missing = rig::PulseDaemon::missingTools(); missing.isNotEmpty())
        GTEST_SKIP() << "missing " << missing;
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    rig::TempFolder temp;
    rig::ScopedEnvironmentVariable tmpdir{"TMPDIR", temp.get().getFullPathName()};
    rig::PulseDaemon daemon;
    ASSERT_TRUE (daemon.start()) << daemon.getErrorText();

    Engine engine (temp / "audio-device.xml");

    // The capture road: the page's bytes become a clip in the engine's list.
    juce::String status;
    page::ClipListRows::Hooks hooks;
    hooks.setStatus = [&status] (const juce::String& text, StatusKind) { status = text; };
    page::ClipListRows rows (engine.getClipList(), hooks);
    page::CaptureAssembler assembler (rows);
    const auto bytes = noiseWavFile();
    ASSERT_GT (bytes.getSize(), 0u);
    sendCapture (assembler, "c1", bytes);
    ASSERT_EQ (rows.rowState ("c1"), "ready") << status;
    ASSERT_EQ (engine.getClipList().getCurrentId(), "c1");

    auto clip = *engine.getClipList().find ("c1");
    EXPECT_EQ (clip.name, "Door slam");
    ASSERT_NE (clip.audio, nullptr);
    ASSERT_EQ (clip.sampleRate, (double)rate);
    clip.editVolume = 0.5f;
    clip.fadeIn = rate / 10;
    clip.fadeOut = rate / 6;
    clip.editPan = -0.2f;
    ASSERT_TRUE (engine.getClipList().replace (clip));
    engine.getClipList().changed (false);
    const auto reference = renderClipEditsAudio (*engine.getClipList().find ("c1"));
    ASSERT_NE (reference, nullptr);
    const int n = reference->getNumSamples();
    ASSERT_GT (n, rate / 2);

    // The engine's device at the daemon's rate; the callback pulls the output stage.
    const auto openError = engine.openAudioOutput();
    ASSERT_TRUE (engine.hasCurrentAudioDevice()) << openError;
    const auto applied = engine.getDeviceSetup().applyOutputSetup (false, {}, true, rate, true, 1024);
    ASSERT_TRUE (applied.succeeded()) << applied.error;
    auto* device = engine.getDeviceManager().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    ASSERT_EQ (device->getCurrentSampleRate(), (double)rate);

    rig::LiveOutput live;
    live.attach (engine.getDeviceOutput());
    auto& player = engine.getPreviewPlayer();
    ASSERT_EQ (player.load (*engine.getClipList().find ("c1"), 0.0, true, device->getCurrentSampleRate()), "");
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return !player.isRendering(); }));

    // Until the stage says the preview ended (its own clock), then a little of the tail.
    const bool pulled = live.waitForFrames (live.tap().getFramesTapped() + n + rate / 2);
    EXPECT_FALSE (engine.getOutputStage().isPreviewPlaying()) << "the preview did not end";
    engine.removeAudioOutput();
    live.detach();
    ASSERT_TRUE (live.neverWaited());
    if (!pulled)
        GTEST_SKIP() << "the device was too late to judge: " << live.describe();

    // The program's clock: the device callback handed the device the offline render, both
    // channels at their level (the edit volume and the pan).
    const auto& ref = *reference;
    const auto left = rig::matchRendered (ref, 0, n, live.rendered(), live.framesCollected(), 0);
    const auto right = rig::compareAt (ref, 0, n, live.rendered(), live.framesCollected(), left.lag, 1);
    for (const auto& match : {left, right})
    {
        EXPECT_GT (match.correlation, 0.999) << match.describe();
        EXPECT_GT (match.worstWindow, 0.999) << match.describe();
        EXPECT_NEAR (match.gain, 1.0, 0.01) << match.describe();
    }
    EXPECT_NEAR (ref.getRMSLevel (1, 0, n) / ref.getRMSLevel (0, 0, n), 0.8f * 0.8f, 0.01f) << "the pan";

    // The export road of the same clip, on the engine's disk pool: a 32-bit WAV that holds the
    // offline render.
    ClipRenderContext context;
    context.bitDepthChoiceId = 32;
    context.saveFolder = (temp / "exports").getFullPathName();
    ASSERT_TRUE ((temp / "exports").createDirectory());
    const auto job = makeClipExportJob (*engine.getClipList().find ("c1"), context);
    std::atomic<bool> exported{false};
    SaveTarget saved;
    engine.getDiskPool().addJob (
        [&]
        {
            saved = saveClipFile (job);
            exported = true;
        });
    for (int i = 0; i < 2000 && !exported.load(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    ASSERT_TRUE (exported.load());
    ASSERT_TRUE (saved.ok) << saved.error;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (juce::File (saved.file)));
    ASSERT_NE (reader, nullptr) << saved.file;
    EXPECT_EQ (reader->bitsPerSample, 32u);
    juce::AudioBuffer<float> file (2, (int)reader->lengthInSamples);
    reader->read (&file, 0, file.getNumSamples(), 0, true, true);
    ASSERT_EQ (file.getNumSamples(), n);
    for (int c = 0; c < 2; ++c)
    {
        const auto match = rig::compareAt (ref, 0, n, file, n, 0, c);
        EXPECT_GT (match.correlation, 0.999) << "the export is not the offline render: " << match.describe();
        EXPECT_NEAR (match.gain, 1.0, 0.001) << "the export is not the offline render: " << match.describe();
    }
}
