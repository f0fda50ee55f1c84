#include "clips/clip-export.h"

#include "analysis/sound-file-writers.h"
#include "app/audio-formats.h"
#include "app/shared-audio.h"
#include "clips/clip-list-ops.h"
#include "fx/master-chain-settings.h"
#include "platform/flac-audio-format.h"
#include "platform/flac-writer.h"
#include "platform/ogg-vorbis-format.h"
#include "platform/opus-audio-format.h"

#include "rig/ffprobe-entry.h"
#include "rig/sample-hash.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>

namespace
{
ClipJob sineJob (const juce::String& name, int channels, int frames, double rate = 48000.0)
{
    ClipJob job;
    auto audio = makeSharedBuffer (channels, frames);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            audio->setSample (ch, i, 0.25f * (float)std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / rate));
    job.audio = audio;
    job.sampleRate = rate;
    job.name = name;
    return job;
}

juce::String runTool (const juce::StringArray& args)
{
    juce::ChildProcess child;
    if (!child.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {};
    auto text = child.readAllProcessOutput();
    child.waitForProcessToFinish (20000);
    return text;
}

// The sum of squares of a channel over [from, to).
double energy (const juce::AudioBuffer<float>& b, int channel, int from, int to)
{
    double e = 0.0;
    for (int i = from; i < to; ++i)
        e += (double)b.getSample (channel, i) * b.getSample (channel, i);
    return e;
}

[[noreturn]] void failAllocation()
{
    throw std::bad_alloc();
}

// An MP3 of the sound (the job's tags before it) holds exactly the bytes of the file given.
void expectTheMp3Of (const juce::AudioBuffer<float>& sound, double rate, const ClipJob& job, const juce::File& file,
                     const juce::File& reference)
{
    juce::String error;
    ASSERT_TRUE (writeMp3File (reference, sound, rate, error, {}, makeExportTags (job))) << error;
    juce::MemoryBlock a, b;
    ASSERT_TRUE (file.loadFileAsData (a));
    ASSERT_TRUE (reference.loadFileAsData (b));
    EXPECT_TRUE (a == b);
}
} // namespace

TEST (ClipExportChain, ReverseComesFirstAndTheMasterChainLast)
{
    // An impulse near the start through a reverb: reversing first puts the impulse near the end
    // with its tail after it, so nothing sounds before it.
    const int n = 48000;
    ClipJob job = sineJob ("Impulse", 2, n);
    job.audio->clear();
    job.audio->setSample (0, 100, 1.0f);
    job.audio->setSample (1, 100, 1.0f);
    job.devices.glitch.glitchOn = true;
    job.devices.glitch.glitchKind = 2;
    job.devices.glitch.glitchB = 1.0f;
    job.devices.fx.reverb.on = true;
    job.devices.fx.reverb.mix = 0.5f;
    const auto reversed = renderClipOffline (job);
    ASSERT_EQ (reversed.getNumSamples(), n);
    const int impulseAt = n - 1 - 100;
    EXPECT_LT (energy (reversed, 0, 0, impulseAt - 10), 1.0e-9);
    EXPECT_GT (energy (reversed, 0, impulseAt, n), 1.0e-3);

    // Exactly reversed at full amount; a blend this small leaves it as it is; one sample stays.
    ClipJob plain = sineJob ("Ramp", 1, 64);
    for (int i = 0; i < 64; ++i)
        plain.audio->setSample (0, i, (float)i / 64.0f);
    plain.devices.glitch.glitchOn = true;
    plain.devices.glitch.glitchKind = 2;
    plain.devices.glitch.glitchB = 1.0f;
    auto back = renderClipOffline (plain);
    for (int i = 0; i < 64; ++i)
        ASSERT_FLOAT_EQ (back.getSample (0, i), (float)(63 - i) / 64.0f);
    plain.devices.glitch.glitchB = 0.00005f;
    back = renderClipOffline (plain);
    for (int i = 0; i < 64; ++i)
        ASSERT_FLOAT_EQ (back.getSample (0, i), (float)i / 64.0f);

    // Normalize lifts the peak to 0.999; a master limiter at -3 dB after it holds it under the
    // ceiling, which it could not if it ran before Normalize.
    ClipJob loud = sineJob ("Loud", 2, n);
    loud.normalize = true;
    EXPECT_NEAR (renderClipOffline (loud).getMagnitude (0, n), 0.999, 1.0e-4);
    loud.master = parseMasterSettings ("chain2|1|-14|img:0:1:0:0.5:8:0|4:1:0;-3");
    ASSERT_EQ (loud.master.slotCount, 1);
    const auto limited = renderClipOffline (loud);
    EXPECT_LT (limited.getMagnitude (0, n / 2, n / 2), 0.75f);
    EXPECT_GT (limited.getMagnitude (0, n / 2, n / 2), 0.5f);

    // The chain switched off with an imager that changes nothing measurable is not run.
    loud.master.on = false;
    loud.master.imager.on = true;
    loud.master.imager.width = 1.0005f;
    EXPECT_NEAR (renderClipOffline (loud).getMagnitude (0, n), 0.999, 1.0e-4);

    EXPECT_EQ (renderClipOffline (ClipJob()).getNumChannels(), 0);
}

