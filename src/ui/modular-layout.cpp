/*
 * Keeps where the modules sit, how high they are and how large the zones are, and turns that into
 * rectangles. Layout goes in two steps: computeZoneRects cuts the side columns, the strips and the
 * middle out of the area and keeps them in rects, then layoutZones places the modules inside them,
 * so the first must run before the second. getZoneAt reads the same rects to find a drop target.
 * Moves, folds and resets write to the settings at once, while the plain setters change memory
 * only. The gesture at the end tells a click on a title bar from a drag.
 */
#include "ui/modular-layout.h"

namespace
{
constexpr int titleBarHeight = 18;
constexpr int gripHeight = 5;
constexpr int zoneScrollBarThickness = 8;

bool validIndex (int index)
{
    return index >= 0 && index < moduleCount;
}
juce::String zoneKey (int index)
{
    return "moduleZone" + juce::String (index);
}
juce::String foldKey (int index)
{
    return "moduleFold" + juce::String (index);
}
} // namespace

ModularLayout::ModularLayout()
{
    zone.fill (middleZone);
}

void ModularLayout::load (SettingsAccess& settings)
{
    for (int i = 0; i < moduleCount; ++i)
    {
        // A height of 0 means that none was chosen, and getModuleHeight then falls back to a usual
        // one.
        sectionHeight[(size_t)i] = settings.getIntInRange (sectionKeyName (i), 0, 0, 1600);
        zone[(size_t)i] = settings.getIntInRange (zoneKey (i), middleZone, 0, zoneCount - 1);
        folded[(size_t)i] = settings.getBool (foldKey (i));
    }

    // Left, right, top and bottom, in the order of the edge numbers. resetModules holds the same
    // four values, so change both together.
    const int defaults[4] = {420, 420, 300, 300};
    for (int edge = 0; edge < 4; ++edge)
        zoneSize[(size_t)edge] = settings.getIntInRange ("zoneSize" + juce::String (edge), defaults[edge], 120, 4000);
    // A strip width of 0 means the full width, since computeZoneRects narrows a strip only for a
    // value of 1 or more.
    for (int strip = 0; strip < 2; ++strip)
        zoneWidth[(size_t)strip] = settings.getIntInRange ("zoneWidth" + juce::String (strip), 0, 0, 8000);

    focusWidth = settings.getIntInRange ("focusWidth", 0, 0, 8000);
    modularMode = settings.getBool ("modularMode");
}

int ModularLayout::getZone (int index) const
{
    return validIndex (index) ? zone[(size_t)index] : middleZone;
}

bool ModularLayout::isFolded (int index) const
{
    return validIndex (index) && folded[(size_t)index];
}

int ModularLayout::getSectionHeight (int index) const
{
    return validIndex (index) ? sectionHeight[(size_t)index] : 0;
}

void ModularLayout::setSectionHeight (int index, int height)
{
    if (validIndex (index))
        sectionHeight[(size_t)index] = height;
}

int ModularLayout::getLaidOutHeight (int index) const
{
    return validIndex (index) ? laidOutHeight[(size_t)index] : 0;
}

void ModularLayout::setLaidOutHeight (int index, int height)
{
    if (validIndex (index))
        laidOutHeight[(size_t)index] = height;
}

int ModularLayout::getOpeningStamp (int index) const
{
    return validIndex (index) ? openingStamp[(size_t)index] : 0;
}

