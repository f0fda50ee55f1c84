/*
 * Checks the rules of the modular layout: which zone a module sits in, how high it gets, how zones
 * share the window, and what reaches the settings store. Most tests fill a MemorySettings, drive a
 * ModularLayout with a ModuleFacts that says which modules are open, and compare exact pixels,
 * status texts and stored keys. Values put straight into settings.values act as saved state, while
 * the writes list shows what the code under test stored. Layout tests call computeZoneRects before
 * layoutZones or getZoneAt, because those two take no work area and rely on the one passed last.
 * The remaining tests cover the layout reset, the pane flags and the column width arithmetic.
 */
#include "ui/layout-reset.h"
#include "ui/modular-layout.h"
#include "ui/window-geometry.h"

#include "rig/memory-settings.h"

#include <gtest/gtest.h>

namespace
{
// Sets open and hasComponent together, because a module that is open but has no component is given
// no zone. Indices go straight into the arrays, so they must be valid module numbers.
ModuleFacts factsWithOpen (std::initializer_list<int> modules)
{
    ModuleFacts facts;
    for (int i : modules)
    {
        facts.open[(size_t)i] = true;
        facts.hasComponent[(size_t)i] = true;
    }
    return facts;
}

// The area starts at y 33, not 0, so a calculation that forgets the top offset shows up. It ends
// at x 1280 and y 800, both exclusive.
const juce::Rectangle<int> workArea{0, 33, 1280, 767};
} // namespace

// Pins the lookups at their edges: the last valid index, the first one past it, and a negative
// one. Bad indices must give a neutral fallback and not read outside the table.
TEST (ModuleTable, ColumnsAndFallbacks)
{
    EXPECT_EQ (sectionKeyName (0), juce::String ("sectionTempo"));
    EXPECT_EQ (sectionKeyName (34), juce::String ("sectionPresentation"));
    EXPECT_EQ (sectionKeyName (35), juce::String ("section"));
    EXPECT_EQ (sectionKeyName (-1), juce::String ("section"));
    EXPECT_EQ (getModuleTitle (26), juce::String ("Inputs/Outputs"));
    EXPECT_EQ (getModuleTitle (28), juce::String ("Playback"));
    EXPECT_EQ (getModuleTitle (7), juce::String ("Device"));

    // Index 99 is in no table, so these four calls show the fallback bounds: heights from 72 to
    // 1600, a default of 140 and a margin of 8.
    EXPECT_EQ (getMinSectionHeight (99), 72);
    EXPECT_EQ (getMaxSectionHeight (99), 1600);
    EXPECT_EQ (getDefaultModuleHeight (99, false), 140);
    EXPECT_EQ (getModuleSideMargin (99), 8);
    EXPECT_EQ (getDefaultModuleHeight (Module::mixer, false), 318);
    EXPECT_EQ (getDefaultModuleHeight (Module::mixer, true), 530);

    // The Looper's default lies below its minimum: only stored heights are bounded.
    EXPECT_EQ (getStoredSectionHeight (Module::looper, 0, 140), 140);
    // A stored height under the minimum counts as not stored and gives the default, so 179 yields
    // 140. One above the maximum is cut instead, so 500 yields 220.
    EXPECT_EQ (getStoredSectionHeight (Module::looper, 179, 140), 140);
    EXPECT_EQ (getStoredSectionHeight (Module::looper, 500, 140), 220);
    // For an unknown module the stored 500 is dropped although it lies within the fallback bounds
    // of 72 to 1600. The caller's default of 77 comes back unchanged.
    EXPECT_EQ (getStoredSectionHeight (40, 500, 77), 77);

    EXPECT_EQ (getZoneName (0), juce::String ("Top left"));
    EXPECT_EQ (getZoneName (8), juce::String ("Bottom right"));
    EXPECT_TRUE (getZoneName (9).isEmpty());
    EXPECT_TRUE (isDeviceModule (30));
    EXPECT_FALSE (isDeviceModule (22));
}

