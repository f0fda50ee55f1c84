#include "app/sound-file-read.h"

#include "app/audio-formats.h"
#include "platform/ogg-pages.h"
#include "platform/regular-file.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

const char* const noSoundClause = "it holds no sound";
const char* const noReadableSoundClause = "it holds no sound that can be read";

juce::String refusedFileSentence (const juce::String& fileName, const juce::String& clause)
{
    return "Could not read that file. " + fileName + ": " + clause;
}

namespace
{
std::atomic<ConverterFunction> theConverter{nullptr};
} // namespace

void setSoundConverter (ConverterFunction converter)
{
    theConverter.store (converter);
}

SoundConverter soundConverter()
{
    if (const auto converter = theConverter.load())
        return converter;
    return {};
}

namespace
{
platform::OggOpening oggOpeningOf (const juce::File& file)
{
    auto stream = platform::openRegularFile (file);
    return stream != nullptr ? platform::oggOpening (*stream) : platform::OggOpening{};
}

bool oggCutOrDamaged (const platform::OggOpening& ogg)
{
    return ogg.headerDamaged || ogg.cutBeforeSound;
}

// Whether the file's whole header names a sound of no frames where no reader of the program (nor
// ffmpeg) takes it: a Wave64 or CAF whose data chunk holds nothing, an MPEG stream whose Info or
// Xing frame counts no frames.
bool namesAnEmptySound (const juce::File& file)
{
    juce::MemoryBlock block;
    if (auto stream = platform::openRegularFile (file))
        stream->readIntoMemoryBlock (block, 65536);
    const auto* b = static_cast<const juce::uint8*> (block.getData());
    const auto n = (juce::int64)block.getSize();
    const auto is = [&] (juce::int64 at, const char* tag)
    { return at >= 0 && at + 4 <= n && std::memcmp (b + at, tag, 4) == 0; };
    const auto le64 = [&] (juce::int64 at)
    {
        juce::uint64 v = 0;
        for (int i = 7; i >= 0; --i)
            v = (v << 8) | b[at + i];
        return v;
    };
    const auto be = [&] (juce::int64 at, int bytes)
    {
        juce::uint64 v = 0;
        for (int i = 0; i < bytes; ++i)
            v = (v << 8) | b[at + i];
        return v;
    };
    if (is (0, "riff") && n >= 40)
        for (juce::int64 at = 40; at + 24 <= n;)
        {
            const auto size = le64 (at + 16);
            if (is (at, "data"))
                return size == 24;
            if (size < 24)
                return false;
            at += (juce::int64) ((size + 7) & ~(juce::uint64)7);
        }
    if (is (0, "caff"))
        for (juce::int64 at = 8; at + 12 <= n;)
        {
            const auto size = be (at + 4, 8);
            if (is (at, "data"))
                return size == 4; // its edit count alone
            if (size > (juce::uint64)n)
                return false;
            at += 12 + (juce::int64)size;
        }
    juce::int64 at = 0;
    while (at + 10 <= n && std::memcmp (b + at, "ID3", 3) == 0)
        at += 10 + (juce::int64) (((b[at + 6] & 0x7f) << 21) | ((b[at + 7] & 0x7f) << 14) | ((b[at + 8] & 0x7f) << 7) |
                                  (b[at + 9] & 0x7f));
    if (at + 4 > n || b[at] != 0xff || (b[at + 1] & 0xe0) != 0xe0)
        return false;
    for (juce::int64 tag = at + 4; tag + 12 <= n && tag < at + 48; ++tag)
        if (is (tag, "Info") || is (tag, "Xing"))
            return (be (tag + 4, 4) & 1) != 0 && be (tag + 8, 4) == 0;
    return false;
}
} // namespace

juce::String whyNoFrames (const juce::File& file)
{
    juce::MemoryBlock block;
    if (auto stream = platform::openRegularFile (file))
        stream->readIntoMemoryBlock (block, 65536);
    const auto* b = static_cast<const juce::uint8*> (block.getData());
    const auto n = (juce::int64)block.getSize();
    const bool aiff = n >= 12 && std::memcmp (b, "FORM", 4) == 0;
    const bool wav = n >= 12 && (std::memcmp (b, "RIFF", 4) == 0 || std::memcmp (b, "RF64", 4) == 0);
    if (!aiff && !wav)
        return noSoundClause;
    // The chunk that names the rate and channels: "COMM" of an AIFF, "fmt " of a WAV.
    for (juce::int64 at = 12; at + 8 <= n;)
    {
        const auto size = aiff ? ((juce::int64)b[at + 4] << 24 | b[at + 5] << 16 | b[at + 6] << 8 | b[at + 7])
                               : ((juce::int64)b[at + 7] << 24 | b[at + 6] << 16 | b[at + 5] << 8 | b[at + 4]);
        if (std::memcmp (b + at, aiff ? "COMM" : "fmt ", 4) == 0)
            return at + 8 + size <= n ? noSoundClause : noReadableSoundClause;
        at += 8 + size + (size & 1);
    }
    return noReadableSoundClause;
}

