#include "clips/clip-export.h"
#include "clips/clip-import.h"
#include "clips/clip-list-file.h"
#include "clips/clip-list-ops.h"
#include "clips/clip-table-text.h"

#include "app/audio-formats.h"
#include "app/shared-audio.h"
#include "platform/mpg123-decoder.h"

#include "rig/ffprobe-entry.h"
#include "rig/sound-tools.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

// Sound files in and out, judged by the tools that made or read them: lengths against ffmpeg's
// decode, samples against ffmpeg's, channels by a tone of their own, tags against ffprobe.
namespace
{
juce::AudioFormatManager& formats()
{
    static juce::AudioFormatManager manager;
    if (manager.getNumKnownFormats() == 0)
        registerAudioFormats (manager);
    return manager;
}

juce::String tagOf (const ClipRecord& clip, const juce::String& label)
{
    for (const auto& tag : clip.fileTags)
        if (tag.label == label)
            return tag.value;
    return {};
}

// The largest difference between the clip and ffmpeg's decode, over equal lengths.
float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float most = 0.0f;
    for (int c = 0; c < juce::jmin (a.getNumChannels(), b.getNumChannels()); ++c)
        for (int i = 0; i < juce::jmin (a.getNumSamples(), b.getNumSamples()); ++i)
            most = juce::jmax (most, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return most;
}

// Two seconds of seeded pink noise over a 440 Hz tone, one in each channel, at 44.1 kHz.
juce::File noiseAndTone (const juce::File& file, int rate = 44100, int seconds = 4)
{
    const auto r = juce::String (rate), d = juce::String (seconds);
    EXPECT_TRUE (rig::runsOk ({"ffmpeg", "-v", "error", "-y", "-filter_complex",
                               "anoisesrc=d=" + d + ":c=pink:r=" + r + ":a=0.2:seed=5[a];sine=f=440:d=" + d +
                                   ":r=" + r + "[b];[a][b]amerge=inputs=2",
                               "-c:a", "pcm_s16le", file.getFullPathName()}));
    return file;
}

const std::vector<double> channelTones{330.0, 550.0, 770.0, 80.0, 990.0, 1210.0, 1430.0, 1650.0};

// A WAV whose channel c holds channelTones[c] alone, in an ffmpeg layout: its name and its
// speakers in WAV order, named for join's map (unmapped, it puts a mono input on the centre first).
juce::File channelToneWav (const juce::File& file, const char* layout, const char* speakers)
{
    const auto names = juce::StringArray::fromTokens (speakers, " ", "");
    const int channels = names.size();
    juce::String graph;
    juce::StringArray map;
    for (int c = 0; c < channels; ++c)
    {
        graph << "sine=f=" << channelTones[(size_t)c] << ":d=2:r=48000[c" << c << "];";
        map.add (juce::String (c) + ".0-" + names[c]);
    }
    for (int c = 0; c < channels; ++c)
        graph << "[c" << c << "]";
    graph << "join=inputs=" << channels << ":channel_layout=" << layout << ":map=" << map.joinIntoString ("|");
    EXPECT_TRUE (rig::runsOk (
        {"ffmpeg", "-v", "error", "-y", "-filter_complex", graph, "-c:a", "pcm_s16le", file.getFullPathName()}));
    return file;
}

// The same in the ffmpeg layout of that count.
juce::File channelToneWav (const juce::File& file, int channels)
{
    static const char* const layouts[][2] = {
        {"3.0", "FL FR FC"},           {"quad", "FL FR BL BR"},          {"5.0", "FL FR FC BL BR"},
        {"5.1", "FL FR FC LFE BL BR"}, {"6.1", "FL FR FC LFE BC SL SR"}, {"7.1", "FL FR FC LFE BL BR SL SR"}};
    return channelToneWav (file, layouts[channels - 3][0], layouts[channels - 3][1]);
}

juce::String tonesHeard (const juce::AudioBuffer<float>& audio, double rate)
{
    juce::StringArray heard;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        heard.add (juce::String (rig::loudestTone (audio, c, rate, channelTones)));
    return heard.joinIntoString (",");
}

juce::String tonesInOrder (int channels)
{
    juce::StringArray order;
    for (int c = 0; c < channels; ++c)
        order.add (juce::String (c));
    return order.joinIntoString (",");
}

ClipRenderContext exportTo (const juce::File& folder, int formatId, int rateId = 1)
{
    ClipRenderContext context;
    context.formatChoiceId = formatId;
    context.bitDepthChoiceId = 2;
    context.rateChoiceId = rateId;
    context.saveFolder = folder.getFullPathName();
    return context;
}

SaveTarget exportClip (const ClipRecord& clip, const juce::File& folder, int formatId, int rateId = 1)
{
    return saveClipFile (makeClipExportJob (clip, exportTo (folder, formatId, rateId)));
}

// A copy of a RIFF or AIFF file (big-endian sizes) with `extra` added to the 32-bit field
// `field` bytes into chunk `id`: its size (4), or an AIFF's frame count (10 into "COMM").
juce::File claimMore (const juce::File& from, const juce::File& to, const char* id, int field, bool bigEndian,
                      juce::uint32 extra)
{
    juce::MemoryBlock bytes;
    from.loadFileAsData (bytes);
    auto* b = static_cast<juce::uint8*> (bytes.getData());
    const auto read32 = [&] (size_t at)
    { return bigEndian ? juce::ByteOrder::bigEndianInt (b + at) : juce::ByteOrder::littleEndianInt (b + at); };
    for (size_t at = 12; at + 8 <= bytes.getSize();)
    {
        const auto size = read32 (at + 4);
        if (std::memcmp (b + at, id, 4) == 0)
        {
            const auto claimed = read32 (at + (size_t)field) + extra;
            for (int k = 0; k < 4; ++k)
                b[at + (size_t)field + (size_t)k] = (juce::uint8) (claimed >> (bigEndian ? 24 - 8 * k : 8 * k));
            break;
        }
        at += 8 + size + (size & 1);
    }
    to.replaceWithData (bytes.getData(), bytes.getSize());
    return to;
}

// The first `fraction` of a file's bytes, as a download cut short leaves it.
juce::File cutCopy (const juce::File& from, const juce::File& to, double fraction)
{
    juce::MemoryBlock bytes;
    from.loadFileAsData (bytes);
    to.replaceWithData (bytes.getData(), (size_t)((double)bytes.getSize() * fraction));
    return to;
}

// Where the four bytes first stand in the block; -1 when nowhere.
int offsetOf (const juce::MemoryBlock& bytes, const char* id)
{
    const auto* b = static_cast<const char*> (bytes.getData());
    for (size_t at = 0; at + 4 <= bytes.getSize(); ++at)
        if (std::memcmp (b + at, id, 4) == 0)
            return (int)at;
    return -1;
}

// A copy with `count` bytes from `fraction` of the way in overwritten by seeded noise.
juce::File damagedCopy (const juce::File& from, const juce::File& to, double fraction, int count)
{
    juce::MemoryBlock bytes;
    from.loadFileAsData (bytes);
    juce::Random noise (7);
    const auto at = (size_t)((double)bytes.getSize() * fraction);
    for (size_t i = at; i < juce::jmin (bytes.getSize(), at + (size_t)count); ++i)
        bytes[i] = (char)noise.nextInt (256);
    to.replaceWithData (bytes.getData(), bytes.getSize());
    return to;
}

// Imports the file and holds it against ffmpeg's decode: the same channels, rate and length,
// and no sample further off than tolerance. The clip, for further checks; what the import said
// of the file in remark.
ClipRecord importLikeFfmpeg (const juce::File& file, float tolerance, juce::String* remark = nullptr)
{
    const auto reference = rig::decodeWithFfmpeg (file);
    EXPECT_GT (reference.audio.getNumSamples(), 0);
    ClipRecord clip;
    juce::String why;
    if (!makeImportedClip (file, formats(), clip, {}, &why))
    {
        ADD_FAILURE() << "refused: " << why;
        return clip;
    }
    if (remark != nullptr)
        *remark = why;
    EXPECT_EQ (clip.audio->getNumChannels(), reference.audio.getNumChannels());
    EXPECT_EQ (clip.audio->getNumSamples(), reference.audio.getNumSamples());
    EXPECT_EQ (clip.sampleRate, reference.rate);
    EXPECT_LE (largestDifference (*clip.audio, reference.audio), tolerance);
    return clip;
}
// Imports a file whose damage the import must tell; ffmpeg's decode of it into reference.
ClipRecord importDamaged (const juce::File& file, juce::AudioBuffer<float>& reference)
{
    reference = rig::decodeWithFfmpeg (file).audio;
    ClipRecord clip;
    juce::String remark;
    EXPECT_TRUE (makeImportedClip (file, formats(), clip, {}, &remark)) << remark;
    EXPECT_TRUE (remark.startsWith ("it is damaged, and ")) << remark;
    return clip;
}
} // namespace

TEST (SoundImport, Mp3sArriveAtTheLengthAndSamplesFfmpegDecodes)
{
    if (!rig::hasTools ({"ffmpeg", "ffprobe", "lame"}))
        GTEST_SKIP() << "ffmpeg or lame missing";
    rig::TempFolder temp;
    const auto source = noiseAndTone (temp / "source.wav");
    const auto source22 = noiseAndTone (temp / "source22.wav", 22050);

    // Without an Info frame nothing tells the length before the whole stream is read; with
    // one (LAME's or ffmpeg's own) the encoder's delay and padding are cut, as ffmpeg does.
    struct Case
    {
        const char* name;
        juce::StringArray make;
        int frames; // of the sound encoded, when the file tells its gap
    };
    const auto in = source.getFullPathName(), in22 = source22.getFullPathName();
    const Case cases[] = {
        {"vbr_no_header.mp3", {"lame", "--quiet", "-t", "-V", "2", in}, 0},
        {"ffmpeg_no_header.mp3",
         {"ffmpeg", "-v", "error", "-i", in, "-c:a", "libmp3lame", "-q:a", "2", "-write_xing", "0"},
         0},
        {"lame_cbr.mp3", {"lame", "--quiet", "-b", "192", in}, 4 * 44100},
        {"lame_vbr.mp3", {"lame", "--quiet", "-V", "4", in}, 4 * 44100},
        {"ffmpeg_tagged.mp3", {"ffmpeg", "-v", "error", "-i", in, "-c:a", "libmp3lame", "-b:a", "128k"}, 4 * 44100},
        {"mpeg2_no_header.mp3", {"lame", "--quiet", "-t", "-m", "m", "-b", "64", in22}, 0},
        {"mpeg2_tagged.mp3", {"lame", "--quiet", "-b", "64", in22}, 4 * 22050},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto mp3 = temp / c.name;
        auto make = c.make;
        make.add (mp3.getFullPathName());
        ASSERT_TRUE (rig::runsOk (make)) << make.joinIntoString (" ");
        // Two float decoders of one stream: they differ by their rounding only.
        const auto clip = importLikeFfmpeg (mp3, 2.0e-4f);
        if (c.frames > 0 && clip.audio != nullptr)
            EXPECT_EQ (clip.audio->getNumSamples(), c.frames);
        EXPECT_TRUE (clip.quality.startsWith ("MP3 ")) << clip.quality;
    }
}

