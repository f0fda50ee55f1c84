#include "platform/flac-writer.h"

#include "platform/flac-frames.h"
#include "platform/md5.h"
#include "platform/process-info.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

// libFLAC exports this, and its own command-line tool turns the samples' checksum off with
// it, but leaves it out of the public header.
extern "C" FLAC_API FLAC__bool FLAC__stream_encoder_set_do_md5 (FLAC__StreamEncoder* encoder, FLAC__bool value);

namespace platform
{
namespace
{
struct FlacBlock
{
    std::vector<FLAC__int32> samples;
    int frames = 0;
};

// Samples as the checksum takes them: interleaved, little-endian, in whole bytes.
struct PackedBlock
{
    std::vector<std::uint8_t> bytes;
    std::size_t size = 0;
};

struct MetadataHandle
{
    FLAC__StreamMetadata* block = nullptr;
    ~MetadataHandle()
    {
        if (block != nullptr)
            FLAC__metadata_object_delete (block);
    }
};

// The comments as a VORBIS_COMMENT block; false when libFLAC refuses one (out of memory,
// a field name it cannot hold).
bool makeCommentBlock (MetadataHandle& handle, const std::vector<std::pair<juce::String, juce::String>>& comments)
{
    handle.block = FLAC__metadata_object_new (FLAC__METADATA_TYPE_VORBIS_COMMENT);
    if (handle.block == nullptr)
        return false;
    for (const auto& [name, value] : comments)
    {
        FLAC__StreamMetadata_VorbisComment_Entry entry;
        if (!FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair (&entry, name.toRawUTF8(),
                                                                             value.toRawUTF8()))
            return false;
        // The block takes the entry's bytes over.
        if (!FLAC__metadata_object_vorbiscomment_append_comment (handle.block, entry, false))
        {
            free (entry.entry);
            return false;
        }
    }
    return true;
}

struct EncoderHandle
{
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    ~EncoderHandle()
    {
        if (encoder != nullptr)
            FLAC__stream_encoder_delete (encoder);
    }
};

// libFLAC calls these from C: nothing may be thrown through it, so a stream that throws
// counts as a stream that failed.
FLAC__StreamEncoderWriteStatus writeBytes (const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                           uint32_t, uint32_t, void* client)
{
    try
    {
        if (static_cast<juce::OutputStream*> (client)->write (buffer, bytes))
            return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    }
    catch (...)
    {
    }
    return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
}

FLAC__StreamEncoderSeekStatus seekTo (const FLAC__StreamEncoder*, FLAC__uint64 offset, void* client)
{
    try
    {
        if (static_cast<juce::OutputStream*> (client)->setPosition ((juce::int64)offset))
            return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
    }
    catch (...)
    {
    }
    return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
}

FLAC__StreamEncoderTellStatus tellPosition (const FLAC__StreamEncoder*, FLAC__uint64* offset, void* client)
{
    try
    {
        const auto position = static_cast<juce::OutputStream*> (client)->getPosition();
        if (position >= 0)
        {
            *offset = (FLAC__uint64)position;
            return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
        }
    }
    catch (...)
    {
    }
    return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
}
} // namespace

namespace
{
// One sample at the depth: a float scaled by a power of two is exact in a double, and so is
// adding a half, so the truncation rounds half away from zero, as std::round does.
inline int atDepth (float sample, double scale, double top) noexcept
{
    double v = (double)sample * scale;
    v = v != v ? 0.0 : std::clamp (v, -scale, top);
    return (int)(v + (v < 0.0 ? -0.5 : 0.5));
}

#if defined(__SSE2__)
// Four samples at the depth, as atDepth gives them, in single precision: a float scaled by a
// power of two is exact, so is its part below the point once the integer part is taken off,
// and that part says which way to round.
inline __m128i atDepth4 (__m128 samples, __m128 scale, __m128 bottom, __m128 top) noexcept
{
    __m128 v = _mm_mul_ps (samples, scale);
    v = _mm_and_ps (v, _mm_cmpord_ps (v, v)); // not a number: 0
    v = _mm_min_ps (_mm_max_ps (v, bottom), top);
    const __m128i whole = _mm_cvttps_epi32 (v);
    const __m128 part = _mm_sub_ps (v, _mm_cvtepi32_ps (whole));
    // The compares give -1 where true: away from zero by one where the part is half or more.
    const __m128i up = _mm_castps_si128 (_mm_cmpge_ps (part, _mm_set1_ps (0.5f)));
    const __m128i down = _mm_castps_si128 (_mm_cmple_ps (part, _mm_set1_ps (-0.5f)));
    return _mm_add_epi32 (_mm_sub_epi32 (whole, up), down);
}
#endif

// The samples at the depth as libFLAC takes them (interleaved integers) and, in the same pass
// (when Pack), as the checksum takes them: interleaved, little-endian, in whole bytes.
template <int SampleBytes, bool Pack = true>
void interleaveAndPack (const juce::AudioBuffer<float>& audio, int start, int frames, int* out, std::uint8_t* packed)
{
    const int channels = audio.getNumChannels();
    const double scale = std::ldexp (1.0, 8 * SampleBytes - 1);
    const double top = scale - 1.0;
    const auto pack = [] (std::uint8_t* to, int v) noexcept
    {
        const auto u = (std::uint32_t)v;
        to[0] = (std::uint8_t)u;
        to[1] = (std::uint8_t) (u >> 8);
        if constexpr (SampleBytes == 3)
            to[2] = (std::uint8_t) (u >> 16);
    };
    if (channels == 2)
    {
        const float* left = audio.getReadPointer (0, start);
        const float* right = audio.getReadPointer (1, start);
        int i = 0;
#if defined(__SSE2__)
        const __m128 scale4 = _mm_set1_ps ((float)scale), bottom4 = _mm_set1_ps ((float)-scale),
                     top4 = _mm_set1_ps ((float)top);
        for (; i + 4 <= frames; i += 4)
        {
            const __m128i l = atDepth4 (_mm_loadu_ps (left + i), scale4, bottom4, top4);
            const __m128i r = atDepth4 (_mm_loadu_ps (right + i), scale4, bottom4, top4);
            const __m128i first = _mm_unpacklo_epi32 (l, r), second = _mm_unpackhi_epi32 (l, r);
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (out + 2 * i), first);
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (out + 2 * i + 4), second);
            if constexpr (!Pack)
                continue;
            else if constexpr (SampleBytes == 2)
                _mm_storeu_si128 (reinterpret_cast<__m128i*> (packed + (size_t)(4 * i)),
                                  _mm_packs_epi32 (first, second));
            else
                for (int k = 0; k < 8; ++k)
                    pack (packed + (size_t)(2 * i + k) * 3, out[2 * i + k]);
        }
#endif
        for (; i < frames; ++i)
        {
            const int l = atDepth (left[i], scale, top), r = atDepth (right[i], scale, top);
            out[2 * i] = l;
            out[2 * i + 1] = r;
            if constexpr (Pack)
            {
                pack (packed + (size_t)(2 * i) * SampleBytes, l);
                pack (packed + (size_t)(2 * i + 1) * SampleBytes, r);
            }
        }
        return;
    }
    for (int c = 0; c < channels; ++c)
    {
        const float* in = audio.getReadPointer (c, start);
        for (int i = 0; i < frames; ++i)
        {
            const auto at = (size_t)i * (size_t)channels + (size_t)c;
            out[at] = atDepth (in[i], scale, top);
            if constexpr (Pack)
                pack (packed + at * SampleBytes, out[at]);
        }
    }
}
} // namespace

