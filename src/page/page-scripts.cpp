/*
 * Builds the JavaScript the program runs in a page, as plain text: the compiled-in scripts, the
 * list injected at document start, and short calls made later. The short calls reach functions
 * that the injected scripts leave on window, so most test that the function exists first and do
 * nothing on a page without it. Numbers are clamped and text is JSON-encoded before either enters
 * a script.
 */
#include "page/page-scripts.h"

#include "platform/untrusted-input.h"

namespace page
{
juce::String buildPageCaptureScript()
{
    return scriptText::capture;
}
juce::String pagePaintScript()
{
    return scriptText::paint;
}
juce::String cropScript()
{
    return scriptText::crop;
}
juce::String editKeysScript()
{
    return scriptText::edit_keys;
}
juce::String locationWatchScript()
{
    return scriptText::location_watch;
}

juce::String pageVolumePrefix (double level, bool muted)
{
    // Level 1.5 while muted gives gain 0.0000 but level 1.0000, so the chosen level survives a
    // mute.
    level = juce::jlimit (0.0, 1.0, level);
    const double gain = muted ? 0.0 : level;
    return "window.__jxPageGain=" + juce::String (gain, 4) + ";window.__jxPageLevel=" + juce::String (level, 4) +
           ";window.__jxPageMuted=" + (muted ? "true" : "false") + ";";
}

juce::StringArray injectedPageScripts (double pageLevel, bool pageMuted)
{
    // The volume globals come before the capture script, so they are already set when it starts.
    return {pagePaintScript(), cropScript(), locationWatchScript(), pageVolumePrefix (pageLevel, pageMuted),
            buildPageCaptureScript()};
}

juce::String cancelGrabsScript()
{
    return "window.__jxCancelGrabs && window.__jxCancelGrabs();";
}

juce::String stopCaptureScript (const juce::String& id)
{
    // JSON encoding quotes and escapes the id, so a quote inside it cannot end the argument early.
    return "window.__jxStop && window.__jxStop(" + juce::JSON::toString (id) + ");";
}

juce::String setMaxSecondsScript (double seconds)
{
    return "window.__jxSetMaxSeconds && window.__jxSetMaxSeconds(" + juce::String (juce::jmax (0.0, seconds)) + ");";
}

juce::String setPageVolumeScript (double level, bool muted)
{
    return "window.__jxSetPageVolume && window.__jxSetPageVolume(" + juce::String (juce::jlimit (0.0, 1.0, level), 4) +
           "," + (muted ? "true" : "false") + ");";
}

juce::String reportOwnInFramesScript()
{
    // Visits the top window and frames down to depth 4. Reading a frame of another origin throws,
    // and the catch lets the walk go on.
    return "(function(){var walk=function(w,d){try{if(w.__jxReportOwn)w.__jxReportOwn();}catch(e){}"
           "if(d>=4)return;for(var "
           "i=0;i<w.frames.length;i++){try{walk(w.frames[i],d+1);}catch(e){}}};walk(window,0);})();";
}

juce::String takeModeScript (bool direct)
{
    return direct ? "window.__jxTakeMode='direct'; window.__jxDirectKey='';" : "window.__jxTakeMode='web';";
}

juce::String descriptionScript()
{
    return "window.__jxDescription ? window.__jxDescription() : ''";
}

juce::String descriptionFromScriptResult (bool ok, const juce::String& jsonResult)
{
    if (!ok)
        return {};
    const auto value = parseUntrustedJsonValue (jsonResult);
    if (!value.isString())
        return {};
    // The text is trimmed before the cut, so leading blanks do not use up the length.
    return value.toString().trim().substring (0, maxDescriptionLength);
}

juce::String refreshListScript()
{
    return "(function(){ if (typeof window.__jxRefreshList !== 'function') return 'missing'; return "
           "window.__jxRefreshList(); })()";
}

juce::String hotkeysScript (const juce::var& keyMap)
{
    return "window.__varnKeys=" + juce::JSON::toString (keyMap, true) + ";";
}

juce::String cropSetterScript (int pixels)
{
    // 900 is stored as 720; -5 becomes 0, which deletes the host's entry. A storage error is
    // swallowed, so the crop is still applied.
    pixels = juce::jlimit (0, 720, pixels);
    return cropScript() +
           "\n(function(n){try{if(window.top!==window)return;var host=String(location.hostname).toLowerCase();"
           "var map={};try{map=JSON.parse(localStorage.getItem('q7luxTopCrop')||'{}')||{};}catch(e){map={};}"
           "if(host){if(n>0)map[host]=n;else delete "
           "map[host];try{localStorage.setItem('q7luxTopCrop',JSON.stringify(map));}catch(e){}}"
           "}catch(e){}window.__q7luxApplyCrop(n);})(" +
           juce::String (pixels) + ");";
}
} // namespace page
