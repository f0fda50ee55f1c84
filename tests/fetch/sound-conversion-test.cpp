#include "fetch/sound-conversion.h"

#include "app/audio-formats.h"
#include "app/import-kinds.h"
#include "clips/clip-import.h"

#include "rig/sound-tools.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

namespace
{
// Imports with the program's readers and, behind them, the converter.
class ConverterImport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!rig::hasTools ({"ffmpeg", "ffprobe"}))
            GTEST_SKIP() << "ffmpeg missing";
        registerAudioFormats (formats);
        options.convert = fetch::convertSoundFile;
    }

    rig::TempFolder temp;
    juce::AudioFormatManager formats;
    ImportOptions options;
};
} // namespace

// What no reader of the program takes comes in through the converter, sample for sample as
// ffmpeg decodes it, named by the container the user knows and the depth its samples hold (not
// by ffmpeg's family name for the demuxer).
TEST_F (ConverterImport, SoundsNoReaderTakesImportThroughTheConverter)
{
    struct Case
    {
        const char* file;
        const char* codec;
        const char* rate;
        const char* quality;
        const char* sampleFormat = nullptr; // the encoder's, where it is not its first
    };
    const Case cases[] = {
        {"f64.wav", "pcm_f64le", "44100", "WAV 64f 44.1kHz"},
        {"mulaw.wav", "pcm_mulaw", "8000", "WAV 8-bit 8kHz"},
        {"alaw.wav", "pcm_alaw", "8000", "WAV 8-bit 8kHz"},
        {"ima.wav", "adpcm_ima_wav", "22050", "WAV 4-bit 22.05kHz"},
        {"ms.wav", "adpcm_ms", "22050", "WAV 4-bit 22.05kHz"},
        {"deep.w64", "pcm_s24le", "44100", "Wave64 24-bit 44.1kHz"},
        {"float.mov", "pcm_f32le", "44100", "MOV 32f 44.1kHz"},
        {"short.caf", "pcm_s16be", "44100", "CAF 16-bit 44.1kHz"},
        {"float.mkv", "pcm_f32le", "48000", "MKV 32f 48kHz"},
        {"deep.m4a", "alac", "44100", "ALAC 24-bit 44.1kHz", "s32p"},
        {"short.m4a", "alac", "48000", "ALAC 16-bit 48kHz", "s16p"},
        {"deep.mkv", "flac", "48000", "FLAC 24-bit 48kHz", "s32"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto file = temp / c.file;
        juce::StringArray encode{"ffmpeg",
                                 "-v",
                                 "error",
                                 "-y",
                                 "-filter_complex",
                                 "anoisesrc=d=2:c=pink:a=0.3:seed=7:r=" + juce::String (c.rate) +
                                     "[a];sine=f=300:d=2:r=" + c.rate + "[b];[a][b]amerge=inputs=2",
                                 "-c:a",
                                 c.codec};
        if (c.sampleFormat != nullptr)
            encode.addArray ({"-sample_fmt", c.sampleFormat});
        encode.add (file.getFullPathName());
        ASSERT_TRUE (rig::runsOk (encode));
        const auto reference = rig::decodeWithFfmpeg (file);
        ASSERT_GT (reference.audio.getNumSamples(), 0);

        // The program's readers alone refuse it ...
        ClipRecord clip;
        juce::String why;
        EXPECT_FALSE (makeImportedClip (file, formats, clip, {}, &why));
        if (file.hasFileExtension ("wav"))
            EXPECT_EQ (why, "it holds no sound that can be read");

        // ... and through the converter it arrives whole.
        ASSERT_TRUE (makeImportedClip (file, formats, clip, options, &why)) << why;
        ASSERT_EQ (clip.audio->getNumChannels(), 2);
        EXPECT_EQ (clip.audio->getNumSamples(), reference.audio.getNumSamples());
        EXPECT_EQ (clip.sampleRate, reference.rate);
        float most = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < reference.audio.getNumSamples(); ++i)
                most = juce::jmax (most, std::abs (clip.audio->getSample (ch, i) - reference.audio.getSample (ch, i)));
        EXPECT_EQ (most, 0.0f);
        EXPECT_EQ (clip.quality, c.quality);
    }
}

// Every kind of sound file the import's list names (which the Import dialog offers and a drop
// takes) is read, by its readers or the converter, at ffmpeg's rate, channels and length.
TEST_F (ConverterImport, EveryKindTheImportNamesIsRead)
{
    for (const auto& extension : importedSoundExtensions())
    {
        SCOPED_TRACE (extension.toStdString());
        const auto file = temp / ("kind." + extension);
        juce::StringArray make{"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=f=440:d=1:r=44100", "-ac", "2"};
        if (extension == "mp2")
            make.addArray ({"-c:a", "mp2"});
        if (extension == "aifc")
            make.addArray ({"-f", "aiff", "-c:a", "pcm_s16le"}); // little-endian samples: an AIFF-C of "sowt"
        if (extension == "caf" || extension == "m4a")
            make.addArray ({"-c:a", "alac"});
        make.add (file.getFullPathName());
        ASSERT_TRUE (rig::runsOk (make)) << make.joinIntoString (" ");
        const auto reference = rig::decodeWithFfmpeg (file);
        ClipRecord clip;
        juce::String why;
        ASSERT_TRUE (makeImportedClip (file, formats, clip, options, &why)) << why;
        EXPECT_EQ (clip.sampleRate, reference.rate);
        EXPECT_EQ (clip.audio->getNumChannels(), reference.audio.getNumChannels());
        // Lossy decoders part on a frame's worth at the ends (lengths are held to ffmpeg's, or the
        // right decoder's, where each kind is tested).
        const bool lossy = juce::StringArray{"ogg", "opus", "mp3", "mp2"}.contains (extension);
        EXPECT_NEAR (clip.audio->getNumSamples(), reference.audio.getNumSamples(), lossy ? 2048 : 0);
    }
}