// Works out the height without the title bar and grip, which getZoneContentHeight adds. Some
// modules have a fixed height, and others start from the stored one.
int ModularLayout::getModuleHeight (int index, const ModuleFacts& facts) const
{
    const int stored = getSectionHeight (index);

    if (index == Module::midi)
    {
        // A stored height of 71 or less counts as unset and gives 148. So with nothing stored,
        // mode 0 gives 180 without the extra part and 362 with it, mode 3 gives 392 and the other
        // modes give 182.
        const int base = stored > 71 ? juce::jmin (stored, 1600) : 148;
        if (facts.midiMode == 0)
            return base + (facts.midiShowsExtra ? 214 : 32);
        if (facts.midiMode == 3)
            return juce::jmax (base, 360) + 32;
        return juce::jmax (base, 150) + 32;
    }
    if (index == Module::wave)
        return stored < 100 ? 128 : juce::jmin (stored, 1600);
    if (index == Module::io)
        return 40;
    if (index == Module::transport)
        return 54;
    if (index == Module::exportRow)
        return 80;

    // The tuner and the effects can need more room than was stored, so their height is raised here
    // but the stored value stays as it was.
    int height = getStoredSectionHeight (index, stored, getDefaultModuleHeight (index, facts.mixerShowsTracks));
    if (index == Module::tuner && facts.tunerShowsAutoTune)
        height = juce::jmax (height, 168);
    if (index == Module::fx && facts.fxIsTall)
        height = juce::jmax (height, 250);
    return height;
}

// Returns an empty string when the index or zone is out of range, and then changes nothing.
juce::String ModularLayout::moveModuleToZone (int index, int newZone, SettingsAccess& settings)
{
    if (!validIndex (index) || newZone < 0 || newZone >= zoneCount)
        return {};

    zone[(size_t)index] = newZone;
    settings.setInt (zoneKey (index), newZone);
    return getModuleTitle (index) + " moved to " + getZoneName (newZone) + ".";
}

juce::String ModularLayout::dropModule (int index, int dropZone, SettingsAccess& settings)
{
    // getZoneAt gives -1 outside the drop area, so a drop there, or back on the module's own zone,
    // does nothing and has no message.
    if (dropZone < 0 || dropZone == getZone (index))
        return {};
    return moveModuleToZone (index, dropZone, settings);
}

juce::String ModularLayout::putEveryModuleInMiddle (SettingsAccess& settings)
{
    for (int i = 0; i < moduleCount; ++i)
    {
        zone[(size_t)i] = middleZone;
        settings.setInt (zoneKey (i), middleZone);
    }
    return "Every device is back in the middle.";
}

juce::String ModularLayout::setModularMode (bool on, SettingsAccess& settings)
{
    // The scroll goes back to the top even when the mode stays the same. The zones are not
    // touched, so switching the mode off and on again brings the same arrangement back.
    scrollOffset = 0;
    if (on == modularMode)
        return {};

    modularMode = on;
    settings.setBool ("modularMode", on);
    return on ? "Modular mode: drag a device by its title bar to any of nine zones. Right-click a title bar for a list."
              : "Modular mode off. Every device is back in the usual column.";
}

void ModularLayout::toggleModuleFold (int index, SettingsAccess& settings)
{
    if (!validIndex (index))
        return;
    folded[(size_t)index] = !folded[(size_t)index];
    settings.setBool (foldKey (index), folded[(size_t)index]);
}

int ModularLayout::getZoneSize (int edge) const
{
    return edge >= 0 && edge < 4 ? zoneSize[(size_t)edge] : 0;
}

// Changes memory only and does not limit the size. A caller that wants the size kept must write
// the setting itself.
void ModularLayout::setZoneSize (int edge, int size)
{
    if (edge >= 0 && edge < 4)
        zoneSize[(size_t)edge] = size;
}

int ModularLayout::getZoneWidth (int strip) const
{
    return strip >= 0 && strip < 2 ? zoneWidth[(size_t)strip] : 0;
}

void ModularLayout::setZoneWidth (int strip, int width)
{
    if (strip >= 0 && strip < 2)
        zoneWidth[(size_t)strip] = width;
}

// The visible height kept here is what scrollModularBy clamps against and what sets the height of
// the drop area, so it must follow the window.
void ModularLayout::setModularScroll (int offset, int visible)
{
    scrollOffset = offset;
    visibleHeight = visible;
}

bool ModularLayout::modularScrolls (int visible) const
{
    // Two pixels of slack keep a tiny overflow from counting as scrolling: content of 602 px in
    // 600 px does not scroll, 603 px does.
    return modularMode && contentHeight > visible + 2;
}

int ModularLayout::clampModularScroll (int offset, int visible) const
{
    // Content of 900 px in a 600 px view allows offsets from 0 to 300. Content shorter than the
    // view allows only 0.
    return juce::jlimit (0, juce::jmax (0, contentHeight - visible), offset);
}

