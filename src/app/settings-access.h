#pragma once

#include <juce_core/juce_core.h>

// The few typed reads and writes of session.json that the main window's
// models use. The models take it by reference so that they can run against
// the real store or against one held in memory. Message thread only.
class SettingsAccess
{
public:
    virtual ~SettingsAccess() = default;

    virtual bool getBool (const juce::String& key) = 0;
    virtual int getIntInRange (const juce::String& key, int defaultValue, int minValue, int maxValue) = 0;
    virtual double getNumberInRange (const juce::String& key, double defaultValue, double minValue,
                                     double maxValue) = 0;
    virtual juce::String getString (const juce::String& key) = 0;

    virtual void setBool (const juce::String& key, bool flag) = 0;
    virtual void setInt (const juce::String& key, int value) = 0;
    virtual void setDouble (const juce::String& key, double value) = 0;
    virtual void setString (const juce::String& key, const juce::String& text) = 0;
};

// The real store: every call goes to the session settings functions.
class SessionSettings final : public SettingsAccess
{
public:
    bool getBool (const juce::String& key) override;
    int getIntInRange (const juce::String& key, int defaultValue, int minValue, int maxValue) override;
    double getNumberInRange (const juce::String& key, double defaultValue, double minValue, double maxValue) override;
    juce::String getString (const juce::String& key) override;

    void setBool (const juce::String& key, bool flag) override;
    void setInt (const juce::String& key, int value) override;
    void setDouble (const juce::String& key, double value) override;
    void setString (const juce::String& key, const juce::String& text) override;
};
