/*
 * Puts together sounds that a web page sends as numbered base64 chunks, decodes them and hands
 * them to the clip rows. begin, chunk and end fill an entry in pending; once the announced number
 * of chunks is there, finish takes the entry out, joins the pieces and decodes them, either at
 * once or as a pool job tracked in decoding. Results reach the rows through handOn, and a row is
 * filled only while its state still shows a running capture. pendingBytes is the sum of heldBytes
 * over the pending entries, so entries must leave through release or forget, or the limit on held
 * bytes drifts. Pool jobs work on their own data and return to the message thread before touching
 * the assembler.
 */
#include "page/capture-assembler.h"

#include "analysis/mp3-gapless.h"
#include "platform/mpg123-decoder.h"

#include "app/audio-formats.h"
#include "app/sound-budget.h"
#include "clips/clip-record.h"
#include "page/page-message.h"
#include "platform/untrusted-input.h"

#include <climits>

namespace page
{
namespace
{
// Value 0 to 63 of a character in the standard alphabet, or -1. "=" also gives -1, so the caller
// has to deal with padding first.
int base64Value (juce::juce_wchar c)
{
    if (c >= 'A' && c <= 'Z')
        return (int)(c - 'A');
    if (c >= 'a' && c <= 'z')
        return (int)(c - 'a') + 26;
    if (c >= '0' && c <= '9')
        return (int)(c - '0') + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Only in these two states may a capture write to a row. Any other state, including the empty one
// of a missing row, means hands off.
bool isStateOurs (const juce::String& state)
{
    return state == "capturing" || state == "downloading";
}

// Checks for an ID3 tag or the eleven set bits of a frame sync (0xff 0xfb passes, as 0xfb & 0xe0
// is 0xe0), then goes by the declared type. A wrong guess costs little: what libmpg123 refuses
// goes on to the JUCE reader.
bool looksLikeMp3 (const juce::MemoryBlock& block, const juce::String& mime)
{
    const auto* b = static_cast<const juce::uint8*> (block.getData());
    const auto size = block.getSize();
    if (size >= 3 && b[0] == 'I' && b[1] == 'D' && b[2] == '3')
        return true;
    if (size >= 2 && b[0] == 0xff && (b[1] & 0xe0) == 0xe0)
        return true;
    return mime.containsIgnoreCase ("mpeg") || mime.containsIgnoreCase ("mp3");
}
} // namespace

// Takes only whole groups of four, without spaces or line breaks. Empty text succeeds with an
// empty block; after false the content of out means nothing.
bool decodeBase64Strict (const juce::String& text, juce::MemoryBlock& out)
{
    out.reset();
    const auto utf8 = text.toRawUTF8();
    const auto length = std::strlen (utf8);
    if (length % 4 != 0)
        return false;

    // Room for the largest result, three bytes a group; setSize cuts off what padding left unused.
    out.ensureSize (length / 4 * 3);
    auto* dest = static_cast<juce::uint8*> (out.getData());
    size_t written = 0;

    for (size_t i = 0; i < length; i += 4)
    {
        int v[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k)
        {
            // Through unsigned char, so bytes above 127 stay positive and simply match no letter.
            const auto c = (juce::juce_wchar) (unsigned char)utf8[i + (size_t)k];
            if (c == '=')
            {
                // Padding only in the last group, in places three and four, and nothing after it.
                if (i + 4 != length || k < 2 || (k == 2 && utf8[i + 3] != '='))
                    return false;
                v[k] = 0;
                ++padding;
                continue;
            }
            // A letter after "=" within the group.
            if (padding > 0)
                return false;
            v[k] = base64Value (c);
            if (v[k] < 0)
                return false;
        }
        // Four values of six bits make three bytes. "TWE=" gives 19, 22, 4, 0, so bits is
        // 0x4d6100; with one padding character, 0x4d and 0x61 are written and the last byte is
        // left out.
        const juce::uint32 bits =
            ((juce::uint32)v[0] << 18) | ((juce::uint32)v[1] << 12) | ((juce::uint32)v[2] << 6) | (juce::uint32)v[3];
        dest[written++] = (juce::uint8) (bits >> 16);
        if (padding < 2)
            dest[written++] = (juce::uint8) (bits >> 8);
        if (padding < 1)
            dest[written++] = (juce::uint8)bits;
    }
    out.setSize (written);
    return true;
}

// Without a pool, finish decodes on the calling thread.
CaptureAssembler::CaptureAssembler (CaptureRows& r, juce::ThreadPool* pool) : rows (r), decodePool (pool)
{
    registerAudioFormats (formats);
}

CaptureAssembler::~CaptureAssembler()
{
    // A decode still on the pool finds nobody to hand its sound to.
    *self = nullptr;
}

// Finds the entry for an id or makes a new one. Null means the message is to be dropped: the id is
// too long, its sound is already being decoded, or too many captures are open.
CaptureInfo* CaptureAssembler::entryFor (const juce::String& id)
{
    if (id.length() > maxIdLength)
        return nullptr;
    // A capture being decoded has all it needs: later messages of its id are too late.
    if (decoding.count (id) > 0)
        return nullptr;
    if (auto it = pending.find (id); it != pending.end())
        return &it->second;
    // Counts the captures in decoding too, so handing work to the pool makes no room for more.
    if (getNumPending() >= maxPendingCaptures)
        return nullptr;
    auto& info = pending[id];
    info.id = id;
    return &info;
}

const CaptureInfo* CaptureAssembler::find (const juce::String& id) const
{
    auto it = pending.find (id);
    return it == pending.end() ? nullptr : &it->second;
}

int CaptureAssembler::getNumPending() const
{
    // Entries leave the map as their capture ends or fails.
    return (int)(pending.size() + decoding.size());
}

// begun is needed besides the state: chunks can open an entry before any "begin", and such an
// entry has no claim to a row that happens to have its id.
bool CaptureAssembler::rowIsOurs (const CaptureInfo& info)
{
    return info.begun && isStateOurs (rows.rowState (info.id));
}

// Takes the entry's bytes off the shared total. heldBytes is zeroed as well, so a second call
// subtracts nothing.
void CaptureAssembler::release (CaptureInfo& info)
{
    pendingBytes -= info.heldBytes;
    info.heldBytes = 0;
    info.chunks.clear();
}

// Ends a capture and shows why in its row. info is gone afterwards, so callers return at once.
void CaptureAssembler::fail (CaptureInfo& info, const juce::String& state)
{
    // A copy, because forget erases the entry that holds the original.
    const auto id = info.id;
    if (rowIsOurs (info))
        rows.setRowState (id, state);
    forget (id);
}

void CaptureAssembler::begin (const juce::var& payload, juce::uint32 nowMs)
{
    const auto id = readTextProperty (payload, "id");
    if (id.isEmpty())
        return;
    auto* info = entryFor (id);
    if (info == nullptr || info->finished)
        return;

    info->name = rows.cleanClipTitle (readTextProperty (payload, "name").trim());
    if (info->name.isEmpty())
        info->name = "clip";
    info->description = readTextProperty (payload, "description").trim();
    info->pageUrl = readTextProperty (payload, "pageUrl");
    info->pageTitle = readTextProperty (payload, "pageTitle");
    info->sourceUrl = readTextProperty (payload, "sourceUrl");
    info->format = readTextProperty (payload, "format");
    info->mime = readTextProperty (payload, "mime");
    // Numbers from the page: one that no int holds (1e10 channels) or a rate no sound runs at reads as none.
    const double rate = untrustedDouble (payload.getProperty ("sampleRate", 0.0));
    // The test is written so that NaN fails it too and becomes 0.
    info->sampleRate = rate > 0.0 && rate <= maxSampleRate ? rate : 0.0;
    info->channels = checkedInt (payload.getProperty ("channels", 0), 0, 0, INT_MAX);
    info->frames = checkedInt64 (payload.getProperty ("frames", 0), 0);
    info->loop = readBoolProperty (payload, "loop");
    // Restarts the waiting time that sweepStale measures.
    info->lastMessageMs = nowMs;

    // Three cases: no row yet, so one is made; a row still capturing, which is joined; any other
    // row, which is left alone.
    const auto state = rows.rowState (id);
    if (state.isEmpty())
    {
        info->begun = true;
        rows.insertCapturingRow (*info);
    }
    else if (isStateOurs (state))
    {
        info->begun = true; // a repeated "begin" for the row it made
    }
    else
    {
        // An id that names a finished clip: never fill it.
        forget (id);
        return;
    }
    rows.captureStarted (*info);
}

// Chunks may come in any order, before "begin" or after "end". The text is decoded and the number
// checked before entryFor, so a malformed chunk opens no entry; it is dropped, and the capture
// goes on waiting for that number.
void CaptureAssembler::chunk (const juce::var& payload, juce::uint32 nowMs)
{
    const auto id = readTextProperty (payload, "id");
    if (id.isEmpty())
        return;

    juce::MemoryBlock bytes;
    if (!decodeBase64Strict (readTextProperty (payload, "b64"), bytes))
        return;
    const auto seqValue = payload.getProperty ("seq", 0);
    const double seqNumber = untrustedDouble (seqValue);
    // Negated so that NaN is refused, and done before the cast, since converting a double that int
    // cannot hold is undefined.
    if (!(seqNumber >= 0.0 && seqNumber < (double)maxChunks))
        return;
    const int seq = (int)seqNumber;

    auto* info = entryFor (id);
    if (info == nullptr || info->finished)
        return;
    info->lastMessageMs = nowMs;

    const auto size = (juce::int64)bytes.getSize();
    // A chunk sent again replaces the old one, so only the difference counts: with 100 bytes held,
    // replacing 40 by 60 gives 120.
    juce::int64 replaced = 0;
    if (auto it = info->chunks.find (seq); it != info->chunks.end())
        replaced = (juce::int64)it->second.getSize();

    if (info->heldBytes - replaced + size > maxCaptureBytes || pendingBytes - replaced + size > maxPendingBytes)
        return fail (*info, "capture too large");

    info->heldBytes += size - replaced;
    pendingBytes += size - replaced;
    info->chunks[seq] = std::move (bytes);
    // This may be the last piece missing after an early "end".
    finish (id);
}

void CaptureAssembler::end (const juce::var& payload)
{
    const auto id = readTextProperty (payload, "id");
    if (id.isEmpty())
        return;
    // An "end" alone starts nothing.
    auto found = pending.find (id);
    if (found == pending.end())
        return;
    auto* info = &found->second;

    // lastMessageMs is not renewed here, so the waiting time still runs from the last "begin" or
    // chunk.
    info->ended = true;
    const double count = untrustedDouble (payload.getProperty ("count", 0));
    // Zero is a valid count: finish then marks the row "empty".
    if (!(count >= 0.0 && count <= (double)maxChunks))
        return fail (*info, "incomplete capture");
    info->expectedCount = (int)count;
    finish (id);
}

// Called after each chunk and each "end"; returns without effect until the number of chunks equals
// the announced count. Past that point the entry always leaves pending, whatever the outcome.
void CaptureAssembler::finish (const juce::String& idToFinish)
{
    const auto id = idToFinish; // the caller's text may live in the entry that is erased below
    auto it = pending.find (id);
    if (it == pending.end())
        return;
    auto& info = it->second;
    if (info.finished || !info.ended || info.expectedCount < 0 ||
        (juce::int64)info.chunks.size() != (juce::int64)info.expectedCount)
        return;

    juce::int64 total = 0;
    // The right number of chunks can still have a gap: with three expected and 0, 1 and 3 held,
    // number 2 is missing and the capture fails.
    for (int i = 0; i < info.expectedCount; ++i)
    {
        auto c = info.chunks.find (i);
        if (c == info.chunks.end())
            return fail (info, "incomplete capture");
        total += (juce::int64)c->second.getSize();
    }

    if (!rowIsOurs (info))
    {
        // The row is gone, or was never this capture's: nothing to fill.
        forget (id);
        return;
    }

    // The pieces leave the entry whole; joining them is tens of megabytes of copying for a long
    // sound, which the decode pool does where there is one, so the window does not wait for it.
    auto pieces = std::make_shared<std::map<int, juce::MemoryBlock>> (std::move (info.chunks));
    // The chunks have moved out, but heldBytes still has to come off pendingBytes before the entry
    // is erased.
    release (info);
    // Moved out before the erase, since info refers into the entry.
    auto done = std::move (info);
    done.finished = true;
    pending.erase (it);

    // No chunks at all, or only empty ones.
    if (total == 0)
        return rows.setRowState (done.id, "empty");

    if (decodePool != nullptr)
        return startDecode (std::move (done), std::move (pieces), total);

    const auto block = joinPieces (*pieces, total);
    pieces.reset();
    auto decoded = decode (done, block, rows.roomForSound());
    handOn (done, std::move (decoded));
}

// The map runs through its keys in ascending order, so the pieces land in sequence however they
// arrived. total has to be their summed size, since the block is not grown.
juce::MemoryBlock CaptureAssembler::joinPieces (const std::map<int, juce::MemoryBlock>& pieces, juce::int64 total)
{
    juce::MemoryBlock block ((size_t)total);
    size_t offset = 0;
    for (const auto& [index, piece] : pieces)
    {
        block.copyFrom (piece.getData(), (int)offset, piece.getSize());
        offset += piece.getSize();
    }
    return block;
}

// Hands joining and decoding to the pool. The rows are asked for room and folder here, before the
// job starts, so that the job never touches them.
void CaptureAssembler::startDecode (CaptureInfo info, std::shared_ptr<std::map<int, juce::MemoryBlock>> pieces,
                                    juce::int64 total)
{
    // Tells apart two decodes of one id. If a capture with ticket 4 is forgotten and the id comes
    // again as ticket 5, the late result of 4 no longer matches and is dropped.
    const auto ticket = ++nextTicket;
    decoding[info.id] = ticket;
    const auto maxBytes = rows.roomForSound();
    const auto folder = rows.soundFolder();
    // The job may outlive the assembler; a weak reference lets its result notice that instead of
    // calling a dead object.
    std::weak_ptr<CaptureAssembler*> weakSelf = self;
    auto job = std::make_shared<CaptureInfo> (std::move (info));
    decodePool->addJob (
        [weakSelf, job, pieces, total, maxBytes, folder, ticket]() mutable
        {
            auto block = joinPieces (*pieces, total);
            // Frees the pieces once joined, so the received bytes are not held twice while
            // decoding.
            pieces.reset();
            // The job's own manager, so the member is not shared between threads.
            juce::AudioFormatManager jobFormats;
            registerAudioFormats (jobFormats);
            auto decoded = std::make_shared<Decoded> (decode (jobFormats, *job, block, maxBytes, folder));
            block.reset();
            // Back to the message thread, where the owner is looked up and the result handed over.
            juce::MessageManager::callAsync (
                [weakSelf, job, decoded, ticket]
                {
                    if (const auto owner = weakSelf.lock(); owner != nullptr && *owner != nullptr)
                        (*owner)->decodeDone (*job, std::move (*decoded), ticket);
                });
        });
}

void CaptureAssembler::decodeDone (const CaptureInfo& info, Decoded decoded, int ticket)
{
    const auto it = decoding.find (info.id);
    if (it == decoding.end() || it->second != ticket)
        return; // forgotten meanwhile
    // Erased before the row is checked, so the id is free again even when the sound is dropped.
    decoding.erase (it);
    // The row may have been removed (or filled by something else) while the sound was decoded.
    if (!isStateOurs (rows.rowState (info.id)))
        return;
    handOn (info, std::move (decoded));
}

// Exactly one outcome reaches the rows: the sound, the room it would have needed, or a failure
// text.
void CaptureAssembler::handOn (const CaptureInfo& info, Decoded decoded)
{
    if (decoded.audio != nullptr)
        return rows.addCapturedClip (info, std::move (decoded.audio), std::move (decoded.mp3Bytes), decoded.metadata);
    if (decoded.neededBytes > 0)
        return rows.soundTooLarge (info, decoded.neededBytes);
    rows.setRowState (info.id, decoded.failure);
}

CaptureAssembler::Decoded CaptureAssembler::decode (CaptureInfo& info, const juce::MemoryBlock& block,
                                                    juce::int64 maxBytes)
{
    return decode (formats, info, block, maxBytes, rows.soundFolder());
}

// Tries up to three ways: raw float samples, libmpg123 for what looks like MP3, then JUCE's
// readers. It uses only its arguments, as pool jobs call it without an assembler, and overwrites
// fields of info with what the sound really is.
CaptureAssembler::Decoded CaptureAssembler::decode (juce::AudioFormatManager& formatsToUse, CaptureInfo& info,
                                                    const juce::MemoryBlock& block, juce::int64 maxBytes,
                                                    const juce::File& soundFolder)
{
    Decoded result;
    // Clears the result first, so MP3 bytes already stored do not travel with a refusal.
    const auto refuse = [&] (const char* failure)
    {
        result = {};
        result.failure = failure;
        return result;
    };
    const auto tooLarge = [&] (juce::int64 neededBytes)
    {
        result = {};
        result.neededBytes = neededBytes;
        return result;
    };

    if (info.format == "f32")
    {
        const int n = info.channels;
        const auto size = (juce::int64)block.getSize();
        // Needs at least one whole frame. The product is taken in 64 bits because the channel
        // count comes from the page and could overflow an int.
        if (n <= 0 || 4 * (juce::int64)n > size || !(info.sampleRate > 0.0))
            return refuse ("could not read samples");
        // An unfinished frame at the end is dropped: 20 bytes of stereo are two frames of 8 bytes,
        // and 4 bytes are left out.
        const auto frames = size / (4 * (juce::int64)n);
        // Channels beyond the limit are skipped, but n remains the step from frame to frame in the
        // data.
        const int kept = juce::jmin (n, maxSharedAudioChannels);
        if (const auto needed = soundBytes (kept, frames); needed > maxBytes)
            return tooLarge (needed);
        SharedAudioBuffer audio;
        // The direct way needs a folder, a machine whose byte order matches the little-endian
        // samples, and a frame count that fits an int.
        if (soundFolder != juce::File() && !juce::ByteOrder::isBigEndian() && frames <= (juce::int64)INT_MAX)
        {
            // The page's floats are the samples as they are: straight into the clip's own files.
            FileBackedSound sound (soundFolder, kept);
            if (sound.appendInterleaved (static_cast<const float*> (block.getData()), (int)frames, n))
                audio = sound.finish();
        }
        // Reached when the direct way did not apply or writing the files failed: the samples are
        // then split by channel in memory.
        if (audio == nullptr)
        {
            audio = makeSharedBuffer (kept, (int)frames);
            const auto* src = static_cast<const char*> (block.getData());
            for (int c = 0; c < kept; ++c)
            {
                auto* dest = audio->getWritePointer (c);
                for (juce::int64 i = 0; i < frames; ++i)
                {
                    juce::uint32 bits;
                    // Copied as bytes, since the source need not be aligned for floats. In stereo,
                    // frame 3 of channel 1 starts at 4 * (3 * 2 + 1) = 28.
                    std::memcpy (&bits, src + 4 * (i * n + c), 4);
                    bits = juce::ByteOrder::swapIfBigEndian (bits);
                    std::memcpy (dest + i, &bits, 4);
                }
            }
        }
        info.bitDepth = 32;
        info.isFloat = true;
        info.quality = "Page audio " + formatKilohertz (info.sampleRate);
        result.audio = std::move (audio);
        return result;
    }

    if (looksLikeMp3 (block, info.mime))
    {
        // The received bytes are kept beside the decoded sound and go to the rows with it.
        result.mp3Bytes = std::make_shared<const juce::MemoryBlock> (block);
        // libmpg123 decodes straight into the clip's buffer with the gapless trim applied;
        // JUCE's reader below stays for what it refuses.
        juce::AudioBuffer<float> decoded;
        double rate = 0.0;
        juce::String ignored;
        // Shared ending of both libmpg123 attempts: rate and channels come from the decoded sound
        // and replace what the page declared.
        const auto took = [&] (SharedAudioBuffer audio)
        {
            info.sampleRate = rate;
            info.bitDepth = 32;
            info.isFloat = true;
            info.channels = audio->getNumChannels();
            info.quality = "MP3 " + formatKilohertz (rate);
            result.audio = std::move (audio);
            return result;
        };
        if (soundFolder != juce::File())
        {
            // Into the clip's own files as the frames come: no buffer of the whole sound is made.
            std::unique_ptr<FileBackedSound> sound;
            int stride = 0;
            platform::Mp3Pieces pieces;
            // Has to run before onSamples, which relies on the stride and the files set up here.
            pieces.onFormat = [&] (long, int channels, int kept, juce::int64)
            {
                stride = channels;
                sound = std::make_unique<FileBackedSound> (soundFolder, kept);
                return sound->isReady();
            };
            pieces.onSamples = [&] (const float* in, int frames)
            { return sound->appendInterleaved (in, frames, stride); };
            if (platform::decodeMp3Pieces (block.getData(), block.getSize(), maxSharedAudioChannels,
                                           maxSharedAudioSamples, pieces, rate, ignored, maxBytes))
                if (auto audio = sound->finish())
                    return took (std::move (audio));
        }
        // Decodes to memory when there is no folder or the files did not work out. If this is
        // refused too, control falls through to JUCE's readers.
        if (platform::decodeMp3 (block.getData(), block.getSize(), maxSharedAudioChannels, maxSharedAudioSamples,
                                 decoded, rate, ignored, maxBytes))
            return took (makeSharedBufferFrom (std::move (decoded)));
    }

    juce::MemoryBlock boundedCopy;
    const auto& readable = boundAiffNoteCounts (block, boundedCopy) ? boundedCopy : block;
    // The stream keeps its own copy of the bytes (the true).
    std::unique_ptr<juce::AudioFormatReader> reader (
        formatsToUse.createReaderFor (std::make_unique<juce::MemoryInputStream> (readable, true)));
    if (reader == nullptr || !(reader->sampleRate > 0.0))
        return refuse ("could not read audio");

    const bool isMp3Reader = reader->getFormatName().containsIgnoreCase ("mp3");
    // Frame size matters only for MP3, where it goes into working out the length.
    const int samplesPerFrame =
        isMp3Reader ? mp3SamplesPerFrame (block.getData(), block.getSize()) : defaultSamplesPerFrame;
    // The length the header declares decides, before the buffer is made: a small file can
    // declare an hour of eight channels of silence.
    if (const auto needed = decodedBytesOf (*reader, samplesPerFrame);
        needed > maxBytes && reader->numChannels <= (unsigned int)maxSharedAudioChannels &&
        correctMp3Length (*reader, samplesPerFrame) <= maxSharedAudioSamples)
        return tooLarge (needed);
    auto audio = soundFolder != juce::File()
                     ? readAudioIntoFiles (*reader, soundFolder, samplesPerFrame, maxSharedAudioSamples)
                     : readAudioShared (*reader, samplesPerFrame, maxSharedAudioSamples);
    if (audio == nullptr || audio->getNumSamples() == 0)
        return refuse ("could not read audio");

    // The encoder's delay and padding that the file names are not part of the sound.
    if (isMp3Reader)
        audio = trimMp3Gapless (audio, block.getData(), juce::jmin ((size_t)65536, block.getSize()));

    info.sampleRate = reader->sampleRate;
    info.bitDepth = (int)reader->bitsPerSample;
    info.isFloat = reader->usesFloatingPointData;
    info.channels = audio->getNumChannels();
    // Keeps the first word of the reader's name: "WAV file" becomes "WAV".
    info.quality =
        reader->getFormatName().upToFirstOccurrenceOf (" ", false, false) + " " + formatKilohertz (info.sampleRate);
    result.metadata = reader->metadataValues;
    result.audio = std::move (audio);
    return result;
}

// Treats a complete file as a capture with a single chunk, so finish does the rest. No row is made
// here: one in a running state must exist already, or the bytes are dropped.
void CaptureAssembler::submitWholeFile (CaptureInfo info, juce::MemoryBlock bytes)
{
    if (info.id.isEmpty())
        return;
    // Lets go of an earlier entry of this id, with its bytes, and makes the result of a decode
    // still running stale.
    forget (info.id);
    if ((juce::int64)bytes.getSize() > maxCaptureBytes)
    {
        if (isStateOurs (rows.rowState (info.id)))
            rows.setRowState (info.id, "capture too large");
        return;
    }
    info.begun = true;
    info.ended = true;
    info.finished = false;
    info.expectedCount = 1;
    info.heldBytes = (juce::int64)bytes.getSize();
    pendingBytes += info.heldBytes;
    info.chunks.clear();
    info.chunks[0] = std::move (bytes);
    // Copied first, because info is moved from in the next statement.
    const auto id = info.id;
    pending[id] = std::move (info);
    finish (id);
}

void CaptureAssembler::sweepStale (juce::uint32 nowMs)
{
    // At most one sweep a second; swept lets the first through whatever the clock shows. The
    // unsigned difference survives the counter's wrap: from 4294967000 to 500 is 796 ms.
    if (swept && nowMs - lastSweepMs < 1000)
        return;
    swept = true;
    lastSweepMs = nowMs;

    // Ids are collected first, since forget, fail and finish erase entries and would upset the
    // loop over pending.
    juce::StringArray stale, gone;
    for (auto& [id, info] : pending)
    {
        // A capture whose row was removed has nothing left to fill: let it go now.
        if (info.begun && rows.rowState (id).isEmpty())
            gone.add (id);
        else if (info.lastMessageMs != 0 && nowMs - info.lastMessageMs > staleAfterMs)
            stale.add (id);
    }

    for (auto& id : gone)
        forget (id);

    for (auto& id : stale)
    {
        auto& info = pending[id];
        if (info.ended)
        {
            // Its "end" came, but some chunks never did.
            fail (info, "incomplete capture");
            continue;
        }
        // No "end" came, so what has arrived is taken as the whole: chunks 0, 1 and 2 are decoded
        // as three, while 0 and 2 leave a gap that finish reports as incomplete.
        info.ended = true;
        info.expectedCount = (int)info.chunks.size();
        finish (id);
    }
}

// Drops an id wherever it is. A pool job is not stopped, but without its ticket decodeDone ignores
// the result. Row states are left as they are.
void CaptureAssembler::forget (const juce::String& id)
{
    decoding.erase (id);
    if (auto it = pending.find (id); it != pending.end())
    {
        release (it->second);
        pending.erase (it);
    }
}

void CaptureAssembler::forgetAll()
{
    pending.clear();
    decoding.clear();
    // Set directly, since no entry is left that could hold bytes.
    pendingBytes = 0;
}
} // namespace page
