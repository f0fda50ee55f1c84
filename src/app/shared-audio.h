#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

// One float audio buffer shared by reference count between the message thread,
// background jobs and the audio thread. An empty handle means "no sound".
using SharedAudioBuffer = std::shared_ptr<juce::AudioBuffer<float>>;

// The longest sound read into memory: one hour at 48000 Hz, in samples per channel.
constexpr juce::int64 maxSharedAudioSamples = 172800000;

// The most channels a sound file may have to be read into memory.
constexpr int maxSharedAudioChannels = 8;

// Samples per frame assumed for MPEG audio when nothing else is known, and the
// frame size every non-MPEG format is read with.
constexpr int defaultSamplesPerFrame = 1152;

// A new buffer of that size; its samples are not cleared (callers fill them).
SharedAudioBuffer makeSharedBuffer (int numChannels, int numSamples);

// Advises huge pages for a large buffer whose samples were not yet written (a fresh
// AudioBuffer is not cleared), so filling it costs few page faults. Changes no sample.
void adviseLargeBuffer (juce::AudioBuffer<float>& buffer) noexcept;

// Takes over the samples of a buffer without copying them.
SharedAudioBuffer makeSharedBufferFrom (juce::AudioBuffer<float>&& buffer);

// The same samples in a buffer whose memory is a file of its own in folder, with no name, which
// goes with the last handle (platform/file-backed-memory.h): the system's page cache holds them,
// not the heap, and gives the memory back as it runs short. Each channel starts on a page. Null
// when the file cannot be made (no folder, no room): the caller keeps the buffer it has.
// Allocates and writes: never on the audio thread.
SharedAudioBuffer fileBackedCopy (const juce::AudioBuffer<float>& source, const juce::File& folder);

// A silent buffer of that size whose memory the system hands out only as it is first written,
// and which discardSamples gives back a range at a time: the working buffer of a long render
// that is read as it goes. Each channel starts on a page. Null when no such memory can be had.
SharedAudioBuffer makeWindowedBuffer (int numChannels, int numSamples);

// Samples [start, start + count) of every channel of a makeWindowedBuffer buffer are done with
// for good: their whole pages go back to the system and read as silence afterwards. Nothing for
// any other buffer.
void discardSamples (const SharedAudioBuffer& buffer, int start, int count) noexcept;

// True when the buffer's samples live in a file (fileBackedCopy).
bool isFileBacked (const SharedAudioBuffer& buffer) noexcept;

// The process lets go of the pages of a file-backed buffer it has read (they stay in the page
// cache, and the next read maps them again); nothing for a buffer on the heap. Any thread.
void releaseResidentSamples (const SharedAudioBuffer& buffer) noexcept;

// The same for samples [start, start + count) of every channel: what a reader that walks the
// sound from its start has done with (whole pages inside the range).
void releaseResidentSamples (const SharedAudioBuffer& buffer, int start, int count) noexcept;

// For a reader that walks a plain buffer from its start: when the buffer's samples lie in a file
// (any buffer fileBackedCopy, FileBackedSound or readAudioIntoFiles made, or a view of one), the
// process lets go of samples [start, end) of every channel, and of a page's worth before start,
// so no page between two calls stays; nothing for memory of any other kind. Any thread.
void letGoOfFramesBehind (const juce::AudioBuffer<float>& audio, juce::int64 start, juce::int64 end) noexcept;

// While one lives, a file-backed sound that a reading walks whole (an analysis, a search) has its
// pages let go every samplesLetGoEveryMs, so the process holds what the reading touched since
// then rather than the whole sound; when it goes, everything the reading touched goes too. The
// reading sees the same samples (a page let go is read again from the page cache). Nothing for a
// sound on the heap. One thread serves every reading at once, and runs only while there is one.
class SamplesLetGoWhileRead
{
public:
    explicit SamplesLetGoWhileRead (SharedAudioBuffer soundToRead);
    ~SamplesLetGoWhileRead();
    SamplesLetGoWhileRead (const SamplesLetGoWhileRead&) = delete;
    SamplesLetGoWhileRead& operator= (const SamplesLetGoWhileRead&) = delete;

private:
    SharedAudioBuffer sound;
    bool listed = false;
};
inline constexpr int samplesLetGoEveryMs = 40;

