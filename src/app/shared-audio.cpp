/*
 * Builds and manages the shared float buffers that hold decoded sound, in plain memory, in memory
 * backed by files, or in memory whose parts can be discarded. The kind travels in the shared
 * pointer's deleter, which also owns the memory behind the channel pointers, so later calls ask
 * std::get_deleter what a buffer is and leave the wrong kinds alone. File-backed sound comes from
 * copying a finished buffer or from appending blocks and then finishing. While such a sound is
 * read whole, one background thread, shared by all readings, gives its resident pages back at
 * intervals.
 */
#include "app/shared-audio.h"

#include "platform/file-backed-memory.h"
#include "platform/large-pages.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

SharedAudioBuffer makeSharedBuffer (int numChannels, int numSamples)
{
    // Negative counts become 0, so the caller gets an empty buffer rather than null. JUCE leaves
    // the samples uninitialised.
    auto buffer = std::make_shared<juce::AudioBuffer<float>> (juce::jmax (0, numChannels), juce::jmax (0, numSamples));
    adviseLargeBuffer (*buffer);
    return buffer;
}

// Meant for a buffer that allocated its own samples. One laid over outside pointers, such as
// fileBackedCopy's with its padded channels, would give a wrong byte range here.
void adviseLargeBuffer (juce::AudioBuffer<float>& buffer) noexcept
{
    // The channels lie one after the other in one block.
    if (buffer.getNumChannels() > 0 && buffer.getNumSamples() > 0)
        platform::adviseLargePages (buffer.getWritePointer (0),
                                    (size_t)buffer.getNumChannels() * (size_t)buffer.getNumSamples() * sizeof (float));
}

SharedAudioBuffer makeSharedBufferFrom (juce::AudioBuffer<float>&& buffer)
{
    return std::make_shared<juce::AudioBuffer<float>> (std::move (buffer));
}

namespace
{
// The deleter of a file-backed buffer, and the owner of its files: one for all channels, or one
// for each.
struct FileSamples
{
    // sharedSampleRange copies this list into the deleter of a part, so the files stay until the
    // last buffer over them is gone.
    std::vector<std::shared_ptr<platform::FileBackedBlock>> blocks;
    // Deletes the AudioBuffer object alone, which refers to the samples without owning them; the
    // blocks go when the shared pointer destroys this deleter.
    void operator() (juce::AudioBuffer<float>* buffer) const noexcept { delete buffer; }
};

// In bytes. Channels sharing one block start at multiples of this, counted from the block's start,
// so no two channels meet within one such unit.
constexpr size_t channelAlignment = 4096;
} // namespace

// Puts all channels into one block. Gives null when the source is empty or the block cannot be
// made or written; the source is untouched, so the caller can go on with it.
SharedAudioBuffer fileBackedCopy (const juce::AudioBuffer<float>& source, const juce::File& folder)
{
    const int channels = source.getNumChannels(), samples = source.getNumSamples();
    if (channels < 1 || samples < 1)
        return {};
    const auto bytes = (size_t)samples * sizeof (float);
    // Rounds a channel's bytes up to the alignment: 1000 samples take 4000 bytes and a stride of
    // 4096, 1025 samples take 4100 bytes and a stride of 8192.
    const auto stride = (bytes + channelAlignment - 1) / channelAlignment * channelAlignment;
    std::shared_ptr<platform::FileBackedBlock> block =
        platform::FileBackedBlock::create (folder, stride * (size_t)channels);
    if (block == nullptr)
        return {};
    std::vector<float*> pointers ((size_t)channels);
    for (int c = 0; c < channels; ++c)
    {
        const auto offset = stride * (size_t)c;
        if (!block->write (offset, source.getReadPointer (c), bytes))
            return {};
        pointers[(size_t)c] = reinterpret_cast<float*> (static_cast<char*> (block->data()) + offset);
    }
    // Comes after the last write. The buffer made next still reads through data(), so the memory
    // has to outlast the open file.
    block->closeFile();
    return SharedAudioBuffer (new juce::AudioBuffer<float> (pointers.data(), channels, samples),
                              FileSamples{{std::move (block)}});
}

namespace
{
// The deleter of a makeWindowedBuffer buffer, and the owner of its memory.
struct WindowSamples
{
    std::shared_ptr<platform::ReleasableMemory> memory;
    void operator() (juce::AudioBuffer<float>* buffer) const noexcept { delete buffer; }
};
} // namespace

