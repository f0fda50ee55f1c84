/*
 * Decides what Play, Pause and Stop do to the clip preview, and words the answer. A pause exists
 * only here: the preview is really stopped, and its clip id, name and position are kept for a
 * later startPreview. A non-empty pausedId is what marks the pause, so each path that resumes or
 * stops clears it.
 */
#include "audio/transport-commands.h"

juce::String TransportCommands::playingText (const juce::String& name)
{
    return name.isNotEmpty() ? "Playing: " + name : juce::String ("Playing");
}

juce::String notReadyToPlaySentence (const juce::String& name, const juce::String& failedState)
{
    if (failedState.isNotEmpty())
        return "Nothing to play: " + name + " did not come in (" + failedState + ").";
    return "That clip is not ready to preview yet";
}

juce::String TransportCommands::refusal (const SelectedClip& clip, bool listEmpty) const
{
    if (clip.id.isEmpty())
        return listEmpty ? "No clips to preview" : "Select a clip to preview";
    if (!clip.ready)
        return notReadyToPlaySentence (clip.name, clip.failedState);
    return {};
}

juce::String TransportCommands::play (const SelectedClip& clip, bool listEmpty)
{
    refused = false;
    if (isPaused() && clip.id == pausedId)
    {
        // The pause is dropped before the start, so it is gone even if the preview refuses; the
        // next play then begins at 0. The empty return leaves the status to the preview.
        const auto from = pausePosition;
        pausedId = {};
        if (!preview.startPreview (clip.id, from))
            return {};
        return playingText (clip.name);
    }
    return previewSelected (clip, listEmpty);
}

juce::String TransportCommands::previewSelected (const SelectedClip& clip, bool listEmpty)
{
    // A refusal returns before pausedId is cleared, so a clip paused earlier can still be resumed.
    if (auto why = refusal (clip, listEmpty); why.isNotEmpty())
    {
        refused = true;
        return why;
    }
    refused = false;
    pausedId = {};
    preview.startPreview (clip.id, 0.0);
    return {};
}

juce::String TransportCommands::togglePause (RecordingTakes& takes, bool pageTakeRunning,
                                             const SelectedClip& playingClip)
{
    refused = false;
    // The sentence follows what setPaused returns, not what was asked of it.
    if (takes.isRunning())
        return takes.setPaused (!takes.isPaused()) ? "Recording paused." : "Recording.";
    if (pageTakeRunning)
        return "Pause holds a microphone take. Press Stop to finish the page recording.";
    if (preview.isPreviewPlaying() && playingClip.id.isNotEmpty())
    {
        // Read before stopPreview, since a stopped preview need not keep its position.
        pausePosition = juce::jmax (0.0, preview.getPreviewPosition());
        pausedId = playingClip.id;
        pausedName = playingClip.name;
        preview.stopPreview();
        return "Paused";
    }
    if (isPaused())
    {
        // Copied because pausedId is cleared before the id is used. The name comes from the pause
        // as well, as playingClip may be empty when nothing plays.
        const auto id = pausedId;
        pausedId = {};
        if (!preview.startPreview (id, pausePosition))
            return {};
        return playingText (pausedName);
    }
    refused = true;
    return "Nothing is playing";
}

juce::String TransportCommands::stop (bool takeWasRunning, bool othersStopped)
{
    refused = false;
    bool stopped = othersStopped;
    // A paused preview counts as something to stop, although it no longer plays.
    if (preview.isPreviewPlaying() || isPaused())
    {
        preview.stopPreview();
        pausedId = {};
        stopped = true;
    }
    if (takeWasRunning)
        return {};
    return stopped ? "Stopped" : "Nothing to stop";
}
