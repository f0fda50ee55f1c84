#pragma once

#include <juce_core/juce_core.h>

// The status lines that the save and the open both show while the work file is busy.
namespace workfiles
{
inline const juce::String stillWriting ("Still writing the work file");
inline const juce::String chooserOpen ("Open, Save and Import wait until the open chooser is closed.");
} // namespace workfiles