// Feeds load with values outside each range and expects the nearest bound, while keys that are
// absent get their defaults.
TEST (ModularLayout, LoadClampsEveryKey)
{
    MemorySettings settings;
    settings.values.set ("moduleZone3", 12);
    settings.values.set ("moduleZone4", -3);
    settings.values.set ("moduleFold5", true);
    settings.values.set ("sectionEq", 5000);
    settings.values.set ("zoneSize0", 50);
    settings.values.set ("zoneSize3", 9000);
    settings.values.set ("zoneWidth0", -5);
    settings.values.set ("zoneWidth1", 9000);
    settings.values.set ("focusWidth", 9000);
    settings.values.set ("modularMode", true);

    ModularLayout layout;
    layout.load (settings);
    // Zones run from 0 to 8, so 12 becomes 8 and -3 becomes 0. Module 6 has no key and falls to
    // the middle zone.
    EXPECT_EQ (layout.getZone (3), 8);
    EXPECT_EQ (layout.getZone (4), 0);
    EXPECT_EQ (layout.getZone (6), middleZone);
    EXPECT_TRUE (layout.isFolded (5));
    EXPECT_EQ (layout.getSectionHeight (Module::eq), 1600);
    EXPECT_EQ (layout.getZoneSize (0), 120);
    // Sizes 1 and 2 were not stored: 420 is the default for a side column and 300 for a strip.
    EXPECT_EQ (layout.getZoneSize (1), 420);
    EXPECT_EQ (layout.getZoneSize (2), 300);
    EXPECT_EQ (layout.getZoneSize (3), 4000);
    EXPECT_EQ (layout.getZoneWidth (0), 0);
    EXPECT_EQ (layout.getZoneWidth (1), 8000);
    EXPECT_EQ (layout.focusWidth, 8000);
    EXPECT_TRUE (layout.isModularMode());
    // Bounding happens in memory only. Loading must not write the corrected values back.
    EXPECT_TRUE (settings.writes.empty());
}

// Shows how a stored height, the module's mode and its fixed cases combine into the height of the
// component, without the title bar.
TEST (ModularLayout, ModuleHeightRules)
{
    MemorySettings settings;
    ModularLayout layout;
    ModuleFacts facts;

    EXPECT_EQ (layout.getModuleHeight (Module::eq, facts), 440);
    layout.setSectionHeight (Module::eq, 300); // below the minimum of 320
    // The 300 is ignored, not raised to 320, so the default of 440 stays in force.
    EXPECT_EQ (layout.getModuleHeight (Module::eq, facts), 440);
    layout.setSectionHeight (Module::eq, 700);
    EXPECT_EQ (layout.getModuleHeight (Module::eq, facts), 700);

    facts.tunerShowsAutoTune = true;
    EXPECT_EQ (layout.getModuleHeight (Module::tuner, facts), 168);
    facts.fxIsTall = true;
    EXPECT_EQ (layout.getModuleHeight (Module::fx, facts), 250);

    struct Case
    {
        int stored, mode;
        bool extra;
        int height;
    };
    // A usable stored height gains 32 px here: 200 gives 232, 400 gives 432, and 2000 is first cut
    // to 1600 and gives 1632. With 0 or a height that is too small, such as 71, the mode decides:
    // 180, 182 or 392. The extra part adds another 182 in mode 0, hence 362.
    const Case midiCases[] = {{0, 0, false, 180},   {0, 0, true, 362},  {200, 0, false, 232}, {0, 3, false, 392},
                              {400, 3, false, 432}, {0, 1, false, 182}, {71, 2, false, 182},  {2000, 2, false, 1632}};
    for (const auto& c : midiCases)
    {
        layout.setSectionHeight (Module::midi, c.stored);
        facts.midiMode = c.mode;
        facts.midiShowsExtra = c.extra;
        EXPECT_EQ (layout.getModuleHeight (Module::midi, facts), c.height) << c.stored << " " << c.mode;
    }

    layout.setSectionHeight (Module::wave, 99);
    // The wave module follows the plain rule with no added 32 px: 99 is too small and gives the
    // default of 128, while 2000 is cut to 1600.
    EXPECT_EQ (layout.getModuleHeight (Module::wave, facts), 128);
    layout.setSectionHeight (Module::wave, 2000);
    EXPECT_EQ (layout.getModuleHeight (Module::wave, facts), 1600);
    EXPECT_EQ (layout.getModuleHeight (Module::io, facts), 40);
    EXPECT_EQ (layout.getModuleHeight (Module::transport, facts), 54);
    EXPECT_EQ (layout.getModuleHeight (Module::exportRow, facts), 80);
}

