#pragma once

#include "ui/modular-layout.h"
#include "ui/pane-flags.h"

// The stored part of the layout reset: modules, zones, modular mode, every
// hidden-area flag and the focus width, in that order. The caller then puts
// the clip columns and the page crop back, lays out and scrolls the list up.
// Returns the status sentence.
juce::String resetLayoutState (ModularLayout& layout, PaneFlags& panes, SettingsAccess& settings);
