/*
 * Reads the saved page volume and mute flag, builds the script that sets them before the page
 * loads, and supplies the folder for the page's data.
 */
#include "page/page-volume-start.h"

#include "app/folders.h"
#include "app/settings-store.h"

juce::String buildPageVolumePrefix (double level, bool muted)
{
    const double gain = muted ? 0.0 : level;
    return "window.__jxPageGain=" + juce::String (gain, 4) + ";window.__jxPageLevel=" + juce::String (level, 4) +
           ";window.__jxPageMuted=" + (muted ? "true" : "false") + ";";
}

PageVolumeStart readPageVolume()
{
    PageVolumeStart page;
    page.level = sessionGetLevel ("pageVolume", 1.0);
    page.muted = sessionGetBool ("pageMuted");
    // A saved level of 0.2 is kept, while 0.0003 counts as silent and gives 1.0.
    page.lastAudible = page.level > 0.0005 ? page.level : 1.0;
    page.prefix = buildPageVolumePrefix (page.level, page.muted);
    return page;
}

juce::File getWebViewDataFolder()
{
    auto folder = getLibraryFolder().getChildFile ("WebView2");
    folder.createDirectory();
    return folder;
}