// Gives null, not an empty buffer, when a count is below 1 or the memory cannot be had. Channels
// are padded as in fileBackedCopy, and the WindowSamples deleter is what lets discardSamples
// recognise the result.
SharedAudioBuffer makeWindowedBuffer (int numChannels, int numSamples)
{
    if (numChannels < 1 || numSamples < 1)
        return {};
    const auto bytes = (size_t)numSamples * sizeof (float);
    const auto stride = (bytes + channelAlignment - 1) / channelAlignment * channelAlignment;
    std::shared_ptr<platform::ReleasableMemory> memory =
        platform::ReleasableMemory::create (stride * (size_t)numChannels);
    if (memory == nullptr)
        return {};
    std::vector<float*> pointers ((size_t)numChannels);
    for (int c = 0; c < numChannels; ++c)
        pointers[(size_t)c] = reinterpret_cast<float*> (static_cast<char*> (memory->data()) + stride * (size_t)c);
    return SharedAudioBuffer (new juce::AudioBuffer<float> (pointers.data(), numChannels, numSamples),
                              WindowSamples{std::move (memory)});
}

// Does nothing for a null, plain or file-backed buffer, or when start lies outside the sound.
void discardSamples (const SharedAudioBuffer& buffer, int start, int count) noexcept
{
    const auto* samples = std::get_deleter<WindowSamples> (buffer);
    if (samples == nullptr || start < 0 || count < 1 || start >= buffer->getNumSamples())
        return;
    // Subtracting instead of adding start and count avoids overflow. With 1000 samples, start 900
    // and count 500 leave 100.
    count = std::min (count, buffer->getNumSamples() - start);
    const auto* base = static_cast<const char*> (samples->memory->data());
    // The offset is measured from the start of the whole memory, padding included: with 1000
    // samples a channel, sample 10 of channel 1 lies at 4096 + 40 = 4136 bytes.
    for (int c = 0; c < buffer->getNumChannels(); ++c)
        samples->memory->discard ((size_t)(reinterpret_cast<const char*> (buffer->getReadPointer (c, start)) - base),
                                  (size_t)count * sizeof (float));
}

namespace
{
// Calls act (block, offset, bytes) for samples [start, start + count) of each channel.
template <typename Act> void forSampleRange (const SharedAudioBuffer& buffer, int start, int count, Act&& act) noexcept
{
    const auto* samples = std::get_deleter<FileSamples> (buffer);
    if (samples == nullptr || start < 0 || count < 1 || start >= buffer->getNumSamples())
        return;
    count = std::min (count, buffer->getNumSamples() - start);
    for (int c = 0; c < buffer->getNumChannels(); ++c)
    {
        const auto* from = reinterpret_cast<const char*> (buffer->getReadPointer (c, start));
        for (const auto& block : samples->blocks)
        {
            // With one block for all channels, each channel finds the same block at another
            // offset; with a block for each, just its own matches. Measuring from the block's base
            // also serves buffers from sharedSampleRange: sample 10 of a part that begins at
            // sample 500 lies 2040 bytes into its channel.
            const auto* base = static_cast<const char*> (block->data());
            if (from >= base && from < base + block->size())
                act (*block, (size_t)(from - base), (size_t)count * sizeof (float));
        }
    }
}
} // namespace

bool isFileBacked (const SharedAudioBuffer& buffer) noexcept
{
    const auto* samples = std::get_deleter<FileSamples> (buffer);
    return samples != nullptr && !samples->blocks.empty();
}

// Releases whole blocks, so calling this on a part made by sharedSampleRange also releases the
// pages of the rest of the sound.
void releaseResidentSamples (const SharedAudioBuffer& buffer) noexcept
{
    if (const auto* samples = std::get_deleter<FileSamples> (buffer))
        for (const auto& block : samples->blocks)
            block->releaseResident();
}

void releaseResidentSamples (const SharedAudioBuffer& buffer, int start, int count) noexcept
{
    forSampleRange (buffer, start, count,
                    [] (platform::FileBackedBlock& block, size_t offset, size_t bytes)
                    { block.releaseResident (offset, bytes); });
}