// Bytes of a file-backed buffer mapped into the process now; 0 for a buffer on the heap.
juce::int64 residentSampleBytes (const SharedAudioBuffer& buffer);

// Samples [start, start + count) of every channel: the buffer itself for the whole range; for a
// file-backed buffer the same samples in place, sharing its files; else a copy on the heap. Empty
// for a range outside the buffer.
SharedAudioBuffer sharedSampleRange (const SharedAudioBuffer& buffer, int start, int count);

namespace platform
{
class FileBackedWriter;
}

// A sound built a block at a time straight into files of their own in a folder, one a channel,
// with no name (fileBackedCopy's kind of buffer): the heap holds no more of it than the block
// being appended, whatever its length, and its length need not be known beforehand. Not ready
// when the files cannot be made; spent, and not ready, once a write fails or finish is called.
// Any thread but the audio thread.
class FileBackedSound
{
public:
    FileBackedSound (const juce::File& folder, int numChannels);
    ~FileBackedSound();

    bool isReady() const noexcept { return !writers.empty(); }
    int getNumSamples() const noexcept { return frames; }

    // numSamples more samples of each channel.
    bool append (const float* const* channels, int numSamples) noexcept;
    // The same from interleaved frames of `stride` floats, the channels first in each.
    bool appendInterleaved (const float* interleaved, int numSamples, int stride);

    // Every sample appended, mapped; empty when nothing was, or a write failed.
    SharedAudioBuffer finish();

    FileBackedSound (const FileBackedSound&) = delete;
    FileBackedSound& operator= (const FileBackedSound&) = delete;

private:
    std::vector<std::unique_ptr<platform::FileBackedWriter>> writers;
    std::vector<float> scratch;
    int frames = 0;
};

// What a whole-sound read met: how much came in against what the file named, and the damage its
// reader found (platform/decode-report.h; of other readers, only a sound file cut short is told).
// Frames per channel at the reader's rate.
struct SoundReadReport
{
    juce::int64 framesRead = 0;
    juce::int64 namedFrames = -1;   // the length the file names; -1 when it names none
    int damagedSpans = 0;           // stretches that could not be decoded
    juce::int64 silencedFrames = 0; // of those, frames kept in place as silence
    bool cutShort = false;          // the file stops before its own end
    double bitRate = 0.0;           // of a compressed sound, bits per second, without headers and tags; 0: unknown
};

// Reads the whole sound from the start. samplesPerFrame is the MPEG frame size
// (1152 for every other format); maxSamples caps the length per channel.
// Refuses, before allocating, readers with no or more than 8 channels, no rate,
// or a length above maxSamples. The length the header claims is cut to what the
// reader's stream can hold (samplesTheBytesCanHold), and the buffer of a compressed
// sound grows as samples are decoded; a read that fails part-way keeps what came
// before the failing frame (all the reader decoded, for the readers that report it).
// Gives an empty handle and, when asked, an error text on refusal; report, when given,
// says how the read went.
SharedAudioBuffer readAudioShared (juce::AudioFormatReader& reader, int samplesPerFrame = defaultSamplesPerFrame,
                                   juce::int64 maxSamples = maxSharedAudioSamples, juce::String* error = nullptr,
                                   SoundReadReport* report = nullptr);

// readAudioShared straight into files of their own in folder (FileBackedSound), with the same
// checks, the same reads and the same samples; the heap holds one block of 65536 samples a
// channel. readAudioShared's heap buffer when no file can be made there (no folder, no room).
SharedAudioBuffer readAudioIntoFiles (juce::AudioFormatReader& reader, const juce::File& folder,
                                      int samplesPerFrame = defaultSamplesPerFrame,
                                      juce::int64 maxSamples = maxSharedAudioSamples, juce::String* error = nullptr,
                                      SoundReadReport* report = nullptr);

// The most samples per channel readAudioShared reads for this reader: the length its header
// declares, cut to what its bytes can hold.
juce::int64 framesTheReaderCanGive (const juce::AudioFormatReader& reader,
                                    int samplesPerFrame = defaultSamplesPerFrame);