// Runs press, drag and release the way a title bar would, and hands the point to dropModule only
// when release reports a real drag. The distance is rounded before it is compared, so a rounded 5
// already counts.
TEST (ModularLayout, TitleBarDragMovesOnlyPastFivePixelsIntoAnotherZone)
{
    MemorySettings settings;
    ModularLayout layout;
    const auto facts = factsWithOpen ({Module::eq});
    // Records the drop area that getZoneAt divides. Modular mode is still off here, which shows
    // that finding a zone does not depend on it.
    layout.computeZoneRects (workArea, facts);

    ModuleDragGesture gesture;
    const auto dragAndDrop = [&] (juce::Point<float> from, juce::Point<float> to)
    {
        gesture.press (from);
        gesture.drag (to);
        return gesture.release() ? layout.dropModule (Module::eq, layout.getZoneAt (to.roundToInt()), settings)
                                 : juce::String();
    };

    // 4.47 px rounds to 4: a click, not a drag.
    EXPECT_TRUE (dragAndDrop ({20, 40}, {24, 42}).isEmpty());
    EXPECT_TRUE (settings.writes.empty());
    EXPECT_EQ (layout.getZone (Module::eq), middleZone);

    // Dropped on the zone the module already has: nothing is written.
    EXPECT_TRUE (dragAndDrop ({20, 40}, {640, 400}).isEmpty());
    EXPECT_TRUE (settings.writes.empty());

    // Outside the drop area.
    EXPECT_TRUE (dragAndDrop ({20, 40}, {640, 10}).isEmpty());
    EXPECT_TRUE (settings.writes.empty());

    // 4.69 px rounds to 5 and lands in the top-left third.
    EXPECT_EQ (dragAndDrop ({20, 40}, {23, 43.6f}), juce::String ("EQ moved to Top left."));
    // ASSERT ends the test here if nothing was written, so the next lines cannot index an empty
    // list.
    ASSERT_EQ (settings.writes.size(), 1u);
    EXPECT_EQ (settings.writes[0].first, juce::String ("moduleZone3"));
    EXPECT_EQ ((int)settings.writes[0].second, 0);
    EXPECT_EQ (layout.getZone (Module::eq), 0);

    EXPECT_EQ (dragAndDrop ({20, 40}, {1270, 790}), juce::String ("EQ moved to Bottom right."));
    EXPECT_EQ ((int)settings.values["moduleZone3"], 8);
}

// A bad module or zone number must give an empty status and no write. Callers can therefore pass
// on the result of a failed lookup, such as -1.
TEST (ModularLayout, MoveIgnoresBadIndicesAndZones)
{
    MemorySettings settings;
    ModularLayout layout;
    EXPECT_TRUE (layout.moveModuleToZone (35, 1, settings).isEmpty());
    EXPECT_TRUE (layout.moveModuleToZone (-1, 1, settings).isEmpty());
    EXPECT_TRUE (layout.moveModuleToZone (3, 9, settings).isEmpty());
    EXPECT_TRUE (layout.moveModuleToZone (3, -1, settings).isEmpty());
    EXPECT_TRUE (settings.writes.empty());
    EXPECT_EQ (layout.moveModuleToZone (Module::browser, 5, settings), juce::String ("Browser moved to Right."));
    EXPECT_EQ (layout.putEveryModuleInMiddle (settings), juce::String ("Every device is back in the middle."));
    EXPECT_EQ (settings.writeCount ("moduleZone22"), 2);
    // Putting everything back writes one zone key per module, even for modules already in the
    // middle. With the single browser move before it, that makes 1 + moduleCount writes.
    EXPECT_EQ (settings.writes.size(), 1u + moduleCount);
}

// Setting the mode it already has gives an empty status and no write, so four calls leave only two
// writes of modularMode.
TEST (ModularLayout, ModularModeAndFold)
{
    MemorySettings settings;
    ModularLayout layout;
    EXPECT_TRUE (layout.setModularMode (false, settings).isEmpty());
    EXPECT_TRUE (layout.setModularMode (true, settings).startsWith ("Modular mode: drag a device"));
    EXPECT_TRUE (layout.setModularMode (true, settings).isEmpty());
    EXPECT_EQ (layout.setModularMode (false, settings),
               juce::String ("Modular mode off. Every device is back in the usual column."));
    EXPECT_EQ (settings.writeCount ("modularMode"), 2);

    layout.toggleModuleFold (14, settings);
    EXPECT_TRUE (layout.isFolded (14));
    EXPECT_TRUE ((bool)settings.values["moduleFold14"]);
}

// Zones are numbered row by row, so the index is row * 3 + column. For (10, 700) the row is 2 and
// the column 0, which gives 6.
TEST (ModularLayout, ZoneUnderAPointUsesThirdsOfTheDropArea)
{
    ModularLayout layout;
    layout.computeZoneRects (workArea, {});
    EXPECT_EQ (layout.getZoneAt ({0, 33}), 0);
    EXPECT_EQ (layout.getZoneAt ({640, 400}), 4);
    // The last pixel inside still belongs to zone 8, while x 1280 below is already outside, as
    // right and bottom edges are exclusive.
    EXPECT_EQ (layout.getZoneAt ({1279, 799}), 8);
    EXPECT_EQ (layout.getZoneAt ({1279, 40}), 2);
    EXPECT_EQ (layout.getZoneAt ({10, 700}), 6);
    EXPECT_EQ (layout.getZoneAt ({10, 32}), -1);
    EXPECT_EQ (layout.getZoneAt ({1280, 400}), -1);

    // An area 2 px wide has less than one pixel per third, so even a point inside it gets no zone.
    layout.computeZoneRects ({0, 0, 2, 500}, {});
    EXPECT_EQ (layout.getZoneAt ({1, 10}), -1);
}