juce::String whyNoReader (const juce::File& file)
{
    if (!platform::isRegularFile (file))
        return "it cannot be opened for reading";
    if (namesAnEmptySound (file))
        return noSoundClause;
    // An Ogg stream whose opening pages are whole and name a codec, but that ends before any page
    // of sound, holds none; every other file no reader takes (cut in its header, damaged, no sound
    // file, a kind no reader of the program knows) holds none that can be read.
    const auto ogg = oggOpeningOf (file);
    return ogg.holdsNoSound && !oggCutOrDamaged (ogg) ? noSoundClause : noReadableSoundClause;
}

juce::String whyNotConverted (const ConvertedSound& converted, const juce::File& file)
{
    if (converted.unreadable || converted.failure.isEmpty())
        return whyNoReader (file);
    // The converter finds no sound in an Ogg stream whose opening pages were cut.
    if (converted.failure == noSoundClause)
        return oggCutOrDamaged (oggOpeningOf (file)) ? noReadableSoundClause : noSoundClause;
    return converted.failure;
}

namespace
{
juce::int64 framesIn (double seconds, double rate)
{
    return juce::jlimit<juce::int64> (1, maxSharedAudioSamples, (juce::int64)std::llround (seconds * rate));
}

SharedAudioBuffer firstFrames (const SharedAudioBuffer& audio, juce::int64 frames)
{
    auto cut = makeSharedBuffer (audio->getNumChannels(), (int)frames);
    for (int c = 0; c < audio->getNumChannels(); ++c)
        cut->copyFrom (c, 0, *audio, c, 0, (int)frames);
    return cut;
}
} // namespace

SoundFileRead readSoundFile (const juce::File& file, double maxSeconds, bool cutToLongest,
                             const SoundConverter& convert)
{
    SoundFileRead read;
    if (!platform::isRegularFile (file))
    {
        read.refusal = "there is no such file";
        return read;
    }
    if (file.getSize() == 0)
    {
        read.refusal = "the file is empty";
        return read;
    }
    const auto take = [&] (SharedAudioBuffer audio, double rate)
    {
        const auto longest = framesIn (maxSeconds, rate);
        if (audio->getNumSamples() > longest && !cutToLongest)
            read.tooLong = true;
        else
        {
            read.audio = audio->getNumSamples() > longest ? firstFrames (audio, longest) : std::move (audio);
            read.sampleRate = rate;
        }
        return read;
    };
    const auto converted = [&] (const juce::String& readersWhy)
    {
        if (!convert)
        {
            read.refusal = readersWhy.isNotEmpty() ? readersWhy : whyNoReader (file);
            return read;
        }
        auto made = convert (file, std::numeric_limits<juce::int64>::max());
        if (made.audio != nullptr && made.audio->getNumSamples() > 0 && made.sampleRate > 0.0)
            return take (std::move (made.audio), made.sampleRate);
        // The reader's reason stands where it took the file and the converter did no better.
        read.refusal = readersWhy.isNotEmpty() ? readersWhy : whyNotConverted (made, file);
        return read;
    };

    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    auto reader = createFileReader (formats, file);
    if (reader == nullptr)
        reader = createReaderByContent (formats, file);
    if (reader == nullptr)
        return converted ({});
    if (!(reader->sampleRate >= 1000.0) || reader->numChannels < 1)
        return converted (noReadableSoundClause);
    if (reader->numChannels > (unsigned int)maxSharedAudioChannels)
    {
        read.refusal = "it has " + juce::String (reader->numChannels) + " channels, and at most " +
                       juce::String (maxSharedAudioChannels) + " can be read";
        return read;
    }
    const bool mp3 = reader->getFormatName().containsIgnoreCase ("mp3");
    const int samplesPerFrame = mp3 ? readMp3SamplesPerFrame (file) : defaultSamplesPerFrame;
    const auto frames = framesTheReaderCanGive (*reader, samplesPerFrame);
    if (frames < 1)
        return converted (whyNoFrames (file));
    const auto longest = framesIn (maxSeconds, reader->sampleRate);
    if (frames > longest && !cutToLongest)
    {
        read.tooLong = true;
        return read;
    }
    SharedAudioBuffer audio;
    if (frames > longest)
    {
        audio = makeSharedBuffer ((int)reader->numChannels, (int)longest);
        if (!reader->read (audio.get(), 0, (int)longest, 0, true, true))
            audio.reset();
    }
    else
        audio = readAudioShared (*reader, samplesPerFrame, frames);
    if (audio == nullptr || audio->getNumSamples() < 1)
        return converted (noReadableSoundClause);
    return take (std::move (audio), reader->sampleRate);
}
