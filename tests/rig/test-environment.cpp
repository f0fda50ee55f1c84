/*
 * Answers where tests read and write, whether a program is on PATH, and how a variable can be
 * changed for one scope. The folder functions ask the environment first and fall back to a
 * built-in path or a TempFolder. What the two classes change is undone in their destructors, so
 * their objects' lifetimes set how long a folder or a changed variable lasts.
 */
#include "rig/test-environment.h"

#include <cstdlib>
#include <string>

namespace rig
{
// The environment can point the tests elsewhere; by default they use the
// trees they were built from.
static juce::File fromEnv (const char* name, const char* builtIn)
{
    // A variable set to an empty string counts as not set.
    if (const char* value = std::getenv (name); value != nullptr && *value != 0)
        return juce::File (juce::String::fromUTF8 (value));
    return juce::File (juce::String::fromUTF8 (builtIn));
}

juce::File sourceDir()
{
    return fromEnv ("TUNDREL_SOURCE_DIR", TUNDREL_SOURCE_DIR_BUILT_IN);
}
juce::File binaryDir()
{
    return fromEnv ("TUNDREL_BINARY_DIR", TUNDREL_BINARY_DIR_BUILT_IN);
}

juce::File shotFolder()
{
    if (const char* dir = std::getenv ("TUNDREL_SHOT_DIR"); dir != nullptr && *dir != 0)
    {
        const juce::File chosen (juce::String::fromUTF8 (dir));
        chosen.createDirectory();
        return chosen;
    }
    // Made on the first call that gets here and shared by later ones; as a static it is destroyed
    // at normal process exit.
    static const TempFolder own;
    return own.get();
}

TempFolder::TempFolder()
{
    // mkdtemp picks and creates the name in one step, so tests running in
    // parallel processes never share a folder.
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile ("tundrel-test-XXXXXX")
                       .getFullPathName()
                       .toStdString();
    // mkdtemp writes the chosen name over the X's in place, so pattern holds the real path
    // afterwards.
    if (::mkdtemp (pattern.data()) != nullptr)
    {
        folder = juce::File (juce::String::fromUTF8 (pattern.c_str()));
    }
    else
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("tundrel-test-", "", false);
        folder.createDirectory();
    }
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

ScopedEnvironmentVariable::ScopedEnvironmentVariable (const juce::String& variable, const juce::String& value)
    : name (variable)
{
    if (const char* old = std::getenv (name.toRawUTF8()))
    {
        // Kept apart from the value, since a variable set to nothing must come back as empty, not
        // be removed.
        hadPrevious = true;
        previous = juce::String::fromUTF8 (old);
    }
    ::setenv (name.toRawUTF8(), value.toRawUTF8(), 1);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable()
{
    if (hadPrevious)
        ::setenv (name.toRawUTF8(), previous.toRawUTF8(), 1);
    else
        ::unsetenv (name.toRawUTF8());
}
} // namespace rig
