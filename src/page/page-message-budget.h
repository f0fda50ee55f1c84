#pragma once

#include <juce_core/juce_core.h>

#include <map>

namespace page
{
// How many captures and screenshots the pages may ask for. Each page, known by the origin
// of its top document (its frames count for it), has a bucket of each kind that refills at
// a steady rate, and a count for the session; all pages together share one more bucket, so
// a page gains nothing by moving to another origin or loading itself again. A capture is a
// sound the page offers ("begin" of a new id), a file it asks the program to download
// ("url") or a link it asks the fetcher for ("direct"). Message thread; the caller gives the
// time in milliseconds.
class PageMessageBudget
{
public:
    enum class Kind
    {
        capture,
        screenshot
    };

    struct Limits
    {
        double burst;     // taken at once
        double perSecond; // refilled
        int perSession;   // for one page, however slowly
    };
    static const Limits& pageLimits (Kind kind);
    static const Limits& allPagesLimits (Kind kind);

    enum class Answer
    {
        allowed,
        refused,
        refusedFirst // refused, and the first refusal since the page was loaded: say so once
    };
    Answer take (Kind kind, const juce::String& topAddress, double nowMs);

    // A top document finished loading: its next refusal is told again.
    void pageLoaded();

    // The sentence the status line shows once when a page is held back.
    static juce::String throttledSentence (Kind kind);

private:
    struct Bucket
    {
        double level = -1.0; // tokens; -1 before the first use
        double atMs = 0.0;
        int used = 0;
        bool refill (const Limits& limits, double nowMs); // true when one token is there
    };
    struct Page
    {
        Bucket buckets[2];
        bool told[2] = {false, false};
        double lastUsedMs = 0.0;
    };

    static constexpr size_t maxPages = 256;
    std::map<juce::String, Page> pages;
    Bucket allPages[2];
};
} // namespace page
