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
} // namespace rig
