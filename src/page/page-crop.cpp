/*
 * Keeps the number of pixels hidden at the top of a site, from the bar's gestures to the page
 * script and the session. The free functions work out the limit and read or rewrite the stored
 * list of hosts; the class holds the current crop and calls its hooks. A drag changes the crop at
 * once but stores it at the release, and a page load brings the stored value back. The hooks may
 * be empty, and each is tested before it is called.
 */
#include "page/page-crop.h"

#include "app/settings-store.h"
#include "page/page-scripts.h"
#include "platform/untrusted-input.h"

namespace page
{
// Leaves 80 pixels of the page in view where it can: a height of 600 allows 520. The result stays
// within 120 and 720, so a height of 150 still allows 120 and one of 1000 allows 720.
int maxPageCrop (int viewHeight)
{
    if (viewHeight < 0)
        return 400;
    return juce::jlimit (120, maxCropPixels, viewHeight - 80);
}

// The first entry for the host wins, and its number is clamped to the range from 0 to 720 whatever
// the file holds.
int findSiteCrop (const juce::var& crops, const juce::String& host)
{
    if (host.isEmpty())
        return 0;
    if (auto* items = crops.getArray())
        for (auto& item : *items)
            if (auto* o = item.getDynamicObject())
                if (o->getProperty ("host").toString().equalsIgnoreCase (host))
                    return checkedIntClamped (untrustedDouble (o->getProperty ("px")), 0, 0, maxCropPixels);
    return 0;
}

juce::var withSiteCrop (const juce::var& crops, const juce::String& host, int px)
{
    juce::Array<juce::var> kept;
    // All entries of this host are left out, duplicates included, and the new one is added at the
    // end. A px of zero or less therefore just removes the site.
    if (auto* items = crops.getArray())
        for (auto& item : *items)
            if (auto* o = item.getDynamicObject())
                if (!o->getProperty ("host").toString().equalsIgnoreCase (host))
                    kept.add (item);
    px = juce::jmin (px, maxCropPixels);
    if (px > 0)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("host", host);
        entry->setProperty ("px", px);
        kept.add (juce::var (entry));
    }
    return kept;
}

int loadSiteCrop (const juce::String& host)
{
    if (host.isEmpty())
        return 0;
    return findSiteCrop (loadSessionObject().getProperty ("crops", {}), host);
}

void saveSiteCrop (const juce::String& host, int px)
{
    if (host.isEmpty())
        return;
    sessionModify (
        [&] (juce::DynamicObject& object)
        {
            object.setProperty ("crops", withSiteCrop (object.getProperty ("crops"), host, px));
            return true;
        });
}

int PageCrop::getMaxCrop() const
{
    return maxPageCrop (viewHeight != nullptr ? viewHeight() : -1);
}

void PageCrop::setCrop (int px)
{
    const int c = px < 0 ? 0 : juce::jmin (px, getMaxCrop(), maxCropPixels);
    if (c == crop)
        return;
    const int old = crop;
    crop = c;
    if (onChanged != nullptr)
        onChanged();
    if (showHint != nullptr)
        showHint (hintText());
    // Steps of one or two pixels are not sent to the page: going from 100 to 102 waits, 100 to 103
    // is applied. Zero is sent at once so that the page is whole again. The release sends whatever
    // was held back.
    if (c == 0 || std::abs (c - old) > 2)
        apply();
}

void PageCrop::apply()
{
    if (runScript == nullptr || currentHost == nullptr || currentHost().isEmpty())
        return;
    runScript (cropSetterScript (crop));
}

// Stores the crop through the owner's hook, or in the session when there is none. Without a host
// there is nothing to store it under, so the user gets a hint instead.
void PageCrop::report()
{
    const auto host = currentHost != nullptr ? currentHost() : juce::String();
    if (host.isEmpty())
    {
        if (setStatus != nullptr)
            setStatus ("Open a page, then drag the bar above it to hide the top.", StatusKind::failure);
        return;
    }
    if (saveCrop != nullptr)
        saveCrop (host, crop);
    else
        saveSiteCrop (host, crop);
    if (setStatus != nullptr)
        setStatus (crop > 0 ? "Hiding " + juce::String (crop) +
                                  "px at the top of this site. Double-click the bar to show it again."
                            : juce::String ("The top of this site is visible."),
                   StatusKind::news);
}

void PageCrop::restoreForSite()
{
    const auto host = currentHost != nullptr ? currentHost() : juce::String();
    crop = host.isEmpty() ? 0 : (loadCrop != nullptr ? loadCrop (host) : loadSiteCrop (host));
    // The value may come from the owner's hook, which need not keep the limit, so it is clamped
    // here as well.
    crop = juce::jlimit (0, maxCropPixels, crop);
    if (onChanged != nullptr)
        onChanged();
    if (host.isEmpty())
        return;
    apply();
    if (crop > 0)
    {
        // A new number makes late calls for the previous page useless: reapply compares its number
        // with the current one and does nothing when they differ. Both calls below carry the same
        // number, so both take effect.
        ++generation;
        if (scheduleReapply != nullptr)
        {
            scheduleReapply (generation, firstReapplyMs);
            scheduleReapply (generation, secondReapplyMs);
        }
    }
}

void PageCrop::reapply (int g)
{
    if (g == generation)
        apply();
}

void PageCrop::reset()
{
    // Cancels the re-applications still due from the last page load.
    ++generation;
    crop = 0;
    if (onChanged != nullptr)
        onChanged();
    const auto host = currentHost != nullptr ? currentHost() : juce::String();
    if (host.isEmpty())
        return;
    if (saveCrop != nullptr)
        saveCrop (host, 0);
    else
        saveSiteCrop (host, 0);
    apply();
}

void PageCrop::press()
{
    // Drags are measured from this value, not from the last step, so rounding cannot add up:
    // pressed at 100, a dy of 30 gives 130 and a later dy of 10 gives 110.
    cropAtPress = crop;
    changed = false;
    pressed = true;
}

void PageCrop::drag (int dy)
{
    const int value = juce::jlimit (0, juce::jmin (getMaxCrop(), maxCropPixels), cropAtPress + dy);
    if (value == crop)
        return;
    // Set when the value really moves, so a plain click on the bar stores nothing and shows no
    // status.
    changed = true;
    setCrop (value);
}

void PageCrop::release()
{
    pressed = false;
    if (!changed)
        return;
    apply();
    report();
}

void PageCrop::doubleClick()
{
    // Clears the mark of the drag so that a release after the double click does not report a
    // second time.
    changed = false;
    setCrop (0);
    // setCrop returns early when the crop is already 0, so the page is told here in any case.
    apply();
    report();
}

juce::String PageCrop::hintText() const
{
    if (crop > 0)
        return "Hiding " + juce::String (crop) + "px. Drag to adjust, or double-click to show the page.";
    return "Drag down to hide the top of the page. Double-click to show it again.";
}
} // namespace page