// With every open module in the middle zone, no column or strip is needed. The middle then takes
// the whole area, and the edges and grips must be empty so that there is nothing to drag.
TEST (ModularLayout, NoUsedZoneLeavesTheWholeArea)
{
    MemorySettings settings;
    ModularLayout layout;
    layout.setModularMode (true, settings);
    layout.setModularScroll (0, workArea.getHeight());
    const auto facts = factsWithOpen ({0, 3, 14});
    const auto& rects = layout.computeZoneRects (workArea, facts);
    EXPECT_EQ (rects.middle, workArea);
    const auto zones = layout.layoutZones (facts, 1280);
    for (const auto& e : zones.edges)
        EXPECT_TRUE (e.isEmpty());
    for (const auto& g : zones.stripGrips)
        EXPECT_TRUE (g.isEmpty());
    // The middle is covered by this loop too: its modules are not placed by layoutZones, so its
    // entry stays invisible like the rest.
    for (const auto& z : zones.zones)
        EXPECT_FALSE (z.visible);
}

TEST (ModularLayout, LeftColumnAndNarrowWindows)
{
    MemorySettings settings;
    ModularLayout layout;
    layout.setModularMode (true, settings);
    layout.moveModuleToZone (Module::tempo, 3, settings);
    const auto facts = factsWithOpen ({Module::tempo});

    auto rects = layout.computeZoneRects (workArea, facts);
    // The column is 420 wide with 8 off the left, which leaves 412. Its height is 767 less 4 at
    // the top and 3 at the bottom, which is 760.
    EXPECT_EQ (rects.zones[3], juce::Rectangle<int> (8, 37, 412, 760));
    EXPECT_EQ (rects.edges[0], juce::Rectangle<int> (420, 33, 5, 764));
    // The middle starts after the column and its edge, 420 + 5 = 425, and keeps the full height of
    // 767, without the 3 px the edge gives up.
    EXPECT_EQ (rects.middle, juce::Rectangle<int> (425, 33, 855, 767));

    // The middle keeps 360 px plus the 5 px edge.
    rects = layout.computeZoneRects ({0, 33, 700, 767}, facts);
    // The column asks for 420 but only 700 - 360 - 5 = 335 is left for it.
    EXPECT_EQ (rects.zones[3].getRight(), 335);
    EXPECT_EQ (rects.middle.getWidth(), 360);

    // A module without a component never uses a zone.
    layout.moveModuleToZone (7, 5, settings);
    auto withReserved = facts;
    // Only open is set for module 7, not hasComponent, so zone 5 must stay empty although the
    // module was moved there.
    withReserved.open[7] = true;
    rects = layout.computeZoneRects (workArea, withReserved);
    EXPECT_TRUE (rects.zones[5].isEmpty());
}

// When both side columns do not fit, they shrink in the ratio of their wanted sizes and the middle
// keeps its 360 px.
TEST (ModularLayout, TwoColumnsShareANarrowWindowInProportion)
{
    MemorySettings settings;
    settings.values.set ("zoneSize1", 300);
    settings.values.set ("modularMode", true);
    ModularLayout layout;
    layout.load (settings);
    layout.moveModuleToZone (Module::tempo, 0, settings);
    layout.moveModuleToZone (Module::tuner, 8, settings);
    const auto facts = factsWithOpen ({Module::tempo, Module::tuner});

    const auto& rects = layout.computeZoneRects ({0, 33, 1000, 767}, facts);
    // room 1000 - 360 - 10 = 630 shared as 420 : 300.
    EXPECT_EQ (rects.edges[0].getX(), 367);
    // The right column's rectangle is read at index 5 although its only module sits in zone 8. The
    // 8 px are the margin at the window's side.
    EXPECT_EQ (rects.zones[5].getRight(), 1000 - 8);
    EXPECT_EQ (rects.edges[1].getRight(), 1000 - 263);
    EXPECT_EQ (rects.middle.getWidth(), 360);
}

