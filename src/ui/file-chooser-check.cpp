/*
 * Runs JUCE's platform dialog lookup as a pool job, discarding the answer.
 */
#include "ui/file-chooser-check.h"

#include "app/pool-job.h"

#include <juce_gui_basics/juce_gui_basics.h>

void askForDesktopFileDialogsOnPool (juce::ThreadPool& pool)
{
    addPoolJob (pool, [] { juce::ignoreUnused (juce::FileChooser::isPlatformDialogAvailable()); });
}
