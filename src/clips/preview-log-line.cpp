/*
 * Builds the text that describes a preview start: the clip's format, the output device, each gain
 * in the chain and the clip's active effects. previewLogLine puts the line together, using
 * previewDecibels for the gains and clipEffectsText for the effects. It only reads the clip and
 * the levels it is given.
 */
#include "clips/preview-log-line.h"

#include "fx/fx-device.h"

#include <cmath>

namespace
{
juce::String wholeNumber (double value)
{
    return juce::String ((juce::int64)std::llround (value));
}
} // namespace

juce::String previewDecibels (double gain)
{
    // Written as a negated test so that NaN also reads "off" and log10 never sees zero or a
    // negative gain. A gain of 0.5 gives "-6.0 dB".
    if (!(gain > 0.00001))
        return "off";
    return juce::String (std::max (-100.0, 20.0 * std::log10 (gain)), 1) + " dB";
}

juce::String clipEffectsText (const ClipRecord& clip)
{
    juce::StringArray effects;
    bool anyBand = false;
    for (const auto& band : clip.devices.eq.bands)
        anyBand = anyBand || band.on;
    // An EQ that is switched on with no band on is not listed.
    if (clip.devices.eq.on && anyBand)
        effects.add ("EQ");
    if (isFxActive (makeClipFxSettings (clip)))
        effects.add ("FX");
    const auto& d = clip.devices;
    const std::pair<bool, const char*> switches[] = {{d.drive.driveOn, "Drive"},    {d.comp.compOn, "Comp"},
                                                     {d.limiter.limitOn, "Limit"},  {d.glitch.glitchOn, "Glitch"},
                                                     {clip.normalize, "Normalize"}, {clip.mono, "Mono"}};
    for (auto [on, name] : switches)
        if (on)
            effects.add (name);
    if (clip.pitch != 0)
        effects.add ("Pitch " + juce::String (clip.pitch));
    // Half a cent is the smallest amount that wholeNumber rounds to 1, so the line never says
    // "Fine 0 ct".
    if (std::abs (clip.fine) >= 0.5f)
        effects.add ("Fine " + wholeNumber (clip.fine) + " ct");
    if (clip.editVolume < 0.999f)
        effects.add ("Volume " + previewDecibels (clip.editVolume));
    if (clip.fadeIn > 0 || clip.fadeOut > 0)
        effects.add ("Fades");
    return effects.isEmpty() ? juce::String ("none") : effects.joinIntoString (", ");
}

juce::String previewLogLine (const ClipRecord& clip, double playRate, const PreviewLevels& l)
{
    // Loaded audio decides the channel count; the stored field is used only when the clip has no
    // audio.
    const int channels = clip.audio != nullptr ? clip.audio->getNumChannels() : clip.channels;
    juce::String line;
    line << "Play \"" << clip.name << "\": file " << wholeNumber (clip.sampleRate) << " Hz " << clip.bitDepth
         << (clip.bitFloat ? "-bit float " : "-bit ") << channels << " ch, played at " << wholeNumber (playRate)
         << " Hz. ";
    line << "Output " << l.device << ". ";
    line << "Match " << (l.matchOn ? "on" : "off") << ", browser " << previewDecibels (l.pageVolume) << ", site player "
         << previewDecibels (l.sitePlayerGain) << (l.sitePlayerPlaying ? " (live)" : "");
    line << ", Out " << previewDecibels (l.outVolume) << (l.outMuted ? " muted" : "") << ", boost "
         << previewDecibels (l.matchTrim) << ", session " << previewDecibels (l.sessionVolume) << ", system "
         << previewDecibels (l.systemVolume) << ", clip gain " << previewDecibels (l.clipGain) << ", master "
         << previewDecibels (l.masterVolume) << ". ";
    line << "Clip effects: " << clipEffectsText (clip) << ".";
    return line;
}