// A file refused with the converter behind the readers is refused in the words the same fault gets
// without it and in any other format: a file of no sound as a WAV of none, bytes of no sound that
// can be read as a WAV of words, whatever ffmpeg's last line said of them (for a 2-byte .flac or a
// video without sound, "At least one output file must be specified"; for the empty ones, a
// conversion with no frames to read back).
TEST_F (ConverterImport, RefusalsSayWhatTheFileLacksInOneSetOfWords)
{
    const auto make = [this] (const char* name, juce::StringArray command)
    {
        command.add ((temp / name).getFullPathName());
        EXPECT_TRUE (rig::runsOk (command)) << name;
    };
    const juce::StringArray nothing{"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "anullsrc=r=44100:cl=stereo",
                                    "-t",     "0"};
    for (const char* name : {"nothing.wav", "nothing.ogg", "nothing.flac"})
        make (name, nothing);
    auto opus = nothing;
    opus.addArray ({"-c:a", "libopus"});
    make ("nothing.opus", opus);
    make ("picture.mp4", {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=d=1:s=64x64", "-pix_fmt", "yuv420p"});
    for (const char* name : {"two.wav", "two.flac", "two.mp3", "two.ogg", "two.opus", "two.m4a"})
        (temp / name).replaceWithText ("ab");
    (temp / "words.wav").replaceWithText ("not a sound at all");

    struct Case
    {
        const char* file;
        const char* why;
    };
    const Case cases[] = {
        {"nothing.wav", "it holds no sound"},
        {"nothing.ogg", "it holds no sound"},
        {"nothing.opus", "it holds no sound"},
        {"nothing.flac", "it holds no sound"},
        {"picture.mp4", "it holds no sound"},
        {"two.wav", "it holds no sound that can be read"},
        {"two.flac", "it holds no sound that can be read"},
        {"two.mp3", "it holds no sound that can be read"},
        {"two.ogg", "it holds no sound that can be read"},
        {"two.opus", "it holds no sound that can be read"},
        {"two.m4a", "it holds no sound that can be read"},
        {"words.wav", "it holds no sound that can be read"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        ClipRecord clip;
        juce::String why;
        EXPECT_FALSE (makeImportedClip (temp / c.file, formats, clip, options, &why));
        EXPECT_EQ (why, c.why);
        // The same without the converter, where the readers alone refuse it.
        if (!juce::String (c.file).endsWith (".mp4"))
        {
            EXPECT_FALSE (makeImportedClip (temp / c.file, formats, clip, {}, &why));
            EXPECT_EQ (why, c.why) << "without the converter";
        }
    }
}

TEST (SoundConversion, TheReportNamesTheFirstSoundStream)
{
    const auto probe = fetch::parseSoundProbe (
        "Input #0, wav, from 'a.wav':\n"
        "  Duration: 00:00:02.50, bitrate: 5645 kb/s\n"
        "  Stream #0:0: Audio: pcm_f64le ([3][0][0][0] / 0x0003), 44100 Hz, 5.1, dbl, 5644 kb/s\n"
        "  Stream #0:1: Audio: pcm_s16le, 8000 Hz, mono, s16\n");
    EXPECT_EQ (probe.container, "wav");
    EXPECT_EQ (probe.codec, "pcm_f64le");
    EXPECT_DOUBLE_EQ (probe.duration, 2.5);
    EXPECT_EQ (probe.rate, 44100);
    EXPECT_EQ (probe.channels, 6);
    EXPECT_EQ (probe.bitsPerSample, 64);
    EXPECT_TRUE (probe.isFloat);

    const auto plain = fetch::parseSoundProbe ("Input #0, aiff, from 'b.aif':\n"
                                               "  Duration: 00:00:01.00, start: 0.0\n"
                                               "  Stream #0:0: Audio: pcm_s24be, 96000 Hz, 3 channels, s32\n");
    EXPECT_EQ (plain.channels, 3);
    EXPECT_EQ (plain.rate, 96000);
    EXPECT_EQ (plain.bitsPerSample, 24);
    EXPECT_FALSE (plain.isFloat);
    // A lossless codec's decoder names the depth of its source; a lossy one's floats name none.
    struct Stream
    {
        const char* line;
        int bits;
    };
    for (const auto& [line, bits] :
         {Stream{"Stream #0:0(und): Audio: alac (alac / 0x63616C61), 44100 Hz, stereo, s32p (24 bit), 840 kb/s", 24},
          Stream{"Stream #0:0: Audio: flac, 48000 Hz, 5.1(side), s32 (24 bit)", 24},
          Stream{"Stream #0:0: Audio: wavpack, 44100 Hz, stereo, s16p", 16},
          Stream{"Stream #0:0(und): Audio: aac (LC) (mp4a / 0x6134706D), 44100 Hz, stereo, fltp, 128 kb/s", 0},
          Stream{"Stream #0:0: Audio: vorbis, 48000 Hz, stereo, fltp, 160 kb/s", 0}})
    {
        SCOPED_TRACE (line);
        const auto stream = fetch::parseSoundProbe (juce::String ("Input #0, any, from 'c':\n  ") + line + "\n");
        EXPECT_EQ (stream.bitsPerSample, bits);
        EXPECT_FALSE (stream.isFloat);
    }
    EXPECT_EQ (fetch::parseSoundProbe ("x: Invalid data found when processing input\n").rate, 0);
}
