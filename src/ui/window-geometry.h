#pragma once

// Widths of the work column, in pixels, for a middle rectangle middleWidth
// wide. A workColumnWidth of 0 means automatic.

// Beside the browser. While the splitter drags, the width held in memory is
// clamped too, so it is passed by reference.
int workColumnWidthBesideBrowser (int middleWidth, int& workColumnWidth, bool splitterDragging);

// Alone and centred (browser hidden or in a zone); focusWidth 0 = automatic.
int centredColumnWidth (int middleWidth, int focusWidth, int workColumnWidth);

// The status line's row height for a label font of this height.
int statusRowHeight (float fontHeight);