// An export hands the job's sound on without copying it where no step changes it, so no step
// may write into it: the sound stays as it was, whatever the export does to its own copy.
TEST (ClipExportChain, TheJobsOwnSoundIsNeverWritten)
{
    rig::TempFolder temp;
    struct Case
    {
        const char* what;
        int channels, format, dither;
        bool master, reverse, mono;
    };
    for (const auto& k :
         {Case{"plain WAV", 2, 0, 0, false, false, false}, Case{"master chain", 2, 2, 0, true, false, false},
          Case{"dithered FLAC", 2, 2, 2, false, false, false}, Case{"mono MP3", 1, 4, 0, false, false, false},
          Case{"four channels as MP3", 4, 4, 0, false, false, false}, Case{"reversed", 2, 1, 0, false, true, false},
          Case{"mono", 2, 0, 1, false, false, true}})
    {
        SCOPED_TRACE (k.what);
        auto job = sineJob ("Own", k.channels, 24000);
        for (int c = 0; c < k.channels; ++c)
            job.audio->applyGain (c, 0, 24000, 1.0f + 0.3f * (float)c);
        job.saveFolder = temp.get().getFullPathName();
        job.formatIndex = (uint8_t)k.format;
        job.bitDepth = 16;
        job.dither = k.dither;
        job.mono = k.mono;
        if (k.master)
            job.master = parseMasterSettings ("chain2|1|-14|img:0:1:0:0.5:8:0|4:1:0;-3");
        if (k.reverse)
        {
            job.devices.glitch.glitchOn = true;
            job.devices.glitch.glitchKind = 2;
            job.devices.glitch.glitchB = 1.0f;
        }
        const juce::AudioBuffer<float> before (*job.audio);
        const auto result = saveClipFile (job);
        ASSERT_TRUE (result.ok) << result.error;
        const auto rendered = renderClipOffline (job);
        ASSERT_GT (rendered.getNumSamples(), 0);
        ASSERT_EQ (job.audio->getNumChannels(), before.getNumChannels());
        ASSERT_EQ (job.audio->getNumSamples(), before.getNumSamples());
        for (int c = 0; c < before.getNumChannels(); ++c)
            EXPECT_EQ (std::memcmp (job.audio->getReadPointer (c), before.getReadPointer (c), 24000 * sizeof (float)),
                       0)
                << "channel " << c;
    }
}

