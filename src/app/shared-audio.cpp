#include "app/shared-audio.h"

#include "app/audio-formats.h"
#include "app/sound-budget.h"
#include "platform/decode-report.h"
#include "platform/file-backed-memory.h"
#include "platform/flac-audio-format.h"
#include "platform/large-pages.h"
#include "platform/regular-file.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <system_error>
#include <thread>
#include <vector>

SharedAudioBuffer makeSharedBuffer (int numChannels, int numSamples)
{
    auto buffer = std::make_shared<juce::AudioBuffer<float>> (juce::jmax (0, numChannels), juce::jmax (0, numSamples));
    adviseLargeBuffer (*buffer);
    return buffer;
}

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
    std::vector<std::shared_ptr<platform::FileBackedBlock>> blocks;
    void operator() (juce::AudioBuffer<float>* buffer) const noexcept { delete buffer; }
};

constexpr size_t channelAlignment = 4096;
} // namespace

SharedAudioBuffer fileBackedCopy (const juce::AudioBuffer<float>& source, const juce::File& folder)
{
    const int channels = source.getNumChannels(), samples = source.getNumSamples();
    if (channels < 1 || samples < 1)
        return {};
    const auto bytes = (size_t)samples * sizeof (float);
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

void discardSamples (const SharedAudioBuffer& buffer, int start, int count) noexcept
{
    const auto* samples = std::get_deleter<WindowSamples> (buffer);
    if (samples == nullptr || start < 0 || count < 1 || start >= buffer->getNumSamples())
        return;
    count = std::min (count, buffer->getNumSamples() - start);
    const auto* base = static_cast<const char*> (samples->memory->data());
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
    std::mutex mutex;
    std::condition_variable changed;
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
    std::unique_lock<std::mutex> lock (readings.mutex);
    while (!readings.sounds.empty())
    {
        for (const auto& sound : readings.sounds)
            releaseResidentSamples (sound);
        readings.changed.wait_for (lock, std::chrono::milliseconds (samplesLetGoEveryMs),
                                   [&readings] { return readings.sounds.empty(); });
    }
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
            if (const auto found = std::find (readings.sounds.begin(), readings.sounds.end(), sound);
                found != readings.sounds.end())
                readings.sounds.erase (found);
        }
        readings.changed.notify_all();
    }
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
    if (buffer == nullptr || start < 0 || count < 1 || start > buffer->getNumSamples() - count)
        return {};
    if (start == 0 && count == buffer->getNumSamples())
        return buffer;
    const int channels = buffer->getNumChannels();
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
            writers.clear();
            return false;
        }
    frames += numSamples;
    return true;
}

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

juce::int64 correctMp3Length (const juce::AudioFormatReader& reader, int samplesPerFrame)
{
    const auto length = reader.lengthInSamples;

    // A decoder that counts frames reports 1152 per frame whatever the layer holds.
    if (samplesPerFrame == defaultSamplesPerFrame || samplesPerFrame < 1 || length < defaultSamplesPerFrame ||
        length % defaultSamplesPerFrame != 0)
        return length;

    return (juce::int64)samplesPerFrame * (length / defaultSamplesPerFrame);
}

namespace
{
SharedAudioBuffer refuse (juce::String* error, const juce::String& text)
{
    if (error != nullptr)
        *error = text;

    return {};
}
} // namespace

juce::int64 samplesTheBytesCanHold (const juce::AudioFormatReader& reader, juce::int64 numBytes)
{
    if (numBytes < 0)
        return -1;

    const auto name = reader.getFormatName();
    const auto channels = (juce::int64)juce::jmax (1u, reader.numChannels);

    // Uncompressed: every sample takes its bytes, and those before the sound chunk hold none.
    if (name.startsWithIgnoreCase ("WAV") || name.startsWithIgnoreCase ("AIFF"))
    {
        const auto start = reader.input != nullptr ? soundDataOffset (*reader.input) : (juce::int64)-1;
        const auto soundBytes = start >= 0 ? juce::jmax ((juce::int64)0, numBytes - start) : numBytes;
        return soundBytes / (channels * (juce::int64)juce::jmax (1, ((int)reader.bitsPerSample + 7) / 8));
    }

    // FLAC: every frame takes its header and check sum, and holds no more than its largest block.
    if (const auto flac = platform::flacFramesTheBytesCanHold (reader, numBytes); flac >= 0)
        return flac;

    // Compressed: the most samples per channel one byte of the file can stand for, with
    // room above what encoders make of digital silence.
    juce::int64 perByte = 1024;
    if (name.startsWithIgnoreCase ("FLAC"))
        perByte = 4096;
    else if (name.startsWithIgnoreCase ("MP3"))
        perByte = 64;
    return numBytes * perByte;
}

