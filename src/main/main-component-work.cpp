/*
 * Shows running work as a bar, a label and a stop button, or the work file's name when nothing
 * runs; the two views share one row and take turns. setUpWorkRow builds the widgets first and then
 * the model, which reaches them through the callbacks in its host. showWorkFile may come before
 * the model exists, but describeActivity needs setUpWorkRow to have run.
 */
#include "main/main-component-parts.h"

#include "engine/work-files.h"

void MainComponent::setUpWorkRow()
{
    workBar = std::make_unique<WorkBar>();
    addChildComponent (*workBar);
    workBar->onHover = [this] (bool over)
    {
        if (!over)
        {
            endStatusHint();
            return;
        }
        const auto text = workBar->getTooltip();
        // A tooltip "Saving" is shown as "Saving."; an empty one falls back to "Working."
        showStatusHint (text.isNotEmpty() ? text + "." : juce::String ("Working."));
    };

    activityLabel.setColour (juce::Label::textColourId, juce::Colour (0xff9197a1));
    activityLabel.setColour (juce::Label::backgroundColourId, juce::Colour (0x00000000));
    activityLabel.setFont (juce::Font (13.0f));
    activityLabel.setJustificationType (juce::Justification::centredRight);
    activityLabel.setBorderSize ({0, 0, 0, 0});
    addChildComponent (activityLabel);

    workRowLabel.setColour (juce::Label::textColourId, juce::Colour (0xff9197a1));
    workRowLabel.setColour (juce::Label::backgroundColourId, juce::Colour (0x00000000));
    workRowLabel.setFont (juce::Font (13.0f));
    workRowLabel.setJustificationType (juce::Justification::centredRight);
    workRowLabel.setBorderSize ({0, 0, 0, 0});
    // A scale of 1 stops the label from squeezing its letters; text that is too long is cut with
    // an ellipsis instead.
    workRowLabel.setMinimumHorizontalScale (1.0f);
    addChildComponent (workRowLabel);
    hintOnHover (workRowLabel, "The work file your changes are saved into as you work. Save As... chooses another.");
    addChildComponent (stopGrabButton);
    hintOnHover (stopGrabButton,
                 "Stop grabbing. Every sound still downloading or being taken from the page is dropped.");

    WorkBarModel::Host host;
    host.state = [this]() -> ActivityState& { return activity; };
    host.nowMs = [] { return juce::Time::getMillisecondCounter(); };
    host.callAfter = [] (int ms, std::function<void()> fn) { juce::Timer::callAfterDelay (ms, std::move (fn)); };
    host.setStatus = [this] (const juce::String& text) { setStatus (text); };
    host.statusText = [this] { return statusLine.getStatusText(); };
    host.hintWanted = [this] { return workBar->isMouseOver() && statusLine.areTooltipsOn(); };
    host.showHint = [this] (const juce::String& hint) { showStatusHint (hint); };
    host.viewChanged = [this] (bool layoutChanged)
    {
        const auto& view = workBarModel->getView();
        const bool named = !view.shown && workRowLabel.getText().isNotEmpty();
        // Compared before setVisible below, while isVisible() still holds the old state. A file
        // name that appears or goes needs a new layout even when the model reports none.
        layoutChanged = layoutChanged || named != workRowLabel.isVisible();
        workRowLabel.setVisible (named);
        workBar->setTooltip (view.tooltip);
        activityLabel.setText (view.label, juce::dontSendNotification);
        workBar->setVisible (view.shown);
        activityLabel.setVisible (view.shown);
        stopGrabButton.setVisible (view.shown && view.stopShown);
        if (view.shown)
            workBar->setProgress (view.progress);
        if (layoutChanged)
            resized();
    };
    // viewChanged reads workBarModel, so it must not be called before this assignment is done.
    workBarModel = std::make_unique<WorkBarModel> (std::move (host));
}

void MainComponent::describeActivity()
{
    workBarModel->describeActivity();
}

void MainComponent::showWorkFile (const juce::File& file)
{
    const auto line = workFileLine (file);
    workRowLabel.setText (line, juce::dontSendNotification);
    workRowLabel.setTooltip (line.isNotEmpty() ? file.getFullPathName() : juce::String());
    // Running work keeps the name hidden; viewChanged brings it back once the bar goes. An empty
    // line hides the label at once.
    workRowLabel.setVisible (line.isNotEmpty() && (workBarModel == nullptr || !workBarModel->getView().shown));
    resized();
}
