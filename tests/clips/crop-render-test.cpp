#include "clips/clip-table-commands.h"

#include "app/shared-audio.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <cmath>

// The crop bakes a clip's sound as an export renders it. Checked against sox, which trims,
// reverses and scales the same source file on its own.
namespace
{
juce::String runTool (const juce::StringArray& argv)
{
    juce::ChildProcess p;
    if (!p.start (argv, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return "could not start";
    auto out = p.readAllProcessOutput();
    p.waitForProcessToFinish (30000);
    return p.getExitCode() == 0 ? juce::String() : out;
}

std::unique_ptr<juce::AudioBuffer<float>> readWav (const juce::File& file, double& rate)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return nullptr;
    rate = reader->sampleRate;
    auto buffer = std::make_unique<juce::AudioBuffer<float>> ((int)reader->numChannels, (int)reader->lengthInSamples);
    reader->read (buffer.get(), 0, (int)reader->lengthInSamples, 0, true, true);
    return buffer;
}

struct SoxSource
{
    rig::TempFolder folder;
    juce::File source = folder.get().getChildFile ("source.wav");
    std::unique_ptr<juce::AudioBuffer<float>> audio;
    double rate = 0.0;

    // One second of two different tones, rising over 0.9 s and falling in the last 0.1 s, so
    // that the sound read backwards differs from the sound read forwards everywhere.
    bool make()
    {
        const auto error = runTool ({"sox",
                                     "-n",
                                     "-r",
                                     "48000",
                                     "-c",
                                     "2",
                                     "-b",
                                     "32",
                                     "-e",
                                     "floating-point",
                                     source.getFullPathName(),
                                     "synth",
                                     "1",
                                     "sine",
                                     "440",
                                     "sine",
                                     "660",
                                     "fade",
                                     "t",
                                     "0.9",
                                     "1",
                                     "0.1",
                                     "vol",
                                     "0.8"});
        if (error.isNotEmpty())
            return false;
        audio = readWav (source, rate);
        return audio != nullptr && audio->getNumSamples() == 48000;
    }

    // What sox makes of the source with these effects.
    std::unique_ptr<juce::AudioBuffer<float>> sox (const juce::StringArray& effects)
    {
        const auto out = folder.get().getChildFile ("sox-out.wav");
        juce::StringArray argv{
            "sox", source.getFullPathName(), "-b", "32", "-e", "floating-point", out.getFullPathName()};
        argv.addArray (effects);
        if (runTool (argv).isNotEmpty())
            return nullptr;
        double r = 0.0;
        return readWav (out, r);
    }

    ClipRecord clip() const
    {
        ClipRecord c;
        c.id = "s";
        c.name = "Tones";
        c.audio = makeSharedBufferFrom (juce::AudioBuffer<float> (*audio));
        c.sampleRate = rate;
        c.channels = 2;
        c.lengthSeconds = 1.0;
        c.state = ClipState::ready;
        return c;
    }
};

float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float worst = 0.0f;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return worst;
}
} // namespace

TEST (CropRender, AReversingGlitchTurnsTheWholeCroppedClipAroundAsSoxDoes)
{
    SoxSource s;
    if (!s.make())
        GTEST_SKIP() << "sox could not make the source";

    // A loop from 0.25 s to 0.75 s at half volume with the glitch reverse fully on. The clip
    // also asks for normalize and mono on export: a crop keeps its own level and channels.
    std::vector<ClipRecord> clips{s.clip()};
    auto& clip = clips[0];
    clip.cropStart = 12000;
    clip.cropEnd = 36000;
    clip.editVolume = 0.5f;
    clip.normalize = true;
    clip.mono = true;
    clip.devices.glitch.glitchOn = true;
    clip.devices.glitch.glitchKind = 2;
    clip.devices.glitch.glitchB = 1.0f;
    UndoHistory history;
    ClipCommands commands (clips, history);
    const auto result = commands.cropClips ({"s"}, {});
    ASSERT_TRUE (result.changed) << result.status;

    const auto expected = s.sox ({"trim", "0.25", "0.5", "reverse", "vol", "0.5"});
    ASSERT_NE (expected, nullptr);
    ASSERT_EQ (expected->getNumSamples(), 24000);
    ASSERT_EQ (clip.audio->getNumChannels(), 2);
    ASSERT_EQ (clip.audio->getNumSamples(), 24000);
    EXPECT_LT (largestDifference (*clip.audio, *expected), 1.0e-5f);
    EXPECT_FALSE (clip.devices.glitch.glitchOn) << "the reverse is in the sound now";

    // Undo brings the forward sound back; a half blend sits halfway between the two readings.
    juce::String status;
    ASSERT_TRUE (history.undo (clips, status));
    clips[0].editVolume = 1.0f;
    clips[0].devices.glitch.glitchB = 0.5f;
    ASSERT_TRUE (commands.cropClips ({"s"}, {}).changed);
    const auto forward = s.sox ({"trim", "0.25", "0.5"});
    const auto backward = s.sox ({"trim", "0.25", "0.5", "reverse"});
    ASSERT_NE (forward, nullptr);
    ASSERT_NE (backward, nullptr);
    juce::AudioBuffer<float> half (2, 24000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 24000; ++i)
            half.setSample (c, i, 0.5f * (forward->getSample (c, i) + backward->getSample (c, i)));
    EXPECT_LT (largestDifference (*clips[0].audio, half), 1.0e-5f);
}

TEST (CropRender, DevicesAfterTheReverseHearTheReversedSound)
{
    SoxSource s;
    if (!s.make())
        GTEST_SKIP() << "sox could not make the source";

    // A bell between the two tones turns their phases, and the limiter's release follows the
    // loud end, so neither gives the same sound before and after a reverse. Rendered in the
    // export's order, the reverse comes first: the crop equals the same EQ and limiter over
    // sox's reversed file.
    const auto withDevices = [] (ClipRecord& c)
    {
        c.devices.eq.on = true;
        c.devices.eq.bands[0] = EqBand{true, 0, 540.0f, 12.0f, 2.0f, 12};
        c.devices.limiter.limitOn = true;
        c.devices.limiter.limitThreshold = -12.0f;
    };
    std::vector<ClipRecord> clips{s.clip()};
    auto& clip = clips[0];
    withDevices (clip);
    clip.devices.glitch.glitchOn = true;
    clip.devices.glitch.glitchKind = 2;
    clip.devices.glitch.glitchB = 1.0f;
    UndoHistory history;
    ClipCommands commands (clips, history);
    ASSERT_TRUE (commands.cropClips ({"s"}, {}).changed);
    EXPECT_FALSE (clip.devices.eq.bands[0].on || clip.devices.limiter.limitOn) << "the devices are in the sound now";

    const auto reversed = s.sox ({"reverse"});
    ASSERT_NE (reversed, nullptr);
    std::vector<ClipRecord> plain{s.clip()};
    plain[0].audio = makeSharedBufferFrom (juce::AudioBuffer<float> (*reversed));
    withDevices (plain[0]);
    ClipCommands plainCommands (plain, history);
    ASSERT_TRUE (plainCommands.cropClips ({"s"}, {}).changed);

    ASSERT_EQ (clip.audio->getNumSamples(), plain[0].audio->getNumSamples());
    EXPECT_LT (largestDifference (*clip.audio, *plain[0].audio), 1.0e-4f);
    EXPECT_GT (largestDifference (*clip.audio, *reversed), 0.05f) << "the devices changed the sound";
}
