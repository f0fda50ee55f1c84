/*
 * Limits how often pages may ask for captures and screenshots, with token buckets. A request must
 * find a token both in the bucket of its page's origin and in the one shared by all pages, and it
 * takes one from each. Levels are worked out from the time passed at each request, so no timer is
 * needed. Loading a page renews the right to be told of a refusal, not the tokens.
 */
#include "page/page-message-budget.h"

#include "platform/curl-fetch.h"

namespace page
{
namespace
{
// The origin as the page itself would name it; the whole address when it has none.
juce::String originOf (const juce::String& address)
{
    // Path and query are dropped, so the pages of one site share an entry. An address that cannot
    // be parsed is cut to 256 characters, which bounds the key.
    const auto parsed = platform::parseAddress (address);
    if (!parsed.valid)
        return address.substring (0, 256);
    return parsed.scheme + "://" + parsed.host + (parsed.port > 0 ? ":" + juce::String (parsed.port) : "");
}
} // namespace

// For captures, 32 may come at once, then one every two seconds, up to 400 in all for the page.
const PageMessageBudget::Limits& PageMessageBudget::pageLimits (Kind kind)
{
    // A sample site clicked through by hand stays well inside these.
    static const Limits capture{32.0, 0.5, 400};
    static const Limits screenshot{3.0, 0.1, 20};
    return kind == Kind::capture ? capture : screenshot;
}

const PageMessageBudget::Limits& PageMessageBudget::allPagesLimits (Kind kind)
{
    static const Limits capture{64.0, 1.0, std::numeric_limits<int>::max()};
    static const Limits screenshot{5.0, 0.1, std::numeric_limits<int>::max()};
    return kind == Kind::capture ? capture : screenshot;
}

// A negative level marks a bucket not yet used, which starts full. Otherwise, at 0.5 per second, a
// level of 2 rises to 4 after four seconds, never above the burst. An earlier time adds nothing
// and does not turn the clock back.
bool PageMessageBudget::Bucket::refill (const Limits& limits, double nowMs)
{
    if (level < 0.0)
        level = limits.burst;
    else if (nowMs > atMs)
        level = juce::jmin (limits.burst, level + (nowMs - atMs) / 1000.0 * limits.perSecond);
    atMs = juce::jmax (atMs, nowMs);
    return level >= 1.0 && used < limits.perSession;
}

PageMessageBudget::Answer PageMessageBudget::take (Kind kind, const juce::String& topAddress, double nowMs)
{
    const auto k = kind == Kind::capture ? 0 : 1;
    const auto origin = originOf (topAddress);

    if (pages.count (origin) == 0 && pages.size() >= maxPages)
    {
        // The page used least lately makes room; the shared bucket still holds them all.
        auto oldest = pages.begin();
        for (auto it = pages.begin(); it != pages.end(); ++it)
            if (it->second.lastUsedMs < oldest->second.lastUsedMs)
                oldest = it;
        // The entry goes with its levels and its count, so that origin starts afresh if it
        // returns.
        pages.erase (oldest);
    }
    auto& page = pages[origin];
    page.lastUsedMs = nowMs;

    auto& own = page.buckets[k];
    auto& shared = allPages[k];
    // Both buckets are refilled before either answer is used, and tokens are taken when both have
    // one. A refusal therefore costs nothing.
    const bool ownHasOne = own.refill (pageLimits (kind), nowMs);
    const bool sharedHasOne = shared.refill (allPagesLimits (kind), nowMs);
    if (ownHasOne && sharedHasOne)
    {
        own.level -= 1.0;
        shared.level -= 1.0;
        ++own.used;
        return Answer::allowed;
    }
    // The exchange sets the mark and returns its old value, so the first refusal of this kind is
    // told and the next ones are not.
    return std::exchange (page.told[k], true) ? Answer::refused : Answer::refusedFirst;
}

void PageMessageBudget::pageLoaded()
{
    for (auto& [origin, page] : pages)
        page.told[0] = page.told[1] = false;
}

juce::String PageMessageBudget::throttledSentence (Kind kind)
{
    return kind == Kind::capture ? "This page sends more sounds than can be taken, so the rest are left out."
                                 : "This page asks for screenshots too often, so the rest are left out.";
}
} // namespace page