void letGoOfFramesBehind (const juce::AudioBuffer<float>& audio, juce::int64 start, juce::int64 end) noexcept
{
    constexpr juce::int64 pageOfSamples = 4096;
    // Reaches back 4096 samples so that successive calls overlap: 10000 to 20000 starts at 5904. A
    // page that straddled the previous end is thus offered again once the reader has passed it.
    const auto from = std::max ((juce::int64)0, start - pageOfSamples);
    end = std::min (end, (juce::int64)audio.getNumSamples());
    if (end <= from)
        return;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        platform::releaseMappedFilePages (audio.getReadPointer (c) + from, (size_t)(end - from) * sizeof (float));
}

namespace
{
// The file-backed sounds being read whole now, one entry a reading, and whether the thread that
// lets their pages go runs.
struct WholeReadings
{
    // Guards both sounds and running; the two must change under one lock for the thread's start
    // and end to fit together.
    std::mutex mutex;
    std::condition_variable changed;
    // A sound read twice at once stands here twice. The entries are owning pointers, so a listed
    // sound outlives the thread's use of it.
    std::vector<SharedAudioBuffer> sounds;
    bool running = false;
};

WholeReadings& wholeReadings() noexcept
{
    static auto* readings = new WholeReadings; // never destroyed: its thread may outlive the statics
    return *readings;
}

// Every so often, the pages of each sound being read go back; the thread ends with the last
// reading.
void letGoWhileRead()
{
    auto& readings = wholeReadings();
    // Held except during the wait, so no reading is added or removed in the middle of a round of
    // releases.
    std::unique_lock<std::mutex> lock (readings.mutex);
    while (!readings.sounds.empty())
    {
        for (const auto& sound : readings.sounds)
            releaseResidentSamples (sound);
        // Wakes early just for an empty list; when one of several readings ends, the notification
        // lets the thread go back to waiting.
        readings.changed.wait_for (lock, std::chrono::milliseconds (samplesLetGoEveryMs),
                                   [&readings] { return readings.sounds.empty(); });
    }
    // Cleared under the same lock that showed the list empty. A reading that starts next therefore
    // finds no thread and starts one, instead of relying on one about to end.
    readings.running = false;
}
} // namespace

SamplesLetGoWhileRead::SamplesLetGoWhileRead (SharedAudioBuffer soundToRead) : sound (std::move (soundToRead))
{
    if (!isFileBacked (sound))
        return;
    // Without the thread (or the room to list the sound) the reading holds what it reads until
    // it ends.
    auto& readings = wholeReadings();
    const std::lock_guard<std::mutex> lock (readings.mutex);
    try
    {
        // Listed before the thread starts, since a thread that finds the list empty ends at once.
        readings.sounds.push_back (sound);
    }
    catch (const std::bad_alloc&)
    {
        return;
    }
    if (!readings.running)
    {
        try
        {
            std::thread (letGoWhileRead).detach();
        }
        catch (const std::system_error&)
        {
            // The lock is still held, so the last entry is this reading's own. It must go here
            // because listed stays false and the destructor will not remove it.
            readings.sounds.pop_back();
            return;
        }
        readings.running = true;
    }
    listed = true;
}

SamplesLetGoWhileRead::~SamplesLetGoWhileRead()
{
    if (listed)
    {
        auto& readings = wholeReadings();
        {
            const std::lock_guard<std::mutex> lock (readings.mutex);
            // Removes one entry, so another reading of the same sound stays listed.
            if (const auto found = std::find (readings.sounds.begin(), readings.sounds.end(), sound);
                found != readings.sounds.end())
                readings.sounds.erase (found);
        }
        readings.changed.notify_all();
    }
    // Runs even when the sound was never listed, which gives back what was read without the
    // thread's help.
    releaseResidentSamples (sound);
}

juce::int64 residentSampleBytes (const SharedAudioBuffer& buffer)
{
    juce::int64 bytes = 0;
    if (const auto* samples = std::get_deleter<FileSamples> (buffer))
        for (const auto& block : samples->blocks)
            bytes += (juce::int64)block->residentBytes();
    return bytes;
}