// A strip gets the smallest of its zone size, what its content needs, and 70 percent of the usable
// height. Each step below makes a different one of the three the limit.
TEST (ModularLayout, StripsAreBoundedByContentSizeAndSeventyPercent)
{
    MemorySettings settings;
    ModularLayout layout;
    layout.setModularMode (true, settings);
    layout.moveModuleToZone (Module::eq, 1, settings);
    layout.moveModuleToZone (Module::seq, 7, settings);
    const auto facts = factsWithOpen ({Module::eq, Module::seq});

    auto rects = layout.computeZoneRects (workArea, facts);
    EXPECT_EQ (rects.zones[1], juce::Rectangle<int> (8, 37, 1264, 296)); // zone size 300, 4 off the top
    EXPECT_EQ (rects.edges[2], juce::Rectangle<int> (0, 333, 1280, 5));
    // The bottom strip keeps its full 300, whereas the top strip lost 4 px at its upper end.
    EXPECT_EQ (rects.zones[7].getHeight(), 300);
    EXPECT_EQ (rects.middle.getBottom(), rects.edges[3].getY());

    layout.setZoneSize (2, 4000);
    rects = layout.computeZoneRects (workArea, facts);
    // With the zone size out of the way the content decides: 440 for the component and 23 around
    // it, plus 4, makes a strip of 467. The 4 off the top leaves 463.
    EXPECT_EQ (rects.zones[1].getHeight(), 440 + 23 + 4 - 4); // content + 4

    layout.setSectionHeight (Module::eq, 1600);
    rects = layout.computeZoneRects (workArea, facts);
    // The EQ now wants far more than the limit. 764 * 70 / 100 is cut to 534, and 4 off the top
    // leaves 530.
    EXPECT_EQ (rects.zones[1].getHeight(), 764 * 70 / 100 - 4);

    layout.setZoneWidth (0, 500);
    rects = layout.computeZoneRects (workArea, facts);
    EXPECT_EQ (rects.zones[1].getWidth(), 500);
    // A strip narrower than the available 1264 is centred: 8 + 382 = 390.
    EXPECT_EQ (rects.zones[1].getX(), 8 + (1264 - 500) / 2);

    const auto zones = layout.layoutZones (facts, 1280);
    // The 6 px grips lie outside the strip, one ending where it begins and the other starting
    // where it ends, so they cover none of its content.
    EXPECT_EQ (zones.stripGrips[0],
               juce::Rectangle<int> (rects.zones[1].getX() - 6, rects.zones[1].getY(), 6, rects.zones[1].getHeight()));
    EXPECT_EQ (zones.stripGrips[1].getX(), rects.zones[1].getRight());
}

// Height left over in a zone goes to one module: the browser if it can use it, else the clip list,
// else another module. When the content is too high nothing is stretched and the zone scrolls.
TEST (ModularLayout, SpareHeightGoesToTheBrowserThenTheClipList)
{
    MemorySettings settings;
    ModularLayout layout;
    layout.setModularMode (true, settings);
    for (int i : {Module::tempo, Module::browser, Module::clips, Module::wave})
        layout.moveModuleToZone (i, 3, settings);
    const auto facts = factsWithOpen ({Module::tempo, Module::browser, Module::clips, Module::wave});
    layout.computeZoneRects (workArea, facts);

    const auto placedHeight = [] (const ZoneLayout& z, int module)
    {
        for (const auto& p : z.modules)
            if (p.module == module)
                return p.component.getHeight();
        // A missing module gives -1, which keeps it apart from a folded one, whose component has
        // height 0.
        return -1;
    };

    // Zone 3 is 760 high; needs 67 + 483 + 383 + 151 = 1084: more than there is.
    auto zones = layout.layoutZones (facts, 1280);
    EXPECT_TRUE (zones.zones[3].scrolls);
    // A scrolling zone gives up 8 px of content width, so modules are 404 wide instead of 412.
    EXPECT_EQ (zones.zones[3].contentWidth, 412 - 8);
    EXPECT_EQ (placedHeight (zones, Module::browser), 460);

    const auto fewer = factsWithOpen ({Module::tempo, Module::browser, Module::wave});
    layout.computeZoneRects (workArea, fewer);
    zones = layout.layoutZones (fewer, 1280);
    // Each module needs its component height plus 23, so the three need 701 and 59 px are spare.
    // The browser grows from 460 to 519.
    const int spare = 760 - (67 + 483 + 151);
    EXPECT_EQ (placedHeight (zones, Module::browser), 460 + spare);
    // The stretched height is also remembered in the layout, not just returned in the zones.
    EXPECT_EQ (layout.getLaidOutHeight (Module::browser), 460 + spare);
    EXPECT_EQ (zones.zones[3].contentHeight, 760);
    EXPECT_EQ (zones.zones[3].contentWidth, 412);

    layout.toggleModuleFold (Module::browser, settings);
    const auto withClips = factsWithOpen ({Module::tempo, Module::browser, Module::clips});
    layout.computeZoneRects (workArea, withClips);
    zones = layout.layoutZones (withClips, 1280);
    // The folded browser needs 18 px and cannot take the spare height, so the clip list gets it:
    // 760 - 468 = 292 on top of its 360 makes 652.
    EXPECT_EQ (placedHeight (zones, Module::clips), 760 - (67 + 18 + 383) + 360);
    EXPECT_EQ (placedHeight (zones, Module::browser), 0); // folded: title bar only

    layout.toggleModuleFold (Module::browser, settings);
    const auto noFixed = factsWithOpen ({Module::tempo, Module::wave});
    layout.computeZoneRects (workArea, noFixed);
    zones = layout.layoutZones (noFixed, 1280);
    // With neither browser nor clip list, tempo takes all 542 spare px on top of its 44, and wave
    // keeps its 128.
    EXPECT_EQ (placedHeight (zones, Module::tempo), 760 - (67 + 151) + 44);
    EXPECT_EQ (placedHeight (zones, Module::wave), 128);
}

