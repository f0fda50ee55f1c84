/*
 * Keeps a level and a mute for four sources and turns them into gains, status sentences and page
 * scripts. A toggle changes the SourceLevel first; the input and desktop ones then store the new
 * gain in the recorder, and the settings are written last. load does not touch a recorder, so
 * publish has to follow it before the loaded gains take effect there. The free functions work from
 * their arguments alone.
 */
#include "audio/source-volumes.h"

#include "app/settings-store.h"
#include "app/volume-icon.h"

#include <cmath>

// Tests for silence, not just the mute flag, so a call on an unmuted source at level 0 brings the
// sound back instead of muting it.
void SourceLevel::toggleRestoring()
{
    if (isSilent())
    {
        muted = false;
        // An audible level stays as it is, even one set during the mute. With level 0 and
        // levelBeforeMute 0.4 the level becomes 0.4; with both at 0 it becomes 1.0.
        if (level <= silentLevel)
            level = levelBeforeMute > silentLevel ? levelBeforeMute : 1.0;
        return;
    }
    levelBeforeMute = level;
    muted = true;
}

void SourceLevel::toggleKeepingLevel()
{
    muted = !muted;
}

// Looks at the mute flag alone: at level 0 and unmuted, the first call mutes and remembers 0, and
// the second sets 1.0. A level set during the mute gives way to the remembered one.
void SourceLevel::toggleDesktop()
{
    if (muted)
    {
        muted = false;
        level = levelBeforeMute > silentLevel ? levelBeforeMute : 1.0;
        return;
    }
    levelBeforeMute = level;
    muted = true;
}

juce::String silentTakeReason (const SourceLevel& in, const SourceLevel& desktop, const juce::String& input,
                               bool loopback)
{
    // isSilent covers both a mute and a low level. The mute is reported first, because a raised
    // level stays silent while the flag is set.
    if (loopback && desktop.isSilent())
        return desktop.muted ? "It is silent because Desktop is muted. Click Desktop in the Mixer, then record again."
                             : "It is silent because the Desktop level is off. Drag the Desktop fader in the Mixer "
                               "up, then record again.";
    if (!loopback && in.isSilent())
        return in.muted ? "It is silent because In is muted. Click the speaker on In, then record again."
                        : "It is silent because the In level is off. Drag the In bar up, then record again.";
    return "It is silent: no sound came from " + input + ".";
}

float sourceGain (const SourceLevel& source) noexcept
{
    return source.isSilent() ? 0.0f : (float)juce::jlimit (0.0, 1.0, source.level);
}

double effectivePageVolume (double sitePlayerGain, double pageVolume, double systemVolume, bool previewIsRecording)
{
    const auto site = previewIsRecording ? 1.0 : sitePlayerGain;
    return juce::jlimit (0.0, 1.0, site * pageVolume * systemVolume);
}

// With Out at 0.6 and an effective page volume of 0.3 the trim is 2. If the page then drops to
// 0.2, matchedOutVolume gives 0.4, so the ratio between the two holds.
double matchTrimFor (double outVolume, double effective, double currentTrim)
{
    // Near zero the ratio says nothing useful, and at zero the division has no result, so the last
    // trim is kept.
    if (effective <= 0.001)
        return currentTrim;
    return juce::jlimit (0.0, maxMatchTrim, outVolume / effective);
}

double matchedOutVolume (double trim, double effective)
{
    return juce::jlimit (0.0, 1.0, trim * effective);
}

float clipGainFor (double sessionVolume, const SourceLevel& out)
{
    return (float)juce::jlimit (0.0, 1.0, sessionVolume * sourceGain (out));
}

MaxLengthEntry readMaxLengthField (const juce::String& text, double current,
                                   const std::function<bool (const juce::String&, double&)>& parse)
{
    MaxLengthEntry entry;
    const auto typed = text.trim().toLowerCase();
    double value = 0.0;
    // Empty text and these words skip the parser and leave value at 0, which means no limit.
    if (!(typed.isEmpty() || typed == "max" || typed == "whole" || typed == "all"))
    {
        if (parse == nullptr || !parse (typed, value) || value < 0.0)
        {
            // A refusal hands back the current limit and leaves accepted and changed false, so the
            // field returns to what it showed for that limit.
            entry.seconds = current;
            entry.fieldText = current > 0.0 ? secondsText (current) : juce::String();
            entry.status = "Type seconds, such as 12 or 1:30. Leave it empty for the whole clip.";
            return entry;
        }
    }
    // Noted before the clamp, which would hide it: 2000 becomes 1800. The status then appears even
    // if the limit was 1800 already, and changed is true although the number is the same.
    const auto capped = value > maxCaptureLimitSeconds;
    value = juce::jmin (value, maxCaptureLimitSeconds);
    entry.accepted = true;
    entry.seconds = value;
    entry.fieldText = value > 0.0 ? secondsText (value) : juce::String();
    if (std::abs (value - current) >= 0.001 || capped)
    {
        entry.changed = true;
        entry.status = capped         ? "Max length is capped at 30 minutes."
                       : value <= 0.0 ? "Max length is the whole clip."
                                      : "Max length is " + maxLengthText (value) + ".";
    }
    return entry;
}