// A copy of a LAME file whose Xing or Info frame is rewritten as the VBRI frame the Fraunhofer
// encoder writes in its place, naming `frames` frames of sound after it (the Xing frame's count
// when 0): "VBRI", version 1, delay, quality, bytes, frames, and an empty table 32 bytes after the
// frame header, whatever the channels.
static juce::File vbriCopy (const juce::File& from, const juce::File& to, juce::uint32 frames = 0)
{
    juce::MemoryBlock bytes;
    from.loadFileAsData (bytes);
    auto* b = static_cast<juce::uint8*> (bytes.getData());
    const int xing = juce::jmax (offsetOf (bytes, "Xing"), offsetOf (bytes, "Info"));
    EXPECT_GT (xing, 0);
    EXPECT_TRUE (b[0] == 0xff && (b[1] & 0x18) == 0x18) << "an MPEG-1 stream with no tag before it";
    static const int kbps[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int rates[] = {44100, 48000, 32000};
    const int length = 144 * kbps[b[2] >> 4] * 1000 / rates[(b[2] >> 2) & 3] + ((b[2] >> 1) & 1);
    if (frames == 0)
        frames = juce::ByteOrder::bigEndianInt (b + xing + 8);
    std::fill (b + 4, b + length, (juce::uint8)0);
    juce::uint8* v = b + 36;
    const auto put16 = [&] (int at, int value)
    {
        v[at] = (juce::uint8) (value >> 8);
        v[at + 1] = (juce::uint8)value;
    };
    const auto put32 = [&] (int at, juce::uint32 value)
    {
        put16 (at, (int)(value >> 16));
        put16 (at + 2, (int)(value & 0xffff));
    };
    std::memcpy (v, "VBRI", 4);
    put16 (4, 1);
    put16 (6, 1105);
    put16 (8, 75);
    put32 (10, (juce::uint32)bytes.getSize());
    put32 (14, frames);
    put16 (18, 0);
    put16 (20, 1);
    put16 (22, 2);
    put16 (24, 0);
    to.replaceWithData (bytes.getData(), bytes.getSize());
    return to;
}

// A VBRI frame is a header, as a Xing or Info frame is: no sound of its own, the length it names
// (ffmpeg trims nothing else, as the Fraunhofer header names no gap of the encoder's it reads),
// and damage said only where the frames fall short of it.
TEST (SoundImport, AVbriFrameIsTakenAsTheHeaderItIs)
{
    if (!rig::hasTools ({"ffmpeg", "ffprobe", "lame"}))
        GTEST_SKIP() << "ffmpeg or lame missing";
    rig::TempFolder temp;
    const auto in = noiseAndTone (temp / "source.wav", 44100, 9).getFullPathName();
    for (const char* bitRate : {"-V2", "-b160"})
    {
        SCOPED_TRACE (bitRate);
        const auto lame = temp / "lame.mp3";
        ASSERT_TRUE (rig::runsOk ({"lame", "--quiet", bitRate, in, lame.getFullPathName()}));
        const auto vbri = vbriCopy (lame, temp / (juce::String ("vbri") + bitRate + ".mp3"));
        juce::String remark;
        const auto clip = importLikeFfmpeg (vbri, 2.0e-4f, &remark);
        EXPECT_EQ (remark, "");
        ASSERT_NE (clip.audio, nullptr);
        // All the frames after the header, the decoder's gap kept as ffmpeg keeps it.
        EXPECT_EQ (clip.audio->getNumSamples() % 1152, 0);
        EXPECT_GE (clip.audio->getNumSamples(), 9 * 44100);
        EXPECT_LT (clip.audio->getNumSamples(), 9 * 44100 + 3 * 1152);
        // The capture path's decoder takes the header as a header too.
        juce::MemoryBlock bytes;
        ASSERT_TRUE (vbri.loadFileAsData (bytes));
        juce::AudioBuffer<float> captured;
        double rate = 0.0;
        juce::String failure;
        ASSERT_TRUE (platform::decodeMp3 (bytes.getData(), bytes.getSize(), 8, 1 << 24, captured, rate, failure));
        EXPECT_EQ (captured.getNumSamples(), clip.audio->getNumSamples());
        EXPECT_LE (largestDifference (captured, *clip.audio), 1.0e-6f);

        // A header that counts itself among its frames is no sign of damage; one that names many
        // more frames than the stream holds is.
        const auto frames = (juce::uint32) (clip.audio->getNumSamples() / 1152);
        ClipRecord counted;
        EXPECT_TRUE (
            makeImportedClip (vbriCopy (lame, temp / "counted.mp3", frames + 1), formats(), counted, {}, &remark));
        EXPECT_EQ (remark, "");
        ClipRecord longer;
        ASSERT_TRUE (
            makeImportedClip (vbriCopy (lame, temp / "short.mp3", frames + 80), formats(), longer, {}, &remark));
        EXPECT_TRUE (remark.startsWith ("it is damaged, and ")) << remark;
        EXPECT_EQ (longer.audio->getNumSamples(), clip.audio->getNumSamples());
    }
}

TEST (SoundImport, OggAndOpusChannelsKeepTheirPlacesBothWays)
{
    if (!rig::hasTools ({"ffmpeg", "ffprobe", "opusenc"}))
        GTEST_SKIP() << "ffmpeg or opusenc missing";
    rig::TempFolder temp;
    for (int channels = 3; channels <= 8; ++channels)
    {
        const auto wav = channelToneWav (temp / ("tones" + juce::String (channels) + ".wav"), channels);
        for (const auto* format : {"ogg", "opus"})
        {
            SCOPED_TRACE (juce::String (channels) + " channels, " + format);
            const bool opus = juce::String (format) == "opus";
            // The encoders put the channels in their stream's order; the clip takes them back in
            // WAV order. (ffmpeg's own Opus encoding misplaces 5 and 7 channels: ffmpeg reads its
            // files back wrong too, and opusenc's right.)
            const auto made = temp / ("made" + juce::String (channels) + "." + format);
            ASSERT_TRUE (
                rig::runsOk (opus ? juce::StringArray{"opusenc", "--quiet", "--bitrate", "256", wav.getFullPathName(),
                                                      made.getFullPathName()}
                                  : juce::StringArray{"ffmpeg", "-v", "error", "-y", "-i", wav.getFullPathName(),
                                                      "-c:a", "libvorbis", "-b:a", "256k", made.getFullPathName()}));
            ClipRecord clip;
            juce::String why;
            ASSERT_TRUE (makeImportedClip (made, formats(), clip, {}, &why)) << why;
            EXPECT_EQ (tonesHeard (*clip.audio, clip.sampleRate), tonesInOrder (channels));
            EXPECT_EQ (formatClipBitDepth (clip), "32f");

            // The program's export, as ffmpeg reads it, and as the program reads it again.
            const auto saved = exportClip (clip, temp / ("out" + juce::String (channels)), opus ? 6 : 4);
            ASSERT_TRUE (saved.ok) << saved.error;
            const auto decoded = rig::decodeWithFfmpeg (juce::File (saved.file));
            EXPECT_EQ (tonesHeard (decoded.audio, decoded.rate), tonesInOrder (channels));
            ClipRecord again;
            ASSERT_TRUE (makeImportedClip (juce::File (saved.file), formats(), again, {}, &why)) << why;
            EXPECT_EQ (tonesHeard (*again.audio, again.sampleRate), tonesInOrder (channels));
        }
    }
}

TEST (SoundImport, PcmFilesArriveSampleForSampleAsFfmpegDecodesThem)
{
    if (!rig::hasTools ({"ffmpeg", "ffprobe"}))
        GTEST_SKIP() << "ffmpeg missing";
    rig::TempFolder temp;
    const auto stereo = noiseAndTone (temp / "stereo.wav", 48000, 1);
    const auto six = channelToneWav (temp / "tones6.wav", 6);
    const auto eight = channelToneWav (temp / "tones8.wav", 8);

    // Every sample format and container the readers take, made by ffmpeg from one sound.
    struct Case
    {
        const char* name;
        juce::File from;
        juce::StringArray codec;
    };
    const Case cases[] = {
        {"u8.wav", stereo, {"-c:a", "pcm_u8"}},
        {"s24.wav", stereo, {"-c:a", "pcm_s24le"}},
        {"s32.wav", stereo, {"-c:a", "pcm_s32le"}},
        {"f32.wav", stereo, {"-c:a", "pcm_f32le"}},
        {"six.wav", six, {"-c:a", "pcm_s16le"}},
        {"rf64.wav", stereo, {"-c:a", "pcm_s24le", "-rf64", "always"}},
        {"s16.aiff", stereo, {"-c:a", "pcm_s16be"}},
        {"s24.aiff", stereo, {"-c:a", "pcm_s24be"}},
        {"sowt.aiff", stereo, {"-c:a", "pcm_s16le"}},
        {"fl32.aiff", stereo, {"-c:a", "pcm_f32be"}},
        {"s16.flac", stereo, {"-c:a", "flac"}},
        {"eight-192k.flac", eight, {"-c:a", "flac", "-sample_fmt", "s32", "-ar", "192000"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp / c.name;
        auto make = juce::StringArray{"ffmpeg", "-v", "error", "-y", "-i", c.from.getFullPathName()};
        make.addArray (c.codec);
        make.add (file.getFullPathName());
        ASSERT_TRUE (rig::runsOk (make)) << make.joinIntoString (" ");
        importLikeFfmpeg (file, 0.0f);
    }
}

TEST (SoundImport, AWavHoldsTheFramesItsBytesHoldWhateverItsHeaderClaims)
{
    if (!rig::hasTools ({"ffmpeg", "ffprobe"}))
        GTEST_SKIP() << "ffmpeg missing";
    rig::TempFolder temp;
    const auto source = noiseAndTone (temp / "source.wav", 44100, 2);

    // Piped out, ffmpeg cannot go back to write the sizes: both say 0xFFFFFFFF.
    const auto streamed = temp / "streamed.wav";
    {
        juce::ChildProcess ffmpeg;
        ASSERT_TRUE (
            ffmpeg.start (juce::StringArray{"ffmpeg", "-v", "error", "-i", source.getFullPathName(), "-f", "wav", "-"},
                          juce::ChildProcess::wantStdOut));
        juce::FileOutputStream out (streamed);
        char block[65536];
        for (int got; (got = ffmpeg.readProcessOutput (block, sizeof (block))) > 0;)
            out.write (block, (size_t)got);
    }
    // A data chunk, and an AIFF's frame count, that claim eleven frames more than the file holds.
    const auto overclaimed = claimMore (source, temp / "overclaimed.wav", "data", 4, false, 11 * 4);
    const auto aiff = temp / "overclaimed.aiff";
    ASSERT_TRUE (rig::runsOk (
        {"ffmpeg", "-v", "error", "-i", source.getFullPathName(), "-c:a", "pcm_s16be", aiff.getFullPathName()}));
    claimMore (aiff, aiff, "COMM", 10, true, 11);
    for (const auto& file : {streamed, overclaimed, aiff})
    {
        SCOPED_TRACE (file.getFileName());
        ASSERT_EQ (rig::decodeWithFfmpeg (file).audio.getNumSamples(), 2 * 44100);
        importLikeFfmpeg (file, 0.0f);
    }
}

TEST (SoundImport, CutAndDamagedFilesArriveAsFfmpegDecodesThemAndSaySo)
{
    if (!rig::hasTools ({"ffmpeg", "ffprobe", "flac", "oggenc", "opusenc", "lame"}))
        GTEST_SKIP() << "ffmpeg, flac, oggenc, opusenc or lame missing";
    rig::TempFolder temp;
    const auto source = noiseAndTone (temp / "source.wav");
    const auto in = source.getFullPathName();
    struct Encoding
    {
        const char* name;
        juce::StringArray make; // the output file's path follows
    };
    const Encoding encodings[] = {
        {"whole.flac", {"flac", "--silent", "-f", in, "-o"}},
        {"whole.ogg", {"oggenc", "--quiet", in, "-o"}},
        {"whole.opus", {"opusenc", "--quiet", in}},
        {"whole.mp3", {"lame", "--quiet", "-b", "192", in}},
        {"whole_vbr.mp3", {"lame", "--quiet", "-V", "2", in}},
        {"whole.aiff", {"ffmpeg", "-v", "error", "-i", in, "-c:a", "pcm_s16be"}},
        {"whole.wav", {"ffmpeg", "-v", "error", "-i", in, "-c:a", "pcm_s24le"}},
    };
    for (const auto& e : encodings)
    {
        auto make = e.make;
        make.add ((temp / e.name).getFullPathName());
        ASSERT_TRUE (rig::runsOk (make)) << make.joinIntoString (" ");
    }

    // Cut as a download cut short leaves a file, and with a page's worth of bytes damaged: the
    // frames ffmpeg's decode holds, no more, no less, in their places, and a remark that says
    // what happened and how much came in. (An MP3 frame's damage shows in no count the stream
    // keeps: it is read through, as ffmpeg reads it, unremarked.) Damage a fifth of the way into
    // an Ogg file takes its first page of sound, which leaves a stream that seems to start late.
    struct Case
    {
        const char* from;
        bool cut;
        const char* remark;
        float tolerance;     // two decoders of a lossy stream differ in their rounding
        double damage = 0.4; // where the damage starts, as a share of the bytes
    };
    const Case cases[] = {
        {"whole.flac", true, "it was cut short, and 2.14 s of its 4.00 s came in", 0.0f},
        {"whole.aiff", true, "it was cut short, and 2.20 s of its 4.00 s came in", 0.0f},
        {"whole.wav", true, "it was cut short, and 2.20 s of its 4.00 s came in", 0.0f},
        {"whole.mp3", true, "it was cut short, and 2.20 s of its 4.00 s came in", 2.0e-4f},
        {"whole_vbr.mp3", true, "it was cut short", 2.0e-4f},
        {"whole.ogg", true, "it was cut short, and ", 2.0e-4f},
        {"whole.opus", true, "it was cut short, and ", 2.0e-4f},
        {"whole.ogg", false, "it is damaged, and ", 2.0e-4f},
        {"whole.opus", false, "it is damaged, and ", 2.0e-4f},
        {"whole.ogg", false, "it is damaged, and ", 2.0e-4f, 0.2},
        {"whole.opus", false, "it is damaged, and 3.00 s of its 4.00 s came in", 2.0e-4f, 0.2},
        {"whole.mp3", false, "", 2.0e-4f},
    };
    for (const auto& c : cases)
    {
        const auto name =
            (c.cut ? juce::String ("cut_") : "damaged" + juce::String (juce::roundToInt (c.damage * 100)) + "_") +
            c.from;
        SCOPED_TRACE (name);
        const auto file = c.cut ? cutCopy (temp / c.from, temp / name, 0.55)
                                : damagedCopy (temp / c.from, temp / name, c.damage, 200);
        juce::String remark;
        const auto clip = importLikeFfmpeg (file, c.tolerance, &remark);
        EXPECT_TRUE (remark.startsWith (c.remark) && (remark.isEmpty() == juce::String (c.remark).isEmpty())) << remark;
        if (clip.audio != nullptr)
            EXPECT_LT (clip.audio->getNumSamples(), c.cut ? 3 * 44100 : 4 * 48000);
        std::vector<ClipRecord> clips;
        const auto status = importSoundFiles (clips, {file.getFullPathName()}, formats()).status;
        EXPECT_EQ (status, "Imported 1 sound" + (remark.isEmpty() ? juce::String() : ". " + name + ": " + remark));
    }
}

// Damage that reads as the header of a frame of another rate and channel count (a 32 kHz mono
// frame in a 44.1 kHz stereo stream): its samples are no part of the sound, which goes on after
// it, and the encoder's delay is still cut at the start. ffmpeg drops one frame more than the
// decoder here at the damage; the rest is ffmpeg's, a frame later at most.
TEST (SoundImport, AnMp3FrameOfAnotherShapeIsDamageTheSoundGoesOnPast)
{
    if (!rig::hasTools ({"ffmpeg", "ffprobe", "lame"}))
        GTEST_SKIP() << "ffmpeg or lame missing";
    rig::TempFolder temp;
    const auto whole = temp / "whole.mp3";
    ASSERT_TRUE (rig::runsOk (
        {"lame", "--quiet", "-V", "2", noiseAndTone (temp / "source.wav").getFullPathName(), whole.getFullPathName()}));
    juce::MemoryBlock bytes;
    whole.loadFileAsData (bytes);
    auto* b = static_cast<juce::uint8*> (bytes.getData());
    const auto at = bytes.getSize() * 2 / 5;
    const juce::uint8 header[] = {0xff, 0xfb, 0x98, 0xc0}; // MPEG-1 Layer III, 128 kbps, 32 kHz, mono
    std::memcpy (b + at, header, 4);
    juce::Random noise (3);
    for (size_t i = at + 4; i < at + 576; ++i)
        b[i] = (juce::uint8)noise.nextInt (256);
    const auto file = temp / "other_shape.mp3";
    file.replaceWithData (bytes.getData(), bytes.getSize());

    juce::AudioBuffer<float> reference;
    const auto clip = importDamaged (file, reference);
    ASSERT_NE (clip.audio, nullptr);
    const int n = clip.audio->getNumSamples();
    EXPECT_GT (n, 4 * 44100 * 95 / 100);
    EXPECT_LE (std::abs (n - reference.getNumSamples()), 1152);
    // Up to the damage, sample for sample; the last second, at ffmpeg's place or a frame on.
    const auto difference = [&] (int from, int count, int shift)
    {
        float most = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = from; i < from + count; ++i)
                most = juce::jmax (most, std::abs (clip.audio->getSample (c, i + shift) - reference.getSample (c, i)));
        return most;
    };
    EXPECT_LE (difference (0, 44100 * 3 / 2, 0), 2.0e-4f);
    const int last = juce::jmin (n, reference.getNumSamples()) - 44100 - 1152;
    EXPECT_LE (juce::jmin (difference (last, 44100, 0), difference (last, 44100, n - reference.getNumSamples())),
               2.0e-4f);
}

// Damage longer than the decoder's own resync reach (1 KiB without a frame header): the sound
// goes on after it, as ffmpeg's does, where it ended at the damage. ffmpeg drops the frame after
// the hole too (its bit reservoir lay in the hole), which the decoder here gives as silence.
TEST (SoundImport, AnMp3DamagedForKilobytesGoesOnPastTheDamage)
{
    if (!rig::hasTools ({"ffmpeg", "ffprobe", "lame"}))
        GTEST_SKIP() << "ffmpeg or lame missing";
    rig::TempFolder temp;
    const auto source = noiseAndTone (temp / "source.wav");
    for (const auto* bitRate : {"-b 192", "-V 2"})
    {
        SCOPED_TRACE (bitRate);
        const auto whole = temp / "whole.mp3";
        auto make = juce::StringArray::fromTokens (juce::String ("lame --quiet ") + bitRate, " ", "");
        make.addArray ({source.getFullPathName(), whole.getFullPathName()});
        ASSERT_TRUE (rig::runsOk (make));
        for (double at : {0.2, 0.4})
        {
            SCOPED_TRACE (at);
            juce::AudioBuffer<float> reference;
            const auto clip = importDamaged (damagedCopy (whole, temp / "damaged.mp3", at, 3000), reference);
            ASSERT_NE (clip.audio, nullptr);
            const int n = clip.audio->getNumSamples(), theirs = reference.getNumSamples();
            EXPECT_GT (n, 4 * 44100 * 9 / 10);
            EXPECT_LE (std::abs (n - theirs), 1152);
            // The end is ffmpeg's, where its decode stands or a frame on.
            const auto difference = [&] (int shift)
            {
                float most = 0.0f;
                for (int c = 0; c < 2; ++c)
                    for (int i = theirs - 44100 - 1152; i < theirs - 1152; ++i)
                        most = juce::jmax (
                            most, std::abs (clip.audio->getSample (c, i + shift) - reference.getSample (c, i)));
                return most;
            };
            EXPECT_LE (juce::jmin (difference (0), difference (n - theirs)), 2.0e-4f);
        }
    }
}

// Damage to the opening pages of an Ogg file (the page that names the codec, or its tags) leaves
// nothing that names its sound, to ffmpeg as here: the refusal says so in one sentence, as it
// does for a file cut before its first page of sound.
TEST (SoundImport, AnOggWhoseHeaderIsDamagedSaysSo)
{
    if (!rig::hasTools ({"ffmpeg", "oggenc", "opusenc"}))
        GTEST_SKIP() << "ffmpeg, oggenc or opusenc missing";
    rig::TempFolder temp;
    const auto source = noiseAndTone (temp / "source.wav");
    ASSERT_TRUE (
        rig::runsOk ({"opusenc", "--quiet", source.getFullPathName(), (temp / "whole.opus").getFullPathName()}));
    ASSERT_TRUE (
        rig::runsOk ({"oggenc", "--quiet", source.getFullPathName(), "-o", (temp / "whole.ogg").getFullPathName()}));
    struct Case
    {
        const char* from;
        int at, count; // the damaged bytes
    };
    for (const auto& c : {Case{"whole.opus", 30, 20}, Case{"whole.opus", 0, 60}, Case{"whole.opus", 100, 200},
                          Case{"whole.ogg", 40, 20}})
    {
        juce::MemoryBlock bytes;
        (temp / c.from).loadFileAsData (bytes);
        const auto name = "header" + juce::String (c.at) + "_" + c.from;
        SCOPED_TRACE (name);
        const auto file = damagedCopy (temp / c.from, temp / name, (double)c.at / (double)bytes.getSize(), c.count);
        EXPECT_EQ (rig::decodeWithFfmpeg (file).audio.getNumSamples(), 0);
        std::vector<ClipRecord> clips;
        EXPECT_EQ (importSoundFiles (clips, {file.getFullPathName()}, formats()).status,
                   "Could not read that file. " + name + ": it holds no sound that can be read");
        EXPECT_TRUE (clips.empty());
    }
    // Cut inside its opening pages, it has no sound to give, to ffmpeg neither.
    for (const auto* from : {"whole.opus", "whole.ogg"})
    {
        SCOPED_TRACE (from);
        const auto file = temp / ("cut_" + juce::String (from));
        juce::MemoryBlock bytes;
        (temp / from).loadFileAsData (bytes);
        file.replaceWithData (bytes.getData(), 900);
        EXPECT_EQ (rig::decodeWithFfmpeg (file).audio.getNumSamples(), 0);
        std::vector<ClipRecord> clips;
        EXPECT_EQ (importSoundFiles (clips, {file.getFullPathName()}, formats()).status,
                   "Could not read that file. " + file.getFileName() + ": it holds no sound that can be read");
    }
}

// An Opus file whose damage takes the page before its last: libopusfile drops that last page
// (it cannot tell where the page starts), opusdec with it; ffmpeg plays it whole, 0.6 s here,
// and so does the clip. Its last samples, the encoder's padding, are decoded a little apart.
TEST (SoundImport, AnOpusDamagedInThePageBeforeItsLastKeepsItsLastPage)
{
    if (!rig::hasTools ({"ffmpeg", "ffprobe", "opusenc"}))
        GTEST_SKIP() << "ffmpeg or opusenc missing";
    rig::TempFolder temp;
    const auto source = temp / "source.wav";
    ASSERT_TRUE (rig::runsOk ({"ffmpeg", "-v", "error", "-i", noiseAndTone (temp / "four.wav").getFullPathName(), "-t",
                               "3.6", source.getFullPathName()}));
    const auto whole = temp / "whole.opus";
    ASSERT_TRUE (rig::runsOk ({"opusenc", "--quiet", source.getFullPathName(), whole.getFullPathName()}));
    juce::MemoryBlock bytes;
    whole.loadFileAsData (bytes);
    std::vector<size_t> pages;
    const auto* b = static_cast<const char*> (bytes.getData());
    for (size_t at = 0; at + 4 <= bytes.getSize(); ++at)
        if (std::memcmp (b + at, "OggS", 4) == 0)
            pages.push_back (at);
    ASSERT_GE (pages.size(), 5u);
    const auto from = pages[pages.size() - 2], to = pages.back();
    const auto file =
        damagedCopy (whole, temp / "damaged.opus", (double)(from + (to - from) / 2) / (double)bytes.getSize(), 200);
    juce::AudioBuffer<float> reference;
    const auto clip = importDamaged (file, reference);
    ASSERT_NE (clip.audio, nullptr);
    const int n = clip.audio->getNumSamples();
    ASSERT_EQ (n, reference.getNumSamples());
    EXPECT_GT (n, 125000); // 2 s before the damage, the last page's 0.6 s after
    // The last packet's 20 ms hold the encoder's padding, which no whole stream plays.
    const int padding = 960;
    juce::AudioBuffer<float> sound (2, n - padding), theirs (2, n - padding);
    for (int c = 0; c < 2; ++c)
    {
        sound.copyFrom (c, 0, *clip.audio, c, 0, n - padding);
        theirs.copyFrom (c, 0, reference, c, 0, n - padding);
    }
    EXPECT_LE (largestDifference (sound, theirs), 2.0e-4f);
    EXPECT_LE (largestDifference (*clip.audio, reference), 1.0e-2f);
}

TEST (SoundImport, ADamagedFlacFrameLeavesEverythingAfterItInPlace)
{
    if (!rig::hasTools ({"ffmpeg", "ffprobe", "flac"}))
        GTEST_SKIP() << "ffmpeg or flac missing";
    rig::TempFolder temp;
    const auto whole = temp / "whole.flac";
    ASSERT_TRUE (rig::runsOk ({"flac", "--silent", "-f", noiseAndTone (temp / "source.wav").getFullPathName(), "-o",
                               whole.getFullPathName()}));
    const auto intact = rig::decodeWithFfmpeg (whole).audio;
    ASSERT_EQ (intact.getNumSamples(), 4 * 44100);

    // One byte (ffmpeg decodes the frame all the same, wrong in a few samples) and a page's worth
    // (ffmpeg drops the frame, and everything after comes 4096 frames early): either way the
    // frame that cannot be decoded stays silent and nothing after it moves.
    for (const int count : {1, 200})
    {
        SCOPED_TRACE (count);
        const auto file = damagedCopy (whole, temp / ("damaged" + juce::String (count) + ".flac"), 0.4, count);
        ClipRecord clip;
        juce::String remark;
        ASSERT_TRUE (makeImportedClip (file, formats(), clip, {}, &remark)) << remark;
        ASSERT_EQ (clip.audio->getNumSamples(), intact.getNumSamples());
        int first = -1, last = -1;
        for (int i = 0; i < intact.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                if (clip.audio->getSample (c, i) != intact.getSample (c, i))
                {
                    first = first < 0 ? i : first;
                    last = i;
                }
        ASSERT_GE (first, 0);
        EXPECT_LE (last - first, 4096);
        EXPECT_EQ (clip.audio->getMagnitude (first, last - first + 1), 0.0f);
        EXPECT_EQ (remark, "it is damaged, and 3.91 s of its 4.00 s came in, with 0.09 s it could not decode left "
                           "silent in its place");
        if (count == 1)
            EXPECT_EQ (rig::decodeWithFfmpeg (file).audio.getNumSamples(), intact.getNumSamples());
    }
}

TEST (SoundImport, AChainedOggWhoseLinksChangeRateComesInAtTheFirstLinksRate)
{
    if (!rig::hasTools ({"ffmpeg", "ffprobe", "oggenc"}))
        GTEST_SKIP() << "ffmpeg or oggenc missing";
    rig::TempFolder temp;
    // Links of ffmpeg's sine source ("sine=f=440:d=2:r=44100"), in that many channels, encoded
    // by oggenc one after the other into one stream.
    const auto chainedOgg = [&temp] (const char* name, std::initializer_list<std::pair<const char*, int>> links)
    {
        juce::MemoryOutputStream chained;
        for (const auto& [source, channels] : links)
        {
            const auto wav = temp / "link.wav", ogg = temp / "link.ogg";
            EXPECT_TRUE (rig::runsOk ({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source, "-ac",
                                       juce::String (channels), wav.getFullPathName()}));
            EXPECT_TRUE (rig::runsOk ({"oggenc", "--quiet", wav.getFullPathName(), "-o", ogg.getFullPathName()}));
            juce::MemoryBlock bytes;
            ogg.loadFileAsData (bytes);
            chained << bytes;
        }
        const auto file = temp / name;
        file.replaceWithData (chained.getData(), chained.getDataSize());
        return file;
    };
    // Two seconds of 440 Hz at 44.1 kHz, then two at 48 kHz, as two links of one stream.
    const auto file = chainedOgg ("chained.ogg", {{"sine=f=440:d=2:r=44100", 1}, {"sine=f=440:d=2:r=48000", 1}});

    ClipRecord clip;
    juce::String remark;
    ASSERT_TRUE (makeImportedClip (file, formats(), clip, {}, &remark)) << remark;
    EXPECT_EQ (remark, "");
    EXPECT_EQ (clip.sampleRate, 44100.0);
    const auto reference = rig::decodeWithFfmpeg (file);
    ASSERT_EQ (reference.rate, 44100);
    EXPECT_NEAR (clip.audio->getNumSamples(), 4 * 44100, 8);
    EXPECT_NEAR (clip.audio->getNumSamples(), reference.audio.getNumSamples(), 200);

    // The first link as ffmpeg decodes it; the second at its pitch, not 8.8 % low.
    juce::AudioBuffer<float> first (1, 2 * 44100 - 512);
    first.copyFrom (0, 0, *clip.audio, 0, 0, first.getNumSamples());
    EXPECT_LE (largestDifference (first, reference.audio), 2.0e-4f);
    juce::AudioBuffer<float> second (1, 44100);
    second.copyFrom (0, 0, *clip.audio, 0, 2 * 44100 + 4410, 44100);
    EXPECT_EQ (rig::loudestTone (second, 0, 44100.0, {404.0, 420.0, 440.0, 460.0, 479.0}), 2);

    // A link in mono after one in stereo sounds in both front channels, at its pitch.
    const auto mixed =
        chainedOgg ("stereo_then_mono.ogg", {{"sine=f=550:d=2:r=44100", 2}, {"sine=f=440:d=1:r=22050", 1}});
    ClipRecord both;
    ASSERT_TRUE (makeImportedClip (mixed, formats(), both, {}, &remark)) << remark;
    ASSERT_EQ (both.audio->getNumChannels(), 2);
    ASSERT_NEAR (both.audio->getNumSamples(), 3 * 44100, 8);
    juce::AudioBuffer<float> third (2, 22050);
    for (int c = 0; c < 2; ++c)
        third.copyFrom (c, 0, *both.audio, c, 2 * 44100 + 11025, 22050);
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (rig::loudestTone (third, c, 44100.0, {220.0, 404.0, 440.0, 479.0, 880.0}), 2) << c;
        EXPECT_GT (third.getRMSLevel (c, 0, 22050), 0.08f) << c;
    }
}

TEST (SoundImport, AWavReadsWhateverOrderItsChunksComeIn)
{
    if (!rig::hasTools ({"ffmpeg", "ffprobe"}))
        GTEST_SKIP() << "ffmpeg missing";
    rig::TempFolder temp;
    juce::MemoryBlock bytes;
    noiseAndTone (temp / "source.wav", 44100, 2).loadFileAsData (bytes);

    // "fmt " after "data", as some writers put it.
    juce::MemoryOutputStream chunks, format;
    const auto* b = static_cast<const char*> (bytes.getData());
    for (size_t at = 12; at + 8 <= bytes.getSize();)
    {
        const auto size = (size_t)juce::ByteOrder::littleEndianInt (b + at + 4);
        auto& to = std::memcmp (b + at, "fmt ", 4) == 0 ? format : chunks;
        to.write (b + at, 8 + size + (size & 1));
        at += 8 + size + (size & 1);
    }
    chunks << format.getMemoryBlock();
    juce::MemoryOutputStream late;
    late.write ("RIFF", 4);
    late.writeInt ((int)chunks.getDataSize() + 4);
    late.write ("WAVE", 4);
    late << chunks.getMemoryBlock();
    const auto formatLast = temp / "format_last.wav";
    formatLast.replaceWithData (late.getData(), late.getDataSize());
    ASSERT_EQ (rig::decodeWithFfmpeg (formatLast).audio.getNumSamples(), 2 * 44100);
    importLikeFfmpeg (formatLast, 0.0f);

    // A sound chunk that claims nothing, as an unfinished recording leaves it.
    auto unfinished = bytes;
    const auto data = offsetOf (unfinished, "data");
    ASSERT_GT (data, 0);
    std::memset (static_cast<char*> (unfinished.getData()) + data + 4, 0, 4);
    const auto zero = temp / "unfinished.wav";
    zero.replaceWithData (unfinished.getData(), unfinished.getSize());
    importLikeFfmpeg (zero, 0.0f);

    // A WAV the program's reader takes but cannot decode (12 bits in each 16-bit word) goes to
    // the converter, which reads it.
    auto twelve = bytes;
    const auto fmt = offsetOf (twelve, "fmt ");
    static_cast<juce::uint8*> (twelve.getData())[fmt + 8 + 14] = 12;
    const auto file = temp / "twelve.wav";
    file.replaceWithData (twelve.getData(), twelve.getSize());
    ImportOptions options;
    options.convert = [] (const juce::File& f, juce::int64)
    {
        ConvertedSound sound;
        auto decoded = rig::decodeWithFfmpeg (f);
        sound.sampleRate = decoded.rate;
        sound.bitsPerSample = 16;
        sound.formatName = "wav file";
        sound.audio = makeSharedBufferFrom (std::move (decoded.audio));
        return sound;
    };
    ClipRecord clip;
    juce::String why;
    EXPECT_FALSE (makeImportedClip (file, formats(), clip, {}, &why));
    EXPECT_EQ (why, "it holds no sound that can be read");
    ASSERT_TRUE (makeImportedClip (file, formats(), clip, options, &why)) << why;
    EXPECT_EQ (clip.audio->getNumSamples(), 2 * 44100);
}

TEST (SoundImport, ARefusalNamesTheFileAndWhy)
{
    if (!rig::hasTools ({"ffmpeg", "ffprobe", "sox"}))
        GTEST_SKIP() << "ffmpeg or sox missing";
    rig::TempFolder temp;
    (temp / "empty.wav").create();
    ASSERT_TRUE (rig::runsOk (
        {"sox", "-n", "-r", "44100", "-c", "1", (temp / "nothing.wav").getFullPathName(), "trim", "0", "0"}));
    (temp / "words.wav").replaceWithText ("not a sound");
    ASSERT_TRUE (rig::runsOk ({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=d=1", "-c:a", "pcm_mulaw",
                               (temp / "mulaw.wav").getFullPathName()}));
    // Two hours at 48 kHz, a header and a hole: ffprobe takes its length from the header too.
    const auto twoHours = rig::writeClaimingWav (temp / "two_hours.wav", 48000, (juce::int64)2 * 3600 * 48000, 8000);
    {
        juce::FileOutputStream grow (twoHours);
        grow.setPosition (44 + (juce::int64)2 * 3600 * 48000 * 2 - 1);
        grow.writeByte (0);
    }
    ASSERT_EQ (probeEntry (twoHours, "format=duration").getDoubleValue(), 7200.0);
    noiseAndTone (temp / "five_seconds.wav", 48000, 5);

    struct Case
    {
        const char* file;
        const char* why;
    };
    const Case cases[] = {
        {"empty.wav", "the file is empty"},
        {"nothing.wav", "it holds no sound"},
        {"words.wav", "it holds no sound that can be read"},
        {"mulaw.wav", "it holds no sound that can be read"}, // without the converter
        {"two_hours.wav", "it is 2:00:00 long, and a sound may hold at most 172,800,000 frames (an hour at 48 kHz)"},
        {"folder", "it is a folder"},
    };
    (temp / "folder").createDirectory();
    for (const auto& c : cases)
    {
        std::vector<ClipRecord> clips;
        EXPECT_EQ (importSoundFiles (clips, {(temp / c.file).getFullPathName()}, formats()).status,
                   "Could not read that file. " + juce::String (c.file) + ": " + juce::String::fromUTF8 (c.why));
        EXPECT_TRUE (clips.empty());
    }

    // What the computer leaves for sounds: five seconds of 48 kHz stereo take 1.8 MB.
    ImportOptions tight;
    tight.budget = SoundBudget{2 << 20, std::numeric_limits<juce::int64>::max()};
    std::vector<ClipRecord> clips;
    const auto outcome =
        importSoundFiles (clips,
                          {(temp / "empty.wav").getFullPathName(), (temp / "five_seconds.wav").getFullPathName(),
                           (temp / "mulaw.wav").getFullPathName()},
                          formats(), tight);
    EXPECT_EQ (outcome.status,
               juce::String::fromUTF8 ("Could not read those files. empty.wav: the file is empty \xc2\xb7 "
                                       "five_seconds.wav: its sound would take 1.8 MB of memory, and only 1.0 MB is "
                                       "left for sounds on this computer \xc2\xb7 mulaw.wav: it holds no sound "
                                       "that can be read"));

    // One read beside one refused.
    const auto both = importSoundFiles (
        clips, {(temp / "five_seconds.wav").getFullPathName(), (temp / "words.wav").getFullPathName()}, formats());
    EXPECT_EQ (both.status,
               "Imported 1 sound. 1 file could not be read. words.wav: it holds no sound that can be read");
}

// A file whose bytes end before any of its sound is refused in the one sentence, whatever its
// kind and wherever in the sound chunk's header it ends: no reader counts its header as frames.
TEST (SoundImport, AFileWhoseBytesHoldNoSoundIsRefusedAsSuch)
{
    if (!rig::hasTools ({"ffmpeg"}))
        GTEST_SKIP() << "ffmpeg missing";
    rig::TempFolder temp;
    const auto made = [&temp] (const juce::String& name, const juce::StringArray& tool)
    {
        auto command = tool;
        command.add ((temp / name).getFullPathName());
        EXPECT_TRUE (rig::runsOk (command)) << name;
        juce::MemoryBlock bytes;
        EXPECT_TRUE ((temp / name).loadFileAsData (bytes)) << name;
        return bytes;
    };
    const auto aiff = made ("tone.aiff", {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=d=4", "-ac", "2"});
    const auto flac = made ("tone.flac", {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=d=4", "-ac", "2"});
    const auto rf64 =
        made ("rf64.wav", {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=d=4", "-ac", "2", "-rf64", "always"});
    const auto wav = made ("tone.wav", {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=d=4", "-ac", "2"});

    const auto at = [] (const juce::MemoryBlock& bytes, const char* id)
    {
        const std::string text (static_cast<const char*> (bytes.getData()), bytes.getSize());
        const auto found = text.find (id);
        EXPECT_NE (found, std::string::npos) << id;
        return (size_t)found;
    };
    // Where a FLAC file's frames begin: after the last metadata block.
    const auto flacFrames = [] (const juce::MemoryBlock& bytes)
    {
        const auto* b = static_cast<const juce::uint8*> (bytes.getData());
        size_t i = 4;
        for (bool last = false; !last && i + 4 <= bytes.getSize();)
        {
            last = (b[i] & 0x80) != 0;
            i += 4 + (((size_t)b[i + 1] << 16) | ((size_t)b[i + 2] << 8) | b[i + 3]);
        }
        return i;
    };
    struct Case
    {
        const char* name;
        const juce::MemoryBlock& bytes;
        size_t keep;
    };
    const Case cases[] = {
        {"ssnd-id.aiff", aiff, at (aiff, "SSND") + 8},      // its id and size alone
        {"ssnd-offset.aiff", aiff, at (aiff, "SSND") + 10}, // within the offset field
        {"ssnd-header.aiff", aiff, at (aiff, "SSND") + 16}, // its whole header
        {"no-ssnd.aiff", aiff, at (aiff, "SSND")},          {"header-only.flac", flac, flacFrames (flac)},
        {"header-only.wav", wav, at (wav, "data") + 8},     {"header-only-rf64.wav", rf64, at (rf64, "data") + 8},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp / c.name;
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.keep));
        ClipRecord clip;
        juce::String why;
        EXPECT_FALSE (makeImportedClip (file, formats(), clip, {}, &why))
            << (clip.audio != nullptr ? clip.audio->getNumSamples() : 0) << " frames";
        EXPECT_EQ (why, "it holds no sound");
    }
}

// The Quality text names an MPEG stream's layer and its rate as the stream itself gives it: after
// tags of any length and make (a 2 MB ID3v2.4 picture, a 200 KB ID3v2.2 one, an unsynchronised
// ID3v2.3 one), from a VBR stream's Xing frame, from a free-format stream's frames; and a stream
// without a header frame, or of Layer II, is read whole and never called damaged.
TEST (SoundImport, AnMpegStreamIsNamedByItsOwnFrames)
{
    if (!rig::hasTools ({"ffmpeg", "lame"}))
        GTEST_SKIP() << "ffmpeg or lame missing";
    rig::TempFolder temp;
    const auto source = temp / "source.wav";
    ASSERT_TRUE (rig::runsOk (
        {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=f=440:d=6", "-ac", "2", source.getFullPathName()}));
    const auto made = [&] (const juce::String& name, juce::StringArray tool)
    {
        tool.add (source.getFullPathName());
        tool.add ((temp / name).getFullPathName());
        EXPECT_TRUE (rig::runsOk (tool)) << name;
        return temp / name;
    };
    const auto cbr = made ("cbr.mp3", {"lame", "--quiet", "-b", "192"});
    made ("vbr.mp3", {"lame", "--quiet", "-V", "2"});
    made ("free.mp3", {"lame", "--quiet", "--freeformat", "-b", "400"});
    const auto ffmpeg = [&] (const juce::String& name, const juce::StringArray& options)
    {
        juce::StringArray command{"ffmpeg", "-v", "error", "-i", source.getFullPathName()};
        command.addArray (options);
        command.add ((temp / name).getFullPathName());
        EXPECT_TRUE (rig::runsOk (command)) << name;
    };
    ffmpeg ("layer2.mp3", {"-c:a", "mp2", "-b:a", "160k", "-f", "mp2"});
    ffmpeg ("bare.mp3", {"-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0"});

    // The CBR stream behind tags whose frames hold a picture of the given bytes.
    juce::MemoryBlock stream;
    ASSERT_TRUE (cbr.loadFileAsData (stream));
    const auto behindTag = [&] (const juce::String& name, int version, int pictureBytes, bool unsynchronised)
    {
        juce::MemoryOutputStream frame;
        const juce::MemoryBlock picture ((size_t)pictureBytes, true);
        juce::MemoryOutputStream body;
        body.writeByte (0); // the encoding, the image type, a picture type and an empty description
        if (version == 2)
            body.write ("JPG", 3);
        else
            body.write ("image/jpeg", 11);
        body.writeByte (3);
        body.writeByte (0);
        body << picture;
        auto bodyBytes = body.getMemoryBlock();
        if (version == 2)
        {
            frame.write ("PIC", 3);
            for (int shift = 16; shift >= 0; shift -= 8)
                frame.writeByte ((char)((bodyBytes.getSize() >> shift) & 0xff));
        }
        else
        {
            frame.write ("APIC", 4);
            const auto size = (juce::uint32)bodyBytes.getSize();
            frame.writeIntBigEndian (version == 4 ? (int)(((size >> 21 & 0x7f) << 24) | ((size >> 14 & 0x7f) << 16) |
                                                          ((size >> 7 & 0x7f) << 8) | (size & 0x7f))
                                                  : (int)size);
            frame.writeShort (0);
        }
        frame << bodyBytes;
        auto frames = frame.getMemoryBlock();
        // Unsynchronised, every 0xff gains a zero after it; a picture of 0xff bytes doubles.
        if (unsynchronised)
        {
            juce::MemoryOutputStream out;
            for (size_t i = 0; i < frames.getSize(); ++i)
            {
                out.writeByte (frames[i]);
                if ((juce::uint8)frames[i] == 0xff)
                    out.writeByte (0);
            }
            frames = out.getMemoryBlock();
        }
        juce::MemoryOutputStream file;
        file.write ("ID3", 3);
        file.writeByte ((char)version);
        file.writeByte (0);
        file.writeByte (unsynchronised ? (char)0x80 : 0);
        const auto size = (juce::uint32)frames.getSize();
        for (int shift = 21; shift >= 0; shift -= 7)
            file.writeByte ((char)((size >> shift) & 0x7f));
        file << frames << stream;
        EXPECT_TRUE ((temp / name).replaceWithData (file.getData(), file.getDataSize()));
    };
    behindTag ("cover24.mp3", 4, 2 << 20, false);
    behindTag ("picture22.mp3", 2, 200 << 10, false);
    behindTag ("unsynchronised23.mp3", 3, 120 << 10, true);

    struct Case
    {
        const char* file;
        const char* quality;
    };
    const Case cases[] = {
        {"cbr.mp3", "MP3 192k 44.1kHz"},       {"cover24.mp3", "MP3 192k 44.1kHz"},
        {"picture22.mp3", "MP3 192k 44.1kHz"}, {"unsynchronised23.mp3", "MP3 192k 44.1kHz"},
        {"free.mp3", "MP3 400k 44.1kHz"},      {"layer2.mp3", "MP2 160k 44.1kHz"},
        {"bare.mp3", "MP3 128k 44.1kHz"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        ClipRecord clip;
        juce::String remark;
        ASSERT_TRUE (makeImportedClip (temp / c.file, formats(), clip, {}, &remark)) << remark;
        EXPECT_EQ (clip.quality, c.quality);
        EXPECT_EQ (remark, "");
    }
    // A VBR stream's rate is its Xing frame's average, as ffprobe reads it.
    ClipRecord vbr;
    ASSERT_TRUE (makeImportedClip (temp / "vbr.mp3", formats(), vbr));
    const auto probed = probeEntry (temp / "vbr.mp3", "stream=bit_rate").getDoubleValue() / 1000.0;
    EXPECT_EQ (vbr.quality, "MP3 " + juce::String ((int)std::lround (probed)) + "k 44.1kHz");

    // Without a header frame, a VBR stream's rate is its frames' average over the whole stream,
    // as ffprobe's packets give it (their bytes over their time), not its first frame's.
    const auto noisy = noiseAndTone (temp / "noisy.wav", 44100, 6);
    for (const char* quality : {"-V0", "-V6"})
    {
        SCOPED_TRACE (quality);
        const auto bare = temp / "bare_vbr.mp3";
        ASSERT_TRUE (rig::runsOk ({"lame", "--quiet", "-t", quality, noisy.getFullPathName(), bare.getFullPathName()}));
        juce::String packets;
        ASSERT_TRUE (rig::runsOk ({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                   "packet=size,duration_time", "-of", "csv=p=0", bare.getFullPathName()},
                                  &packets));
        double bytes = 0.0, seconds = 0.0;
        std::set<int> sizes;
        for (const auto& line : juce::StringArray::fromLines (packets.trim()))
        {
            seconds += line.upToFirstOccurrenceOf (",", false, false).getDoubleValue();
            bytes += line.fromFirstOccurrenceOf (",", false, false).getDoubleValue();
            sizes.insert (line.fromFirstOccurrenceOf (",", false, false).getIntValue());
        }
        ASSERT_GT (sizes.size(), 2u) << "frames of several rates (a rate with padding gives two sizes)";
        ClipRecord bareVbr;
        ASSERT_TRUE (makeImportedClip (bare, formats(), bareVbr));
        EXPECT_EQ (bareVbr.quality,
                   "MP3 " + juce::String ((int)std::lround (bytes * 8.0 / seconds / 1000.0)) + "k 44.1kHz");
    }
}

TEST (SoundImport, AFileIsReadByWhatItHoldsWhenItsNameSaysOtherwise)
{
    if (!rig::hasTools ({"ffmpeg", "ffprobe", "lame"}))
        GTEST_SKIP() << "ffmpeg or lame missing";
    rig::TempFolder temp;
    const auto source = noiseAndTone (temp / "source.wav", 44100, 2);
    const auto misnamed = temp / "misnamed.wav";
    ASSERT_TRUE (rig::runsOk ({"lame", "--quiet", "-b", "128", source.getFullPathName(), misnamed.getFullPathName()}));
    EXPECT_TRUE (importLikeFfmpeg (misnamed, 2.0e-4f).quality.startsWith ("MP3 "));
    // The status says how it was read, naming an MPEG stream by its layer; a name that says what
    // the file holds needs no word.
    const auto layer2 = temp / "layer2.wav";
    ASSERT_TRUE (rig::runsOk ({"ffmpeg", "-v", "error", "-i", source.getFullPathName(), "-c:a", "mp2", "-b:a", "192k",
                               "-f", "mp2", layer2.getFullPathName()}));
    ASSERT_TRUE (layer2.copyFileTo (temp / "layer2.mp2"));
    struct Case
    {
        const char* file;
        const char* status;
        const char* quality;
    };
    const Case cases[] = {
        {"misnamed.wav", "Imported 1 sound. misnamed.wav: it holds MP3 sound, read as such", "MP3 128k 44.1kHz"},
        {"layer2.wav", "Imported 1 sound. layer2.wav: it holds MP2 sound, read as such", "MP2 192k 44.1kHz"},
        {"layer2.mp2", "Imported 1 sound", "MP2 192k 44.1kHz"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        std::vector<ClipRecord> clips;
        EXPECT_EQ (importSoundFiles (clips, {(temp / c.file).getFullPathName()}, formats()).status, c.status);
        ASSERT_EQ (clips.size(), 1u);
        EXPECT_EQ (clips[0].quality, c.quality);
    }
}

TEST (SoundImport, TextTagsAfterTheSoundOfLargeFilesAreRead)
{
    if (!rig::hasTools ({"ffmpeg", "ffprobe"}))
        GTEST_SKIP() << "ffmpeg missing";
    rig::TempFolder temp;

    // 1.7 MB of WAV, then a LIST INFO chunk naming the artist, as some writers put it.
    const auto wav = noiseAndTone (temp / "late_list.wav", 44100, 10);
    {
        juce::MemoryOutputStream info;
        info.write ("INFO", 4);
        info.write ("IART", 4);
        info.writeInt (8);
        info.write ("Someone\0", 8);
        juce::MemoryBlock bytes;
        wav.loadFileAsData (bytes);
        juce::MemoryOutputStream out;
        out << bytes;
        out.write ("LIST", 4);
        out.writeInt ((int)info.getDataSize());
        out << info.getMemoryBlock();
        auto whole = out.getMemoryBlock();
        const auto riffSize = (juce::uint32)whole.getSize() - 8;
        std::memcpy (static_cast<char*> (whole.getData()) + 4, &riffSize, 4);
        wav.replaceWithData (whole.getData(), whole.getSize());
    }
    ASSERT_GT (wav.getSize(), 1 << 20);
    ASSERT_EQ (probeEntry (wav, "format_tags=artist"), "Someone");
    ClipRecord clip;
    ASSERT_TRUE (makeImportedClip (wav, formats(), clip));
    EXPECT_EQ (tagOf (clip, "Artist"), "Someone");

    // The program's own AIFF puts its text chunks after the sound.
    ClipRecord named;
    ASSERT_TRUE (makeImportedClip (noiseAndTone (temp / "long.wav", 44100, 6), formats(), named));
    named.name = "Night Loop";
    named.description = "Recorded at night";
    const auto saved = exportClip (named, temp / "out", 2);
    ASSERT_TRUE (saved.ok) << saved.error;
    const juce::File aiff (saved.file);
    ASSERT_GT (aiff.getSize(), 1 << 20);
    ASSERT_EQ (probeEntry (aiff, "format_tags=title"), "Night Loop");
    ClipRecord back;
    ASSERT_TRUE (makeImportedClip (aiff, formats(), back));
    EXPECT_EQ (tagOf (back, "Title"), "Night Loop");
    EXPECT_EQ (tagOf (back, "Comment"), "Recorded at night");
}

TEST (SoundExport, LossyExportsSayWhatTheFileReallyIs)
{
    if (!rig::hasTools ({"ffmpeg", "ffprobe", "ogginfo"}))
        GTEST_SKIP() << "ffmpeg or ogginfo missing";
    rig::TempFolder temp;
    ClipRecord clip;
    ASSERT_TRUE (makeImportedClip (noiseAndTone (temp / "tone.wav", 44100, 2), formats(), clip));
    clip.name = "Tone";
    clip.description = "A tone over noise";
    clip.fileTags.push_back ({"Description", "From the garden"});

    // Opus plays at 48 kHz whatever it was made from, and its name says so.
    const auto opus = exportClip (clip, temp / "out", 6);
    ASSERT_TRUE (opus.ok) << opus.error;
    EXPECT_EQ (juce::File (opus.file).getFileName(), "tone_48kHz.opus");
    EXPECT_EQ (probeEntry (juce::File (opus.file), "stream=sample_rate"), "48000");
    EXPECT_EQ (opus.note, "Opus plays back at 48000 Hz.");

    // Ogg carries every tag as FLAC and Opus do, as mutagen reads them, the edited Description as
    // its one comment in place of the description the clip came with.
    const auto ogg = exportClip (clip, temp / "out", 4);
    ASSERT_TRUE (ogg.ok) << ogg.error;
    // A whole stream to ogginfo, as long as the clip to ffmpeg.
    juce::String report;
    EXPECT_TRUE (rig::runsOk ({"ogginfo", ogg.file}, &report)) << report;
    EXPECT_FALSE (report.containsIgnoreCase ("warning") || report.containsIgnoreCase ("error")) << report;
    EXPECT_EQ (rig::decodeWithFfmpeg (juce::File (ogg.file)).audio.getNumSamples(), clip.audio->getNumSamples());
    juce::String comments;
    if (rig::runsOk ({"/usr/bin/python3", "-c",
                      "import sys, mutagen.oggvorbis as o\n"
                      "f = o.OggVorbis(sys.argv[1])\n"
                      "print('|'.join(k + '=' + ','.join(f.get(k, [])) for k in ('title', 'comment', "
                      "'description', 'encoder')))",
                      ogg.file},
                     &comments))
        EXPECT_EQ (comments.trim(), "title=Tone|comment=From the garden|description=|encoder=Tundrel");
    else
        ADD_FAILURE() << "mutagen could not read " << ogg.file << ": " << comments;

    // Below 32 kHz MP3 cannot hold 320 kbps: the note says what it holds.
    struct Case
    {
        double rate;
        const char* kbps;
    };
    for (const auto& c : {Case{44100.0, "320000"}, Case{22050.0, "160000"}, Case{8000.0, "64000"}})
    {
        clip.audio = resampleShared (*clip.audio, clip.sampleRate, c.rate);
        clip.sampleRate = c.rate;
        const auto mp3 = exportClip (clip, temp / "mp3", 5);
        ASSERT_TRUE (mp3.ok) << mp3.error;
        EXPECT_EQ (probeEntry (juce::File (mp3.file), "stream=bit_rate"), c.kbps) << c.rate;
        if (c.rate < 32000.0)
            EXPECT_EQ (mp3.note, "MP3 at " + juce::String ((int)c.rate) + " Hz holds at most " +
                                     juce::String (juce::String (c.kbps).getIntValue() / 1000) +
                                     " kbps, which it was saved at.");
        else
            EXPECT_EQ (mp3.note, "");
    }
}

TEST (SoundImport, QualityTextsNameTheFormatAndWhatItsSamplesHold)
{
    if (!rig::hasTools ({"ffmpeg", "ffprobe", "lame"}))
        GTEST_SKIP() << "ffmpeg or lame missing";
    rig::TempFolder temp;
    const auto source = noiseAndTone (temp / "source.wav");
    ClipRecord clip;
    ASSERT_TRUE (makeImportedClip (source, formats(), clip));
    clip.name = "Tagged";
    clip.description = "A description long enough to weigh in the file";

    // The program's own 320 kbps MP3, tags and all, and a VBR one: the bit rate of the sound,
    // as ffprobe reads it from the stream, not the file's bytes over the trimmed length.
    const auto exported = exportClip (clip, temp / "out", 5);
    ASSERT_TRUE (exported.ok) << exported.error;
    const auto vbr = temp / "vbr.mp3";
    ASSERT_TRUE (rig::runsOk ({"lame", "--quiet", "-V", "2", source.getFullPathName(), vbr.getFullPathName()}));
    // Opus of mapping family 255 (channels that name no speakers).
    const auto discrete = temp / "discrete.opus";
    ASSERT_TRUE (rig::runsOk ({"ffmpeg", "-v", "error", "-i", source.getFullPathName(), "-c:a", "libopus",
                               "-mapping_family", "255", "-b:a", "128k", discrete.getFullPathName()}));

    // 12 bits in each 16-bit word of an extensible WAV.
    const auto twelve = temp / "twelve.wav";
    {
        juce::FileOutputStream out (twelve);
        const int frames = 44100;
        out.write ("RIFF", 4);
        out.writeInt (4 + 48 + 8 + frames * 4);
        out.write ("WAVEfmt ", 8);
        out.writeInt (40);
        out.writeShort ((short)0xfffe);
        out.writeShort (2);
        out.writeInt (44100);
        out.writeInt (44100 * 4);
        out.writeShort (4);
        out.writeShort (16);
        out.writeShort (22);
        out.writeShort (12);
        out.writeInt (3);
        const juce::uint8 pcm[] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71};
        out.write (pcm, sizeof (pcm));
        out.write ("data", 4);
        out.writeInt (frames * 4);
        for (int i = 0; i < frames * 2; ++i)
            out.writeShort ((short)((int)(8000.0 * std::sin (i * 0.01)) & ~0xf));
    }

    // The kilobits a second ffprobe reads from the stream (or, where the stream names none,
    // from the file, whose headers weigh in a little), and the rest of the text.
    const auto kbps = [] (const juce::File& file, const char* entry)
    { return probeEntry (file, entry).getDoubleValue() / 1000.0; };
    struct Case
    {
        juce::File file;
        juce::String name;
        double kilobits;
        juce::String rest;
        const char* bit;
    };
    const Case cases[] = {
        {juce::File (exported.file), "MP3", 320.0, "k 44.1kHz", "32f"},
        {vbr, "MP3", kbps (vbr, "stream=bit_rate"), "k 44.1kHz", "32f"},
        {discrete, "Opus", kbps (discrete, "format=bit_rate"), "k 48kHz", "32f"},
        {twelve, "WAV", 0.0, "12-bit 44.1kHz", "12"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        const auto read = importLikeFfmpeg (c.file, 2.0e-4f);
        EXPECT_TRUE (read.quality.startsWith (c.name + " ")) << read.quality;
        EXPECT_TRUE (read.quality.endsWith (c.rest)) << read.quality;
        if (c.kilobits > 0.0)
            EXPECT_NEAR (read.quality.fromFirstOccurrenceOf (" ", false, false).getDoubleValue(), c.kilobits,
                         0.02 * c.kilobits + 0.5)
                << read.quality;
        EXPECT_EQ (formatClipBitDepth (read), c.bit);
    }
    EXPECT_EQ (juce::String (probeEntry (juce::File (exported.file), "stream=bit_rate")), "320000");
}

TEST (SoundExport, EveryFormatNamesTheSpeakersOfEveryChannelCount)
{
    if (!rig::hasTools ({"ffmpeg", "ffprobe"}))
        GTEST_SKIP() << "ffmpeg missing";
    rig::TempFolder temp;
    // ffmpeg's names of the layouts the clip's channels stand in, by channel count; FLAC's
    // fixed layouts of five and six channels are the same speakers, surrounds named "side".
    const char* const layouts[] = {"3.0", "quad", "5.0", "5.1", "6.1", "7.1"};
    const char* const flacLayouts[] = {"3.0", "quad", "5.0(side)", "5.1(side)", "6.1", "7.1"};
    for (int channels = 3; channels <= 8; ++channels)
    {
        ClipRecord clip;
        ASSERT_TRUE (makeImportedClip (channelToneWav (temp / ("tones" + juce::String (channels) + ".wav"), channels),
                                       formats(), clip));
        // WAV, AIFF, FLAC, Ogg and Opus: every channel where the clip has it, and named so.
        for (const int format : {1, 2, 3, 4, 6})
        {
            SCOPED_TRACE (juce::String (channels) + " channels, format " + juce::String (format));
            const auto saved = exportClip (clip, temp / ("out" + juce::String (channels)), format);
            ASSERT_TRUE (saved.ok) << saved.error;
            const juce::File file (saved.file);
            EXPECT_EQ (probeEntry (file, "stream=channel_layout"), (format == 3 ? flacLayouts : layouts)[channels - 3]);
            const auto decoded = rig::decodeWithFfmpeg (file);
            EXPECT_EQ (tonesHeard (decoded.audio, decoded.rate), tonesInOrder (channels));
        }
    }
}

// A source whose speakers are not the usual ones of its channel count keeps them through the
// clip list and an export to WAV, AIFF and FLAC; Ogg and Opus, whose channel counts each have one
// layout, say that they were saved on it. The samples stay in their channels.
TEST (SoundExport, TheSpeakersASourceNamesAreKeptWhereTheFormatStoresThem)
{
    if (!rig::hasTools ({"ffmpeg", "ffprobe"}))
        GTEST_SKIP() << "ffmpeg missing";
    rig::TempFolder temp;
    struct Case
    {
        const char* layout;
        const char* speakers;
        const char* usual; // the layout Ogg and Opus keep
    };
    const Case cases[] = {
        {"4.0", "FL FR FC BC", "quad"},
        {"3.0(back)", "FL FR BC", "3.0"},
        {"5.1(side)", "FL FR FC LFE SL SR", "5.1"},
    };
    for (const auto& c : cases)
    {
        const auto source = channelToneWav (temp / (juce::String (c.layout) + ".wav"), c.layout, c.speakers);
        ClipRecord imported;
        ASSERT_TRUE (makeImportedClip (source, formats(), imported));
        // As the clip list keeps it.
        ClipRecord clip = imported;
        clip.speakerMask = 0;
        readClipFields (*clipToVar (imported).getDynamicObject(), clip);
        const int channels = juce::StringArray::fromTokens (c.speakers, " ", "").size();
        for (const int format : {1, 2, 3, 4, 6})
        {
            SCOPED_TRACE (juce::String (c.layout) + ", format " + juce::String (format));
            const auto saved = exportClip (clip, temp / ("out" + juce::String (format)), format);
            ASSERT_TRUE (saved.ok) << saved.error;
            const juce::File file (saved.file);
            const bool ownLayouts = format == 4 || format == 6;
            EXPECT_EQ (probeEntry (file, "stream=channel_layout"), ownLayouts ? c.usual : c.layout);
            EXPECT_EQ (saved.note,
                       ownLayouts ? juce::String (format == 4 ? "OGG" : "OPUS") + " holds " + juce::String (channels) +
                                        " channels on its own speakers alone: they were saved as " + c.usual + "."
                                  : juce::String());
            const auto decoded = rig::decodeWithFfmpeg (file);
            EXPECT_EQ (tonesHeard (decoded.audio, decoded.rate), tonesInOrder (channels));
        }
    }
}

TEST (SoundExport, EachFormatStoresTheRatesOfItsTable)
{
    if (!rig::hasTools ({"ffprobe"}))
        GTEST_SKIP() << "ffprobe missing";
    rig::TempFolder temp;
    struct Case
    {
        int format;
        double rate;
        int stored;
        const char* note;
    };
    const Case cases[] = {
        {3, 12000.0, 11025, "FLAC was saved at 11025 Hz."},
        {3, 176400.0, 192000, "FLAC was saved at 192000 Hz."},
        {3, 384000.0, 192000, "FLAC was saved at 192000 Hz."},
        {3, 192000.0, 192000, ""},
        {4, 192000.0, 96000, "OGG was saved at 96000 Hz."},
        {4, 12000.0, 12000, ""},
        {6, 11025.0, 11025, "Opus plays back at 48000 Hz."},
        {6, 88200.0, 96000, "OPUS was saved at 96000 Hz. Opus plays back at 48000 Hz."},
        {6, 192000.0, 96000, "OPUS was saved at 96000 Hz. Opus plays back at 48000 Hz."},
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, format " + juce::String (c.format));
        ClipRecord clip;
        clip.name = "Rate";
        clip.sampleRate = c.rate;
        clip.audio = makeSharedBuffer (2, (int)c.rate / 2);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < clip.audio->getNumSamples(); ++i)
                clip.audio->setSample (ch, i, 0.25f * (float)std::sin (i * 2.0 * 3.14159265 * 440.0 / c.rate));
        clip.cropEnd = clip.audio->getNumSamples();
        clip.channels = 2;
        const auto saved = exportClip (clip, temp / juce::String (n++), c.format);
        ASSERT_TRUE (saved.ok) << saved.error;
        EXPECT_EQ (saved.note, c.note);
        const juce::File file (saved.file);
        // An Opus file plays at 48 kHz and is named so; its header keeps the rate it was made from.
        const bool opus = c.format == 6;
        EXPECT_EQ (probeEntry (file, "stream=sample_rate"), juce::String (opus ? 48000 : c.stored));
        EXPECT_TRUE (file.getFileNameWithoutExtension().endsWith (opus ? "_48kHz" : "_" + rateTag (c.stored)))
            << file.getFileName();
        if (opus)
        {
            juce::MemoryBlock bytes;
            ASSERT_TRUE (file.loadFileAsData (bytes));
            const auto* b = static_cast<const char*> (bytes.getData());
            const char tag[] = "OpusHead";
            const auto* head = std::search (b, b + bytes.getSize(), tag, tag + 8);
            ASSERT_LT (head + 16, b + bytes.getSize());
            EXPECT_EQ ((int)juce::ByteOrder::littleEndianInt (head + 12), c.stored);
        }
    }
}

TEST (SoundExport, ARunOfSeveralExportsNamesEveryFile)
{
    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");
    const auto line = [] (bool ok, const char* file, const char* note = "", const char* error = "") {
        return ExportRunLine{ok, file, note, error};
    };
    EXPECT_EQ (exportRunStatus ({line (true, "/m/a_48kHz.wav"), line (true, "/m/b_48kHz.wav")}),
               "Exported 2 clips to /m: a_48kHz.wav" + dot + "b_48kHz.wav");
    EXPECT_EQ (exportRunStatus ({line (true, "/m/a_48kHz.ogg", "OGG was saved at 48000 Hz."),
                                 line (false, "", "", "Could not open /m/b_48kHz.ogg"), line (true, "/m/c_48kHz.ogg")}),
               "Exported 2 of 3 clips to /m: OGG was saved at 48000 Hz. a_48kHz.ogg" + dot +
                   "Could not open /m/b_48kHz.ogg" + dot + "c_48kHz.ogg");
    // A clip renamed meanwhile may have moved; files apart are named whole.
    EXPECT_EQ (exportRunStatus ({line (true, "/m/a.wav"), line (true, "/n/b.wav")}),
               "Exported 2 clips: /m/a.wav" + dot + "/n/b.wav");
    EXPECT_EQ (exportRunStatus ({line (false, "", "", "Clip has no audio"), line (false, "", "", "Clip has no audio")}),
               "Exported 0 of 2 clips: Clip has no audio" + dot + "Clip has no audio");
    // A run of thousands names the first files and counts the rest.
    std::vector<ExportRunLine> many (exportRunLinesNamed + 980, line (true, "/m/x.wav"));
    const auto status = exportRunStatus (many);
    EXPECT_TRUE (status.startsWith ("Exported " + juce::String (many.size()) + " clips to /m: x.wav" + dot)) << status;
    EXPECT_TRUE (status.endsWith ("x.wav" + dot + "and 980 more")) << status;
    int separators = 0;
    for (int at = status.indexOf (dot); at >= 0; at = status.indexOf (at + 1, dot))
        ++separators;
    EXPECT_EQ (separators, exportRunLinesNamed);
}

// A Vorbis comment field a file repeats keeps every value: a second ARTIST and a COMMENT after a
// DESCRIPTION are rows of their own, as metaflac, vorbiscomment and mutagen list them, and an
// export to FLAC, Ogg or Opus writes each back as a field of its own.
TEST (SoundImport, EveryValueOfARepeatedCommentFieldIsKeptAndWrittenBack)
{
    if (!rig::hasTools ({"ffmpeg", "flac", "metaflac", "oggenc", "vorbiscomment", "opusenc"}) ||
        !juce::File ("/usr/bin/python3").existsAsFile())
        GTEST_SKIP() << "a tool of FLAC, Vorbis or Opus missing";
    rig::TempFolder temp;
    const auto wav = noiseAndTone (temp / "source.wav", 44100, 2).getFullPathName();
    const juce::StringArray fields{"ARTIST=First Artist", "ARTIST=Second Artist", "DESCRIPTION=Where it was made",
                                   "COMMENT=What it is", "GENRE=Ambient"};
    const auto flac = temp / "repeated.flac", ogg = temp / "repeated.ogg", opus = temp / "repeated.opus";
    ASSERT_TRUE (rig::runsOk ({"flac", "--silent", "-f", "-o", flac.getFullPathName(), wav}));
    ASSERT_TRUE (rig::runsOk ({"oggenc", "--quiet", "-o", ogg.getFullPathName(), wav}));
    juce::StringArray metaflac{"metaflac"}, vorbiscomment{"vorbiscomment", "-w"},
        opusenc{"opusenc", "--quiet", wav, opus.getFullPathName()};
    for (const auto& field : fields)
    {
        metaflac.add ("--set-tag=" + field);
        vorbiscomment.addArray ({"-t", field});
        opusenc.addArray ({"--comment", field});
    }
    metaflac.add (flac.getFullPathName());
    vorbiscomment.add (ogg.getFullPathName());
    ASSERT_TRUE (rig::runsOk (metaflac));
    ASSERT_TRUE (rig::runsOk (vorbiscomment));
    ASSERT_TRUE (rig::runsOk (opusenc));

    // Every value of a field, as mutagen lists them.
    const auto listed = [] (const juce::File& file)
    {
        juce::String out;
        EXPECT_TRUE (rig::runsOk ({"/usr/bin/python3", "-c",
                                   "import sys, mutagen\n"
                                   "f = mutagen.File(sys.argv[1])\n"
                                   "print('|'.join(k + '=' + ','.join(f.get(k, [])) for k in ('artist', 'comment', "
                                   "'description', 'genre')))",
                                   file.getFullPathName()},
                                  &out));
        return out.trim();
    };
    const auto valuesOf = [] (const ClipRecord& clip, const juce::String& label)
    {
        juce::StringArray values;
        for (const auto& tag : clip.fileTags)
            if (tag.label == label)
                values.add (tag.value);
        return values.joinIntoString (",");
    };
    const juce::String written = "artist=First Artist,Second Artist|comment=What it is|description=Where it was "
                                 "made|genre=Ambient";
    for (const auto& file : {flac, ogg, opus})
    {
        SCOPED_TRACE (file.getFileName());
        ASSERT_EQ (listed (file), written);
        ClipRecord clip;
        ASSERT_TRUE (makeImportedClip (file, formats(), clip));
        EXPECT_EQ (valuesOf (clip, "Artist"), "First Artist,Second Artist");
        EXPECT_EQ (valuesOf (clip, "Comment"), "Where it was made,What it is");
        EXPECT_EQ (valuesOf (clip, "Genre"), "Ambient");
        // Written back, each value a field of its own.
        for (int format : {3, 4, 6})
        {
            const auto saved = exportClip (clip, temp / ("out" + juce::String (format)), format);
            ASSERT_TRUE (saved.ok) << saved.error;
            const auto out = listed (juce::File (saved.file));
            EXPECT_TRUE (out.startsWith ("artist=First Artist,Second Artist|")) << format << ": " << out;
            EXPECT_TRUE (out.contains ("What it is")) << format << ": " << out;
            ClipRecord back;
            ASSERT_TRUE (makeImportedClip (juce::File (saved.file), formats(), back));
            EXPECT_EQ (valuesOf (back, "Artist"), "First Artist,Second Artist") << format;
        }
        // An MP3's ID3v2.3 frame holds one text: its values parted by "/", as that version parts them.
        const auto mp3 = exportClip (clip, temp / "out-mp3", 5);
        ASSERT_TRUE (mp3.ok) << mp3.error;
        EXPECT_EQ (probeEntry (juce::File (mp3.file), "format_tags=artist"), "First Artist/Second Artist");
    }
}