// WAV, FLAC and MP3 get the master chain run block by block beside their encoder: the files
// hold exactly the sound the chain gives when it runs over the whole clip first.
TEST (ClipExportChain, TheMasterChainAheadOfTheEncoderGivesTheWholeRendersSound)
{
    if (!rig::hasProgram ("flac"))
        GTEST_SKIP() << "flac missing";
    rig::TempFolder temp;
    auto job = sineJob ("Mastered", 2, 48000 * 3 + 77);
    job.audio->applyGain (3.5f);
    job.saveFolder = temp.get().getFullPathName();
    job.bitDepth = 16;
    job.master = parseMasterSettings ("chain2|1|-14|img:0:1:0:0.5:8:0|4:1:0;-3");
    const auto whole = renderClipOffline (job);
    ASSERT_EQ (whole.getNumSamples(), job.audio->getNumSamples());
    ASSERT_LT (whole.getMagnitude (0, whole.getNumSamples()), 0.9f); // the chain is at work

    job.formatIndex = 2;
    const auto flac = saveClipFile (job);
    ASSERT_TRUE (flac.ok) << flac.error;
    const auto raw = temp / "decoded.raw";
    runTool ({"flac", "-d", "-s", "-f", "--force-raw-format", "--endian=little", "--sign=signed", flac.file, "-o",
              raw.getFullPathName()});
    juce::MemoryBlock decoded;
    ASSERT_TRUE (raw.loadFileAsData (decoded));
    std::vector<int> expected ((size_t)whole.getNumSamples() * 2);
    platform::interleaveAtDepth (whole, 0, whole.getNumSamples(), 16, expected.data());
    ASSERT_EQ (decoded.getSize(), expected.size() * 2);
    const auto* samples = static_cast<const juce::int16*> (decoded.getData());
    size_t differing = 0;
    for (size_t i = 0; i < expected.size(); ++i)
        differing += samples[i] != expected[i] ? 1 : 0;
    EXPECT_EQ (differing, 0u);

    // A float WAV holds the very samples.
    job.formatIndex = 0;
    job.bitDepth = 32;
    const auto wav = saveClipFile (job);
    ASSERT_TRUE (wav.ok) << wav.error;
    juce::WavAudioFormat wavFormat;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wavFormat.createReaderFor (juce::File (wav.file).createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> read (2, (int)reader->lengthInSamples);
    ASSERT_EQ (read.getNumSamples(), whole.getNumSamples());
    reader->read (&read, 0, read.getNumSamples(), 0, true, true);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (std::memcmp (read.getReadPointer (c), whole.getReadPointer (c), (size_t)read.getNumSamples() * 4), 0)
            << "channel " << c;
    job.bitDepth = 16;

    job.formatIndex = 4;
    const auto mp3 = saveClipFile (job);
    ASSERT_TRUE (mp3.ok) << mp3.error;
    juce::String error;
    const auto reference = temp / "reference.mp3";
    ASSERT_TRUE (writeMp3File (reference, whole, 48000.0, error, {}, makeExportTags (job))) << error;
    juce::MemoryBlock ours, theirs;
    ASSERT_TRUE (juce::File (mp3.file).loadFileAsData (ours));
    ASSERT_TRUE (reference.loadFileAsData (theirs));
    EXPECT_TRUE (ours == theirs);
}

// With devices on, WAV, AIFF, FLAC and MP3 take each block as soon as the devices (on threads
// of their own) and the master chain are done with it: the files hold exactly what the whole
// render gives.
TEST (ClipExportChain, DevicesRenderingBesideTheEncoderGiveTheWholeRendersSound)
{
    rig::TempFolder temp;
    auto job = sineJob ("Streamed", 2, 48000 * 3 + 77);
    job.audio->applyGain (1, 0, job.audio->getNumSamples(), 0.6f);
    job.saveFolder = temp.get().getFullPathName();
    job.devices.eq.on = true;
    job.devices.eq.bands[3].on = true;
    job.devices.eq.bands[3].db = 4.0f;
    job.devices.comp.compOn = true;
    job.devices.fx.reverb.on = true;
    job.devices.fx.reverb.mix = 0.4f;
    job.devices.limiter.limitOn = true;
    job.devices.limiter.limitGain = 9.0f;
    job.master = parseMasterSettings ("chain2|1|-14|img:0:1:0:0.5:8:0|4:1:0;-3");
    const auto whole = renderClipOffline (job);
    ASSERT_EQ (whole.getNumSamples(), job.audio->getNumSamples());

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto decode = [&formats] (const juce::File& file)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        juce::AudioBuffer<float> b;
        if (reader != nullptr)
        {
            b.setSize ((int)reader->numChannels, (int)reader->lengthInSamples);
            reader->read (&b, 0, b.getNumSamples(), 0, true, true);
        }
        return b;
    };

    struct Case
    {
        int format, bits;
    };
    for (const auto k : {Case{0, 32}, Case{1, 24}, Case{2, 16}, Case{4, 16}})
    {
        SCOPED_TRACE (k.format);
        job.formatIndex = (uint8_t)k.format;
        job.bitDepth = k.bits;
        const auto ours = saveClipFile (job);
        ASSERT_TRUE (ours.ok) << ours.error;

        juce::String error;
        const auto reference = temp / ("reference" + juce::String (k.format));
        if (k.format == 4)
        {
            expectTheMp3Of (whole, 48000.0, job, juce::File (ours.file), reference);
            continue;
        }
        juce::WavAudioFormat wav;
        juce::AiffAudioFormat aiff;
        juce::FlacAudioFormat flac;
        juce::AudioFormat* format = k.format == 0   ? (juce::AudioFormat*)&wav
                                    : k.format == 1 ? (juce::AudioFormat*)&aiff
                                                    : (juce::AudioFormat*)&flac;
        const auto referenceFile = reference.withFileExtension (exportExtension (k.format));
        ASSERT_TRUE (writeAudioFile (*format, referenceFile, whole, 48000.0, k.bits,
                                     k.bits == 32 ? SampleFormat::floatingPoint : SampleFormat::integral, 5, {}, error))
            << error;
        const auto a = decode (juce::File (ours.file)), b = decode (referenceFile);
        ASSERT_EQ (a.getNumSamples(), whole.getNumSamples());
        ASSERT_EQ (b.getNumSamples(), whole.getNumSamples());
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), (size_t)a.getNumSamples() * 4), 0)
                << "channel " << c;
    }
}

