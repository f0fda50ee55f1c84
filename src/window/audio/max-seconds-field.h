#pragma once

#include "app/settings-access.h"
#include "app/status-sink.h"
#include "ui/module-host.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The kept length ("max"), the 32 px field at the left end of the transport row: the capture
// limit stored under "maxCaptureSeconds" and told to the page. The crop start and end fields
// beside it are the waveform strip's. Message thread.
// The look of the transport row's time fields: one line, centred, a thin border, the placeholder
// in grey when empty.
void styleTimeField (juce::TextEditor& field, const juce::String& placeholder);

class MaxSecondsField
{
public:
    struct Links
    {
        // Puts the field in the transport row's square (null takes it out again).
        std::function<void (juce::Component* field)> setRowSquare;
        // Runs a script in the page, when one is open.
        std::function<void (const juce::String& script)> runPageScript;
    };

    MaxSecondsField (SettingsAccess& settings, StatusSink& status, ModuleHost& host, Links links);
    ~MaxSecondsField();

    juce::TextEditor& getMaxSecondsField() noexcept { return maxSecondsField; }
    juce::Label& getMaxSecondsLabel() noexcept { return maxSecondsLabel; }

    // Reads the kept-length field, stores the limit and tells the page.
    void applyMaxLengthText();

private:
    SettingsAccess& settings;
    StatusSink& status;
    Links links;
    juce::Label maxSecondsLabel{{}, "Max seconds"};
    juce::TextEditor maxSecondsField;

    JUCE_DECLARE_NON_COPYABLE (MaxSecondsField)
};
