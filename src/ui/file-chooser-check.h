#pragma once

#include <juce_core/juce_core.h>

// A file chooser's first opening asks the system whether a desktop dialog program is there, by
// running `which` twice and waiting for it (the answer is kept for the run). Asked on the pool at
// the start, the first Load dialog does not wait for it on the window's thread.
void askForDesktopFileDialogsOnPool (juce::ThreadPool& pool);
