#include "main/main-component-audio-controls.h"
#include "main/main-component-clips.h"
#include "main/main-component-page.h"
#include "main/main-component-strip.h"

#include "audio/source-volumes.h"
#include "ui/duration-text.h"

namespace
{
const juce::String maxCaptureKey{"maxCaptureSeconds"};
constexpr int syncIntervalMs = 100;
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
    const double stored = owner.settings.getNumberInRange (maxCaptureKey, 0.0, 0.0, maxCaptureLimitSeconds);
    field.setText (stored > 0.0 ? secondsText (stored) : juce::String(), juce::dontSendNotification);
    owner.hintOnHover (field, "How many seconds to keep. Type 12, 90, or 1:30. Empty keeps the whole clip.");
    field.onReturnKey = [this] { applyMaxLengthText(); };
    field.onFocusLost = [this] { applyMaxLengthText(); };

    if (owner.audioControls != nullptr)
    {
        auto& audio = owner.getAudioControls();
        audio.setRowSquare (&maxSecondsField);
        for (const bool isStart : {true, false})
        {
            auto* typed = sectionField (isStart);
            typed->onReturnKey = [this, isStart] { applySectionField (isStart); };
            typed->onFocusLost = [this, isStart] { applySectionField (isStart); };
            typed->onTextChange = [this, isStart] { typedForId[isStart ? 0 : 1] = currentClipId(); };
            typed->setEnabled (false);
        }
        wired = true;
    }
    startTimer (syncIntervalMs);
}

MainComponent::ClipControls::TimeFields::~TimeFields()
{
    stopTimer();
    // The transport row outlives this concern: its fields drop the callbacks into it.
    if (wired && owner.audioControls != nullptr)
    {
        for (const bool isStart : {true, false})
        {
            auto* typed = sectionField (isStart);
            typed->onReturnKey = nullptr;
            typed->onFocusLost = nullptr;
            typed->onTextChange = nullptr;
        }
        owner.getAudioControls().setRowSquare (nullptr);
    }
}

juce::TextEditor* MainComponent::ClipControls::TimeFields::sectionField (bool isStart) const
{
    auto& audio = owner.getAudioControls();
    return isStart ? &audio.getStartField() : &audio.getEndField();
}

juce::String MainComponent::ClipControls::TimeFields::currentClipId() const
{
    const auto* clip = owner.getCurrentClip();
    return clip != nullptr ? clip->id : juce::String();
}

void MainComponent::ClipControls::TimeFields::applyMaxLengthText()
{
    const double current = owner.settings.getNumberInRange (maxCaptureKey, 0.0, 0.0, maxCaptureLimitSeconds);
    const auto entry = readMaxLengthField (maxSecondsField.getText(), current,
                                           [] (const juce::String& text, double& seconds)
                                           { return parseDurationText (text, seconds); });
    maxSecondsField.setText (entry.fieldText, juce::dontSendNotification);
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

void MainComponent::ClipControls::TimeFields::applySectionField (bool isStart)
{
    if (!wired || owner.stripControls == nullptr)
        return;
    auto* typed = sectionField (isStart);
    auto& typedFor = typedForId[isStart ? 0 : 1];
    // A time typed for one clip never lands on another that became current meanwhile.
    const bool sameClip = typedFor.isEmpty() || typedFor == currentClipId();
    typedFor = {};
    if (sameClip)
    {
        auto& strip = owner.getStripControls();
        auto& box = isStart ? strip.getCropStartBox() : strip.getCropEndBox();
        if (box.getText() != typed->getText())
        {
            box.setText (typed->getText(), juce::dontSendNotification);
            strip.setTimeField (isStart);
        }
    }
    typed->setText ({}, juce::dontSendNotification); // taken again from the strip below
    const juce::ScopedValueSetter<bool> unfocused (forceSync, true);
    syncSectionFields();
}

void MainComponent::ClipControls::TimeFields::syncSectionFields()
{
    if (!wired || owner.stripControls == nullptr)
        return;
    auto& strip = owner.getStripControls();
    for (const bool isStart : {true, false})
    {
        auto* typed = sectionField (isStart);
        const auto& box = isStart ? strip.getCropStartBox() : strip.getCropEndBox();
        if (typed->isEnabled() != box.isEnabled())
            typed->setEnabled (box.isEnabled());
        if (!forceSync && typed->hasKeyboardFocus (true))
            continue;
        if (typed->getText() != box.getText())
            typed->setText (box.getText(), juce::dontSendNotification);
    }
}

void MainComponent::ClipControls::TimeFields::timerCallback()
{
    syncSectionFields();
}
