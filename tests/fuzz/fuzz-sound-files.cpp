// Every sound-file reader the program registers, through readAudioShared, and what the
// bytes are taken for; the first byte picks the format (WAV, AIFF, FLAC, Ogg Vorbis, MP3, Opus).
#include "fuzz-support.h"

#include "app/audio-formats.h"
#include "app/shared-audio.h"

// libvorbisfile 1.3.7 keeps some of what it read (headers libvorbis decoded for it) when it
// refuses some damaged streams, and libopusfile 0.12 a link's tags when it refuses a damaged
// chained stream (OP_EBADLINK); ov_fopen and op_open_memory on the same bytes do the same, so
// that is the libraries' and not the readers'. Nothing else of this target calls them.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libvorbisfile.so\nleak:libvorbis.so\nleak:libopusfile.so\n";
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static juce::AudioFormatManager& formats = *[]
    {
        auto* m = new juce::AudioFormatManager();
        registerAudioFormats (*m);
        return m;
    }();
    static const char* const extensions[] = {".wav", ".aiff", ".flac", ".ogg", ".mp3", ".opus"};
    describeSoundBytes (data + 1, size - 1);
    auto* format = formats.findFormatForFileExtension (extensions[data[0] % 6]);
    if (format == nullptr)
        return 0;
    auto* stream = new juce::MemoryInputStream (data + 1, size - 1, false);
    std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (stream, true));
    if (reader == nullptr)
        return 0;
    const int perFrame = reader->getFormatName().containsIgnoreCase ("mp3") ? mp3SamplesPerFrame (data + 1, size - 1)
                                                                            : defaultSamplesPerFrame;
    // One minute at most, so that a run stays within its memory limit.
    readAudioShared (*reader, perFrame, 48000 * 60);
    return 0;
}