// Zones stacked in one column share its height in passes. A zone that needs less than an equal
// share is settled first, and the remainder is split among the others.
TEST (ModularLayout, ThreeZonesShareAColumnInPasses)
{
    MemorySettings settings;
    // Each stored height is 23 short of a round number, so the zones need 500, 1000 and 100 px.
    settings.values.set ("sectionSpectrum", 477);
    settings.values.set ("sectionEq", 977);
    settings.values.set ("sectionGlitch", 77);
    settings.values.set ("modularMode", true);
    ModularLayout layout;
    layout.load (settings);
    layout.moveModuleToZone (Module::spectrum, 0, settings);
    layout.moveModuleToZone (Module::eq, 3, settings);
    layout.moveModuleToZone (Module::glitch, 6, settings);
    const auto facts = factsWithOpen ({Module::spectrum, Module::eq, Module::glitch});
    layout.computeZoneRects (workArea, facts);
    const auto zones = layout.layoutZones (facts, 1280);

    // 760 for needs 500, 1000, 100: the 100 is settled, then 660 is split.
    EXPECT_EQ (zones.zones[6].viewport, juce::Rectangle<int> (8, 37 + 660, 412, 100));
    // An equal share of 760 is about 253, more than the 100 zone 6 needs. The other two want more
    // than 330 each, so they split the 660 evenly and scroll.
    EXPECT_EQ (zones.zones[0].viewport, juce::Rectangle<int> (8, 37, 412, 330));
    EXPECT_EQ (zones.zones[3].viewport, juce::Rectangle<int> (8, 37 + 330, 412, 330));
    EXPECT_TRUE (zones.zones[0].scrolls);
    EXPECT_FALSE (zones.zones[6].scrolls);
    EXPECT_EQ (zones.zones[3].contentHeight, 1000);
}

// The stored list holds one opening stamp per module. Text and negative entries read as 0, and
// missing entries count as 0 too.
TEST (ModularLayout, OpeningOrderReadsLeniently)
{
    MemorySettings settings;
    settings.values.set ("sectionOpened", "3,word,-2");
    ModularLayout layout;
    ModuleFacts facts;
    facts.open[0] = true;
    // The first update only takes over the stored stamps. Module 0 is already open and keeps its
    // 3, without being stamped as newly opened.
    layout.updateSectionOpened (facts, settings);
    EXPECT_EQ (layout.getOpeningStamp (0), 3);
    EXPECT_EQ (layout.getOpeningStamp (1), 0);
    EXPECT_EQ (layout.getOpeningStamp (2), 0);
    EXPECT_TRUE (settings.writes.empty());

    layout.updateSectionOpened (facts, settings);
    EXPECT_TRUE (settings.writes.empty());

    // Module 5 is set before 2, but modules opened within one update are stamped in index order: 2
    // gets 4, then 5 gets 5. Both go out in a single write.
    facts.open[5] = true;
    facts.open[2] = true;
    layout.updateSectionOpened (facts, settings);
    EXPECT_EQ (layout.getOpeningStamp (2), 4);
    EXPECT_EQ (layout.getOpeningStamp (5), 5);
    ASSERT_EQ (settings.writeCount ("sectionOpened"), 1);
    EXPECT_TRUE (settings.getString ("sectionOpened").startsWith ("3,0,4,0,0,5,0,"));
    EXPECT_EQ (juce::StringArray::fromTokens (settings.getString ("sectionOpened"), ",", {}).size(), moduleCount);

    // The latest opened comes first; equal stamps keep the table order.
    const std::vector<int> expected{5, 2, 0, 15, 20, 1};
    // 15, 20 and 1 all have stamp 0 and keep the order in which they were passed in, which is not
    // index order, so the sort has to be stable.
    EXPECT_EQ (layout.sortByOpeningOrder ({15, 20, 0, 1, 2, 5}), expected);
}

// Growing works from the facts and the module's zone alone, so no rectangles are computed first.
TEST (ModularLayout, GrowingAStripStoresItsSize)
{
    MemorySettings settings;
    ModularLayout layout;
    layout.setModularMode (true, settings);
    layout.moveModuleToZone (Module::eq, 7, settings);
    const auto facts = factsWithOpen ({Module::eq});
    settings.writes.clear();
    layout.growZoneToFit (Module::eq, facts, settings);
    EXPECT_EQ (layout.getZoneSize (3), 440 + 23 + 4);
    EXPECT_EQ ((int)settings.values["zoneSize3"], 467);

    settings.writes.clear();
    layout.moveModuleToZone (Module::tempo, 3, settings);
    // Drops the write made by the move, so the check below sees only what growZoneToFit stores.
    settings.writes.clear();
    layout.growZoneToFit (Module::tempo, facts, settings);
    EXPECT_TRUE (settings.writes.empty());
}