namespace
{
// The header's length cut to what the reader's stream can hold.
juce::int64 lengthTheBytesAllow (const juce::AudioFormatReader& reader, juce::int64 length)
{
    const auto fileBytes = reader.input != nullptr ? reader.input->getTotalLength() : (juce::int64)-1;
    const auto canHold = samplesTheBytesCanHold (reader, fileBytes);
    return canHold >= 0 ? juce::jmin (length, canHold) : length;
}
} // namespace

juce::int64 framesTheReaderCanGive (const juce::AudioFormatReader& reader, int samplesPerFrame)
{
    return lengthTheBytesAllow (reader, correctMp3Length (reader, samplesPerFrame));
}

juce::int64 decodedBytesOf (const juce::AudioFormatReader& reader, int samplesPerFrame)
{
    const auto channels = (int)juce::jmin (reader.numChannels, (unsigned int)INT_MAX);
    return soundBytes (channels, framesTheReaderCanGive (reader, samplesPerFrame));
}

namespace
{
// Samples per channel read at a time; the buffer grows as they arrive.
constexpr int readBlockSamples = 65536;

// Reads count samples from the reader's position `from` into the buffer at `at`, frame by frame
// when the block fails as a whole; gives how many were read before the first failing frame.
int readBlock (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& buffer, int at, int from, int count,
               int samplesPerFrame)
{
    const int numChannels = buffer.getNumChannels();
    std::vector<float*> channels ((size_t)numChannels);
    const auto pointAt = [&] (int position)
    {
        for (int c = 0; c < numChannels; ++c)
            channels[(size_t)c] = buffer.getWritePointer (c, position);
    };

    pointAt (at);
    if (reader.read (channels.data(), numChannels, from, count))
        return count;

    // A reader that tells where its sound ended has written all it decoded before that.
    if (const auto* decoding = dynamic_cast<const platform::ReportsDecoding*> (&reader))
    {
        const auto endedAt = decoding->decodeReport().endedAt;
        const int got = endedAt >= from ? (int)juce::jmin ((juce::int64)count, endedAt - from) : 0;
        // A failed read leaves integer samples as the reader wrote them.
        if (!reader.usesFloatingPointData)
            for (int c = 0; c < numChannels; ++c)
                juce::FloatVectorOperations::convertFixedToFloat (
                    buffer.getWritePointer (c, at), reinterpret_cast<const int*> (buffer.getReadPointer (c, at)),
                    1.0f / (float)0x7fffffff, got);
        return got;
    }

    int got = 0;
    while (got < count)
    {
        const int step = juce::jmin (samplesPerFrame, count - got);
        pointAt (at + got);
        if (!reader.read (channels.data(), numChannels, from + got, step))
            break;
        got += step;
    }
    return got;
}

// What readAudioShared refuses, before anything is allocated: the samples per channel to read,
// or -1 with the refusal in error.
juce::int64 lengthToRead (juce::AudioFormatReader& reader, int samplesPerFrame, juce::int64 maxSamples,
                          juce::String* error)
{
    const auto refuseLength = [] (juce::String* text, const juce::String& why) -> juce::int64
    {
        refuse (text, why);
        return -1;
    };
    const auto numChannels = (int)reader.numChannels;

    if (numChannels < 1)
        return refuseLength (error, "The sound has no channels.");

    if (numChannels > maxSharedAudioChannels)
        return refuseLength (error, "The sound has " + juce::String (numChannels) + " channels; at most " +
                                        juce::String (maxSharedAudioChannels) + " can be read.");

    if (!(reader.sampleRate > 0.0))
        return refuseLength (error, "The sound has no sample rate.");

    if (samplesPerFrame < 1)
        return refuseLength (error, "The frame size must be at least one sample.");

    // The PCM readers decode 8, 16, 24 and 32 bits; a header claiming another size (thousands
    // of bits) would have them step through the file a frame at a time for ever.
    const auto format = reader.getFormatName();
    const bool pcm = format.startsWithIgnoreCase ("WAV") || format.startsWithIgnoreCase ("AIFF");
    const auto bits = (int)reader.bitsPerSample;
    if (pcm && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return refuseLength (error, "The sound's samples of " + juce::String (bits) + " bits cannot be read.");

    // The header's length is a claim (a streamed WAV claims 4 GiB): no more is read, or judged,
    // than the file's bytes can hold.
    const auto length = framesTheReaderCanGive (reader, samplesPerFrame);

    if (length < 1)
        return refuseLength (error, "The sound is empty.");

    if (length > maxSamples || length > (juce::int64)INT_MAX)
        return refuseLength (error, "The sound is " + juce::String (length) + " samples long; at most " +
                                        juce::String (juce::jmin (maxSamples, (juce::int64)INT_MAX)) + " can be read.");
    return length;
}

// True when a PCM header's length is a writer's stand-in for "not known yet": a streamed WAV
// claims its 32-bit size field's top (or, in RF64, a length no disk holds).
bool lengthIsAStandIn (const juce::AudioFormatReader& reader)
{
    const auto frameBytes = (juce::int64)juce::jmax (1u, reader.numChannels) *
                            (juce::int64)juce::jmax (1, ((int)reader.bitsPerSample + 7) / 8);
    const auto claimed = reader.lengthInSamples * frameBytes;
    return reader.lengthInSamples < 0 || claimed > ((juce::int64)1 << 40) || claimed + frameBytes > 0xffffffffLL;
}

bool isPcm (const juce::AudioFormatReader& reader)
{
    const auto format = reader.getFormatName();
    return format.startsWithIgnoreCase ("WAV") || format.startsWithIgnoreCase ("AIFF");
}

void describeRead (const juce::AudioFormatReader& reader, juce::int64 framesRead, SoundReadReport* report)
{
    if (report == nullptr)
        return;
    *report = {};
    report->framesRead = framesRead;
    if (const auto* decoding = dynamic_cast<const platform::ReportsDecoding*> (&reader))
    {
        const auto told = decoding->decodeReport();
        report->namedFrames = told.namedLength;
        report->damagedSpans = told.damagedSpans;
        report->silencedFrames = told.silencedFrames;
        report->cutShort = told.cutShort;
        report->bitRate = told.bitRate;
    }
    else if (isPcm (reader) && !lengthIsAStandIn (reader))
    {
        report->namedFrames = reader.lengthInSamples;
        report->cutShort = framesRead < reader.lengthInSamples;
    }
}

// The frames a read takes, the error cleared first; 0 when there is nothing to read (the error
// says why).
int framesToRead (juce::AudioFormatReader& reader, int samplesPerFrame, juce::int64 maxSamples, juce::String* error)
{
    if (error != nullptr)
        error->clear();
    return (int)std::max ((juce::int64)0, lengthToRead (reader, samplesPerFrame, maxSamples, error));
}
} // namespace

SharedAudioBuffer readAudioShared (juce::AudioFormatReader& reader, int samplesPerFrame, juce::int64 maxSamples,
                                   juce::String* error, SoundReadReport* report)
{
    if (report != nullptr)
        *report = {};
    const auto numSamples = framesToRead (reader, samplesPerFrame, maxSamples, error);
    if (numSamples < 1)
        return {};
    const auto numChannels = (int)reader.numChannels;
    const bool pcm = isPcm (reader);

    // What the bytes must hold for an uncompressed file is allocated at once; anything
    // else starts small and grows as samples are decoded.
    const bool exact = pcm;
    int allocated = exact ? numSamples : juce::jmin (numSamples, 4 * readBlockSamples);
    auto buffer = makeSharedBuffer (numChannels, allocated);

    int done = 0;
    while (done < numSamples)
    {
        const int count = juce::jmin (readBlockSamples, numSamples - done);
        if (done + count > allocated)
        {
            allocated = (int)juce::jmin ((juce::int64)numSamples,
                                         juce::jmax ((juce::int64)done + count, 2 * (juce::int64)allocated));
            juce::AudioBuffer<float> grown (numChannels, allocated);
            adviseLargeBuffer (grown);
            for (int c = 0; c < numChannels; ++c)
                grown.copyFrom (c, 0, *buffer, c, 0, done);
            *buffer = std::move (grown);
        }
        const int got = readBlock (reader, *buffer, done, done, count, samplesPerFrame);
        done += got;
        if (got < count)
            break;
    }

    if (done < 1)
        return refuse (error, "The sound could not be decoded.");

    if (done != buffer->getNumSamples())
        buffer->setSize (numChannels, done, true, false, true);
    describeRead (reader, done, report);
    return buffer;
}

SharedAudioBuffer readAudioIntoFiles (juce::AudioFormatReader& reader, const juce::File& folder, int samplesPerFrame,
                                      juce::int64 maxSamples, juce::String* error, SoundReadReport* report)
{
    if (report != nullptr)
        *report = {};
    const auto numSamples = framesToRead (reader, samplesPerFrame, maxSamples, error);
    if (numSamples < 1)
        return {};
    const auto numChannels = (int)reader.numChannels;
    FileBackedSound sound (folder, numChannels);
    if (!sound.isReady())
        return readAudioShared (reader, samplesPerFrame, maxSamples, error, report);

    // The same reads as readAudioShared's, block for block, through one block of memory.
    juce::AudioBuffer<float> block (numChannels, juce::jmin (numSamples, readBlockSamples));
    int done = 0;
    while (done < numSamples)
    {
        const int count = juce::jmin (readBlockSamples, numSamples - done);
        const int got = readBlock (reader, block, 0, done, count, samplesPerFrame);
        if (got > 0 && !sound.append (block.getArrayOfReadPointers(), got))
            return readAudioShared (reader, samplesPerFrame, maxSamples, error, report); // the disk is full
        done += got;
        if (got < count)
            break;
    }
    if (done < 1)
        return refuse (error, "The sound could not be decoded.");
    if (auto mapped = sound.finish())
    {
        describeRead (reader, done, report);
        return mapped;
    }
    return readAudioShared (reader, samplesPerFrame, maxSamples, error, report);
}

namespace
{
constexpr int kernelPointsPerSample = 512;

// The windowed-sinc kernel sampled every 1/512 source sample, from the centre out.
std::vector<float> makeKernelTable (double cutoff, double halfWidth)
{
    const auto size = (size_t)std::ceil (halfWidth * kernelPointsPerSample) + 2;
    std::vector<float> table (size, 0.0f);

    for (size_t i = 0; i < size; ++i)
    {
        const double x = (double)i / kernelPointsPerSample;

        if (x >= halfWidth)
            continue;

        const double px = juce::MathConstants<double>::pi * cutoff * x;
        const double sinc = x < 1.0e-9 ? 1.0 : std::sin (px) / px;
        const double a = (x / halfWidth * 0.5 + 0.5) * juce::MathConstants<double>::twoPi;
        const double window =
            0.35875 - 0.48829 * std::cos (a) + 0.14128 * std::cos (2.0 * a) - 0.01168 * std::cos (3.0 * a);
        table[i] = (float)(cutoff * sinc * window);
    }

    return table;
}

float kernelAt (const std::vector<float>& table, double distance) noexcept
{
    const double p = distance * kernelPointsPerSample;
    const auto n = (size_t)p;

    if (n + 1 >= table.size())
        return 0.0f;

    return table[n] + (float)(p - (double)n) * (table[n + 1] - table[n]);
}

// The weights of every output phase for rates that are whole numbers of hertz,
// whose ratio repeats after `up` outputs; none (phases 0) for other rates or when
// the table would be large.
struct PolyphaseTable
{
    long long up = 0, down = 0;
    int phases = 0;
    int stride = 0;             // taps per row: 2 * reach + 1, padded with zero weights to a multiple of 8
    std::vector<float> weights; // row r: the output r / up past its sample
};

PolyphaseTable makePolyphaseTable (const std::vector<float>& table, double sourceRate, double targetRate,
                                   long long reach)
{
    PolyphaseTable result;
    const auto from = (long long)std::llround (sourceRate);
    const auto to = (long long)std::llround (targetRate);

    if ((double)from != sourceRate || (double)to != targetRate)
        return result;

    const auto divisor = std::gcd (from, to);
    const auto up = to / divisor;
    const auto taps = 2 * reach + 1;

    if (up * taps > (1 << 20))
        return result;

    result.up = up;
    result.down = from / divisor;
    result.phases = (int)up;
    result.stride = (int)((taps + 7) / 8 * 8);
    result.weights.assign ((size_t)(up * result.stride), 0.0f);

    for (long long p = 0; p < up; ++p)
    {
        // Row p: the output sits p / up past its source sample h; tap k reads h - reach + k.
        const double fraction = (double)p / (double)up;

        for (long long k = 0; k < taps; ++k)
            result.weights[(size_t)(p * result.stride + k)] =
                kernelAt (table, std::abs (fraction + (double)(reach - k)));
    }

    return result;
}

// The weighted sum of count samples: eight float running sums (two or one vector registers),
// added in double at the end; their rounding stays far below the kernel's own error.
float innerProduct (const float* in, const float* w, int count) noexcept
{
    float sums[8] = {};
    int k = 0;

    for (; k + 8 <= count; k += 8)
        for (int lane = 0; lane < 8; ++lane)
            sums[lane] += in[k + lane] * w[k + lane];

    double rest = 0.0;
    for (; k < count; ++k)
        rest += (double)in[k] * (double)w[k];

    const double low = ((double)sums[0] + (double)sums[4]) + ((double)sums[1] + (double)sums[5]);
    const double high = ((double)sums[2] + (double)sums[6]) + ((double)sums[3] + (double)sums[7]);
    return (float)(rest + (low + high));
}
} // namespace

struct SoundResampler::Kernel
{
    std::vector<float> table;
    PolyphaseTable polyphase;
};

SoundResampler::SoundResampler (juce::int64 sourceFrames, double sourceRateHz, double targetRateHz)
    : inLength (sourceFrames)
{
    if (sourceFrames <= 0 || !(sourceRateHz >= 1000.0) || !(targetRateHz >= 1000.0) ||
        std::abs (sourceRateHz - targetRateHz) < 0.5)
        return;
    ratio = sourceRateHz / targetRateHz;
    outLength = juce::jmax ((long long)1, std::llround ((double)sourceFrames / ratio));

    // Cut-off as a fraction of the source's Nyquist frequency; the kernel reaches
    // 24 zero crossings of the sinc on each side (about 55 taps when up-sampling).
    const double cutoff = 0.92 * juce::jmin (1.0, targetRateHz / sourceRateHz);
    const double halfWidth = 24.0 / cutoff;
    kernel = std::make_shared<Kernel>();
    kernel->table = makeKernelTable (cutoff, halfWidth);
    reach = (long long)std::ceil (halfWidth);
    kernel->polyphase = makePolyphaseTable (kernel->table, sourceRateHz, targetRateHz, reach);
    weights.resize ((size_t)(2 * reach + 1));
}

juce::int64 SoundResampler::centreOf (juce::int64 j) const noexcept
{
    const auto& polyphase = kernel->polyphase;
    if (polyphase.phases > 0)
        return (long long)j * polyphase.down / polyphase.up;
    return (long long)std::floor (ratio * (double)j);
}

juce::Range<juce::int64> SoundResampler::sourceFramesFor (juce::int64 first, juce::int64 end) const noexcept
{
    if (kernel == nullptr || end <= first)
        return {first, first};
    // A whole kernel reads a row of `stride` taps from h - reach; one cut at the ends reads less.
    const auto stride = juce::jmax ((long long)kernel->polyphase.stride, 2 * reach + 1);
    return {juce::jmax ((juce::int64)0, centreOf (first) - reach),
            juce::jmin (inLength, centreOf (end - 1) - reach + stride)};
}

void SoundResampler::process (const float* const* source, juce::int64 sourceStart, int numChannels, float* const* out,
                              juce::int64 first, int count) noexcept
{
    const auto& table = kernel->table;
    const auto& polyphase = kernel->polyphase;

    for (int o = 0; o < count; ++o)
    {
        const auto j = first + o;
        const float* w = nullptr;
        double centre;
        long long h;

        if (polyphase.phases > 0)
        {
            // Whole-number rates: output j sits at j * down / up source samples, and
            // its weights repeat every `up` outputs.
            const auto scaled = (long long)j * polyphase.down;
            centre = (double)scaled / (double)polyphase.up;
            h = scaled / polyphase.up;

            if (h - reach >= 0 && h - reach + polyphase.stride <= (long long)inLength)
                w = polyphase.weights.data() + (size_t)(scaled % polyphase.up) * (size_t)polyphase.stride;
        }
        else
        {
            centre = ratio * (double)j;
            h = (long long)std::floor (centre);
        }

        auto firstTap = h - reach;
        int taps = polyphase.stride;

        // Near the ends the kernel is cut to the samples that exist.
        if (w == nullptr)
        {
            firstTap = juce::jmax (h - reach, (long long)0);
            const auto last = juce::jmin (h + reach, (long long)inLength - 1);
            taps = (int)(last - firstTap + 1);

            // The weights depend only on the position, so every channel shares them.
            for (int k = 0; k < taps; ++k)
                weights[(size_t)k] = kernelAt (table, std::abs (centre - (double)(firstTap + k)));
            w = weights.data();
        }

        for (int c = 0; c < numChannels; ++c)
            out[c][o] = innerProduct (source[c] + (firstTap - sourceStart), w, taps);
    }
}

juce::AudioBuffer<float> resampleBuffer (const juce::AudioBuffer<float>& source, double sourceRate, double targetRate)
{
    const int inLength = source.getNumSamples();
    const int numChannels = source.getNumChannels();

    if (inLength <= 0 || numChannels <= 0 || !(sourceRate >= 1000.0) || !(targetRate >= 1000.0) ||
        std::abs (sourceRate - targetRate) < 0.5)
        return source;

    SoundResampler resampler (inLength, sourceRate, targetRate);

    // A length the buffer cannot hold gives no sound rather than a wrapped size.
    if (resampler.getOutputFrames() > (juce::int64)INT_MAX)
        return {};

    juce::AudioBuffer<float> result (numChannels, (int)resampler.getOutputFrames());
    resampler.process (source.getArrayOfReadPointers(), 0, numChannels, result.getArrayOfWritePointers(), 0,
                       result.getNumSamples());
    return result;
}

SharedAudioBuffer resampleShared (const juce::AudioBuffer<float>& source, double sourceRate, double targetRate)
{
    if (source.getNumSamples() <= 0 || source.getNumChannels() <= 0 || !(sourceRate >= 1000.0) ||
        !(targetRate >= 1000.0))
        return {};

    if (std::abs (sourceRate - targetRate) < 1.0)
        return makeSharedBufferFrom (juce::AudioBuffer<float> (source));

    auto result = resampleBuffer (source, sourceRate, targetRate);

    if (result.getNumSamples() <= 0)
        return {};

    return makeSharedBufferFrom (std::move (result));
}

int mp3SamplesPerFrame (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes <= 3)
        return defaultSamplesPerFrame;

