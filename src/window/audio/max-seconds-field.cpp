/*
 * Ties the capture limit in the settings to a small text field and to the page. The stored number
 * fills the field once, at construction. After that, Return or a loss of focus sends the text
 * through readMaxLengthField, whose answer is written back to the field, and a changed value goes
 * first to the settings and then to the page. The transport row gets only a pointer to the field,
 * so the destructor has to take it back.
 */
#include "window/audio/max-seconds-field.h"

#include "audio/source-volumes.h"
#include "ui/duration-text.h"

#include <utility>

namespace
{
const juce::String maxCaptureKey{"maxCaptureSeconds"};
} // namespace

void styleTimeField (juce::TextEditor& field, const juce::String& placeholder)
{
    field.setMultiLine (false);
    field.setReturnKeyStartsNewLine (false);
    field.setScrollbarsShown (false);
    field.setJustification (juce::Justification::centred);
    field.setBorder (juce::BorderSize<int> (1));
    field.setIndents (0, 0);
    field.setFont (juce::Font (13.0f));
    field.setTextToShowWhenEmpty (placeholder, juce::Colour (0xff9197a1));
    field.setSelectAllWhenFocused (true);
}

MaxSecondsField::MaxSecondsField (SettingsAccess& settingsToUse, StatusSink& statusToUse, ModuleHost& host,
                                  Links linksToUse)
    : settings (settingsToUse), status (statusToUse), links (std::move (linksToUse))
{
    maxSecondsLabel.setFont (juce::Font (14.5f));
    maxSecondsLabel.setColour (juce::Label::textColourId, juce::Colour (0xff9197a1));

    auto& field = maxSecondsField;
    field.setName ("Max seconds");
    field.setTitle ("Max seconds");
    styleTimeField (field, "max");
    // Zero stands for no limit and is shown as an empty field, which lets the placeholder appear.
    const double stored = settings.getNumberInRange (maxCaptureKey, 0.0, 0.0, maxCaptureLimitSeconds);
    field.setText (stored > 0.0 ? secondsText (stored) : juce::String(), juce::dontSendNotification);
    host.hintOnHover (field, "How many seconds to keep. Type 12, 90, or 1:30. Empty keeps the whole clip.");
    field.onReturnKey = [this] { applyMaxLengthText(); };
    field.onFocusLost = [this] { applyMaxLengthText(); };

    if (links.setRowSquare)
        links.setRowSquare (&maxSecondsField);
}

MaxSecondsField::~MaxSecondsField()
{
    // The transport row outlives this field.
    if (links.setRowSquare)
        links.setRowSquare (nullptr);
}

void MaxSecondsField::applyMaxLengthText()
{
    // Read afresh each time, so the entry is compared with what the settings hold now.
    const double current = settings.getNumberInRange (maxCaptureKey, 0.0, 0.0, maxCaptureLimitSeconds);
    const auto entry = readMaxLengthField (maxSecondsField.getText(), current,
                                           [] (const juce::String& text, double& seconds)
                                           { return parseDurationText (text, seconds); });
    // Written back even when nothing changed. Return and a later loss of focus both end here, so
    // one edit can be read twice; entry.changed decides whether anything is stored.
    maxSecondsField.setText (entry.fieldText, juce::dontSendNotification);
    if (entry.changed)
    {
        settings.setDouble (maxCaptureKey, entry.seconds);
        if (links.runPageScript)
            links.runPageScript (pageMaxSecondsScript (entry.seconds));
    }
    if (entry.status.isNotEmpty())
        status.setStatus (entry.status, entry.accepted ? StatusKind::news : StatusKind::failure);
}