// A true result asks the caller for another layout pass. The limit of three in a row keeps a
// content height that changes with each pass from causing endless layouts.
TEST (ModularLayout, ScrollContentSettlesWithinThreeLayouts)
{
    MemorySettings settings;
    ModularLayout layout;
    EXPECT_FALSE (layout.scrollModularBy (48)) << "no scrolling outside modular mode";
    layout.setModularMode (true, settings);

    // A change of 5 px or more asks for one more layout, at most three in a row.
    EXPECT_TRUE (layout.settleModularContent (1500));
    EXPECT_EQ (layout.getModularContentHeight(), 1500);
    // A change of 4 px counts as settled and also restarts the count, which is why 1600, 1700 and
    // 1800 can all still ask for a pass.
    EXPECT_FALSE (layout.settleModularContent (1504));
    EXPECT_TRUE (layout.settleModularContent (1600));
    EXPECT_TRUE (layout.settleModularContent (1700));
    EXPECT_TRUE (layout.settleModularContent (1800));
    EXPECT_FALSE (layout.settleModularContent (1900)) << "the fourth in a row settles";
    // The refused 1900 is not taken over. The same value is therefore still a change of 100 on the
    // next call.
    EXPECT_EQ (layout.getModularContentHeight(), 1800);
    EXPECT_TRUE (layout.settleModularContent (1900)) << "and the count starts again";

    // The offset stays within 0 .. content - visible.
    EXPECT_TRUE (layout.modularScrolls (767));
    // The content is 1900 high, so 2 px too many is not yet enough to make it scroll.
    EXPECT_FALSE (layout.modularScrolls (1898));
    // Besides the offset this hands over the visible height of 767, which scrollModularBy needs to
    // find its lower end, as it takes only a distance.
    layout.setModularScroll (0, 767);
    EXPECT_TRUE (layout.scrollModularBy (48));
    EXPECT_EQ (layout.getModularScrollOffset(), 48);
    EXPECT_TRUE (layout.scrollModularBy (5000));
    EXPECT_EQ (layout.getModularScrollOffset(), 1900 - 767);
    // The offset is already at its limit of 1133, and false tells the caller that nothing moved.
    EXPECT_FALSE (layout.scrollModularBy (10));
    EXPECT_EQ (layout.clampModularScroll (-20, 767), 0);

    // Switching the mode puts the offset back to the top.
    layout.setModularMode (false, settings);
    EXPECT_EQ (layout.getModularScrollOffset(), 0);
    EXPECT_FALSE (layout.modularScrolls (767));
}

// Compares the full list of written keys, order included. A key added to the reset, or a stray
// write while loading, makes it fail until the expected list matches.
TEST (LayoutReset, WritesTheWholeKeySetInOrder)
{
    MemorySettings settings;
    settings.values.set ("sectionOpened", "1,2,3");
    settings.values.set ("trimOff", true);
    settings.values.set ("browserHidden", true);
    settings.values.set ("modularMode", true);
    settings.values.set ("moduleZone3", 2);
    settings.values.set ("moduleFold3", true);
    settings.values.set ("focusWidth", 900);

    ModularLayout layout;
    layout.load (settings);
    PaneFlags panes;
    panes.load (settings);
    // Set after load and not through a key, so the reset has to clear this value in memory as
    // well.
    layout.workColumnWidth = 500;

    const auto status = resetLayoutState (layout, panes, settings);
    EXPECT_EQ (
        status,
        juce::String ("Back to the usual layout: the browser, the clip list, and every device at its usual size."));

    juce::StringArray expected;
    // Three keys are written per module before the next module's turn, followed by the zone, mode
    // and pane keys. Defaults are written too, even where nothing had changed.
    for (int i = 0; i < moduleCount; ++i)
        expected.addArray ({sectionKeyName (i), "moduleZone" + juce::String (i), "moduleFold" + juce::String (i)});
    expected.addArray ({"zoneSize0", "zoneSize1", "zoneSize2", "zoneSize3", "zoneWidth0", "zoneWidth1", "modularMode",
                        "browserHidden", "waveHidden", "devicesHidden", "clipsHidden", "ioHidden", "exportHidden",
                        "transportHidden", "ticksHidden", "playheadHidden", "listCentered", "focusWidth"});
    EXPECT_EQ (settings.writtenKeys(), expected);

    EXPECT_EQ ((int)settings.values["moduleZone3"], 4);
    EXPECT_FALSE ((bool)settings.values["moduleFold3"]);
    EXPECT_EQ ((int)settings.values["zoneSize0"], 420);
    EXPECT_EQ ((int)settings.values["zoneSize3"], 300);
    EXPECT_FALSE ((bool)settings.values["browserHidden"]);
    EXPECT_EQ ((int)settings.values["focusWidth"], 0);
    // The opening order and trimOff are not part of the reset and must survive it.
    EXPECT_EQ (settings.getString ("sectionOpened"), juce::String ("1,2,3"));
    EXPECT_TRUE ((bool)settings.values["trimOff"]);

    EXPECT_FALSE (layout.isModularMode());
    EXPECT_EQ (layout.getZone (3), middleZone);
    EXPECT_EQ (layout.workColumnWidth, 0);
    EXPECT_EQ (layout.focusWidth, 0);
    EXPECT_FALSE (panes.browserHidden);
}