namespace
{
// Every channel of a file as the program reads it.
juce::AudioBuffer<float> decodeFile (const juce::File& file)
{
    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    auto reader = createFileReader (formats, file);
    juce::AudioBuffer<float> b;
    if (reader != nullptr)
    {
        b.setSize ((int)reader->numChannels, (int)reader->lengthInSamples);
        reader->read (&b, 0, b.getNumSamples(), 0, true, true);
    }
    return b;
}

using rig::sameSamples;

// A sound whose channels differ: a tone per channel at its own pitch and level.
ClipJob toneJob (const juce::String& name, int channels, int frames, double rate)
{
    auto job = sineJob (name, channels, frames, rate);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            job.audio->setSample (c, i,
                                  (0.3f - 0.04f * (float)c) * (float)std::sin (juce::MathConstants<double>::twoPi *
                                                                               (220.0 + 55.0 * c) * i / rate));
    return job;
}

void runDevices (ClipJob& job)
{
    job.devices.eq.on = true;
    job.devices.eq.bands[3].on = true;
    job.devices.eq.bands[3].db = 4.0f;
    job.devices.fx.reverb.on = true;
    job.devices.fx.reverb.mix = 0.4f;
    job.devices.limiter.limitOn = true;
    job.devices.limiter.limitGain = 6.0f;
}
} // namespace

