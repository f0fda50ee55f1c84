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