SharedAudioBuffer sharedSampleRange (const SharedAudioBuffer& buffer, int start, int count)
{
    // A range that does not fit is refused, not shortened: of 1000 samples, start 900 and count
    // 200 fail because 900 > 800.
    if (buffer == nullptr || start < 0 || count < 1 || start > buffer->getNumSamples() - count)
        return {};
    if (start == 0 && count == buffer->getNumSamples())
        return buffer;
    const int channels = buffer->getNumChannels();
    // A file-backed part points into the same samples, and its copied deleter keeps the files
    // after the whole sound is dropped. Other buffers, windowed ones included, are copied into
    // plain memory below.
    if (const auto* samples = std::get_deleter<FileSamples> (buffer); samples != nullptr && !samples->blocks.empty())
    {
        std::vector<float*> pointers ((size_t)channels);
        for (int c = 0; c < channels; ++c)
            pointers[(size_t)c] = const_cast<float*> (buffer->getReadPointer (c, start));
        return SharedAudioBuffer (new juce::AudioBuffer<float> (pointers.data(), channels, count),
                                  FileSamples{*samples});
    }
    auto copy = makeSharedBuffer (channels, count);
    for (int c = 0; c < channels; ++c)
        copy->copyFrom (c, 0, *buffer, c, start, count);
    return copy;
}

// Ends with a writer for every channel or with none; readAudioIntoFiles checks isReady() and falls
// back to memory.
FileBackedSound::FileBackedSound (const juce::File& folder, int numChannels)
{
    if (numChannels < 1 || numChannels > maxSharedAudioChannels)
        return;
    for (int c = 0; c < numChannels; ++c)
    {
        auto writer = platform::FileBackedWriter::create (folder);
        if (writer == nullptr)
        {
            writers.clear();
            return;
        }
        writers.push_back (std::move (writer));
    }
}

FileBackedSound::~FileBackedSound() = default;

bool FileBackedSound::append (const float* const* channels, int numSamples) noexcept
{
    if (!isReady() || numSamples < 0)
        return false;
    for (size_t c = 0; c < writers.size(); ++c)
        if (!writers[c]->append (channels[c], (size_t)numSamples * sizeof (float)))
        {
            // Channels before the failing one already hold this block and would now be longer than
            // the rest, so the whole sound is given up.
            writers.clear();
            return false;
        }
    frames += numSamples;
    return true;
}

// stride is the distance between frames and may exceed the channel count; the surplus is skipped.
// With 2 channels and a stride of 6, channel 1 of frame i is read at 6 * i + 1.
bool FileBackedSound::appendInterleaved (const float* interleaved, int numSamples, int stride)
{
    if (!isReady() || numSamples < 0 || stride < (int)writers.size())
        return false;
    const int channels = (int)writers.size();
    // A block of planar samples at a time: the scratch stays small and is kept.
    constexpr int step = 16384;
    scratch.resize ((size_t)channels * step);
    std::vector<const float*> pointers ((size_t)channels);
    for (int done = 0; done < numSamples; done += step)
    {
        const int n = std::min (step, numSamples - done);
        const float* in = interleaved + (size_t)done * (size_t)stride;
        // Gives the same result as the general loop below, in a single pass for stereo.
        if (channels == 2 && stride == 2)
        {
            float* left = scratch.data();
            float* right = scratch.data() + step;
            for (int i = 0; i < n; ++i)
            {
                left[i] = in[2 * i];
                right[i] = in[2 * i + 1];
            }
        }
        else
            for (int c = 0; c < channels; ++c)
            {
                float* out = scratch.data() + (size_t)c * step;
                for (int i = 0; i < n; ++i)
                    out[i] = in[(size_t)i * (size_t)stride + (size_t)c];
            }
        for (int c = 0; c < channels; ++c)
            pointers[(size_t)c] = scratch.data() + (size_t)c * step;
        if (!append (pointers.data(), n))
            return false;
    }
    return true;
}

// Can succeed once: the writers are dropped either way. On success the files belong to the
// returned buffer's deleter, so this object may go first; if one channel fails, the blocks already
// gathered are let go with owner.
SharedAudioBuffer FileBackedSound::finish()
{
    if (!isReady() || frames < 1)
        return {};
    FileSamples owner;
    std::vector<float*> pointers;
    for (auto& writer : writers)
    {
        std::shared_ptr<platform::FileBackedBlock> block = writer->finish();
        if (block == nullptr)
        {
            writers.clear();
            return {};
        }
        // No file descriptor for each clip of a long list.
        block->closeFile();
        pointers.push_back (static_cast<float*> (block->data()));
        owner.blocks.push_back (std::move (block));
    }
    writers.clear();
    return SharedAudioBuffer (new juce::AudioBuffer<float> (pointers.data(), (int)pointers.size(), frames),
                              std::move (owner));
}
