#pragma once

#include <juce_core/juce_core.h>

// The lines written to the log while it lives, from any thread; the logger before it comes back
// when it goes.
class CapturedLog final : public juce::Logger
{
public:
    CapturedLog() : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~CapturedLog() override { juce::Logger::setCurrentLogger (previous); }

    juce::StringArray lines() const
    {
        const juce::ScopedLock hold (lock);
        return written;
    }
    juce::String text() const { return lines().joinIntoString ("\n"); }
    // True when a line holds the text.
    bool has (const juce::String& part) const
    {
        for (const auto& line : lines())
            if (line.contains (part))
                return true;
        return false;
    }
    void clear()
    {
        const juce::ScopedLock hold (lock);
        written.clear();
    }

private:
    void logMessage (const juce::String& message) override
    {
        const juce::ScopedLock hold (lock);
        written.add (message);
    }

    juce::Logger* previous;
    juce::CriticalSection lock;
    juce::StringArray written;
};
