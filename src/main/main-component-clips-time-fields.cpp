/*
 * Runs the field for the longest capture to keep: it loads the stored limit, reads what was typed,
 * saves it and passes it to the page. Return and loss of focus both lead to applyMaxLengthText, so
 * one edit can arrive there twice. The transport row borrows the field by pointer and must give it
 * up before the field is destroyed.
 */
#include "clips/panels/strip-controls.h"
#include "audio/panels/audio-controls.h"
#include "main/main-component-clips.h"
#include "page/panels/page-controls.h"

#include "audio/source-volumes.h"
#include "ui/duration-text.h"

namespace
{
const juce::String maxCaptureKey{"maxCaptureSeconds"};
} // namespace

MainComponent::ClipControls::TimeFields::TimeFields (MainComponent& ownerToUse) : owner (ownerToUse)
{
    maxSecondsLabel.setFont (juce::Font (14.5f));
    maxSecondsLabel.setColour (juce::Label::textColourId, juce::Colour (0xff9197a1));

    auto& field = maxSecondsField;
    field.setName ("Max seconds");
    field.setTitle ("Max seconds");
    field.setMultiLine (false);
    field.setReturnKeyStartsNewLine (false);
    field.setScrollbarsShown (false);
    field.setJustification (juce::Justification::centred);
    field.setBorder (juce::BorderSize<int> (1));
    field.setIndents (0, 0);
    field.setFont (juce::Font (13.0f));
    field.setTextToShowWhenEmpty ("max", juce::Colour (0xff9197a1));
    field.setSelectAllWhenFocused (true);
    // Zero stands for no limit and is shown as an empty field, so the hint text appears.
    const double stored = owner.settings.getNumberInRange (maxCaptureKey, 0.0, 0.0, maxCaptureLimitSeconds);
    field.setText (stored > 0.0 ? secondsText (stored) : juce::String(), juce::dontSendNotification);
    owner.hintOnHover (field, "How many seconds to keep. Type 12, 90, or 1:30. Empty keeps the whole clip.");
    field.onReturnKey = [this] { applyMaxLengthText(); };
    field.onFocusLost = [this] { applyMaxLengthText(); };

    if (owner.audioControls != nullptr)
    {
        // wired records that the row was given this field, so the destructor clears only what was
        // set here.
        owner.getAudioControls().setRowSquare (&maxSecondsField);
        wired = true;
    }
}

MainComponent::ClipControls::TimeFields::~TimeFields()
{
    // The transport row outlives this concern.
    if (wired && owner.audioControls != nullptr)
        owner.getAudioControls().setRowSquare (nullptr);
}

void MainComponent::ClipControls::TimeFields::applyMaxLengthText()
{
    // The stored limit is read afresh, so the entry is compared with the value now in force.
    const double current = owner.settings.getNumberInRange (maxCaptureKey, 0.0, 0.0, maxCaptureLimitSeconds);
    const auto entry = readMaxLengthField (maxSecondsField.getText(), current,
                                           [] (const juce::String& text, double& seconds)
                                           { return parseDurationText (text, seconds); });
    maxSecondsField.setText (entry.fieldText, juce::dontSendNotification);
    // An unchanged entry writes no setting and runs no script, though the field is still rewritten
    // in its tidy form.
    if (entry.changed)
    {
        owner.settings.setDouble (maxCaptureKey, entry.seconds);
        if (owner.pageControls != nullptr)
            if (auto* host = owner.getPageControls().getPageHost())
                host->runScript (pageMaxSecondsScript (entry.seconds), nullptr);
    }
    if (entry.status.isNotEmpty())
        owner.setStatus (entry.status);
}
