#include "app/audio-formats.h"

#include "platform/opus-audio-format.h"

namespace
{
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
