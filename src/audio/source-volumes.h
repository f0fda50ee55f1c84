#pragma once

#include "app/seconds-text.h"
#include "audio/recorder.h"

#include <functional>

// The settings keys of the four sources with a volume and a mute of their own.
namespace SourceVolumeKeys
{
inline const juce::String pageVolume{"pageVolume"}, pageMuted{"pageMuted"};
inline const juce::String previewVolume{"previewVolume"}, previewMuted{"previewMuted"};
inline const juce::String inputVolume{"inputVolume"}, inputMuted{"inputMuted"};
inline const juce::String desktopVolume{"desktopVolume"}, desktopMuted{"desktopMuted"};
inline const juce::String matchPageVolume{"matchPageVolume"}, matchTrim{"matchTrim"};
inline const juce::String maxCaptureSeconds{"maxCaptureSeconds"};
} // namespace SourceVolumeKeys

constexpr double silentLevel = 0.0005; // a level at or below this counts as silent
constexpr double maxMatchTrim = 64.0;
constexpr double maxCaptureLimitSeconds = 1800.0;

// One source's level (0..1), mute and the level it had before a mute.
struct SourceLevel
{
    double level = 1.0;
    bool muted = false;
    double levelBeforeMute = 1.0;

    bool isSilent() const noexcept { return muted || level <= silentLevel; }

    // Page and Out: unmuting a silent source puts back the level before the mute (or full).
    void toggleRestoring();
    // Input: unmuting keeps the level, even a silent one.
    void toggleKeepingLevel();
    // Desktop: unmuting sets the level before the mute (full when that was silent).
    void toggleDesktop();
};

// The gain a recorder or the transport gets from a source: 0 when muted or silent, else
// the level clamped to 0..1.
float sourceGain (const SourceLevel& source) noexcept;

// site x page x system volume, clamped to 0..1; a previewed recording ignores the site player.
double effectivePageVolume (double sitePlayerGain, double pageVolume, double systemVolume, bool previewIsRecording);

// A new Match trim from a moved Out volume; the current one when the page is near silent.
double matchTrimFor (double outVolume, double effective, double currentTrim);
double matchedOutVolume (double trim, double effective);
float clipGainFor (double sessionVolume, const SourceLevel& out);

// The "Max length" field. parse reads a duration (false when it cannot).
struct MaxLengthEntry
{
    bool accepted = false;
    double seconds = 0.0;   // the new limit, or the current one when refused
    juce::String fieldText; // what the field shows afterwards
    juce::String status;    // empty when nothing changed
    bool changed = false;
};
MaxLengthEntry readMaxLengthField (const juce::String& text, double current,
                                   const std::function<bool (const juce::String&, double&)>& parse);

// Why a take of an input holds no sound: the level or mute that kept it out (In for an input of
// the device, Desktop for the desktop's or the browser's sound), or else the input itself.
juce::String silentTakeReason (const SourceLevel& in, const SourceLevel& desktop, const juce::String& input,
                               bool loopback);

// The page volume button's icon file for a level.
juce::String volumeIconFor (double level, bool muted);

// The scripts that push the page volume and the capture limit into the page.
juce::String pageVolumeScript (double level, bool muted);
juce::String pageMaxSecondsScript (double seconds);

// The four sources, loaded from and stored to the settings, and handed to the recorder.
class SourceVolumes
{
public:
    SourceLevel page, out, input, desktop;
    bool matchOn = false;
    double matchTrim = 1.0;

    void load(); // from the settings store, clamped
    void storeAll() const;
    void publish (InputTap& recorder) const; // inputGain and desktopGain by atomic store

    void togglePageMute();
    void togglePreviewMute();
    void toggleInputMute (InputTap& recorder);
    void toggleDesktopMute (InputTap& recorder);
};