bool ModularLayout::scrollModularBy (int delta)
{
    if (!modularMode)
        return false;
    const int moved = clampModularScroll (scrollOffset + delta, visibleHeight);
    // False tells the caller that nothing moved, as at either end of the range.
    if (moved == scrollOffset)
        return false;
    scrollOffset = moved;
    return true;
}

// True means that the content height changed and the layout should run again with it. Laying out
// can change the needed height in turn, so the repeats are bounded.
bool ModularLayout::settleModularContent (int needed)
{
    // A change under 5 px counts as settled. After three true results in a row the fourth call
    // returns false whatever is needed and starts the count again, which stops two heights from
    // alternating for ever.
    if (std::abs (needed - contentHeight) < 5 || relayoutRepeats > 2)
    {
        relayoutRepeats = 0;
        return false;
    }
    contentHeight = needed;
    ++relayoutRepeats;
    return true;
}

// Adds up the modules that count in the zone: 18 px for a folded one, and the height plus 23 px
// for an open one. The transport, 54 px high, takes 77. layoutZones must advance by the same
// amounts, or zones would scroll or leave gaps wrongly.
int ModularLayout::getZoneContentHeight (int z, const ModuleFacts& facts) const
{
    int total = 0;
    for (int i = 0; i < moduleCount; ++i)
        if (zone[(size_t)i] == z && facts.counts (i))
            total += folded[(size_t)i] ? titleBarHeight : getModuleHeight (i, facts) + titleBarHeight + gripHeight;
    return total;
}

bool ModularLayout::isZoneUsed (int z, const ModuleFacts& facts) const
{
    // The middle zone never counts as used, because it simply gets what the others leave over.
    if (!modularMode || z == middleZone)
        return false;
    for (int i = 0; i < moduleCount; ++i)
        if (zone[(size_t)i] == z && facts.counts (i))
            return true;
    return false;
}

