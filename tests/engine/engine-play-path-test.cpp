#include "clips/clip-export.h"
#include "clips/clip-render.h"
#include "engine/clip-preview-player.h"
#include "engine/engine.h"
#include "page/capture-assembler.h"
#include "page/capture-rows.h"
#include "rig/message-loop.h"
#include "rig/pulse-daemon.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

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

// The stage's output as it rendered it, both channels, on the program's own clock (before the
// sound server).
struct RenderedOutput : OutputStage::AnalyzerHook
{
    explicit RenderedOutput (int capacity) : samples (2, capacity) { samples.clear(); }

    void write (int source, const juce::AudioBuffer<float>& buffer, int start, int n) noexcept override
    {
        if (source != OutputStage::outputSource || buffer.getNumChannels() < 2)
            return;
        const int have = count.load();
        const int take = std::min (n, samples.getNumSamples() - have);
        for (int c = 0; c < 2 && take > 0; ++c)
            samples.copyFrom (c, have, buffer, c, start, take);
        count.store (have + std::max (take, 0));
    }

    juce::AudioBuffer<float> samples;
    std::atomic<int> count{0};
};

double correlation (const float* ref, const float* rec, int n)
{
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (int i = 0; i < n; ++i)
    {
        xy += (double)ref[i] * rec[i];
        xx += (double)ref[i] * ref[i];
        yy += (double)rec[i] * rec[i];
    }
    return xy / std::sqrt (xx * yy + 1e-20);
}

// Both channels of rec at lag are ref's frames [from, from + n): correlated above 0.999, at the
// same level within tolerance (the edit volume and the pan are heard).
bool matches (const juce::AudioBuffer<float>& ref, int from, int n, const juce::AudioBuffer<float>& rec, int lag,
              float tolerance)
{
    if (lag < 0 || lag + from + n > rec.getNumSamples())
        return false;
    for (int c = 0; c < 2; ++c)
    {
        const float want = ref.getRMSLevel (c, from, n), got = rec.getRMSLevel (c, lag + from, n);
        if (correlation (ref.getReadPointer (c, from), rec.getReadPointer (c, lag + from), n) <= 0.999 ||
            std::abs (got - want) > tolerance * want)
            return false;
    }
    return true;
}

int firstLoud (const float* x, int n)
{
    for (int i = 0; i < n; ++i)
        if (std::abs (x[i]) > 0.02f)
            return i;
    return -1;
}

// Where ref's first n samples sit in rec, searched around the first loud sample of each.
int alignment (const float* ref, int n, const float* rec, int recLength)
{
    const int a = firstLoud (ref, n), b = firstLoud (rec, recLength);
    if (a < 0 || b < 0)
        return -1;
    int best = -1;
    double bestValue = -2.0;
    for (int lag = std::max (0, b - a - 1024); lag <= b - a + 1024 && lag + n <= recLength; ++lag)
    {
        const double c = correlation (ref + a, rec + lag + a, std::min (rate / 10, n - a));
        if (c > bestValue)
        {
            bestValue = c;
            best = lag;
        }
    }
    return best;
}
} // namespace

// The engine alone, with no window: a page capture arrives through the capture rows into the
// engine's clip list, gets a few edits, and its preview plays through the engine's output stage
// and device into the test daemon's null sink, and it is exported on the engine's disk pool.
// What the stage renders, what the sink hears and what the export holds are the offline render
// of the same clip.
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
    hooks.setStatus = [&status] (const juce::String& text) { status = text; };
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
    const int xrunsBefore = device->getXRunCount();

    RenderedOutput rendered (rate * 30);
    engine.getOutputStage().setAnalyzerTaps (&rendered);
    rig::MonitorRecorder recorder (daemon);
    ASSERT_TRUE (recorder.start()) << recorder.getErrorText();
    auto& player = engine.getPreviewPlayer();
    ASSERT_EQ (player.load (*engine.getClipList().find ("c1"), 0.0, true, device->getCurrentSampleRate()), "");
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return !player.isRendering(); }));

    // Until the stage says the preview ended (its own clock), then a little of the tail.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    while (engine.getOutputStage().isPreviewPlaying() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    EXPECT_FALSE (engine.getOutputStage().isPreviewPlaying()) << "the preview did not end";
    std::this_thread::sleep_for (std::chrono::milliseconds (400));
    const int xruns = device->getXRunCount() - xrunsBefore;
    engine.getOutputStage().setAnalyzerTaps (nullptr);
    engine.removeAudioOutput();
    const auto recorded = recorder.stop();

    // The program's clock: the stage rendered the offline render.
    const int made = rendered.count.load();
    ASSERT_GT (made, n);
    const auto& ref = *reference;
    const int renderedLag = alignment (ref.getReadPointer (0), n, rendered.samples.getReadPointer (0), made);
    ASSERT_GE (renderedLag, 0);
    EXPECT_TRUE (matches (ref, 0, n, rendered.samples, renderedLag, 0.01f)) << "lag " << renderedLag;
    EXPECT_NEAR (ref.getRMSLevel (1, 0, n) / ref.getRMSLevel (0, 0, n), 0.8f * 0.8f, 0.01f) << "the pan";

    // The sink: each tenth of a second is the render's, at the lag of the one before unless an
    // underrun of a loaded machine delayed what followed. Such gaps are reported, not failed.
    ASSERT_GT (recorded.getNumSamples(), n);
    const int length = recorded.getNumSamples();
    int lag = alignment (ref.getReadPointer (0), n, recorded.getReadPointer (0), length);
    ASSERT_GE (lag, 0) << "the sink heard nothing";
    constexpr int window = rate / 10;
    int gaps = 0, checked = 0;
    bool lastBroken = false;
    for (int from = 0; from + window <= n; from += window)
    {
        if (ref.getRMSLevel (0, from, window) < 0.01f)
            continue;
        if (matches (ref, from, window, recorded, lag, 0.03f))
        {
            ++checked;
            lastBroken = false;
            continue;
        }
        // A later lag, found as the first place this window matches again.
        int found = -1;
        for (int later = lag + 1; later <= lag + rate && later + from + window <= length; ++later)
            if (matches (ref, from, window, recorded, later, 0.03f))
            {
                found = later;
                break;
            }
        if (found >= 0)
        {
            ++gaps;
            ++checked;
            lag = found;
            lastBroken = false;
        }
        else
        {
            // Only the window a gap falls into may match nowhere; the next one must.
            EXPECT_FALSE (lastBroken) << "the sink's sound is not the render's from frame " << from;
            lastBroken = true;
        }
    }
    EXPECT_FALSE (lastBroken) << "the end of the clip was not heard as rendered";
    EXPECT_GT (checked, 3);
    if (gaps == 0 && xruns <= 0)
    {
        EXPECT_TRUE (matches (ref, 0, n, recorded, lag, 0.03f));
    }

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
    EXPECT_TRUE (matches (ref, 0, n, file, 0, 0.001f)) << "the export is not the offline render";

    if (gaps > 0 || xruns > 0)
    {
        std::cout << "[ note ] the sound server's stream had " << gaps << " gap(s); the device reported " << xruns
                  << " underrun(s)" << std::endl;
        ::testing::Test::RecordProperty ("underruns", gaps + std::max (xruns, 0));
    }
}
