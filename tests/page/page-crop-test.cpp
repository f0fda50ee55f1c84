/*
 * Drives the crop of a page's top without a browser: CropRig stands in for the view, the host
 * name, the script runner and the store, and records what the crop sends out. A press, drags and a
 * release go in; scripts, hints, status texts and at most one save per gesture come out. Restoring
 * a site asks for delayed re-applies tagged with a generation, which the tests feed back by hand
 * to see stale ones dropped. The last two tests leave the rig and check the stored list of sites,
 * first as plain values and then through the session file in a temporary folder.
 */
#include "app/test-folders.h"
#include "page/page-crop.h"

#include "app/folders.h"
#include "app/settings-store.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace
{
// A page crop with its page, host and store replaced by recorders.
struct CropRig
{
    // The callbacks capture this, so a rig must stay where it was built: a copy's crop would still
    // read and write the first rig's members.
    CropRig()
    {
        crop.viewHeight = [this] { return viewHeight; };
        crop.currentHost = [this] { return host; };
        crop.runScript = [this] (const juce::String& s) { scripts.add (s); };
        crop.showHint = [this] (const juce::String& s) { hints.add (s); };
        crop.setStatus = [this] (const juce::String& s, StatusKind) { statuses.add (s); };
        // The count check comes first because stored[h] alone would add an entry for an unknown
        // host; such a host reads as 0.
        crop.loadCrop = [this] (const juce::String& h) { return stored.count (h) ? stored[h] : 0; };
        // Each write is logged as host=px, so that a test can see how many there were, and is also
        // kept in the map for later loads.
        crop.saveCrop = [this] (const juce::String& h, int px)
        {
            saves.add (h + "=" + juce::String (px));
            stored[h] = px;
        };
        // No timer runs here. A test plays the timer itself by calling reapply with a recorded
        // generation.
        crop.scheduleReapply = [this] (int generation, int delayMs) { scheduled.push_back ({generation, delayMs}); };
    }

    // The crop the last script asked the page for (the setter ends in "(n);").
    int lastScriptCrop() const
    {
        // For a script ending in "(40);" the text after the last bracket is "40);" and getIntValue
        // stops at the first non-digit, giving 40. With no scripts StringArray returns an empty
        // string and the result is 0, so a 0 alone does not prove that a script ran.
        const auto s = scripts[scripts.size() - 1];
        return s.fromLastOccurrenceOf ("(", false, false).getIntValue();
    }

    page::PageCrop crop;
    int viewHeight = 500;
    juce::String host = "a.example";
    juce::StringArray scripts, hints, statuses, saves;
    std::map<juce::String, int> stored;
    std::vector<std::pair<int, int>> scheduled;
};
} // namespace

TEST (BrowserRowPageCrop, DragIsBoundedByTheViewHeight)
{
    // The part left visible is not a fixed margin: a view of 500 keeps 80 px and one of 150 keeps
    // 30 px. A height of -1 still gets a limit, 400, and tall views stop at 720.
    EXPECT_EQ (page::maxPageCrop (500), 420);
    EXPECT_EQ (page::maxPageCrop (150), 120);
    EXPECT_EQ (page::maxPageCrop (-1), 400);
    EXPECT_EQ (page::maxPageCrop (5000), 720);

    for (const auto& [height, expected] :
         std::vector<std::pair<int, int>>{{500, 420}, {150, 120}, {-1, 400}, {3000, 720}})
    {
        CropRig rig;
        rig.viewHeight = height;
        rig.crop.press();
        // A drag gives the whole distance from the press, not the step since the last call. That
        // is why -50 after 1000 ends at 0 and not 50 below the limit. In a view of 150 the first
        // drag already stops at 120.
        rig.crop.drag (300);
        EXPECT_EQ (rig.crop.getCrop(), juce::jmin (300, expected)) << height;
        rig.crop.drag (1000);
        EXPECT_EQ (rig.crop.getCrop(), expected) << height;
        rig.crop.drag (-50);
        EXPECT_EQ (rig.crop.getCrop(), 0);
    }
}