// Cuts the area from the outside in: side columns first, over the full height, then the top and
// bottom strips between them, and the middle from the rest. The result stays in rects for
// layoutZones and getZoneAt, and the returned reference changes with the next call.
const ZoneRects& ModularLayout::computeZoneRects (juce::Rectangle<int> area, const ModuleFacts& facts)
{
    rects = {};
    rects.area = area;
    rects.dropArea = area;
    // In modular mode the drop area is only the part scrolled into view, so that all nine targets
    // can be reached while dragging.
    if (modularMode)
        rects.dropArea = {area.getX(), area.getY() + scrollOffset, area.getWidth(),
                          juce::jmax (0, juce::jmin (visibleHeight, area.getHeight()))};

    for (int z = 0; z < zoneCount; ++z)
        rects.used[(size_t)z] = isZoneUsed (z, facts);
    const auto used = [this] (int z) { return rects.used[(size_t)z]; };

    int x = area.getX(), y = area.getY(), w = area.getWidth();
    // From here x, y, w and g describe the space still free, and each zone cut off shrinks them.
    // Three pixels stay clear at the bottom.
    int g = area.getHeight() < 4 ? 0 : area.getHeight() - 3;
    const bool leftUsed = used (0) || used (3) || used (6);
    const bool rightUsed = used (2) || used (5) || used (8);

    const int usedColumns = (leftUsed ? 1 : 0) + (rightUsed ? 1 : 0);
    // Up to 360 px are kept for the middle, plus 5 px for each column's edge. With a width of 1000
    // and both columns in use, room is 630.
    const int room = juce::jmax (0, w - juce::jmin (w, 360) - 5 * usedColumns);
    int l = leftUsed ? juce::jmax (160, zoneSize[0]) : 0;
    int m = rightUsed ? juce::jmax (160, zoneSize[1]) : 0;
    if (room < l + m)
    {
        if (leftUsed && rightUsed)
        {
            // Both columns shrink in proportion: two of 420 px in a room of 630 become 315 each.
            // The right one takes the remainder, so no pixel is lost to rounding.
            l = l * room / juce::jmax (l + m, 1);
            m = room - l;
        }
        else if (leftUsed)
            l = room;
        else
            m = room;
    }

    if (leftUsed)
    {
        const int cw = juce::jmin (w, l);
        // The rectangle of zone 3 stands for the whole left column, zones 0, 3 and 6, which
        // layoutZones divides later. Zone 5 does the same on the right.
        rects.zones[3] = {x, y, cw, g};
        x += cw;
        w -= cw;
        const int ew = juce::jmin (5, w);
        rects.edges[0] = {x, y, ew, g};
        x += ew;
        w -= ew;
    }
    if (rightUsed)
    {
        const int cw = juce::jmin (w, m);
        rects.zones[5] = {x + w - cw, y, cw, g};
        w -= cw;
        const int ew = juce::jmin (5, w);
        rects.edges[1] = {x + w - ew, y, ew, g};
        w -= ew;
    }

    // A strip may take 70 percent of the height, but the limit does not fall below 60 px. It is
    // taken before either strip is cut, so both get the same limit.
    const int stripLimit = juce::jmax (60, g * 70 / 100);
    if (used (1))
    {
        // A strip is no higher than its modules need, plus 4 px for the gap put in above them
        // below. With a stored size of 300 and 77 px of content it is 81 px high.
        int u = juce::jmin (stripLimit, juce::jmin (juce::jmax (60, zoneSize[2]), getZoneContentHeight (1, facts) + 4));
        u = juce::jmin (u, g);
        rects.zones[1] = {x, y, w, u};
        const int eh = juce::jmin (5, g - u);
        rects.edges[2] = {x, y + u, w, eh};
        y += u + eh;
        g -= u + eh;
    }
    if (used (7))
    {
        int c = juce::jmin (stripLimit, juce::jmin (juce::jmax (60, zoneSize[3]), getZoneContentHeight (7, facts) + 4));
        // The top strip may already have taken most of the height, so the bottom one is cut to
        // what is left.
        c = juce::jmin (c, g);
        rects.zones[7] = {x, y + g - c, w, c};
        const int eh = juce::jmin (5, g - c);
        rects.edges[3] = {x, y + g - c - eh, w, eh};
        g -= c + eh;
    }

    // The margins are taken inside the zones after the cutting, so they do not move the edges or
    // the middle. The sides get 8 px only where a zone touches the area's border, and the bottom
    // strip gets no gap on top because its edge lies there.
    for (int z : {3, 5, 1, 7})
    {
        auto& r = rects.zones[(size_t)z];
        if (r.isEmpty())
            continue;
        if (r.getX() == area.getX())
            r.setLeft (r.getX() + 8);
        if (r.getRight() == area.getRight())
            r.setRight (r.getRight() - 8);
        if (z != 7)
            r.setTop (r.getY() + 4);
    }

    for (int strip = 0; strip < 2; ++strip)
    {
        auto& r = rects.zones[strip == 0 ? 1u : 7u];
        const int wanted = zoneWidth[(size_t)strip];
        // Centres a narrowed strip: 600 px wanted in 900 px starts 150 px further right. A wanted
        // width that does not fit is ignored and the strip stays full.
        if (wanted >= 1 && wanted < r.getWidth())
            r = {r.getX() + (r.getWidth() - wanted) / 2, r.getY(), wanted, r.getHeight()};
    }

    // Without a bottom strip the middle runs to the very end of the area, over the 3 px kept clear
    // above.
    const int bottom = used (7) ? rects.edges[3].getY() : area.getBottom();
    rects.middle = {x, y, w, bottom - y};
    return rects;
}

