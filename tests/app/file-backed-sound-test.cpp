#include "app/shared-audio.h"
#include "rig/sample-hash.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace
{
SharedAudioBuffer noise (int channels, int samples, int seed)
{
    auto buffer = makeSharedBuffer (channels, samples);
    juce::Random random (seed);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer->setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
    return buffer;
}

using rig::sameSamples;

// The kernel's own count of this process's resident pages of a kind ("RssFile", "RssAnon"), in bytes.
juce::int64 residentBytesOf (const char* kind)
{
    juce::StringArray lines;
    lines.addLines (juce::File ("/proc/self/status").loadFileAsString());
    for (const auto& line : lines)
        if (line.startsWith (juce::String (kind) + ":"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue() * 1024;
    return -1;
}

juce::int64 residentFileBytes()
{
    return residentBytesOf ("RssFile");
}

juce::int64 residentAnonymousBytes()
{
    return residentBytesOf ("RssAnon");
}

juce::int64 freeBytes (const juce::File& folder)
{
    struct statvfs info
    {
    };
    if (::statvfs (folder.getFullPathName().toRawUTF8(), &info) != 0)
        return -1;
    return (juce::int64)info.f_bavail * (juce::int64)info.f_frsize;
}

// What the files under the sound's channels hold on the disk, read off each mapping's own entry;
// -1 where this process may not look at them (the entries ask for privileges).
juce::int64 diskBytesUnder (const juce::AudioBuffer<float>& sound)
{
    std::set<std::string> ranges;
    for (int c = 0; c < sound.getNumChannels(); ++c)
    {
        const auto at = reinterpret_cast<std::uintptr_t> (sound.getReadPointer (c));
        std::ifstream maps ("/proc/self/maps");
        for (std::string line; std::getline (maps, line);)
        {
            unsigned long from = 0, to = 0;
            if (std::sscanf (line.c_str(), "%lx-%lx", &from, &to) == 2 && at >= from && at < to)
                ranges.insert (line.substr (0, line.find (' ')));
        }
    }
    juce::int64 bytes = 0;
    for (const auto& range : ranges)
    {
        struct stat info
        {
        };
        if (::stat (("/proc/self/map_files/" + range).c_str(), &info) != 0)
            return -1;
        bytes += (juce::int64)info.st_blocks * 512;
    }
    return ranges.empty() ? -1 : bytes;
}

float sumOf (const juce::AudioBuffer<float>& buffer)
{
    float sum = 0.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            sum += buffer.getSample (c, i);
    return sum;
}
} // namespace

// Every shape of sound comes back to the bit from its file, each channel on a page of its own,
// and the file leaves no name behind in its folder.
TEST (FileBackedSound, CopiesHoldTheSameSamplesInANamelessFile)
{
    rig::TempFolder folder;
    struct Case
    {
        int channels, samples;
    };
    for (const auto c : {Case{1, 1}, Case{2, 48000 * 3 + 7}, Case{8, 1024}, Case{2, 1025}})
    {
        SCOPED_TRACE (juce::String (c.channels) + " x " + juce::String (c.samples));
        const auto heap = noise (c.channels, c.samples, c.samples);
        EXPECT_FALSE (isFileBacked (heap));
        const auto copy = fileBackedCopy (*heap, folder.get());
        ASSERT_NE (copy, nullptr);
        EXPECT_TRUE (isFileBacked (copy));
        EXPECT_TRUE (sameSamples (*heap, *copy));
        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_EQ (reinterpret_cast<std::uintptr_t> (copy->getReadPointer (ch)) % 4096, 0u);
        EXPECT_TRUE (
            folder.get()
                .findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no)
                .isEmpty());
    }

    EXPECT_EQ (fileBackedCopy (*noise (2, 10, 1), folder / "missing"), nullptr);
    EXPECT_EQ (fileBackedCopy (juce::AudioBuffer<float>(), folder.get()), nullptr);
}

// A read maps the pages into the process and a release gives them back, as the kernel counts
// them; the samples are the same after, including those written through the buffer, and the
// disk space goes with the last handle.
TEST (FileBackedSound, ReleasedPagesLeaveTheProcessAndKeepTheirSamples)
{
    rig::TempFolder folder;
    constexpr int samples = 4 << 20; // 16 MiB a channel
    const auto heap = noise (2, samples, 7);
    const auto expected = sumOf (*heap);
    const auto freeBefore = freeBytes (folder.get());

    auto sound = fileBackedCopy (*heap, folder.get());
    ASSERT_NE (sound, nullptr);
    EXPECT_EQ (residentSampleBytes (sound), 0); // written through the file, never mapped

    const auto before = residentFileBytes();
    EXPECT_EQ (sumOf (*sound), expected);
    const auto touched = residentFileBytes() - before;
    EXPECT_GE (residentSampleBytes (sound), (juce::int64)samples * 8 * 9 / 10);
    EXPECT_GE (touched, (juce::int64)samples * 8 * 9 / 10);

    sound->setSample (1, samples - 1, 0.25f);
    releaseResidentSamples (sound);
    EXPECT_EQ (residentSampleBytes (sound), 0);
    EXPECT_LT (residentFileBytes() - before, (juce::int64)1 << 20);
    EXPECT_EQ (sound->getSample (1, samples - 1), 0.25f);
    sound->setSample (1, samples - 1, heap->getSample (1, samples - 1));
    EXPECT_TRUE (sameSamples (*heap, *sound));

    // A buffer on the heap has nothing to release.
    releaseResidentSamples (heap);
    EXPECT_EQ (residentSampleBytes (heap), 0);

    // The whole size is taken on the disk when the block is made, and given back with it. The
    // file's own blocks say the first where this process may read them; elsewhere, and for the
    // second, the disk's free room does. Other programs write and delete meanwhile, so a reading
    // that another's change covered is taken again; the disk's own drift over as long a time,
    // with nothing made here, says how much they changed, and a disk that busy throughout cannot
    // tell.
    if (const auto onDisk = diskBytesUnder (*sound); onDisk >= 0)
    {
        EXPECT_GE (onDisk, (juce::int64)samples * 8);
    }
    if (freeBefore > 0)
    {
        sound.reset();
        const auto size = (juce::int64)samples * 8;
        bool taken = false, givenBack = false;
        juce::int64 worstDrift = 0;
        for (int attempt = 0; attempt < 5 && !(taken && givenBack); ++attempt)
        {
            const auto atStart = freeBytes (folder.get());
            const auto started = juce::Time::getMillisecondCounterHiRes();
            auto held = fileBackedCopy (*heap, folder.get());
            ASSERT_NE (held, nullptr);
            const auto heldOnDisk = diskBytesUnder (*held);
            taken = heldOnDisk >= 0 ? heldOnDisk >= size : freeBytes (folder.get()) < atStart - size * 9 / 10;
            const auto tookMs = juce::Time::getMillisecondCounterHiRes() - started;
            held.reset();
            givenBack = freeBytes (folder.get()) > atStart - ((juce::int64)8 << 20);
            const auto quiet = freeBytes (folder.get());
            juce::Thread::sleep ((int)std::ceil (tookMs));
            worstDrift = std::max (worstDrift, std::abs (freeBytes (folder.get()) - quiet));
        }
        if (!(taken && givenBack) && worstDrift > size / 10)
            GTEST_SKIP() << "other programs changed the disk's free room by up to " << worstDrift
                         << " bytes in as long as making the block took";
        EXPECT_TRUE (taken) << "the block's size was not taken on the disk when it was made; the disk drifted "
                            << worstDrift << " bytes";
        EXPECT_TRUE (givenBack) << "the block's room was not given back when it went";
    }
}

// A held sound keeps its mapping but no file descriptor: a list of many clips cannot use the
// process's descriptors up.
TEST (FileBackedSound, HeldSoundsHoldNoFileDescriptor)
{
    rig::TempFolder folder;
    const auto countDescriptors = []
    { return juce::File ("/proc/self/fd").findChildFiles (juce::File::findFilesAndDirectories, false).size(); };
    const auto before = countDescriptors();
    std::vector<SharedAudioBuffer> sounds;
    for (int i = 0; i < 64; ++i)
    {
        sounds.push_back (fileBackedCopy (*noise (2, 4096, i), folder.get()));
        ASSERT_NE (sounds.back(), nullptr);
    }
    EXPECT_LE (countDescriptors(), before + 2);
    for (int i = 0; i < 64; ++i)
        EXPECT_TRUE (sameSamples (*noise (2, 4096, i), *sounds[(size_t)i])) << i;
}

namespace
{
// The noise in a file of the format, at the bits given (32: float WAV).
juce::File writeSound (const juce::File& file, juce::AudioFormat& format, const juce::AudioBuffer<float>& sound,
                       int bits)
{
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), 44100.0, (unsigned int)sound.getNumChannels(), bits, {}, 0));
    if (writer == nullptr)
        return {};
    stream.release();
    writer->writeFromAudioSampleBuffer (sound, 0, sound.getNumSamples());
    return file;
}
} // namespace

