#pragma once

#include <juce_core/juce_core.h>

// The page's volume in session.json ("pageVolume", "pageMuted"), read when the page is built,
// and the script that sets the page's gain before it loads. Message thread.
struct PageVolumeStart
{
    double level = 1.0;
    bool muted = false;
    double lastAudible = 1.0;
    juce::String prefix; // the page script that sets the page's gain before it loads
};
PageVolumeStart readPageVolume();
juce::String buildPageVolumePrefix (double level, bool muted);

// The page's website data ("WebView2" in the library folder), made when missing.
juce::File getWebViewDataFolder();