// Places the modules of the outer zones from the rects that computeZoneRects left, so call that
// first with the same facts. It also records laid-out heights as it goes. Outside modular mode it
// returns an empty layout.
ZoneLayout ModularLayout::layoutZones (const ModuleFacts& facts, int windowWidth)
{
    ZoneLayout out;
    if (!modularMode)
        return out;

    for (size_t e = 0; e < 4; ++e)
        if (!rects.edges[e].isEmpty())
            out.edges[e] = rects.edges[e];

    for (int strip = 0; strip < 2; ++strip)
    {
        const auto r = rects.zones[strip == 0 ? 1u : 7u];
        if (r.isEmpty())
            continue;
        // Slots 0 and 1 are the left and right grips of the top strip, 2 and 3 those of the bottom
        // one. They lie just outside the strip but are kept inside the window.
        out.stripGrips[(size_t)strip * 2] = {juce::jmax (0, r.getX() - 6), r.getY(), 6, r.getHeight()};
        out.stripGrips[(size_t)strip * 2 + 1] = {juce::jmin (r.getRight(), windowWidth - 6), r.getY(), 6,
                                                 r.getHeight()};
    }

    struct Group
    {
        int rectZone;
        std::vector<int> zones;
    };
    // Each group shares one rectangle: a side column is divided among its three zones, while a
    // strip is a zone of its own.
    const Group groups[] = {{3, {0, 3, 6}}, {5, {2, 5, 8}}, {1, {1}}, {7, {7}}};

    for (const auto& group : groups)
    {
        const auto area = rects.zones[(size_t)group.rectZone];
        if (area.isEmpty())
            continue;

        const size_t count = group.zones.size();
        std::vector<std::vector<int>> members (count);
        std::vector<int> need (count), given (count, 0);
        int sum = 0;
        for (size_t k = 0; k < count; ++k)
        {
            for (int i = 0; i < moduleCount; ++i)
                if (zone[(size_t)i] == group.zones[k] && facts.counts (i))
                    members[k].push_back (i);
            need[k] = getZoneContentHeight (group.zones[k], facts);
            sum += need[k];
        }

        const int total = area.getHeight();
        int stretchModule = -1, spare = 0;
        // Too little height: a zone that needs no more than an equal share gets all it needs, and
        // what it leaves raises the share of the others. For 600 px and needs of 100, 400 and 500,
        // the first share is 200, so the first zone gets 100 and the other two get 250 each.
        if (total < sum)
        {
            std::vector<bool> settled (count);
            int left = total, unsettled = 0;
            for (size_t k = 0; k < count; ++k)
            {
                settled[k] = need[k] <= 0;
                unsettled += settled[k] ? 0 : 1;
            }
            // Each pass that settles a zone can raise the share enough to settle another, so it
            // repeats until a pass changes nothing.
            for (bool progress = true; progress && unsettled > 0;)
            {
                progress = false;
                const int share = left / unsettled;
                for (size_t k = 0; k < count; ++k)
                    if (!settled[k] && need[k] <= share)
                    {
                        given[k] = need[k];
                        settled[k] = true;
                        left -= need[k];
                        --unsettled;
                        progress = true;
                    }
            }
            for (size_t k = 0; k < count; ++k)
                if (!settled[k])
                {
                    // The last zone takes all that is left, so the rounding of the division loses
                    // no pixel.
                    given[k] = unsettled == 1 ? left : left / unsettled;
                    left -= given[k];
                    --unsettled;
                }
        }
        else
        {
            // Enough height: each zone gets its need, and one module stretches over the spare
            // pixels.
            given = need;
            spare = total - sum;
            size_t stretchZone = 0;
            const auto findFirst = [&] (int wanted)
            {
                for (size_t k = 0; k < count && stretchModule < 0; ++k)
                    for (int i : members[k])
                        if (i == wanted && !folded[(size_t)i])
                        {
                            stretchModule = i;
                            stretchZone = k;
                            break;
                        }
            };
            // The browser stretches first, then the clip list, if unfolded. Failing both, it is
            // the lowest unfolded module other than the wave, searched from the last zone upwards.
            // If none qualifies the spare height stays empty.
            findFirst (Module::browser);
            if (stretchModule < 0)
                findFirst (Module::clips);
            for (size_t k = count; k-- > 0 && stretchModule < 0;)
                for (auto it = members[k].rbegin(); it != members[k].rend(); ++it)
                    if (!folded[(size_t)*it] && *it != Module::wave)
                    {
                        stretchModule = *it;
                        stretchZone = k;
                        break;
                    }
            // The zone must grow by the same amount as its module, or the stretched module would
            // make it scroll.
            if (stretchModule >= 0)
                given[stretchZone] += spare;
        }

        std::vector<int> position (count, 0);
        if (count == 3)
        {
            // The first zone sits at the top, the third at the bottom, and the second is centred
            // but kept between them. With 600 px and heights of 100, 200 and 250, the third starts
            // at 350; the centre would put the second at 200, so it moves up to 150.
            position[2] = total - given[2];
            position[1] = juce::jmin (juce::jmax ((total - given[1]) / 2, given[0]), position[2] - given[1]);
        }

        for (size_t k = 0; k < count; ++k)
        {
            const int z = group.zones[k];
            auto& placed = out.zones[(size_t)z];
            if (given[k] < 1 || need[k] < 1)
                continue;

            placed.visible = true;
            placed.viewport = {area.getX(), area.getY() + position[k], area.getWidth(), given[k]};
            placed.scrolls = given[k] < need[k];
            // A zone that scrolls gives up 8 px for its bar, so the modules do not lie under it.
            placed.contentWidth = juce::jmax (0, area.getWidth() - (placed.scrolls ? zoneScrollBarThickness : 0));

            // From here y counts from the top of the zone's content, not of the window; only the
            // viewport is in window positions.
            int y = 0;
            for (int i : members[k])
            {
                ModulePlacement p;
                p.module = i;
                p.zone = z;
                p.folded = folded[(size_t)i];
                p.title = {0, y, placed.contentWidth, titleBarHeight};
                y += titleBarHeight;
                if (!p.folded)
                {
                    int height = getModuleHeight (i, facts);
                    if (i == stretchModule)
                    {
                        height += spare;
                        laidOutHeight[(size_t)i] = height;
                    }
                    else
                    {
                        // The height recorded here leaves out the extra that getModuleHeight gives
                        // the tuner and the effects, so it can be less than the height placed
                        // below.
                        laidOutHeight[(size_t)i] = getStoredSectionHeight (
                            i, sectionHeight[(size_t)i], getDefaultModuleHeight (i, facts.mixerShowsTracks));
                    }
                    const int margin = getModuleSideMargin (i);
                    p.component = {margin, y, juce::jmax (0, placed.contentWidth - 2 * margin), height};
                    p.grip = {0, y + height, placed.contentWidth, gripHeight};
                    y += height + gripHeight;
                }
                out.modules.push_back (p);
            }
            // The content is at least as high as its viewport, even when its modules do not fill
            // it.
            placed.contentHeight = juce::jmax (y, given[k]);
        }
    }
    return out;
}

