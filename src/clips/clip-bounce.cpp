/*
 * Builds clips from rendered buffers and finds free names in the clip list and on disk.
 * makeBouncedClip chains the two halves: prepareBouncedClip fills a whole record without looking
 * at the list, then nameBouncedClip needs the list to settle the name. The file helpers count the
 * same way, from 2 to 99, but report failure where the clip name falls back to itself.
 */
#include "clips/clip-bounce.h"

#include "clips/clip-analysis.h"

#include <algorithm>

namespace
{
bool nameTaken (const std::vector<ClipRecord>& clips, const juce::String& name)
{
    return std::any_of (clips.begin(), clips.end(), [&] (const ClipRecord& c) { return c.name == name; });
}
} // namespace

juce::String uniqueClipName (const std::vector<ClipRecord>& clips, const juce::String& name)
{
    if (!nameTaken (clips, name))
        return name;
    // With "Kick" and "Kick 2" in the list, i = 3 gives "Kick 3". The match is exact, so "kick"
    // does not block "Kick".
    for (int i = 2; i <= 99; ++i)
    {
        const auto candidate = name + " " + juce::String (i);
        if (!nameTaken (clips, candidate))
            return candidate;
    }
    return name;
}

bool makeBouncedClip (const std::vector<ClipRecord>& clips, const juce::String& name, juce::AudioBuffer<float>&& buffer,
                      double rate, ClipRecord& clip)
{
    if (!prepareBouncedClip (name, std::move (buffer), rate, clip))
        return false;
    nameBouncedClip (clips, clip);
    return true;
}

// Call it before the clip joins the list: a clip already there would find its own name taken and
// become "Kick 2".
void nameBouncedClip (const std::vector<ClipRecord>& clips, ClipRecord& clip)
{
    clip.name = uniqueClipName (clips, clip.name);
    clip.description = clip.name;
}

bool prepareBouncedClip (const juce::String& name, juce::AudioBuffer<float>&& buffer, double rate, ClipRecord& clip)
{
    // Written as a negated >= so that a NaN rate is refused too.
    if (buffer.getNumSamples() < 1 || buffer.getNumChannels() < 1 || !(rate >= 1000.0))
        return false;

    // Filled apart from `clip`, which therefore stays untouched when the input is refused.
    ClipRecord made;
    made.id = "bounce-" + juce::Uuid().toString();
    made.name = name;
    made.description = made.name;
    made.state = ClipState::ready;
    made.sampleRate = rate;
    made.bitDepth = 32;
    made.bitFloat = true;
    made.channels = std::max (1, buffer.getNumChannels());
    // Frames over rate: 96000 frames at 48000 Hz give 2 seconds. Length, channels and crop are
    // read here because the buffer is moved away below.
    made.lengthSeconds = buffer.getNumSamples() / rate;
    made.kind = clipLengthKind (false, made.lengthSeconds);
    made.cropStart = 0;
    made.cropEnd = buffer.getNumSamples();
    made.audio = makeSharedBufferFrom (std::move (buffer));
    // Comes last because the reading needs the audio, rate and crop set above.
    readQuickTempoAndKey (made);
    clip = std::move (made);
    return true;
}

juce::File nextFreeFile (const juce::File& folder, const juce::String& stem, const juce::String& extension)
{
    auto file = folder.getChildFile (stem + extension);
    for (int i = 2; i <= 99 && file.existsAsFile(); ++i)
        file = folder.getChildFile (stem + " " + juce::String (i) + extension);
    // The loop can also end on the " 99" name while that exists, hence one more test.
    return file.exists() ? juce::File() : file;
}

juce::File freeMidiBounceFile (const juce::File& saveFolder, const juce::File& fallbackFolder, const juce::String& stem,
                               juce::String& error)
{
    const auto folder = saveFolder.isDirectory() ? saveFolder : fallbackFolder;
    if (!folder.createDirectory())
    {
        error = "Could not create " + folder.getFullPathName();
        return {};
    }
    const auto file = nextFreeFile (folder, stem, ".mid");
    if (file == juce::File())
        error = "Could not find a free name for " + stem + ".mid up to " + stem + " 99.mid in " +
                folder.getFullPathName() + ".";
    return file;
}