// The bytes of float samples readAudioShared's buffer may grow to for this reader, from the
// length its header declares (cut to what its bytes can hold) and its channels: what a budget
// compares before anything is allocated.
juce::int64 decodedBytesOf (const juce::AudioFormatReader& reader, int samplesPerFrame = defaultSamplesPerFrame);

// The most samples per channel numBytes of a file in the reader's format can hold:
// exact for WAV and AIFF, a generous bound for compressed formats; -1 when numBytes is.
juce::int64 samplesTheBytesCanHold (const juce::AudioFormatReader& reader, juce::int64 numBytes);

// The windowed-sinc conversion of a sound of sourceFrames frames from one rate to another, an
// output frame at a time: output frame j reads the source frames sourceFramesFor (j, j + 1), so a
// long sound converts a block at a time with the same samples as a conversion of it whole.
// Allocates on construction only.
class SoundResampler
{
public:
    SoundResampler (juce::int64 sourceFrames, double sourceRateHz, double targetRateHz);

    // False when the rates are alike (within 0.5 Hz), either is below 1000 Hz or there is no sound.
    bool converts() const noexcept { return kernel != nullptr; }
    juce::int64 getOutputFrames() const noexcept { return outLength; }
    // The source frames outputs [first, end) read.
    juce::Range<juce::int64> sourceFramesFor (juce::int64 first, juce::int64 end) const noexcept;

    // Outputs [first, first + count) of every channel into out[c][0..count), from source[c][k],
    // which holds source frame sourceStart + k, for every frame sourceFramesFor names.
    void process (const float* const* source, juce::int64 sourceStart, int numChannels, float* const* out,
                  juce::int64 first, int count) noexcept;

private:
    struct Kernel;
    juce::int64 centreOf (juce::int64 j) const noexcept;

    juce::int64 inLength = 0, outLength = 0;
    double ratio = 1.0;
    long long reach = 0;
    std::shared_ptr<Kernel> kernel;
    std::vector<float> weights;
};

// A windowed-sinc conversion to targetRate (Hz); a plain copy when either rate is
// below 1000 Hz, the rates differ by less than 0.5 Hz, or the buffer is empty.
// Allocates: message thread or background jobs only.
juce::AudioBuffer<float> resampleBuffer (const juce::AudioBuffer<float>& source, double sourceRate, double targetRate);

// resampleBuffer into a shared buffer; a shared plain copy when the rates differ
// by less than 1 Hz; empty when the buffer is empty or either rate is below 1000 Hz.
SharedAudioBuffer resampleShared (const juce::AudioBuffer<float>& source, double sourceRate, double targetRate);

// Samples per frame of the first valid MPEG audio frame header in the bytes
// (after an ID3v2 tag); 1152 when none is found within 64 KiB.
int mp3SamplesPerFrame (const void* data, size_t numBytes);

// mp3SamplesPerFrame of the file's first 65536 bytes; 1152 when it cannot be read.
int readMp3SamplesPerFrame (const juce::File& file);

// The reader's length in samples, corrected for MPEG frames of samplesPerFrame
// when the reader counted whole frames of 1152.
juce::int64 correctMp3Length (const juce::AudioFormatReader& reader, int samplesPerFrame);

// Catmull-Rom interpolation of a table at a fractional position; indices are
// clamped to the table. Audio thread safe: allocates nothing.
float interpolateCubic (const float* table, int length, double position) noexcept;

// The Catmull-Rom curve through four neighbouring points at fraction t between y0 and y1.
inline float cubicOfPoints (float ym1, float y0, float y1, float y2, float t) noexcept
{
    if (t <= 0.0f)
        return y0;
    return ((((y0 - y1) * 1.5f + (y2 - ym1) * 0.5f) * t + (ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2)) * t +
            (y1 - ym1) * 0.5f) *
               t +
           y0;
}

// The same at whole index i and fraction t (the position's floor and the rest, taken once for
// several tables that share a position): interpolateCubic is this, to the last bit.
inline float cubicAt (const float* table, int length, int i, float t) noexcept
{
    if (i >= 1 && i + 2 < length)
        return cubicOfPoints (table[i - 1], table[i], table[i + 1], table[i + 2], t);
    const auto at = [table, length] (int index) { return table[juce::jlimit (0, length - 1, index)]; };
    return cubicOfPoints (at (i - 1), at (i), at (i + 1), at (i + 2), t);
}
