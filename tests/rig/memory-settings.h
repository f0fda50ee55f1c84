/*
 * Lets a test seed settings, hand the object to code that takes a SettingsAccess, and then check
 * what that code stored. The setters share one private function that updates the current values
 * and appends to the log. The getters read the current values alone, so a key seeded straight into
 * them can be read but leaves no entry in the log.
 */
#pragma once

#include "app/settings-access.h"

#include <utility>
#include <vector>

// Settings held in memory that record every write, in order.
class MemorySettings final : public SettingsAccess
{
public:
    juce::NamedValueSet values;
    std::vector<std::pair<juce::String, juce::var>> writes;

    bool getBool (const juce::String& key) override
    {
        const auto* v = values.getVarPointer (key);
        return v != nullptr && (bool)*v;
    }

    int getIntInRange (const juce::String& key, int defaultValue, int minValue, int maxValue) override
    {
        const auto* v = values.getVarPointer (key);
        // Only a stored value is clamped. With a range of 0 to 10, a stored 15 reads as 10, but a
        // default of 15 for a missing key comes back as 15.
        return v != nullptr ? juce::jlimit (minValue, maxValue, (int)*v) : defaultValue;
    }

    double getNumberInRange (const juce::String& key, double defaultValue, double minValue, double maxValue) override
    {
        const auto* v = values.getVarPointer (key);
        return v != nullptr ? juce::jlimit (minValue, maxValue, (double)*v) : defaultValue;
    }

    juce::String getString (const juce::String& key) override
    {
        const auto* v = values.getVarPointer (key);
        return v != nullptr ? v->toString() : juce::String();
    }

    void setBool (const juce::String& key, bool flag) override { write (key, flag); }
    void setInt (const juce::String& key, int value) override { write (key, value); }
    void setDouble (const juce::String& key, double value) override { write (key, value); }
    void setString (const juce::String& key, const juce::String& text) override { write (key, text); }

    // Writing the same value twice counts as two.
    int writeCount (const juce::String& key) const
    {
        int n = 0;
        for (const auto& w : writes)
            n += w.first == key ? 1 : 0;
        return n;
    }

    juce::StringArray writtenKeys() const
    {
        juce::StringArray keys;
        for (const auto& w : writes)
            keys.add (w.first);
        return keys;
    }

private:
    void write (const juce::String& key, const juce::var& value)
    {
        values.set (key, value);
        writes.emplace_back (key, value);
    }
};