// The roads that once rendered the whole clip before writing it (Normalize, Stereo, Mono, a rate
// change, dither, sounds of one or many channels through the devices, Ogg and Opus, MP3 of other
// than two channels) now make it a block at a time: each file holds exactly what the whole render
// gives, taken through the rate change, the dither and MP3's channels over the whole sound.
TEST (ClipExportChain, EveryRoadWritesWhatTheWholeRenderGives)
{
    rig::TempFolder temp;
    const auto master = parseMasterSettings ("chain2|1|-14|img:0:1:0:0.5:8:0|4:1:0;-3");
    struct Case
    {
        const char* what;
        int channels;
        double rate;
        int format, bits;
        std::function<void (ClipJob&)> set;
    };
    const Case cases[] = {
        {"normalize", 2, 48000.0, 0, 32, [] (ClipJob& j) { j.normalize = true; }},
        {"normalize through the devices", 2, 48000.0, 0, 32,
         [] (ClipJob& j)
         {
             j.normalize = true;
             runDevices (j);
         }},
        {"stereo of one channel", 1, 48000.0, 0, 24, [] (ClipJob& j) { j.spread = true; }},
        {"stereo of a silent channel", 2, 48000.0, 0, 32,
         [] (ClipJob& j)
         {
             j.audio->clear (1, 0, j.audio->getNumSamples());
             j.spread = true;
         }},
        {"mono of six channels", 6, 48000.0, 2, 16, [] (ClipJob& j) { j.mono = true; }},
        {"one channel through the devices", 1, 48000.0, 0, 32, runDevices},
        {"six channels through the devices and the master", 6, 48000.0, 0, 32,
         [&master] (ClipJob& j)
         {
             runDevices (j);
             j.master = master;
         }},
        {"48 to 44.1 kHz", 2, 48000.0, 0, 32, [] (ClipJob& j) { j.outputRate = 44100.0; }},
        {"44.1 to 48 kHz after the master", 2, 44100.0, 2, 24,
         [&master] (ClipJob& j)
         {
             j.outputRate = 48000.0;
             j.master = master;
         }},
        {"noise-shaped dither to 16 bits", 2, 48000.0, 0, 16,
         [] (ClipJob& j)
         {
             j.dither = 3;
             j.ditherSeed = 1234;
         }},
        {"triangular dither to 24 bits after a rate change", 2, 48000.0, 1, 24,
         [] (ClipJob& j)
         {
             j.dither = 2;
             j.ditherSeed = 99;
             j.outputRate = 44100.0;
         }},
        {"Ogg through the devices", 2, 48000.0, 3, 32, runDevices},
        {"Opus through the master", 2, 48000.0, 5, 32, [&master] (ClipJob& j) { j.master = master; }},
        {"MP3 of one channel, normalized", 1, 48000.0, 4, 16, [] (ClipJob& j) { j.normalize = true; }},
        {"MP3 of six channels through the devices", 6, 48000.0, 4, 16, runDevices},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto job = toneJob ("Streamed", c.channels, (int)(c.rate * 3) + 77, c.rate);
        job.saveFolder = (temp / "out").getFullPathName();
        job.formatIndex = (uint8_t)c.format;
        job.bitDepth = c.bits;
        c.set (job);
        const auto ours = saveClipFile (job);
        ASSERT_TRUE (ours.ok) << ours.error;

        // The whole render, then each later step over the whole sound, as the writer took it.
        auto whole = renderClipOffline (job);
        const double rate = job.outputRate > 0.0 ? job.outputRate : job.sampleRate;
        if (rate != job.sampleRate)
            whole = resampleBuffer (whole, job.sampleRate, rate);
        if (job.dither > 0)
            ditherToBits (whole, c.bits, job.dither, job.ditherSeed);
        juce::String error;
        const auto reference = temp / ("reference" + exportExtension (c.format));
        if (c.format == 4)
        {
            juce::AudioBuffer<float> stereo (2, whole.getNumSamples());
            stereo.clear();
            for (int ch = 0; ch < whole.getNumChannels(); ++ch)
                stereo.addFrom (ch % 2, 0, whole, ch, 0, whole.getNumSamples(), 0.5f);
            if (whole.getNumChannels() == 1)
            {
                stereo.copyFrom (0, 0, whole, 0, 0, whole.getNumSamples());
                stereo.copyFrom (1, 0, whole, 0, 0, whole.getNumSamples());
            }
            expectTheMp3Of (stereo, rate, job, juce::File (ours.file), reference);
            continue;
        }
        juce::WavAudioFormat wav;
        juce::AiffAudioFormat aiff;
        platform::FlacFormat flac;
        platform::OggVorbisFormat ogg;
        platform::OpusAudioFormat opus;
        juce::AudioFormat* formats[] = {&wav, &aiff, &flac, &ogg, nullptr, &opus};
        const int quality[] = {0, 0, 5, 8, 0, 10};
        ASSERT_TRUE (writeAudioFile (*formats[c.format], reference, whole, rate, c.bits,
                                     c.bits == 32 ? SampleFormat::floatingPoint : SampleFormat::integral,
                                     quality[c.format], {}, error))
            << error;
        const auto a = decodeFile (juce::File (ours.file)), b = decodeFile (reference);
        ASSERT_GT (b.getNumSamples(), 0);
        EXPECT_TRUE (sameSamples (a, b)) << a.getNumChannels() << "x" << a.getNumSamples() << " against "
                                         << b.getNumChannels() << "x" << b.getNumSamples();
    }
}