TEST (BrowserRowPageCrop, SmallStepsWaitForTheReleaseAndTheSiteIsStoredOnce)
{
    CropRig rig;
    rig.crop.press();
    for (int dy = 1; dy <= 6; ++dy)
        rig.crop.drag (dy); // 1 px steps
    // Six calls end at 6, not at the sum 21, as each one replaces the distance before it. The crop
    // value and the hint follow at once, while the page itself lags behind until a larger step or
    // the release.
    EXPECT_EQ (rig.crop.getCrop(), 6);
    EXPECT_TRUE (rig.scripts.isEmpty());
    EXPECT_TRUE (rig.saves.isEmpty()); // nothing stored during a drag
    EXPECT_EQ (rig.hints[rig.hints.size() - 1], "Hiding 6px. Drag to adjust, or double-click to show the page.");

    rig.crop.drag (40); // a fast step crops at once
    EXPECT_EQ (rig.scripts.size(), 1);
    EXPECT_EQ (rig.lastScriptCrop(), 40);

    rig.crop.release();
    // The release runs the script once more even though 40 was already sent, so the page ends on
    // the final value whatever steps were held back.
    EXPECT_EQ (rig.scripts.size(), 2);
    EXPECT_EQ (rig.saves.joinIntoString (","), "a.example=40");
    EXPECT_EQ (rig.statuses[0], "Hiding 40px at the top of this site. Double-click the bar to show it again.");

    // A press and release without movement stores nothing.
    rig.crop.press();
    rig.crop.release();
    EXPECT_EQ (rig.saves.size(), 1);
}

TEST (BrowserRowPageCrop, DoubleClickShowsTheWholePage)
{
    CropRig rig;
    rig.crop.doubleClick(); // no crop yet: no hint, still runs and reports
    EXPECT_TRUE (rig.hints.isEmpty());
    ASSERT_EQ (rig.scripts.size(), 1);
    EXPECT_EQ (rig.lastScriptCrop(), 0);
    EXPECT_EQ (rig.saves.joinIntoString (","), "a.example=0");
    EXPECT_EQ (rig.statuses[0], "The top of this site is visible.");

    // With a crop of 200 in place the double-click also shows a hint, which the first one,
    // starting from 0, did not.
    rig.crop.setCrop (200);
    rig.crop.doubleClick();
    EXPECT_EQ (rig.crop.getCrop(), 0);
    EXPECT_EQ (rig.hints[rig.hints.size() - 1],
               "Drag down to hide the top of the page. Double-click to show it again.");
}

TEST (BrowserRowPageCrop, PagesWithoutAHostGetNoCrop)
{
    CropRig rig;
    // An empty host leaves nothing to store a crop under. Press, drag and release together yield a
    // single status text, which the joined comparison below also proves is not repeated.
    rig.host = {};
    rig.crop.press();
    rig.crop.drag (100);
    rig.crop.release();
    EXPECT_TRUE (rig.scripts.isEmpty());
    EXPECT_TRUE (rig.saves.isEmpty());
    EXPECT_EQ (rig.statuses.joinIntoString ("|"), "Open a page, then drag the bar above it to hide the top.");

    rig.crop.restoreForSite();
    EXPECT_EQ (rig.crop.getCrop(), 0);
    EXPECT_TRUE (rig.scheduled.empty());
}

TEST (BrowserRowPageCrop, EachSiteKeepsItsCropAndLateReappliesAreDropped)
{
    CropRig rig;
    rig.stored["a.example"] = 150;
    rig.stored["b.example"] = 60;

    // A restore applies the stored crop at once and then asks for two more runs, 500 and 1400 ms
    // later, both to be answered with the generation they were given.
    rig.crop.restoreForSite();
    EXPECT_EQ (rig.crop.getCrop(), 150);
    EXPECT_EQ (rig.lastScriptCrop(), 150);
    ASSERT_EQ (rig.scheduled.size(), 2u);
    EXPECT_EQ (rig.scheduled[0].second, 500);
    EXPECT_EQ (rig.scheduled[1].second, 1400);
    const int first = rig.scheduled[0].first;

    // The second restore makes the generation kept in first stale. Without that check a late run
    // meant for the page before would touch this one.
    rig.host = "b.example";
    rig.crop.restoreForSite();
    EXPECT_EQ (rig.crop.getCrop(), 60);
    const int scriptsBefore = rig.scripts.size();
    rig.crop.reapply (first); // belongs to the page before
    EXPECT_EQ (rig.scripts.size(), scriptsBefore);
    rig.crop.reapply (rig.scheduled.back().first);
    EXPECT_EQ (rig.scripts.size(), scriptsBefore + 1);

    // The view reset: no crop now and none stored for the site; pending re-applies do nothing.
    rig.crop.reset();
    // A reset writes 0 for the current host only, so a.example keeps its 150 and gets it back at
    // the end. It also outdates the generation that still worked a few lines above.
    EXPECT_EQ (rig.crop.getCrop(), 0);
    EXPECT_EQ (rig.stored["b.example"], 0);
    EXPECT_EQ (rig.stored["a.example"], 150);
    EXPECT_EQ (rig.lastScriptCrop(), 0);
    const int afterReset = rig.scripts.size();
    rig.crop.reapply (rig.scheduled.back().first);
    EXPECT_EQ (rig.scripts.size(), afterReset);

    rig.host = "a.example";
    rig.crop.restoreForSite();
    EXPECT_EQ (rig.crop.getCrop(), 150);
}

