#pragma once

#include <juce_core/juce_core.h>

namespace rig
{
// The source tree and build tree as CTest hands them to the tests.
juce::File sourceDir();
juce::File binaryDir();

// A fresh, empty folder for one test, removed when the object goes.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();

    const juce::File& get() const noexcept { return folder; }
    juce::File operator/ (const juce::String& name) const { return folder.getChildFile (name); }

private:
    juce::File folder;
};

// Where a test writes a picture for a person to look at: the folder TUNDREL_SHOT_DIR names when
// it is set (the person's own choice), else a folder of this process's own, made with mkdtemp
// and removed when the process ends, so that runs side by side never write over each other.
juce::File shotFolder();
inline juce::File shotFile (const juce::String& name)
{
    return shotFolder().getChildFile (name);
}

// True when a program is found on PATH.
bool hasProgram (const juce::String& name);

// Sets an environment variable of this process and puts the previous state
// back (value or absence) when the object goes.
class ScopedEnvironmentVariable
{
public:
    ScopedEnvironmentVariable (const juce::String& name, const juce::String& value);
    ~ScopedEnvironmentVariable();

    ScopedEnvironmentVariable (const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator= (const ScopedEnvironmentVariable&) = delete;

private:
    juce::String name, previous;
    bool hadPrevious = false;
};
} // namespace rig
