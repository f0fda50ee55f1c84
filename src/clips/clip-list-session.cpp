/*
 * Names, reads and deletes the audio files kept in the session-clips folder under the library. A
 * stored name is cut to a bare file name and placed inside that folder, and its sound is decoded
 * once and cached by full path, so clips naming one file share it. Deletion takes nothing but an
 * existing file directly in that folder.
 */
#include "clips/clip-list-file.h"

#include "app/atomic-file.h"
#include "app/audio-formats.h"
#include "app/json-fields.h"

juce::String sessionClipName (const ClipRecord& clip)
{
    juce::String safe;
    for (auto p = clip.id.getCharPointer(); !p.isEmpty();)
    {
        const auto ch = p.getAndAdvance();
        // Two ids can end up with one stem, as a/b and a:b both give a_b; the hash of the
        // untouched id, added after the cut to 60 characters, tells them apart.
        safe += (juce::CharacterFunctions::isLetterOrDigit (ch) || ch == '-' || ch == '_')
                    ? juce::String::charToString (ch)
                    : juce::String ("_");
    }
    if (safe.isEmpty())
        safe = "clip";
    if (safe.length() > 60)
        safe = safe.substring (0, 60);
    return safe + "-" + clipTextHashHex (clip.id);
}

bool isBareSessionName (const juce::String& name)
{
    return name.isNotEmpty() && name != "." && !name.contains ("..") && !name.containsChar ('/') &&
           !name.containsChar ('\\') && !name.containsChar (0);
}

bool readClipAudio (ClipRecord& clip, const juce::File& file, juce::AudioFormatManager& formats,
                    const juce::File& soundFolder)
{
    auto reader = createFileReader (formats, file);
    if (reader == nullptr)
        return false;
    const int frameSize =
        reader->getFormatName().containsIgnoreCase ("mp3") ? readMp3SamplesPerFrame (file) : defaultSamplesPerFrame;
    // Decoded a block at a time into its own file: no moment of a load holds the sound on the heap.
    auto audio = soundFolder != juce::File() ? readAudioIntoFiles (*reader, soundFolder, frameSize)
                                             : readAudioShared (*reader, frameSize, maxSharedAudioSamples);
    // The negated comparison also refuses a rate that is not a number.
    if (audio == nullptr || !(reader->sampleRate > 0.0))
        return false;
    // A sound that is not in a file yet gets one more try; if the copy fails, the sound is kept as
    // it is and the load still succeeds.
    if (soundFolder != juce::File() && !isFileBacked (audio))
        if (auto moved = fileBackedCopy (*audio, soundFolder))
            audio = std::move (moved);
    clip.sampleRate = reader->sampleRate;
    clip.channels = audio->getNumChannels();
    clip.audio = std::move (audio);
    return true;
}

juce::File ClipListFile::sessionFolder() const
{
    // The user's audio: a folder nobody else may enter.
    const auto folder = library.getChildFile ("session-clips");
    keepFolderPrivate (folder);
    return folder;
}

juce::File ClipListFile::sessionCandidate (const juce::DynamicObject& o, const juce::File& folder)
{
    auto session = o.getProperty (jsonfield::key ("session")).toString();
    // Text without a backslash stays whole: folder\a.wav gives a.wav, while folder/a.wav keeps its
    // slash and ends as an empty File.
    session = session.fromLastOccurrenceOf ("\\", false, false);
    return isBareSessionName (session) ? folder.getChildFile (session) : juce::File();
}

bool ClipListFile::readSessionAudio (ClipRecord& clip, const juce::File& file, const juce::File& soundFolder)
{
    // A failed read leaves an empty entry here, which the null test takes as not yet read, so the
    // next call tries the file again.
    auto& known = sessionSounds[file.getFullPathName()];
    if (known.audio == nullptr)
    {
        ClipRecord read;
        if (!readClipAudio (read, file, formats, soundFolder))
            return false;
        known = {read.audio, read.sampleRate};
    }
    clip.audio = known.audio;
    clip.sampleRate = known.rate;
    clip.channels = known.audio->getNumChannels();
    return true;
}

bool ClipListFile::deleteSessionFile (const ClipRecord& clip) const
{
    return deleteSessionFile (clip.sessionFile);
}

bool ClipListFile::deleteSessionFile (const juce::File& file) const
{
    if (file == juce::File() || !isBareSessionName (file.getFileName()))
        return false;
    if (file.getParentDirectory() != library.getChildFile ("session-clips") || !file.existsAsFile())
        return false;
    return file.deleteFile();
}
