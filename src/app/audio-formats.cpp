#include "app/audio-formats.h"

#include "platform/opus-audio-format.h"
#include "platform/regular-file.h"

namespace
{
// Bytes the file is read ahead by.
constexpr int readAhead = 1 << 20;

template <typename Format>
void registerOnce (juce::AudioFormatManager& manager, const char* extension, bool makeDefault)
{
    if (manager.findFormatForFileExtension (extension) == nullptr)
        manager.registerFormat (new Format(), makeDefault);
}
} // namespace

void registerAudioFormats (juce::AudioFormatManager& manager)
{
    registerOnce<juce::WavAudioFormat> (manager, ".wav", true);
    registerOnce<juce::AiffAudioFormat> (manager, ".aiff", false);
    registerOnce<juce::FlacAudioFormat> (manager, ".flac", false);
    registerOnce<juce::OggVorbisAudioFormat> (manager, ".ogg", false);
    registerOnce<juce::MP3AudioFormat> (manager, ".mp3", false);
    registerOnce<platform::OpusAudioFormat> (manager, ".opus", false);
}

std::unique_ptr<juce::AudioFormatReader> createFileReader (juce::AudioFormatManager& manager, const juce::File& file)
{
    for (auto* format : manager)
        if (format->canHandleFile (file))
            if (auto stream = platform::openRegularFile (file))
            {
                auto buffered = std::make_unique<juce::BufferedInputStream> (stream.release(), readAhead, true);
                // On success the reader owns the stream.
                if (auto* reader = format->createReaderFor (buffered.get(), false))
                {
                    buffered.release();
                    return std::unique_ptr<juce::AudioFormatReader> (reader);
                }
            }
    return nullptr;
}