// Each setter returns a status and writes only when the flag really changes; a repeated call
// returns an empty text.
TEST (PaneFlags, TogglesStoreAndReportOnlyChanges)
{
    MemorySettings settings;
    PaneFlags panes;
    panes.load (settings);

    EXPECT_EQ (panes.setAreaHidden (PaneFlags::clipsId, true, settings),
               juce::String ("Clip area hidden. Right-click the window or use Edit to show it again."));
    EXPECT_TRUE (panes.setAreaHidden (PaneFlags::clipsId, true, settings).isEmpty());
    EXPECT_EQ (panes.setAreaHidden (PaneFlags::clipsId, false, settings), juce::String ("Clip area shown."));
    EXPECT_EQ (settings.writeCount ("clipsHidden"), 2);

    // An id that matches no area falls through to the inputs and outputs, so 999 hides those.
    EXPECT_EQ (panes.setAreaHidden (999, true, settings),
               juce::String ("Inputs and outputs hidden. Right-click the window or use Edit to show it again."));
    EXPECT_TRUE (panes.ioHidden);
    // Only the part before " hidden" is compared, as the rest of the sentence was checked above.
    EXPECT_EQ (panes.setAreaHidden (PaneFlags::ticksId, true, settings).upToFirstOccurrenceOf (" hidden", false, false),
               juce::String ("Menu row icons"));

    EXPECT_EQ (panes.setBrowserHidden (true, settings),
               juce::String ("Browser hidden. Drag either side to resize the work area."));
    EXPECT_TRUE (panes.setBrowserHidden (true, settings).isEmpty());
    EXPECT_EQ (panes.setBrowserHidden (false, settings), juce::String ("Browser shown."));

    EXPECT_EQ (panes.togglePlayhead (settings),
               juce::String ("The moving playhead is hidden. Right-click the window or use Edit to show it again."));
    EXPECT_EQ (panes.togglePlayhead (settings), juce::String ("The moving playhead is shown."));
}

// Loading turns a stored listCentered into a hidden browser and clears the old key. Without the
// clearing, each later load would hide the browser again after the user had shown it.
TEST (PaneFlags, OldListCenteredHidesTheBrowserOnce)
{
    MemorySettings settings;
    settings.values.set ("listCentered", true);
    PaneFlags panes;
    panes.load (settings);
    EXPECT_TRUE (panes.browserHidden);
    EXPECT_TRUE ((bool)settings.values["browserHidden"]);
    EXPECT_FALSE ((bool)settings.values["listCentered"]);

    settings.writes.clear();
    PaneFlags again;
    again.load (settings);
    EXPECT_TRUE (again.browserHidden);
    EXPECT_TRUE (settings.writes.empty());
}

// Covers the plain width functions, in which 0 stands for a width that has not been chosen.
TEST (WindowGeometry, WorkColumnWidths)
{
    int inMemory = 0;
    // At 600 the column takes the full width. At 1000 it leaves 347 px beside it, giving 653, and
    // at 2000 it stops at 897 instead of filling the space.
    EXPECT_EQ (workColumnWidthBesideBrowser (600, inMemory, false), 600);
    EXPECT_EQ (workColumnWidthBesideBrowser (1000, inMemory, false), 653);
    EXPECT_EQ (workColumnWidthBesideBrowser (2000, inMemory, false), 897);
    inMemory = 500;
    EXPECT_EQ (workColumnWidthBesideBrowser (700, inMemory, false), 353);
    EXPECT_EQ (inMemory, 500);
    inMemory = 2000;
    // The last argument lets the function change the width passed in: 2000 becomes 1115. The
    // result is lower still, 1400 - 347 = 1053. With false, as above, the 500 stays untouched.
    EXPECT_EQ (workColumnWidthBesideBrowser (1400, inMemory, true), 1053);
    EXPECT_EQ (inMemory, 1115);

    EXPECT_EQ (centredColumnWidth (1280, 0, 0), 700);
    EXPECT_EQ (centredColumnWidth (600, 0, 0), 600);
    EXPECT_EQ (centredColumnWidth (1280, 900, 0), 900);
    EXPECT_EQ (centredColumnWidth (1280, 0, 800), 800);
    // A chosen 200 is raised to 340, but the available width wins over that minimum, so 300 stays
    // 300 in the next case.
    EXPECT_EQ (centredColumnWidth (1280, 200, 0), 340);
    EXPECT_EQ (centredColumnWidth (300, 200, 0), 300);

    EXPECT_EQ (statusRowHeight (14.5f), 21);
    EXPECT_EQ (statusRowHeight (10.0f), 20);
}
