#include "rig/test-environment.h"

#include <cstdlib>

namespace rig
{
static juce::File fromEnv (const char* name)
{
    if (const char* value = std::getenv (name))
        return juce::File (juce::String::fromUTF8 (value));
    return juce::File::getCurrentWorkingDirectory();
}

juce::File sourceDir() { return fromEnv ("TUNDREL_SOURCE_DIR"); }
juce::File binaryDir() { return fromEnv ("TUNDREL_BINARY_DIR"); }

TempFolder::TempFolder()
{
    folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                 .getNonexistentChildFile ("tundrel-test-", "", false);
    folder.createDirectory();
}

TempFolder::~TempFolder()
{
    folder.deleteRecursively();
}

bool hasProgram (const juce::String& name)
{
    const auto path = juce::String::fromUTF8 (std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : "");
    for (const auto& dir : juce::StringArray::fromTokens (path, ":", {}))
        if (dir.isNotEmpty() && juce::File (dir).getChildFile (name).existsAsFile())
            return true;
    return false;
}
} // namespace rig