void interleaveAtDepth (const juce::AudioBuffer<float>& audio, int start, int frames, int bitsPerSample, int* out)
{
    if (bitsPerSample == 16)
        interleaveAndPack<2, false> (audio, start, frames, out, nullptr);
    else if (bitsPerSample == 24)
        interleaveAndPack<3, false> (audio, start, frames, out, nullptr);
    else
    {
        const int channels = audio.getNumChannels();
        const double scale = std::ldexp (1.0, bitsPerSample - 1);
        const double top = scale - 1.0;
        for (int c = 0; c < channels; ++c)
        {
            const float* in = audio.getReadPointer (c, start);
            int* o = out + c;
            for (int i = 0; i < frames; ++i, o += channels)
                *o = atDepth (in[i], scale, top);
        }
    }
}

namespace
{
// The encoder's settings, the same for every encoder of one stream.
// comments: the address of the comment block (null or holding null for none), which outlives the
// encoder.
bool configure (FLAC__StreamEncoder* encoder, int channels, FLAC__StreamMetadata** comments, int bitsPerSample,
                uint32_t rate, int compressionLevel, int frames)
{
    return encoder != nullptr && FLAC__stream_encoder_set_channels (encoder, (uint32_t)channels) &&
           (comments == nullptr || *comments == nullptr || FLAC__stream_encoder_set_metadata (encoder, comments, 1)) &&
           FLAC__stream_encoder_set_bits_per_sample (encoder, (uint32_t)bitsPerSample) &&
           FLAC__stream_encoder_set_sample_rate (encoder, rate) &&
           FLAC__stream_encoder_set_compression_level (encoder, (uint32_t)std::clamp (compressionLevel, 0, 8)) &&
           FLAC__stream_encoder_set_total_samples_estimate (encoder, (FLAC__uint64)frames) &&
           // The header's checksum of the samples is taken here, beside the encoders' threads.
           FLAC__stream_encoder_set_do_md5 (encoder, false);
}

// The samples of each frame libFLAC makes with these settings (it picks them as it starts); 0
// when it cannot tell.
int blockSizeOf (int channels, int bitsPerSample, uint32_t rate, int compressionLevel, int frames)
{
    EncoderHandle probe;
    const auto discard = [] (const FLAC__StreamEncoder*, const FLAC__byte[], size_t, uint32_t, uint32_t, void*)
    { return FLAC__STREAM_ENCODER_WRITE_STATUS_OK; };
    if (!configure (probe.encoder, channels, nullptr, bitsPerSample, rate, compressionLevel, frames) ||
        FLAC__stream_encoder_init_stream (probe.encoder, discard, nullptr, nullptr, nullptr, nullptr) !=
            FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        return 0;
    return (int)FLAC__stream_encoder_get_blocksize (probe.encoder);
}

// The levels whose stereo decision is carried from frame to frame (libFLAC's loose mid-side):
// their frames do not stand alone.
bool framesStandAlone (int compressionLevel) noexcept
{
    const int level = std::clamp (compressionLevel, 0, 8);
    return level != 1 && level != 4;
}

// Several encoders of one stream: blocks of blockFrames go to whichever is free first (one held
// back by a busy core holds nothing up but its own block), each encodes its own
// as a stream of its own, and the frames are numbered anew and written in order of their
// samples. The frames of the levels where each stands alone are the bytes one encoder makes.
// Each lane holds two blocks, so the caller fills one while the encoder works on the other, and
// the encoders write the frames that are next in order themselves, as they make them.
class FlacLanes
{
public:
    FlacLanes (juce::OutputStream& stream, int laneCount, int framesPerBlockToUse)
        : out (stream), framesPerBlock (framesPerBlockToUse)
    {
        for (int i = 0; i < laneCount; ++i)
            lanes.push_back (std::make_unique<Lane>());
    }

    int count() const noexcept { return (int)lanes.size(); }

    ~FlacLanes() { stop(); }

    struct Lane
    {
        FlacLanes* owner = nullptr;
        int index = 0;
        EncoderHandle flac;
        FlacBlock blocks[2];
        std::mutex mutex;
        std::condition_variable changed;
        // queued: the blocks handed over and not yet encoded, from blocks[head] on.
        int queued = 0, head = 0;
        // The stream's number of the lane's own block j, at j % 4: written before the block is
        // handed over, read as its frames come (at most the block before it is still coming by
        // then, and the two after it are the most that may be handed over meanwhile).
        std::atomic<std::uint64_t> streamBlocks[4];
        std::uint64_t handedOver = 0; // the feeder's: blocks handed to this lane so far
        bool closing = false, failed = false;
        std::thread thread;
    };

    std::vector<std::unique_ptr<Lane>> lanes;

    // Starts the encoders (the first writes the stream's header now) and their threads.
    bool start (int channels, FLAC__StreamMetadata** comments, int bitsPerSample, uint32_t rate, int level,
                int totalFrames, int blockFrames)
    {
        for (int i = 0; i < count(); ++i)
        {
            auto& lane = *lanes[(size_t)i];
            lane.owner = this;
            lane.index = i;
            for (auto& block : lane.blocks)
                block.samples.resize ((size_t)blockFrames * (size_t)channels);
            // No seek: the header's sizes and checksum are written here once both are done.
            if (!configure (lane.flac.encoder, channels, comments, bitsPerSample, rate, level, totalFrames) ||
                FLAC__stream_encoder_init_stream (lane.flac.encoder, laneBytes, nullptr, nullptr, nullptr, &lane) !=
                    FLAC__STREAM_ENCODER_INIT_STATUS_OK)
                return false;
        }
        if (failed)
            return false;
        try
        {
            for (auto& lane : lanes)
                lane->thread = std::thread ([l = lane.get()] { work (*l); });
        }
        catch (const std::system_error&)
        {
            return false;
        }
        return true;
    }

    // The lane to fill next: one with a block free, the emptier first, waiting for one when none
    // is; -1 once a lane failed.
    int freeLane()
    {
        for (;;)
        {
            std::uint64_t seen = 0;
            {
                const std::lock_guard<std::mutex> lock (freedMutex);
                seen = freedCount;
            }
            int best = -1, fewest = 2;
            for (int i = 0; i < count(); ++i)
            {
                auto& l = *lanes[(size_t)i];
                const std::lock_guard<std::mutex> lock (l.mutex);
                if (l.failed || failed)
                    return -1;
                if (l.queued < fewest)
                {
                    best = i;
                    fewest = l.queued;
                }
            }
            if (best >= 0)
                return best;
            std::unique_lock<std::mutex> lock (freedMutex);
            freed.wait (lock, [&] { return freedCount != seen; });
        }
    }

    // A block of the lane to fill once the lane has one free; null once a lane failed.
    FlacBlock* next (int lane)
    {
        auto& l = *lanes[(size_t)lane];
        std::unique_lock<std::mutex> lock (l.mutex);
        l.changed.wait (lock, [&l] { return l.queued < 2 || l.failed; });
        return l.failed || failed ? nullptr : &l.blocks[(l.head + l.queued) % 2];
    }

    // Hands the block next() gave over to the lane's encoder as the stream's block `number`;
    // false once the stream failed.
    bool submit (int lane, std::uint64_t number)
    {
        auto& l = *lanes[(size_t)lane];
        l.streamBlocks[l.handedOver++ % 4].store (number, std::memory_order_relaxed);
        {
            const std::lock_guard<std::mutex> lock (l.mutex);
            ++l.queued;
        }
        l.changed.notify_all();
        return !failed;
    }

    // Waits for every lane, flushes every encoder and writes the rest; true when every frame
    // went out.
    bool finish()
    {
        stop();
        bool ok = !failed;
        for (auto& lane : lanes)
            ok = !lane->failed && FLAC__stream_encoder_finish (lane->flac.encoder) != 0 && ok;
        const std::lock_guard<std::mutex> lock (framesMutex);
        return ok && !failed && frames.empty();
    }

    std::uint32_t minFrameBytes = 0xffffff, maxFrameBytes = 0;

private:
    void stop()
    {
        for (auto& lane : lanes)
        {
            {
                const std::lock_guard<std::mutex> lock (lane->mutex);
                lane->closing = true;
            }
            lane->changed.notify_all();
            if (lane->thread.joinable())
                lane->thread.join();
        }
    }

    static void work (Lane& lane)
    {
        std::unique_lock<std::mutex> lock (lane.mutex);
        for (;;)
        {
            lane.changed.wait (lock, [&lane] { return lane.queued > 0 || lane.closing; });
            if (lane.queued == 0)
                return;
            auto& block = lane.blocks[lane.head];
            lock.unlock();
            bool ok = false;
            try
            {
                ok = FLAC__stream_encoder_process_interleaved (lane.flac.encoder, block.samples.data(),
                                                               (uint32_t)block.frames) != 0;
            }
            catch (...)
            {
            }
            lock.lock();
            lane.failed = lane.failed || !ok;
            lane.head ^= 1;
            --lane.queued;
            lane.changed.notify_all();
            {
                const std::lock_guard<std::mutex> freedLock (lane.owner->freedMutex);
                ++lane.owner->freedCount;
            }
            lane.owner->freed.notify_one();
        }
    }

    // libFLAC hands each frame over whole, with its number in the lane's own stream, on the
    // lane's thread (or the caller's, as the encoders start and finish).
    static FLAC__StreamEncoderWriteStatus laneBytes (const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                                     size_t bytes, uint32_t samples, uint32_t frame, void* client)
    {
        auto& lane = *static_cast<Lane*> (client);
        auto& self = *lane.owner;
        try
        {
            const std::lock_guard<std::mutex> lock (self.framesMutex);
            if (samples == 0)
            {
                // The stream's header: the first lane's goes out, on the thread that starts it.
                if (lane.index == 0 && !self.out.write (buffer, bytes))
                    self.failed = true;
                return self.failed ? FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR
                                   : FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
            }
            // Frame f of a lane is frame f % n of its own block f / n, a block of the stream the
            // lane was handed.
            const auto n = (std::uint64_t)self.framesPerBlock;
            const auto block = lane.streamBlocks[(frame / n) % 4].load (std::memory_order_relaxed);
            const auto number = block * n + frame % n;
            // The next frame in order goes straight out; the others wait for those before them.
            const bool written = number == self.nextFrame ? self.writeFrame (buffer, bytes) && self.writeReady()
                                                          : (self.frames[number].assign (buffer, buffer + bytes), true);
            return written ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
        }
        catch (...)
        {
            self.failed = true;
            return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
        }
    }

    // The next frame in order, numbered anew, into the stream. Under framesMutex.
    bool writeFrame (const std::uint8_t* frame, std::size_t bytes)
    {
        if (failed || nextFrame >= 0x80000000u ||
            !renumberFlacFrame (frame, bytes, (std::uint32_t)nextFrame, renumbered) ||
            !out.write (renumbered.data(), renumbered.size()))
        {
            failed = true;
            return false;
        }
        minFrameBytes = std::min (minFrameBytes, (std::uint32_t)renumbered.size());
        maxFrameBytes = std::max (maxFrameBytes, (std::uint32_t)renumbered.size());
        ++nextFrame;
        return true;
    }

    // Writes the waiting frames that follow the last one written. Under framesMutex.
    bool writeReady()
    {
        for (auto found = frames.find (nextFrame); found != frames.end(); found = frames.find (nextFrame))
        {
            if (!writeFrame (found->second.data(), found->second.size()))
                return false;
            frames.erase (found);
        }
        return !failed;
    }

    juce::OutputStream& out;
    const int framesPerBlock;
    // Held while a frame is filed or written: the stream, the frames waiting and the count.
    std::mutex framesMutex;
    std::map<std::uint64_t, std::vector<std::uint8_t>> frames;
    std::uint64_t nextFrame = 0;
    std::vector<std::uint8_t> renumbered;
    std::atomic<bool> failed{false};
    // Told each time a lane has encoded a block: the feeder waits here when every lane is full.
    std::mutex freedMutex;
    std::condition_variable freed;
    std::uint64_t freedCount = 0;
};

// The lanes' stream: blocks of blockFrames to the encoders as they come free, the checksum on this thread,
// then the header's frame sizes and checksum.
bool encodeInLanes (juce::OutputStream& out, const juce::AudioBuffer<float>& audio, int bitsPerSample, uint32_t rate,
                    int level, FLAC__StreamMetadata** comments, int blockFrames, int flacBlock, int laneCount,
                    const EncodeOptions& options, juce::String& error)
{
    const int channels = audio.getNumChannels(), frames = audio.getNumSamples();
    const auto origin = out.getPosition();
    FlacLanes lanes (out, laneCount, blockFrames / flacBlock);
    if (!lanes.start (channels, comments, bitsPerSample, rate, level, frames, blockFrames))
    {
        error = "FLAC encoder failed to start";
        return false;
    }
    // The checksum takes the packed samples in order on a thread of its own, beside the
    // conversion of the blocks after them.
    const int sampleBytes = bitsPerSample / 8;
    std::vector<PackedBlock> packedBlocks (3);
    for (auto& p : packedBlocks)
        p.bytes.resize ((size_t)blockFrames * (size_t)channels * (size_t)sampleBytes);
    Md5 checksum;
    BlockPipeline<PackedBlock> checked (
        std::move (packedBlocks),
        [&checksum] (PackedBlock& p)
        {
            checksum.add (p.bytes.data(), p.size);
            return true;
        },
        options.threaded);
    bool stopped = false, fed = true;
    for (int start = 0, k = 0; start < frames && fed; start += blockFrames, ++k)
    {
        if (options.shouldStop && options.shouldStop())
        {
            stopped = true;
            break;
        }
        const int lane = lanes.freeLane();
        auto* block = lane >= 0 ? lanes.next (lane) : nullptr;
        auto* packed = checked.next();
        if (block == nullptr || packed == nullptr)
            break;
        block->frames = std::min (blockFrames, frames - start);
        if (options.prepareBlock)
            options.prepareBlock (start, block->frames);
        if (sampleBytes == 2)
            interleaveAndPack<2> (audio, start, block->frames, block->samples.data(), packed->bytes.data());
        else
            interleaveAndPack<3> (audio, start, block->frames, block->samples.data(), packed->bytes.data());
        packed->size = (size_t)block->frames * (size_t)channels * (size_t)sampleBytes;
        fed = checked.submit (packed) && lanes.submit (lane, (std::uint64_t)k);
    }
    const bool finished = lanes.finish() && checked.finish();
    if (stopped)
    {
        error = "The export was stopped";
        return false;
    }
    // The header's frame sizes (after the block sizes, 24 bits each) and the samples' checksum.
    const auto end = out.getPosition();
    const auto digest = checksum.finish();
    const std::uint8_t sizes[6] = {
        (std::uint8_t) (lanes.minFrameBytes >> 16), (std::uint8_t) (lanes.minFrameBytes >> 8),
        (std::uint8_t)lanes.minFrameBytes,          (std::uint8_t) (lanes.maxFrameBytes >> 16),
        (std::uint8_t) (lanes.maxFrameBytes >> 8),  (std::uint8_t)lanes.maxFrameBytes};
    if (!finished || !fed || !out.setPosition (origin + 4 + 4 + 4) || !out.write (sizes, sizeof (sizes)) ||
        !out.setPosition (origin + 4 + 4 + 18) || !out.write (digest.data(), digest.size()) || !out.setPosition (end))
    {
        error = "Could not write the FLAC samples";
        return false;
    }
    out.flush();
    return true;
}
} // namespace

bool encodeFlac (juce::OutputStream& out, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample,
                 int compressionLevel, juce::String& error, const EncodeOptions& options,
                 const std::vector<std::pair<juce::String, juce::String>>& comments)
{
    const int channels = audio.getNumChannels();
    const auto rate = (uint32_t)std::lround (sampleRate);
    if (channels < 1 || channels > 8 || (bitsPerSample != 16 && bitsPerSample != 24) || rate < 1 || rate > 655350)
    {
        error = "FLAC cannot store this sound (" + juce::String (channels) + " channels, " +
                juce::String (bitsPerSample) + " bits, " + juce::String (rate) + " Hz)";
        return false;
    }

    MetadataHandle commentBlock;
    if (!comments.empty() && !makeCommentBlock (commentBlock, comments))
    {
        error = "FLAC encoder failed to start";
        return false;
    }
    EncoderHandle flac;
    auto* encoder = flac.encoder;
    const int frames = audio.getNumSamples();
    if (!configure (encoder, channels, &commentBlock.block, bitsPerSample, rate, compressionLevel, frames))
    {
        error = "FLAC encoder failed to start";
        return false;
    }
    const int blockFrames = std::max (1, options.blockFrames);

    // A long sound whose frames stand alone goes to several encoders at once, to the same bytes:
    // one core of those the process may use is left to the caller, but two cores take two
    // encoders (the checksum and the feeder cost little beside them), and four at most.
    const int flacBlock = blockSizeOf (channels, bitsPerSample, rate, compressionLevel, frames);
    const int cores = usableCores();
    const int blockCount = frames / blockFrames + (frames % blockFrames != 0 ? 1 : 0);
    const int laneCount = std::min (options.encoders > 0 ? std::min (options.encoders, 8)
                                                         : std::clamp (cores - 1, std::min (cores, 2), 4),
                                    blockCount / 2);
    if (options.threaded && laneCount > 1 && framesStandAlone (compressionLevel) && flacBlock > 0 &&
        blockFrames % flacBlock == 0)
        return encodeInLanes (out, audio, bitsPerSample, rate, compressionLevel, &commentBlock.block, blockFrames,
                              flacBlock, laneCount, options, error);

    if (FLAC__stream_encoder_init_stream (encoder, writeBytes, seekTo, tellPosition, nullptr, &out) !=
        FLAC__STREAM_ENCODER_INIT_STATUS_OK)
    {
        error = "FLAC encoder failed to start";
        return false;
    }

    std::vector<FlacBlock> blocks ((size_t)std::max (1, options.queuedBlocks));
    for (auto& b : blocks)
        b.samples.resize ((size_t)blockFrames * (size_t)channels);

    // The samples as the checksum takes them: interleaved, little-endian, in whole bytes.
    const int sampleBytes = bitsPerSample / 8;
    std::vector<std::uint8_t> packed ((size_t)blockFrames * (size_t)channels * (size_t)sampleBytes);
    Md5 checksum;
    bool stopped = false;
    bool encoded = true;
    {
        BlockPipeline<FlacBlock> pipeline (
            std::move (blocks),
            [encoder] (FlacBlock& b)
            { return FLAC__stream_encoder_process_interleaved (encoder, b.samples.data(), (uint32_t)b.frames) != 0; },
            options.threaded);
        stopped =
            !feedBlocks (pipeline, frames, blockFrames, options,
                         [&] (FlacBlock& block, int start)
                         {
                             if (sampleBytes == 2)
                                 interleaveAndPack<2> (audio, start, block.frames, block.samples.data(), packed.data());
                             else
                                 interleaveAndPack<3> (audio, start, block.frames, block.samples.data(), packed.data());
                             const size_t count = (size_t)block.frames * (size_t)channels;
                             checksum.add (packed.data(), count * (size_t)sampleBytes);
                         });
        encoded = pipeline.finish();
    }

    // Finishing writes the last frame and seeks back to complete the stream header.
    const bool finished = FLAC__stream_encoder_finish (encoder) != 0;
    if (stopped)
    {
        error = "The export was stopped";
        return false;
    }
    if (!encoded || !finished)
    {
        error = "Could not write the FLAC samples";
        return false;
    }
    // The checksum's place in the stream header: after "fLaC", the header's block header and
    // the 18 bytes of sizes, rate, channels, depth and length before it.
    constexpr juce::int64 checksumAt = 4 + 4 + 18;
    const auto end = out.getPosition();
    const auto digest = checksum.finish();
    if (!out.setPosition (checksumAt) || !out.write (digest.data(), digest.size()) || !out.setPosition (end))
    {
        error = "Could not write the FLAC samples";
        return false;
    }
    out.flush();
    return true;
}
} // namespace platform