// Divides the drop area into thirds and numbers the zones row by row. At x 700 of 900 the column
// is 2, and in the top row that is zone 2. A point outside, or an area too small to divide, gives
// -1.
int ModularLayout::getZoneAt (juce::Point<int> point) const
{
    const auto drop = rects.dropArea;
    if (drop.getWidth() <= 2 || drop.getHeight() <= 2 || !drop.contains (point))
        return -1;
    const int column = juce::jlimit (0, 2, (point.x - drop.getX()) * 3 / drop.getWidth());
    const int row = juce::jlimit (0, 2, (point.y - drop.getY()) * 3 / drop.getHeight());
    return column + 3 * row;
}

// Works only for the top and bottom strips, whose size is a height. The size only grows, and
// computeZoneRects still limits it to its share of the window.
void ModularLayout::growZoneToFit (int index, const ModuleFacts& facts, SettingsAccess& settings)
{
    if (!modularMode || !validIndex (index))
        return;
    const int z = zone[(size_t)index];
    if (z != 1 && z != 7)
        return;
    const int edge = z == 1 ? 2 : 3;
    // The extra 4 px match those that computeZoneRects adds to a strip's content.
    zoneSize[(size_t)edge] = juce::jmax (zoneSize[(size_t)edge], getZoneContentHeight (z, facts) + 4);
    settings.setInt ("zoneSize" + juce::String (edge), zoneSize[(size_t)edge]);
}