// A sound decoded into its files is the sound readAudioShared decodes, to the bit, for every
// reader and for lengths around the block it reads at a time; nothing of it is mapped into the
// process until it is read, and without a folder it stays on the heap as before.
TEST (FileBackedSound, DecodedIntoFilesIsTheHeapDecodeToTheBit)
{
    rig::TempFolder folder;
    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;
    struct Case
    {
        juce::AudioFormat* format;
        const char* name;
        int channels, samples, bits;
    };
    for (const auto& c : {Case{&wav, "a.wav", 2, 65536 * 3 + 11, 24}, Case{&wav, "b.wav", 1, 65536, 32},
                          Case{&flac, "c.flac", 2, 100000, 16}, Case{&wav, "d.wav", 3, 17, 16}})
    {
        SCOPED_TRACE (c.name);
        const auto file = writeSound (folder / c.name, *c.format, *noise (c.channels, c.samples, c.samples), c.bits);
        ASSERT_TRUE (file.existsAsFile());
        std::unique_ptr<juce::AudioFormatReader> heapReader (
            c.format->createReaderFor (file.createInputStream().release(), true));
        std::unique_ptr<juce::AudioFormatReader> fileReader (
            c.format->createReaderFor (file.createInputStream().release(), true));
        ASSERT_NE (heapReader, nullptr);
        const auto heap = readAudioShared (*heapReader);
        const auto before = residentFileBytes();
        const auto mapped = readAudioIntoFiles (*fileReader, folder / "sounds");
        ASSERT_NE (heap, nullptr);
        ASSERT_NE (mapped, nullptr);
        EXPECT_FALSE (isFileBacked (mapped)); // no such folder yet: the heap, as before
        EXPECT_TRUE (sameSamples (*heap, *mapped));

        (folder / "sounds").createDirectory();
        std::unique_ptr<juce::AudioFormatReader> again (
            c.format->createReaderFor (file.createInputStream().release(), true));
        const auto inFiles = readAudioIntoFiles (*again, folder / "sounds");
        ASSERT_NE (inFiles, nullptr);
        EXPECT_TRUE (isFileBacked (inFiles));
        EXPECT_EQ (residentSampleBytes (inFiles), 0);
        EXPECT_LT (residentFileBytes() - before, (juce::int64)1 << 20);
        EXPECT_TRUE (sameSamples (*heap, *inFiles));
        (folder / "sounds").deleteRecursively();
    }

    // What readAudioShared refuses, this refuses with the same words.
    const auto emptyWav = writeSound (folder / "e.wav", wav, juce::AudioBuffer<float> (2, 0), 16);
    std::unique_ptr<juce::AudioFormatReader> empty (wav.createReaderFor (emptyWav.createInputStream().release(), true));
    ASSERT_NE (empty, nullptr);
    juce::String why;
    EXPECT_EQ (readAudioIntoFiles (*empty, folder.get(), defaultSamplesPerFrame, maxSharedAudioSamples, &why), nullptr);
    EXPECT_EQ (why, "The sound is empty.");
}

