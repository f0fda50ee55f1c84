#pragma once

#include <juce_core/juce_core.h>

namespace page
{
// The texts of src/page/scripts/*.js, compiled in.
namespace scriptText
{
extern const char* const paint;
extern const char* const crop;
extern const char* const edit_keys;
extern const char* const location_watch;
extern const char* const capture;
} // namespace scriptText

// The capture script: sounds the page plays go to the host, the page's sound
// runs through the page volume, and the own level is reported.
juce::String buildPageCaptureScript();

// Keeps blank and internal pages black.
juce::String pagePaintScript();

// The crop function followed by the top-window restore of the stored crop.
juce::String cropScript();

// The program's editing hotkeys pressed in the page, for the edit keys' own script world
// (platform::PageHost::setUserScripts); its key map ("window.__varnKeys=...;") is run there too.
juce::String editKeysScript();
juce::String locationWatchScript();

// "window.__jxPageGain=…;window.__jxPageLevel=…;window.__jxPageMuted=…;" with four decimals.
juce::String pageVolumePrefix (double level, bool muted);

// Every script injected at document start among the page's own, in order (the edit keys' script
// runs in a world of its own).
juce::StringArray injectedPageScripts (double pageLevel, bool pageMuted);

// Short scripts the host evaluates in the page.
juce::String cancelGrabsScript();
juce::String stopCaptureScript (const juce::String& id);
juce::String setMaxSecondsScript (double seconds);
juce::String setPageVolumeScript (double level, bool muted);
juce::String reportOwnInFramesScript();
juce::String takeModeScript (bool direct);
juce::String descriptionScript();
// The description script's result (JSON text from the page) as a trimmed text, at most
// maxDescriptionLength characters; empty for a failed script or a result that is no text.
juce::String descriptionFromScriptResult (bool ok, const juce::String& jsonResult);
constexpr int maxDescriptionLength = 4000;
juce::String refreshListScript();
juce::String hotkeysScript (const juce::var& keyMap);

// The crop setter: stores n for the page's host and applies it (top window only).
juce::String cropSetterScript (int pixels);
} // namespace page
