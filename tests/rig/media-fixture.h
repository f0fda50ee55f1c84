#pragma once

#include "rig/run-tool.h"
#include "rig/test-environment.h"

namespace rig
{
// A media file the tests share (see rig/media/make-media.sh for what each is), made once per
// build folder by the suite's first step; a test run on its own makes it there if it is missing.
// Invalid when it could not be made.
inline juce::File mediaFixture (const juce::String& name)
{
    const auto folder = binaryDir().getChildFile ("test-media");
    const auto file = folder.getChildFile (name);
    if (!file.existsAsFile())
        runTool ({"sh", juce::String (TUNDREL_TEST_RIG_DIR) + "/media/make-media.sh", folder.getFullPathName(), name});
    return file.existsAsFile() ? file : juce::File();
}
} // namespace rig
