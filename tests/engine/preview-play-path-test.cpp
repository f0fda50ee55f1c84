#include "audio/output-stage.h"
#include "clips/clip-import.h"
#include "clips/clip-render.h"
#include "engine/clip-preview-player.h"
#include "rig/message-loop.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Writes half a second of noise between silences as a 32-bit float WAV file, as a capture lands.
bool writeNoiseFile (const juce::File& file, int rate)
{
    juce::AudioBuffer<float> sound (2, rate);
    sound.clear();
    juce::Random random (17);
    for (int i = rate / 4; i < rate * 3 / 4; ++i)
    {
        const float v = (random.nextFloat() * 2.0f - 1.0f) * 0.4f;
        sound.setSample (0, i, v);
        sound.setSample (1, i, v);
    }
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer (sound, 0, sound.getNumSamples());
}
} // namespace

// From a sound file to the speakers with no window: the file becomes a clip, the clip's edits are
// rendered offline, and the preview player plays the same clip through the output stage, pulled
// block by block as a device would. Once aligned, the played frames are the offline render's.
TEST (PreviewPlayPath, PlaysTheClipAsTheOfflineRenderSampleForSample)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    constexpr int rate = 48000;
    rig::TempFolder temp;
    const auto file = temp / "capture.wav";
    ASSERT_TRUE (writeNoiseFile (file, rate));

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    ClipRecord clip;
    ASSERT_TRUE (makeImportedClip (file, formats, clip));
    ASSERT_NE (clip.audio, nullptr);
    ASSERT_EQ (clip.sampleRate, (double)rate);

    // Edits the live preview applies as the offline render does.
    clip.cropStart = rate / 8; // the crop starts in the silence before the noise
    clip.cropEnd = rate * 7 / 8;
    clip.editVolume = 0.5f;
    clip.fadeIn = rate / 8;
    clip.fadeOut = rate / 5;
    clip.editPan = 0.3f;
    const auto reference = renderClipEditsAudio (clip);
    ASSERT_NE (reference, nullptr);
    const int n = reference->getNumSamples();
    ASSERT_EQ (n, rate * 3 / 4);

    OutputStage stage;
    stage.prepareToPlay (441, rate);
    juce::ThreadPool renderPool (1);
    ClipPreviewPlayer player (stage, renderPool);
    ASSERT_EQ (player.load (clip, 0.0, true, rate), "");
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return !player.isRendering(); }));

    // Pulled in device-sized blocks until the preview stops by itself past its end.
    juce::AudioBuffer<float> played (2, n + rate / 2);
    played.clear();
    juce::AudioBuffer<float> block (2, 441);
    int at = 0;
    while (at + 441 <= played.getNumSamples() && stage.isPreviewPlaying())
    {
        juce::AudioSourceChannelInfo info (&block, 0, 441);
        stage.getNextAudioBlock (info);
        for (int c = 0; c < 2; ++c)
            played.copyFrom (c, at, block, c, 0, 441);
        at += 441;
    }
    EXPECT_FALSE (stage.isPreviewPlaying()) << "the preview did not end";
    EXPECT_GE (at, n);

    // Align on the loud part, then compare every frame of both channels.
    int lag = 0;
    double best = -1.0;
    for (int l = 0; l < 2048 && l + n <= played.getNumSamples(); ++l)
    {
        double s = 0.0;
        for (int i = rate / 8; i < rate * 5 / 8; i += 8)
            s += (double)reference->getSample (0, i) * played.getSample (0, i + l);
        if (s > best)
        {
            best = s;
            lag = l;
        }
    }
    EXPECT_EQ (lag, 0) << "the preview starts late";
    // The live envelope leaves gains of 0.999 and above at 1 (the offline render does not), so a
    // frame may differ by that 0.1 % of its level; everything else is float rounding.
    int mismatches = 0, firstMismatch = -1;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
        {
            const float want = reference->getSample (c, i);
            if (std::abs (want - played.getSample (c, i + lag)) > 0.001f * std::abs (want) + 1.0e-6f &&
                mismatches++ == 0)
                firstMismatch = i;
        }
    EXPECT_EQ (mismatches, 0) << "first at frame " << firstMismatch;
    EXPECT_GT (reference->getMagnitude (0, n), 0.1f);
    // Nothing plays after the clip's end.
    EXPECT_EQ (played.getMagnitude (lag + n, played.getNumSamples() - lag - n), 0.0f);
}
