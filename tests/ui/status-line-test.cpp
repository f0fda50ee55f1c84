#include "ui/status-line.h"

#include <gtest/gtest.h>

namespace
{
struct StatusFixture
{
    juce::StringArray logged;
    juce::StringArray shown;
    StatusLine line{[this] (const juce::String& t) { logged.add (t); },
                    [this] (const juce::String& t) { shown.add (t); }};
};
} // namespace

// A sentence is a failure by the kind it is given with, whatever its words: news that reads like
// a failure is not logged, a failure that reads like news is.
TEST (StatusLine, AFailureIsTheKindItIsGivenNotItsWords)
{
    StatusFixture f;
    f.line.setStatus ("Could not open the file.");
    f.line.setStatus ("Nothing to bounce.", StatusKind::failure);
    f.line.setStatus ("The export failed.", StatusKind::news);
    f.line.setStatus ("That MIDI device is not available.", StatusKind::failure);
    EXPECT_EQ (f.logged, juce::StringArray ({"Nothing to bounce.", "That MIDI device is not available."}));
    EXPECT_EQ (f.line.getShownText(), juce::String ("That MIDI device is not available."));
}

TEST (StatusLine, AFailureIsLoggedOncePerChange)
{
    StatusFixture f;
    f.line.setStatus ("Could not open the device.", StatusKind::failure);
    f.line.setStatus ("Could not open the device.", StatusKind::failure);
    EXPECT_EQ (f.logged, juce::StringArray ({"Could not open the device."}));
    EXPECT_EQ (f.line.getShownText(), juce::String ("Could not open the device."));
    EXPECT_EQ (f.shown.size(), 2); // shown again, never logged twice in a row

    f.line.setStatus ("could not open the device.", StatusKind::failure); // differs in case: a change
    f.line.setStatus ("Ready: Song");
    f.line.setStatus ("Could not open the device.", StatusKind::failure);
    f.line.setStatus ("audio output: device lost", StatusKind::failure);
    EXPECT_EQ (f.logged, juce::StringArray ({"Could not open the device.", "could not open the device.",
                                             "Could not open the device.", "audio output: device lost"}));
}

// An autosave covers the line with "Saving work" and then puts the text back: that is no new
// failure for the log. The same failure set again by the user afterwards is.
TEST (StatusLine, ATextPutBackAfterAnAutosaveIsNotLoggedAgain)
{
    StatusFixture f;
    f.line.setStatus ("Could not fetch audio from that link: the server refused the connection.", StatusKind::failure);
    f.line.setStatus ("Saving work");
    f.line.setStatus ("Could not fetch audio from that link: the server refused the connection.", StatusKind::failure);
    EXPECT_EQ (f.logged.size(), 1);
    EXPECT_EQ (f.line.getShownText(), "Could not fetch audio from that link: the server refused the connection.");
    f.line.setStatus ("Fetching audio from that link.");
    f.line.setStatus ("Could not fetch audio from that link: the server refused the connection.", StatusKind::failure);
    EXPECT_EQ (f.logged.size(), 2);
}

TEST (StatusLine, HintsCoverTheTextOnlyWhileTooltipsAreOn)
{
    StatusFixture f;
    f.line.showHint ("A hint");
    EXPECT_FALSE (f.line.isHintShowing());
    EXPECT_TRUE (f.shown.isEmpty());

    f.line.setTooltipsOn (true);
    f.line.setStatus ("First.");
    f.line.showHint ("A hint");
    EXPECT_EQ (f.line.getShownText(), juce::String ("A hint"));

    // A failure set under a hint is logged at once and shown when the hint ends.
    f.line.setStatus ("Export failed.", StatusKind::failure);
    EXPECT_EQ (f.logged.size(), 1);
    EXPECT_EQ (f.line.getShownText(), juce::String ("A hint"));
    f.line.endHint();
    EXPECT_EQ (f.line.getShownText(), juce::String ("Export failed."));
    EXPECT_FALSE (f.line.isHintShowing());
}

