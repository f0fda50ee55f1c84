/*
 * Passes each typed read and write straight to the session store, so a read sees changes not yet
 * in the file.
 */
#include "app/settings-access.h"

#include "app/settings-store.h"

bool SessionSettings::getBool (const juce::String& key)
{
    return sessionGetBool (key);
}

int SessionSettings::getIntInRange (const juce::String& key, int defaultValue, int minValue, int maxValue)
{
    return sessionGetIntInRange (key, defaultValue, minValue, maxValue);
}

double SessionSettings::getNumberInRange (const juce::String& key, double defaultValue, double minValue,
                                          double maxValue)
{
    // A missing value gives defaultValue unclamped; stored numbers are clamped.
    return sessionGetNumberInRange (key, defaultValue, minValue, maxValue);
}

juce::String SessionSettings::getString (const juce::String& key)
{
    return sessionGetString (key);
}

void SessionSettings::setBool (const juce::String& key, bool flag)
{
    sessionSetBool (key, flag);
}

void SessionSettings::setInt (const juce::String& key, int value)
{
    sessionSetInt (key, value);
}

void SessionSettings::setDouble (const juce::String& key, double value)
{
    // Changes under 0.001 are dropped: 0.5004 over 0.5 stays 0.5.
    sessionSetDouble (key, value);
}

void SessionSettings::setString (const juce::String& key, const juce::String& text)
{
    // Compared as text, so empty text for an absent key stores nothing.
    sessionSetVar (key, text);
}
