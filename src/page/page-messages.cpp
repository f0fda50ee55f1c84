/*
 * Turns routed page messages into effects: info lines go to the status line, the player level is
 * stored before its hook runs so that the hook reads the new values, and an address change drops
 * the page's download names before anyone is told. Each hook is tested first because calling an
 * empty std::function throws.
 */
#include "page/page-messages.h"

#include "app/status-sink.h"

namespace page
{
PageMessages::PageMessages (PageCaptures& capturesToUse, StatusSink& statusToUse, Hooks hooksToUse)
    : captures (capturesToUse), status (statusToUse), hooks (std::move (hooksToUse))
{
}

void PageMessages::pageLoaded()
{
    // Clearing the playing flag lets a stopped player's first report on the new page through;
    // ownLevelReported would otherwise drop it.
    sitePlayerGain = 1.0f;
    sitePlayerPlaying = false;
    if (hooks.sitePlayerChanged)
        hooks.sitePlayerChanged();
}

void PageMessages::showPageInfo (const juce::String& text)
{
    status.setStatus (text);
}

void PageMessages::ownLevelReported (float gain, bool playing)
{
    // A stopped player's report never replaces a playing one's.
    if (!playing && sitePlayerPlaying)
        return;
    sitePlayerGain = gain;
    sitePlayerPlaying = playing;
    if (hooks.sitePlayerChanged)
        hooks.sitePlayerChanged();
}

void PageMessages::directTakeRequested (const juce::String& pageUrl, const juce::String& sourceUrl,
                                        const juce::String& description, bool fromLocalPage)
{
    if (hooks.directTake)
        hooks.directTake (pageUrl, sourceUrl, description, fromLocalPage);
}

void PageMessages::pageLocationChanged()
{
    captures.forgetPageDownloads();
    if (hooks.locationChanged)
        hooks.locationChanged();
}

void PageMessages::editCommand (EditCommand command)
{
    if (command == EditCommand::screenshot && !captures.takeFromPageBudget (PageMessageBudget::Kind::screenshot))
        return;
    if (hooks.editCommand)
        hooks.editCommand (command);
}
} // namespace page
