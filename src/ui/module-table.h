#pragma once

#include "ui/module-host.h"

#include <juce_core/juce_core.h>

// When a module counts as open: the device is shown, never, or a hidden-area
// flag of a fixed area is off.
enum class ModuleOpenRule
{
    deviceShown,
    never,
    areaShown
};

struct ModuleInfo
{
    const char* sectionKey;
    const char* title;
    int zoneDefault;
    int minHeight;
    int maxHeight;
    int sideMargin;
    ModuleOpenRule openRule;
};

// The row of the module table; an index outside 0..34 gives nullptr.
const ModuleInfo* findModuleInfo (int index);

// The settings key of a module's section height; "section" for other indices.
juce::String sectionKeyName (int index);

// The text that title bars, the zone overlay and status texts use.
juce::String getModuleTitle (int index);

// Table columns; an index outside the table gives 72, 1600, 140 and 8.
int getMinSectionHeight (int index);
int getMaxSectionHeight (int index);
int getDefaultModuleHeight (int index, bool mixerShowsTracks);
int getModuleSideMargin (int index);

// A stored section height within the module's limits: the fallback for an
// index outside the table or a height below the minimum, else min(stored, max).
int getStoredSectionHeight (int index, int storedHeight, int fallback);

// Devices are 0-21 and 30; the rest are fixed areas or reserved.
bool isDeviceModule (int index);

// "Top left" ... "Bottom right"; empty outside 0..8.
juce::String getZoneName (int zone);