    const auto* bytes = static_cast<const juce::uint8*> (data);
    size_t start = 0;

    if (numBytes > 9 && bytes[0] == 'I' && bytes[1] == 'D' && bytes[2] == '3' && bytes[3] != 0xff)
    {
        // ID3v2 size: four synch-safe bytes (seven bits each), most significant first.
        const size_t tagSize = ((size_t)(bytes[6] & 0x7f) << 21) | ((size_t)(bytes[7] & 0x7f) << 14) |
                               ((size_t)(bytes[8] & 0x7f) << 7) | (size_t)(bytes[9] & 0x7f);
        start = juce::jmin (tagSize + 10, numBytes);
    }

    const size_t end = juce::jmin (start + 65536, numBytes);

    for (size_t i = start; i + 3 < end; ++i)
    {
        const auto b1 = bytes[i + 1];
        const auto b2 = bytes[i + 2];
        const auto version = b1 & 0x18;
        const auto layer = b1 & 0x06;

        if (bytes[i] != 0xff || b1 < 0xe0 || version == 0x08 || layer == 0 || b2 <= 15 || b2 >= 240 ||
            (b2 & 0x0c) == 0x0c)
            continue;

        if (layer == 0x02)
            return version == 0x18 ? 1152 : 576;

        return layer == 0x06 ? 384 : 1152;
    }

    return defaultSamplesPerFrame;
}

int readMp3SamplesPerFrame (const juce::File& file)
{
    const auto stream = platform::openRegularFile (file);
    if (stream == nullptr)
        return defaultSamplesPerFrame;

    juce::HeapBlock<char> bytes (65536);
    const int got = stream->read (bytes.get(), 65536);
    return mp3SamplesPerFrame (bytes.get(), (size_t)juce::jmax (0, got));
}

float interpolateCubic (const float* table, int length, double position) noexcept
{
    if (table == nullptr || length < 1)
        return 0.0f;

    // Past either end every point clamps to the edge, so a bounded position gives the
    // same value and keeps the index conversion defined (NaN reads the first entry).
    if (!(position >= -2.0))
        position = -2.0;
    else if (position > (double)length + 2.0)
        position = (double)length + 2.0;

    const int i = (int)std::floor (position);
    return cubicAt (table, length, i, (float)(position - (double)i));
}
