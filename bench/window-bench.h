#pragma once

#include "app/test-folders.h"
#include "platform/x11-atoms.h"
#include "rig/test-environment.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>

// What a bench of the whole window stands on: JUCE's GUI, the window manager's names and a home
// of its own. Made only once hasDisplay() said yes.
struct WindowBench
{
    WindowBench()
    {
        platform::internWindowManagerAtoms();
        useTestFolders (root.get());
    }

    // The window needs a display and a window manager: says so when there is none.
    static bool hasDisplay()
    {
        if (std::getenv ("DISPLAY") != nullptr)
            return true;
        std::fprintf (stderr, "no display: run under xvfb-run with a window manager\n");
        return false;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    rig::TempFolder root;
};