TEST (ClipExportChain, WrittenFilesCarryTheirTags)
{
    if (!hasFfprobe())
        GTEST_SKIP() << "ffprobe missing";
    rig::TempFolder temp;
    auto job = sineJob ("Night Loop", 2, 48000);
    job.description = "A loop from the night";
    job.pageUrl = "https://example.org/night";
    job.saveFolder = temp.get().getFullPathName();
    const juce::String artist (juce::CharPointer_UTF8 ("Ren\xc3\xa9 \xe2\x98\x83")); // beyond ISO-8859-1
    job.fileTags = {{"Type", "short"}, {"Artist", artist}, {"Description", "Rain on the roof"},
                    {"BPM", "119.8"},  {"Key", "Am"},      {"Rate", "48kHz"},
                    {"Bit", "24"},     {"Mood", "calm"}};

    job.formatIndex = 0;
    const auto wav = saveClipFile (job);
    ASSERT_TRUE (wav.ok) << wav.error;
    // ffprobe names the broadcast-wave fields description, originator and origination date
    // comment, encoded_by and date.
    EXPECT_EQ (probeEntry (juce::File (wav.file), "format_tags=encoded_by"), "Tundrel");
    EXPECT_EQ (probeEntry (juce::File (wav.file), "format_tags=coding_history"), "https://example.org/night");
    // The edited Description stands for the description the clip came with, in INFO and in the
    // broadcast-wave block alike.
    EXPECT_EQ (probeEntry (juce::File (wav.file), "format_tags=comment"), "Rain on the roof");
    juce::MemoryBlock wavBytes;
    ASSERT_TRUE (juce::File (wav.file).loadFileAsData (wavBytes));
    const std::string wavText (static_cast<const char*> (wavBytes.getData()), wavBytes.getSize());
    EXPECT_NE (wavText.find ("ICMT"), std::string::npos) << "no INFO comment";
    EXPECT_EQ (wavText.find ("A loop from the night"), std::string::npos);
    EXPECT_EQ (probeEntry (juce::File (wav.file), "format_tags=date"),
               juce::Time::getCurrentTime().formatted ("%Y-%m-%d"));

    // Each format in its own tag form, as a reader of that form lists it: the name as the
    // title, the edited description as the one comment, the clip's tags beside them, and none of
    // the rows that describe the clip as it is held (Type, Rate, Bit) nor the description it came
    // with.
    struct Case
    {
        int format;
        juce::StringArray reader; // the file's path goes last
        juce::StringArray lines;  // each one of the reader's lines, trimmed
    };
    const Case cases[] = {
        {0,
         {"ffprobe", "-v", "error", "-show_entries", "format_tags=title,artist", "-of", "default=nw=1"},
         {"TAG:title=Night Loop", "TAG:artist=" + artist}},
        {1,
         {"ffprobe", "-v", "error", "-show_entries", "format_tags=title,author,comment", "-of", "default=nw=1"},
         {"TAG:title=Night Loop", "TAG:author=" + artist, "TAG:comment=Rain on the roof"}},
        {1, {"soxi", "-a"}, {"Rain on the roof"}},
        {2,
         {"metaflac", "--export-tags-to=-"},
         {"TITLE=Night Loop", "COMMENT=Rain on the roof", "ARTIST=" + artist, "BPM=119.8", "KEY=Am", "MOOD=calm",
          "ENCODER=Tundrel"}},
        {3,
         {"vorbiscomment", "-l"},
         {"ENCODER=Tundrel", "TITLE=Night Loop", "COMMENT=Rain on the roof", "ARTIST=" + artist}},
        {4,
         {"mid3v2", "-l"},
         {"TIT2=Night Loop", "COMM==eng=Rain on the roof", "TPE1=" + artist, "TBPM=120", "TKEY=Am", "TXXX=Mood=calm",
          "TSSE=Tundrel"}},
        {4,
         {"id3v2", "-l"},
         {"TIT2 (Title/songname/content description): Night Loop", "TPE1 (Lead performer(s)/Soloist(s)): " + artist}},
        {4,
         {"ffprobe", "-v", "error", "-show_entries", "format_tags=title,comment", "-of", "default=nw=1"},
         {"TAG:title=Night Loop", "TAG:comment=Rain on the roof"}},
        {5, {"opusinfo"}, {"TITLE=Night Loop", "COMMENT=Rain on the roof", "ARTIST=" + artist, "ENCODER=Tundrel"}},
    };
    juce::File written[6];
    for (const auto& c : cases)
    {
        SCOPED_TRACE (exportExtension (c.format) + " read by " + c.reader[0]);
        if (written[c.format] == juce::File())
        {
            job.formatIndex = (uint8_t)c.format;
            const auto result = saveClipFile (job);
            ASSERT_TRUE (result.ok) << result.error;
            written[c.format] = juce::File (result.file);
        }
        if (!rig::hasProgram (c.reader[0]))
        {
            std::printf ("%s is missing; its reading is left out\n", c.reader[0].toRawUTF8());
            continue;
        }
        auto command = c.reader;
        command.add (written[c.format].getFullPathName());
        auto lines = juce::StringArray::fromLines (runTool (command));
        lines.trim();
        for (const auto& line : c.lines)
            EXPECT_TRUE (lines.contains (line)) << line << " not in:\n" << lines.joinIntoString ("\n");
        for (const auto& line : lines)
            for (const char* held : {"short", "48kHz", "A loop from the night"})
                EXPECT_FALSE (line.endsWith (held)) << line;
    }
    // A tag before the first frame leaves the encoder's gap readable: ffmpeg decodes the
    // sound to its own length.
    const auto decoded = temp / "decoded.wav";
    runTool ({"ffmpeg", "-v", "error", "-y", "-i", written[4].getFullPathName(), decoded.getFullPathName()});
    EXPECT_EQ (probeEntry (decoded, "stream=duration_ts"), "48000");

    // Noise leaves the encoder no room to save bits: the file runs at the export's 320 kbps.
    auto noisy = sineJob ("Noise", 2, 5 * 48000);
    juce::Random random (7);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < noisy.audio->getNumSamples(); ++i)
            noisy.audio->setSample (ch, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));
    noisy.saveFolder = job.saveFolder;
    noisy.formatIndex = 5;
    const auto noise = saveClipFile (noisy);
    ASSERT_TRUE (noise.ok) << noise.error;
    const int bitRate = probeEntry (juce::File (noise.file), "format=bit_rate").getIntValue();
    EXPECT_GT (bitRate, 280000);
    EXPECT_LT (bitRate, 360000);
}