// A sound built a piece at a time from interleaved frames holds them channel by channel, a
// range of it is the same samples in place (sharing the files), and a render's own working
// buffer gives the pages of frames it is done with back for good.
TEST (FileBackedSound, BuiltInPiecesViewedInPlaceAndDiscardedBehind)
{
    rig::TempFolder folder;
    for (const int channels : {1, 2, 3})
    {
        SCOPED_TRACE (channels);
        const auto expected = noise (channels, 40000, channels);
        std::vector<float> interleaved ((size_t)channels * 40000);
        for (int i = 0; i < 40000; ++i)
            for (int c = 0; c < channels; ++c)
                interleaved[(size_t)(i * channels + c)] = expected->getSample (c, i);
        FileBackedSound sound (folder.get(), channels);
        ASSERT_TRUE (sound.isReady());
        for (int at = 0; at < 40000; at += 12345)
            ASSERT_TRUE (sound.appendInterleaved (interleaved.data() + (size_t)at * (size_t)channels,
                                                  std::min (12345, 40000 - at), channels));
        const auto built = sound.finish();
        ASSERT_NE (built, nullptr);
        EXPECT_TRUE (isFileBacked (built));
        EXPECT_TRUE (sameSamples (*expected, *built));
        EXPECT_FALSE (sound.isReady());

        const auto part = sharedSampleRange (built, 1000, 5000);
        ASSERT_NE (part, nullptr);
        EXPECT_TRUE (isFileBacked (part));
        EXPECT_EQ (part->getReadPointer (0), built->getReadPointer (0, 1000));
        const auto copied = sharedSampleRange (expected, 1000, 5000);
        ASSERT_NE (copied, nullptr);
        EXPECT_TRUE (sameSamples (*part, *copied));
        EXPECT_EQ (sharedSampleRange (built, 39000, 1001), nullptr);
        EXPECT_EQ (sharedSampleRange (built, 0, 40000), built);
    }
    EXPECT_EQ (FileBackedSound (folder.get(), 2).finish(), nullptr);
    EXPECT_FALSE (FileBackedSound (folder / "missing", 2).isReady());

    constexpr int samples = 1 << 20;
    auto render = makeWindowedBuffer (2, samples);
    ASSERT_NE (render, nullptr);
    EXPECT_FALSE (isFileBacked (render));
    const auto before = residentAnonymousBytes();
    EXPECT_EQ (sumOf (*render), 0.0f);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (render->getWritePointer (c), 0.5f, samples);
    EXPECT_GE (residentAnonymousBytes() - before, (juce::int64)samples * 8 * 9 / 10);
    discardSamples (render, 0, samples / 2);
    EXPECT_LT (residentAnonymousBytes() - before, (juce::int64)samples * 8 * 6 / 10);
    EXPECT_EQ (render->getSample (1, samples / 4), 0.0f);
    EXPECT_EQ (render->getSample (1, samples / 2 + 1024), 0.5f);
    // Any other buffer keeps its samples.
    const auto heap = noise (2, 8192, 3);
    const auto kept = sumOf (*heap);
    discardSamples (heap, 0, 8192);
    EXPECT_EQ (sumOf (*heap), kept);
}

