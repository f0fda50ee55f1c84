/*
 * Splits the middle area between work column and browser, and sizes the centred column and status
 * row, by pure integer arithmetic on the arguments.
 */
#include "ui/window-geometry.h"

#include <algorithm>
#include <cmath>

int workColumnWidthBesideBrowser (int middleWidth, int& workColumnWidth, bool splitterDragging)
{
    const int f = middleWidth;
    const int desired = workColumnWidth > 0 ? workColumnWidth : std::max (692, (f - 5) * 45 / 100);
    if (f < 625)
        return std::max (0, std::min (desired, f));

    // The browser pane keeps at least 342 px beside the 5 px splitter.
    const int upper = std::max (340, f - 285);
    if (splitterDragging && workColumnWidth > 0)
        workColumnWidth = std::clamp (workColumnWidth, 340, upper);
    int width = std::clamp (desired, 340, upper);
    // At f = 1000 the automatic 692 would leave the browser 303, so the width becomes 653 and the
    // browser gets 342. Below 687 the column's own 340 minimum wins instead.
    if (f - width - 5 < 342)
        width = f - 347 < 340 ? 340 : std::min (width, f - 347);
    return width;
}

int centredColumnWidth (int middleWidth, int focusWidth, int workColumnWidth)
{
    int width = focusWidth > 0 ? focusWidth : std::max (700, workColumnWidth > 0 ? workColumnWidth : 692);
    width = std::min (width, middleWidth);
    return std::max (width, std::min (340, middleWidth));
}

int statusRowHeight (float fontHeight)
{
    return std::max (14, (int)std::ceil (fontHeight)) + 6;
}