TEST (StatusLine, TipBarPollsTheTooltipUnderThePointer)
{
    StatusFixture f;
    f.line.setTooltipsOn (true);
    f.line.setStatus ("Status.");
    f.line.tipTick ("Tooltip");
    EXPECT_EQ (f.line.getShownText(), juce::String ("Tooltip"));
    f.line.tipTick ("Tooltip");
    EXPECT_EQ (f.shown.size(), 2);
    f.line.tipTick ({});
    EXPECT_EQ (f.line.getShownText(), juce::String ("Status."));

    // A hover hint that replaced the tooltip is left alone when the tooltip goes.
    f.line.tipTick ("Tooltip");
    f.line.showHint ("Hover hint");
    f.line.tipTick ({});
    EXPECT_EQ (f.line.getShownText(), juce::String ("Hover hint"));

    // Switching tooltips off gives the status text back at the next poll.
    f.line.tipTick ("Other");
    f.line.setTooltipsOn (false);
    f.line.tipTick ("Other");
    EXPECT_FALSE (f.line.isHintShowing());
    EXPECT_EQ (f.line.getShownText(), juce::String ("Status."));
}

TEST (StatusLine, SavingMarkClearsForAnyOtherText)
{
    StatusFixture f;
    f.line.setStatus ("Saving work");
    f.line.setSavingMark();
    f.line.setStatus ("Saving work");
    EXPECT_TRUE (f.line.hasSavingMark());
    f.line.setStatus ("Saving work.");
    EXPECT_FALSE (f.line.hasSavingMark());
}

TEST (StatusLine, LayoutOfLabelAndMark)
{
    auto b = layoutStatusLine ({100, 700, 600, 21}, 14.5f, true);
    EXPECT_TRUE (b.markVisible);
    EXPECT_EQ (b.mark, juce::Rectangle<int> (108, 704, 16, 16));
    EXPECT_EQ (b.label, juce::Rectangle<int> (130, 704, 562, 15));

    b = layoutStatusLine ({100, 700, 600, 21}, 30.0f, true);
    EXPECT_EQ (b.mark.getY(), 704 + 7);

    b = layoutStatusLine ({100, 700, 600, 21}, 14.5f, false);
    EXPECT_FALSE (b.markVisible);
    EXPECT_EQ (b.label, juce::Rectangle<int> (108, 704, 584, 15));

    b = layoutStatusLine ({0, 0, 30, 21}, 14.5f, true);
    EXPECT_FALSE (b.markVisible);
    EXPECT_EQ (b.label.getX(), 8);

    for (auto area : {juce::Rectangle<int> (0, 0, 7, 21), juce::Rectangle<int> (0, 0, 600, 7), juce::Rectangle<int>()})
    {
        b = layoutStatusLine (area, 14.5f, true);
        EXPECT_TRUE (b.label.isEmpty());
        EXPECT_FALSE (b.markVisible);
    }
}

// A notice (the last run's crash) shows at once over a hint, and no hover hint or tooltip covers it
// while it is read; afterwards, or once another sentence replaced it, hints cover the line again.
TEST (StatusLine, ANoticeHoldsTheLineAgainstHintsWhileItIsRead)
{
    StatusFixture f;
    double now = 1000.0;
    f.line.clock = [&now] { return now; };
    f.line.setTooltipsOn (true);
    f.line.setStatus ("Ready.");
    f.line.showHint ("A hint");
    const juce::String notice ("Tundrel closed unexpectedly last time. Help > Logs has the details.");
    f.line.showNotice (notice);
    EXPECT_EQ (f.line.getShownText(), notice);
    f.line.showHint ("Another hint");
    f.line.tipTick ("A tooltip");
    EXPECT_EQ (f.line.getShownText(), notice);

    now += StatusLine::noticeHoldMs + 1.0;
    f.line.tipTick ("A tooltip");
    EXPECT_EQ (f.line.getShownText(), "A tooltip");
    f.line.tipTick ({});
    EXPECT_EQ (f.line.getShownText(), notice);

    now = 0.0;
    f.line.showNotice (notice);
    f.line.setStatus ("Exported.");
    f.line.showHint ("A hint");
    EXPECT_EQ (f.line.getShownText(), "A hint");
}
