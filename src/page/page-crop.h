#pragma once

#include "app/status-sink.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace page
{
constexpr int maxCropPixels = 720;

// The largest crop for a page view of this height (negative: no view).
int maxPageCrop (int viewHeight);

// The per-site crops of session.json "crops": [{"host", "px"}], hosts compared
// ignoring case. A broken value reads as no crop.
int findSiteCrop (const juce::var& crops, const juce::String& host);
// The array with the host's entry replaced; 0 removes it. Non-objects are dropped.
juce::var withSiteCrop (const juce::var& crops, const juce::String& host, int px);

int loadSiteCrop (const juce::String& host);
void saveSiteCrop (const juce::String& host, int px);

// The top crop of the page on screen: how many pixels the page script hides,
// remembered per site. The owner supplies the page view, the host of the page
// shown and the settings store. Message thread.
class PageCrop
{
public:
    std::function<int()> viewHeight;                            // -1 or empty: no page view
    std::function<juce::String()> currentHost;                  // empty: no crop for this page
    std::function<void (const juce::String& script)> runScript; // empty: no page view
    std::function<void (const juce::String&)> showHint;
    StatusHook setStatus;
    std::function<int (const juce::String& host)> loadCrop;          // default: session.json
    std::function<void (const juce::String& host, int px)> saveCrop; // default: session.json
    // Calls reapply (generation) after delayMs; empty: no late re-application.
    std::function<void (int generation, int delayMs)> scheduleReapply;
    std::function<void()> onChanged; // the bar repaints

    int getCrop() const noexcept { return crop; }
    int getMaxCrop() const;

    // Clamps and stores; small steps wait for the release before the page is cropped.
    void setCrop (int px);
    void apply();
    // Stores the crop for the site and says so.
    void report();
    // After each page load: the site's crop, applied now and again a little later.
    void restoreForSite();
    void reapply (int generation);
    // The view reset: no crop, and none stored for the site.
    void reset();

    // The bar's gestures; dy in pixels, down is positive.
    void press();
    void drag (int dy);
    void release();
    void doubleClick();
    bool isPressed() const noexcept { return pressed; }

    juce::String hintText() const;

    static constexpr int firstReapplyMs = 500;
    static constexpr int secondReapplyMs = 1400;

private:
    int crop = 0;
    int generation = 0;
    int cropAtPress = 0;
    bool changed = false;
    bool pressed = false;
};
} // namespace page