TEST (ClipExportChain, AnUneditedMp3CaptureIsWrittenAsItsOwnBytes)
{
    if (!rig::hasProgram ("lame") || !rig::hasProgram ("cmp"))
        GTEST_SKIP() << "lame or cmp missing";
    rig::TempFolder temp;
    auto job = sineJob ("Captured", 2, 44100, 44100.0);
    const auto wav = temp / "source.wav";
    juce::String error;
    ASSERT_TRUE (writeWavFile (wav, *job.audio, 44100.0, 16, {}, error)) << error;
    const auto mp3 = temp / "source.mp3";
    runTool ({"lame", "--quiet", "-b", "128", wav.getFullPathName(), mp3.getFullPathName()});
    juce::MemoryBlock bytes;
    ASSERT_TRUE (mp3.loadFileAsData (bytes));
    job.capturedMp3 = std::make_shared<const juce::MemoryBlock> (bytes);
    job.formatIndex = 4;
    job.saveFolder = (temp / "out").getFullPathName();
    job.spread = true; // does not stand in the way

    const auto same = saveClipFile (job);
    ASSERT_TRUE (same.ok) << same.error;
    EXPECT_EQ (juce::File (same.file).getFileName(), "captured_44.1kHz.mp3");
    juce::ChildProcess cmp;
    ASSERT_TRUE (cmp.start (juce::StringArray{"cmp", mp3.getFullPathName(), same.file}));
    cmp.waitForProcessToFinish (10000);
    EXPECT_EQ (cmp.getExitCode(), 0u);

    // Normalize makes the export encode; so does another rate.
    job.normalize = true;
    const auto encoded = saveClipFile (job);
    ASSERT_TRUE (encoded.ok) << encoded.error;
    EXPECT_EQ (juce::File (encoded.file).getFileName(), "captured_44.1kHz_2.mp3");
    EXPECT_NE (juce::File (encoded.file).getSize(), (juce::int64)bytes.getSize());
    job.normalize = false;
    job.outputRate = 48000.0;
    const auto moved = saveClipFile (job);
    ASSERT_TRUE (moved.ok) << moved.error;
    EXPECT_EQ (juce::File (moved.file).getFileName(), "captured_48kHz.mp3");
}

TEST (ClipExportChain, RunningOutOfMemoryEndsTheExportWithItsSentence)
{
    rig::TempFolder temp;
    auto job = sineJob ("Long Take", 2, 48000);
    job.saveFolder = temp.get().getFullPathName();
    setRenderAllocationSeamForTests (&failAllocation);
    const auto result = saveClipFile (job);
    setRenderAllocationSeamForTests (nullptr);
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.error, "Could not export Long Take: out of memory");
    EXPECT_TRUE (temp.get().findChildFiles (juce::File::findFiles, false).isEmpty());

    // The next export goes through.
    EXPECT_TRUE (saveClipFile (job).ok);
}
