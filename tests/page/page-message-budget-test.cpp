#include "page/page-message-budget.h"

#include <gtest/gtest.h>

namespace
{
using Budget = page::PageMessageBudget;
using Kind = Budget::Kind;

// How many of count asks, one every stepMs from startMs, the budget allows.
int allowed (Budget& budget, Kind kind, const juce::String& page, int count, double startMs, double stepMs)
{
    int n = 0;
    for (int i = 0; i < count; ++i)
        n += budget.take (kind, page, startMs + i * stepMs) == Budget::Answer::allowed ? 1 : 0;
    return n;
}
} // namespace

TEST (PageMessageBudget, APageGetsItsBurstThenItsRateAndNoMoreThanItsSessionCount)
{
    const struct
    {
        Kind kind;
        int burst, perTenMinutes, session;
    } kinds[] = {{Kind::capture, 32, 300, 400}, {Kind::screenshot, 3, 60, 20}};
    for (const auto& k : kinds)
    {
        SCOPED_TRACE (k.burst);
        Budget budget;
        // 10,000 asks within a second: the burst.
        EXPECT_EQ (allowed (budget, k.kind, "https://a.example/x", 10000, 0.0, 0.1), k.burst);
        // One a second for ten minutes: the rate, up to what the session allows.
        const int atRate = allowed (budget, k.kind, "https://a.example/y", 600, 2000.0, 1000.0);
        EXPECT_EQ (atRate, juce::jmin (k.perTenMinutes, k.session - k.burst));
        // Slowly for days: the rest of the session's share, and then nothing.
        EXPECT_EQ (allowed (budget, k.kind, "https://a.example/", 2000, 1.0e6, 100000.0), k.session - k.burst - atRate);
        EXPECT_EQ (allowed (budget, k.kind, "https://a.example/", 10, 1.0e9, 100000.0), 0);
        // Another page is not held back by this one's share.
        EXPECT_GT (allowed (budget, k.kind, "https://b.example/", 1, 1.0e8, 0.0), 0);
    }
}

TEST (PageMessageBudget, MovingToOtherOriginsGainsNothingAndTheRefusalIsToldOnce)
{
    Budget budget;
    // A page that hops to a new origin for every sound: the budget of all pages holds.
    int n = 0;
    for (int i = 0; i < 5000; ++i)
        n += budget.take (Kind::capture, "https://x" + juce::String (i) + ".example/", i * 0.2) ==
                     Budget::Answer::allowed
                 ? 1
                 : 0;
    EXPECT_EQ (n, 64);

    Budget told;
    allowed (told, Kind::screenshot, "https://a.example/", 3, 0.0, 0.0);
    EXPECT_EQ (told.take (Kind::screenshot, "https://a.example/", 1.0), Budget::Answer::refusedFirst);
    EXPECT_EQ (told.take (Kind::screenshot, "https://a.example/other", 2.0), Budget::Answer::refused);
    EXPECT_EQ (told.take (Kind::capture, "https://a.example/", 3.0), Budget::Answer::allowed);
    told.pageLoaded();
    EXPECT_EQ (told.take (Kind::screenshot, "https://a.example/", 4.0), Budget::Answer::refusedFirst);
    EXPECT_EQ (Budget::throttledSentence (Kind::capture),
               "This page sends more sounds than can be taken, so the rest are left out.");
}