TEST (BrowserRowPageCrop, CropsArrayRules)
{
    // The list mixes valid entries with a number and a text, which a lookup has to step over, and
    // holds a.example twice in different case. The 9000 is limited to 720 when it is read.
    const auto crops = juce::JSON::parse (
        R"([{"host":"A.Example","px":120}, 7, "junk", {"host":"b.example","px":9000}, {"host":"a.example","px":5}])");
    EXPECT_EQ (page::findSiteCrop (crops, "a.example"), 120); // the first match, ignoring case
    EXPECT_EQ (page::findSiteCrop (crops, "B.EXAMPLE"), 720);
    EXPECT_EQ (page::findSiteCrop (crops, "c.example"), 0);
    EXPECT_EQ (page::findSiteCrop (crops, ""), 0);
    EXPECT_EQ (page::findSiteCrop (juce::var ("broken"), "a.example"), 0);
    // A number no int holds is limited as any other.
    const auto huge = juce::JSON::parse (R"([{"host":"big.example","px":1e10}, {"host":"low.example","px":-1e300}])");
    EXPECT_EQ (page::findSiteCrop (huge, "big.example"), 720);
    EXPECT_EQ (page::findSiteCrop (huge, "low.example"), 0);

    // Writing removes both entries of a.example, the 120 and the 5, drops the items that are no
    // objects and appends the new entry at the end. The 9000 of b.example is carried over
    // unlimited, since the limit belongs to reading.
    const auto written = page::withSiteCrop (crops, "a.example", 64);
    EXPECT_EQ (juce::JSON::toString (written, true),
               R"([{"host": "b.example", "px": 9000}, {"host": "a.example", "px": 64}])");
    // A crop of 0 removes the site's entry instead of storing a zero, and the host is again
    // matched without regard to case.
    EXPECT_EQ (juce::JSON::toString (page::withSiteCrop (written, "B.example", 0), true),
               R"([{"host": "a.example", "px": 64}])");
    EXPECT_EQ (juce::JSON::toString (page::withSiteCrop (juce::var ("broken"), "c.example", 30), true),
               R"([{"host": "c.example", "px": 30}])");
}

TEST (BrowserRowPageCrop, SessionStoreKeepsOneEntryPerSite)
{
    rig::TempFolder root;
    useTestFolders (root.get());

    page::saveSiteCrop ("a.example", 100);
    page::saveSiteCrop ("b.example", 40);
    page::saveSiteCrop ("A.EXAMPLE", 220);
    page::saveSiteCrop ("", 50);
    EXPECT_EQ (page::loadSiteCrop ("a.example"), 220);
    EXPECT_EQ (page::loadSiteCrop ("b.example"), 40);

    // Reads the file itself, because a lookup could not reveal a duplicate. Four saves must leave
    // two entries: A.EXAMPLE replaces a.example, and the empty host is not stored.
    const auto session = juce::JSON::parse (getSessionFile());
    auto* crops = session["crops"].getArray();
    ASSERT_NE (crops, nullptr);
    EXPECT_EQ (crops->size(), 2);

    page::saveSiteCrop ("b.example", 0);
    EXPECT_EQ (page::loadSiteCrop ("b.example"), 0);
    EXPECT_EQ (juce::JSON::parse (getSessionFile())["crops"].getArray()->size(), 1);

    // The folder functions were pointed at root, so the system's folders are put back before root
    // goes out of scope.
    setFolderBases (platform::systemFolderBases());
}