// A whole reading of a sound held in a file holds only what it touched lately: while the reading
// lives its pages go back as it goes (the samples read the same), and all of them when it ends;
// letting go behind a reader frees a file-backed range and leaves a heap buffer as it was.
TEST (FileBackedSound, AWholeReadingAndAWalkLetGoBehindThem)
{
    rig::TempFolder folder;
    constexpr int samples = 4 << 20; // 16 MiB a channel
    const auto heap = noise (2, samples, 13);
    const auto expected = sumOf (*heap);
    auto sound = fileBackedCopy (*heap, folder.get());
    ASSERT_NE (sound, nullptr);
    {
        const SamplesLetGoWhileRead reading (sound);
        EXPECT_EQ (sumOf (*sound), expected);
        bool letGo = false;
        for (int wait = 0; wait < 100 && !letGo; ++wait)
        {
            juce::Thread::sleep (samplesLetGoEveryMs);
            letGo = residentSampleBytes (sound) < (juce::int64)samples * 8 / 4;
        }
        EXPECT_TRUE (letGo) << residentSampleBytes (sound) << " bytes still mapped while the reading lives";
        EXPECT_EQ (sumOf (*sound), expected);
    }
    EXPECT_EQ (residentSampleBytes (sound), 0);

    EXPECT_EQ (sumOf (*sound), expected);
    letGoOfFramesBehind (*sound, 0, samples / 2);
    EXPECT_LT (residentSampleBytes (sound), (juce::int64)samples * 8 * 6 / 10);
    letGoOfFramesBehind (*sound, samples / 2, samples);
    EXPECT_EQ (residentSampleBytes (sound), 0);
    letGoOfFramesBehind (*heap, 0, samples);
    EXPECT_EQ (sumOf (*heap), expected);
    EXPECT_TRUE (sameSamples (*heap, *sound));
}