juce::String volumeIconFor (double level, bool muted)
{
    return volumeIconFileName (level, muted);
}

// The && makes the script do nothing in a page that has not defined the function.
juce::String pageVolumeScript (double level, bool muted)
{
    return "window.__jxSetPageVolume && window.__jxSetPageVolume(" + juce::String (level, 4) + "," +
           (muted ? "true" : "false") + ");";
}

juce::String pageMaxSecondsScript (double seconds)
{
    return "window.__jxSetMaxSeconds && window.__jxSetMaxSeconds(" +
           (seconds <= 0.0 ? juce::String ("0") : secondsText (seconds)) + ");";
}

void SourceVolumes::load()
{
    using namespace SourceVolumeKeys;
    auto read = [] (SourceLevel& source, const juce::String& levelKey, const juce::String& muteKey)
    {
        source.level = juce::jlimit (0.0, 1.0, sessionGetLevel (levelKey, 1.0));
        source.muted = sessionGetBool (muteKey);
        // The level before a mute is not among the settings, so it is rebuilt here: a stored 0.3
        // gives 0.3, a stored 0 gives 1.0.
        source.levelBeforeMute = source.level > silentLevel ? source.level : 1.0;
    };
    read (page, SourceVolumeKeys::pageVolume, SourceVolumeKeys::pageMuted);
    read (out, previewVolume, previewMuted);
    read (input, inputVolume, inputMuted);
    read (desktop, desktopVolume, desktopMuted);
    matchOn = sessionGetBool (matchPageVolume);
    // Inside this method the plain name matchTrim is the member, which hides the key of the same
    // name; the key needs its namespace.
    matchTrim = sessionGetNumberInRange (SourceVolumeKeys::matchTrim, 1.0, 0.0, maxMatchTrim);
}

// Writes the levels and mutes only; matchOn and matchTrim, which load also reads, are not written
// here.
void SourceVolumes::storeAll() const
{
    using namespace SourceVolumeKeys;
    sessionSetLevelAndMuted (pageVolume, page.level, pageMuted, page.muted);
    sessionSetLevelAndMuted (previewVolume, out.level, previewMuted, out.muted);
    sessionSetLevelAndMuted (inputVolume, input.level, inputMuted, input.muted);
    sessionSetLevelAndMuted (desktopVolume, desktop.level, desktopMuted, desktop.muted);
}

void SourceVolumes::publish (InputTap& recorder) const
{
    recorder.inputGain.store (sourceGain (input));
    recorder.desktopGain.store (sourceGain (desktop));
}

void SourceVolumes::togglePageMute()
{
    page.toggleRestoring();
    sessionSetLevelAndMuted (SourceVolumeKeys::pageVolume, page.level, SourceVolumeKeys::pageMuted, page.muted);
}

void SourceVolumes::togglePreviewMute()
{
    out.toggleRestoring();
    sessionSetLevelAndMuted (SourceVolumeKeys::previewVolume, out.level, SourceVolumeKeys::previewMuted, out.muted);
}

void SourceVolumes::toggleInputMute (InputTap& recorder)
{
    input.toggleKeepingLevel();
    recorder.inputGain.store (sourceGain (input));
    sessionSetLevelAndMuted (SourceVolumeKeys::inputVolume, input.level, SourceVolumeKeys::inputMuted, input.muted);
}

void SourceVolumes::toggleDesktopMute (InputTap& recorder)
{
    desktop.toggleDesktop();
    recorder.desktopGain.store (sourceGain (desktop));
    sessionSetLevelAndMuted (SourceVolumeKeys::desktopVolume, desktop.level, SourceVolumeKeys::desktopMuted,
                             desktop.muted);
}
