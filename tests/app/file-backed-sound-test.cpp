#include "app/shared-audio.h"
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

bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), (size_t)a.getNumSamples() * sizeof (float)) != 0)
            return false;
    return true;
}

// The kernel's own count of this process's resident file pages, in bytes.
juce::int64 residentFileBytes()
{
    juce::StringArray lines;
    lines.addLines (juce::File ("/proc/self/status").loadFileAsString());
    for (const auto& line : lines)
        if (line.startsWith ("RssFile:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue() * 1024;
    return -1;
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
        EXPECT_TRUE (sameBits (*heap, *copy));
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
    EXPECT_TRUE (sameBits (*heap, *sound));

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
        EXPECT_TRUE (sameBits (*noise (2, 4096, i), *sounds[(size_t)i])) << i;
}