// Gives a section a new, higher stamp each time it goes from closed to open, for
// sortByOpeningOrder. It must be called after each change, since it sees only the difference from
// its last call.
void ModularLayout::updateSectionOpened (const ModuleFacts& facts, SettingsAccess& settings)
{
    // The first call only loads the stored stamps and notes what is open. Sections already open at
    // the start thus keep their old order and do not count as newly opened.
    if (!stampsLoaded)
    {
        const auto parts = juce::StringArray::fromTokens (settings.getString ("sectionOpened"), ",", {});
        stampCounter = 0;
        for (int i = 0; i < moduleCount; ++i)
        {
            // An entry that is missing or not a number gives 0, which sorts as opened longest ago.
            const int stamp = i < parts.size() ? parts[i].trim().getIntValue() : 0;
            openingStamp[(size_t)i] = juce::jmax (0, stamp);
            // The counter starts from the highest stored stamp, so that the next section opened
            // ranks above them all.
            stampCounter = juce::jmax (stampCounter, openingStamp[(size_t)i]);
            openAtLastCheck[(size_t)i] = facts.open[(size_t)i];
        }
        stampsLoaded = true;
        return;
    }

    bool changed = false;
    for (int i = 0; i < moduleCount; ++i)
    {
        const bool openNow = facts.open[(size_t)i];
        if (openNow && !openAtLastCheck[(size_t)i])
        {
            // When two sections open between two calls, the one with the higher index gets the
            // later stamp.
            openingStamp[(size_t)i] = ++stampCounter;
            changed = true;
        }
        openAtLastCheck[(size_t)i] = openNow;
    }

    if (changed)
    {
        juce::StringArray parts;
        for (int stamp : openingStamp)
            parts.add (juce::String (stamp));
        settings.setString ("sectionOpened", parts.joinIntoString (","));
    }
}

std::vector<int> ModularLayout::sortByOpeningOrder (const std::vector<int>& tableOrder) const
{
    // Insertion sort: the latest opened first, table order among equal stamps.
    std::vector<int> sorted;
    for (int index : tableOrder)
    {
        auto it = sorted.begin();
        // Passing over equal stamps is what keeps table order. Modules 0, 1 and 2 with stamps 2, 5
        // and 2 come out as 1, 0, 2.
        while (it != sorted.end() && getOpeningStamp (*it) >= getOpeningStamp (index))
            ++it;
        sorted.insert (it, index);
    }
    return sorted;
}

// Writes the defaults to memory and settings alike, so that load gives the same state. The opening
// stamps and the focus width are left alone; resetLayoutState clears the latter.
void ModularLayout::resetModules (SettingsAccess& settings)
{
    workColumnWidth = 0;
    for (int i = 0; i < moduleCount; ++i)
    {
        sectionHeight[(size_t)i] = 0;
        settings.setInt (sectionKeyName (i), 0);
        zone[(size_t)i] = middleZone;
        settings.setInt (zoneKey (i), middleZone);
        folded[(size_t)i] = false;
        settings.setBool (foldKey (i), false);
    }

    const int defaults[4] = {420, 420, 300, 300};
    for (int edge = 0; edge < 4; ++edge)
    {
        zoneSize[(size_t)edge] = defaults[edge];
        settings.setInt ("zoneSize" + juce::String (edge), defaults[edge]);
    }
    for (int strip = 0; strip < 2; ++strip)
    {
        zoneWidth[(size_t)strip] = 0;
        settings.setInt ("zoneWidth" + juce::String (strip), 0);
    }

    modularMode = false;
    scrollOffset = 0;
    settings.setBool ("modularMode", false);
}

void ModuleDragGesture::press (juce::Point<float> position)
{
    downPosition = position;
    dragging = false;
}

bool ModuleDragGesture::drag (juce::Point<float> position)
{
    // A move of 3 px across and 4 px down is 5 px and starts the drag. Once started it stays a
    // drag, even if the pointer comes back to where it was pressed.
    if (!dragging && juce::roundToInt (downPosition.getDistanceFrom (position)) >= 5)
        dragging = true;
    return dragging;
}

bool ModuleDragGesture::release()
{
    // The state is cleared before returning, so a second release reports no drag.
    const bool wasDragging = dragging;
    dragging = false;
    return wasDragging;
}
