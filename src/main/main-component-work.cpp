#include "main/main-component-parts.h"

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
        showStatusHint (text.isNotEmpty() ? text + "." : juce::String ("Working."));
    };

    activityLabel.setColour (juce::Label::textColourId, juce::Colour (0xff9197a1));
    activityLabel.setColour (juce::Label::backgroundColourId, juce::Colour (0x00000000));
    activityLabel.setFont (juce::Font (13.0f));
    activityLabel.setJustificationType (juce::Justification::centredRight);
    activityLabel.setBorderSize ({0, 0, 0, 0});
    addChildComponent (activityLabel);

    addChildComponent (workRowLabel);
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
        workRowLabel.setVisible (false);
        workRowLabel.setTooltip ({});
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
    workBarModel = std::make_unique<WorkBarModel> (std::move (host));
}

void MainComponent::describeActivity()
{
    workBarModel->describeActivity();
}

// --- WorkBar

MainComponent::WorkBar::WorkBar()
{
    runOnlyWhileShowing (*this);
}

MainComponent::WorkBar::~WorkBar()
{
    stopTimer();
}

void MainComponent::WorkBar::setProgress (double newProgress)
{
    progress = newProgress;
    fillColour = juce::Colour (0xffe7e9ea);
    const bool unknown = !(progress >= 0.0 && progress <= 1.0);
    if (unknown && !isTimerRunning())
        startTimer (33);
    else if (!unknown)
        stopTimer();
    repaint();
}

void MainComponent::WorkBar::mouseEnter (const juce::MouseEvent&)
{
    if (onHover)
        onHover (true);
}

void MainComponent::WorkBar::mouseExit (const juce::MouseEvent&)
{
    if (onHover)
        onHover (false);
}

void MainComponent::WorkBar::visibilityChanged()
{
    if (!isVisible())
        stopTimer();
}

void MainComponent::WorkBar::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    const float radius = area.getHeight() * 0.5f;
    g.setColour (juce::Colour (0xff30343a));
    g.fillRoundedRectangle (area, radius);
    g.setColour (fillColour);
    if (progress >= 0.0 && progress <= 1.0)
        g.fillRoundedRectangle (area.withWidth (area.getWidth() * (float)progress), radius);
    else
    {
        // A segment a quarter of the bar wide sweeps from left to right.
        const float segment = area.getWidth() * 0.25f;
        const float x = area.getX() - segment + phase * (area.getWidth() + segment);
        g.reduceClipRegion (getLocalBounds());
        g.fillRoundedRectangle ({x, area.getY(), segment, area.getHeight()}, radius);
    }
}

void MainComponent::WorkBar::timerCallback()
{
    phase += 0.02f;
    if (phase > 1.0f)
        phase -= 1.0f;
    repaint();
}
