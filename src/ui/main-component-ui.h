#pragma once

// The kit under the names the main component gives it. Inside MainComponent:
//     using Theme = TundrelTheme;
//     using IconButton = ::IconButton;
//     using ClipChip = ::ClipChip;
// and MainHelpers::NameEditor below.

#include "ui/about-window.h"
#include "ui/accent-colours.h"
#include "ui/arc-knob.h"
#include "ui/clip-chip.h"
#include "ui/colours-window.h"
#include "ui/duration-text.h"
#include "ui/icon-button.h"
#include "ui/icon-tick.h"
#include "ui/icons.h"
#include "ui/knob-hand.h"
#include "ui/live-ticker.h"
#include "ui/midi-mappable.h"
#include "ui/name-editor.h"
#include "ui/record-dot.h"
#include "ui/text-width.h"
#include "ui/theme.h"
#include "ui/tick-box.h"
#include "ui/tool-knob.h"

namespace MainHelpers
{
using NameEditor = ::NameEditor;
}
