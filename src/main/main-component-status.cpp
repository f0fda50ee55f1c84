/*
 * Shows status sentences and hover hints in the window's status line, and uses a passing note for
 * what the line has no room for. statusLine decides which text counts, statusLabel draws it and
 * statusNote repeats sentences that would be cut off or have no row. Hover listeners start and end
 * hints as the pointer enters and leaves their targets. TipBar polls for ordinary tooltips and
 * ends a hint whose target the pointer has left unnoticed, using the shared hoverHintTarget and
 * hoverHintText.
 */
#include "main/main-component-parts.h"

#include "app/session-log.h"
#include "app/settings-store.h"
#include "ui/icons.h"

namespace
{
const juce::Colour statusColour (0xff9197a1);

// Shows a hint while the pointer is over its target or any of its children.
struct Hover : public juce::MouseListener
{
    Hover (MainComponent& mainToUse, juce::Component& targetToUse, const juce::String& hintToUse)
        : main (&mainToUse), target (&targetToUse), hint (hintToUse)
    {
    }

    // The target may be deleted first; the safe pointer is null then and there is nothing to
    // detach from.
    ~Hover() override
    {
        if (target != nullptr)
            target->removeMouseListener (this);
    }

    void mouseEnter (const juce::MouseEvent&) override
    {
        if (main != nullptr && target != nullptr)
            main->showHoverHint (*target, hint);
    }

    // An exit also arrives when the pointer moves between the target and its children, so the hint
    // stays while the pointer is over any of them.
    void mouseExit (const juce::MouseEvent&) override
    {
        if (main != nullptr && (target == nullptr || !target->isMouseOver (true)))
            main->endStatusHint();
    }

    juce::Component::SafePointer<MainComponent> main;
    juce::Component::SafePointer<juce::Component> target;
    juce::String hint;
};
} // namespace

// Must run before the first layoutStatusLine(), which uses statusMark directly. statusNote may
// still be null there and in setStatus().
void MainComponent::setUpStatusLine()
{
    // The settings are written on the disk pool: a write that fails there is said here, once until
    // one succeeds, and its change is kept for the next.
    setSessionWriteFailureHandler (
        [safe = juce::Component::SafePointer<MainComponent> (this)] (const juce::String& text)
        {
            // The handler can be called after the window has gone, and the text then goes to the
            // log.
            if (safe != nullptr)
                safe->setStatus (text, StatusKind::failure);
            else
                logError (text);
        });
    engine.getDeviceSetup().onWriteFailure =
        [safe = juce::Component::SafePointer<MainComponent> (this)] (const juce::String& text)
    {
        logError (text);
        if (safe != nullptr)
            safe->setStatus (text, StatusKind::failure);
    };
    statusLabel.setColour (juce::Label::textColourId, statusColour);
    statusLabel.setColour (juce::Label::backgroundColourId, juce::Colour (0x00000000));
    statusLabel.setColour (juce::Label::outlineColourId, juce::Colour (0x00000000));
    statusLabel.setFont (juce::Font (14.5f));
    statusLabel.setJustificationType (juce::Justification::topLeft);
    statusLabel.setBorderSize ({0, 0, 0, 0});
    statusLabel.setMinimumHorizontalScale (1.0f);
    addAndMakeVisible (statusLabel);

    statusMark = std::make_unique<StatusMark>();
    statusMark->setDrawable (recolourSvg ("info.svg", statusColour, false));
    statusMark->setInterceptsMouseClicks (false, false);
    // Added hidden; layoutStatusLine() decides when it shows.
    addChildComponent (*statusMark);

    tipBar = std::make_unique<TipBar> (*this);

    statusNote = std::make_unique<StatusNote>();
    // The note's height depends on its sentences, so a change in them needs a new layout.
    statusNote->onChanged = [this] { layoutStatusLine(); };
    addChildComponent (*statusNote);
}

// A failure goes through showInNote(), which decides whether the note is needed. Other text gets
// the note just when the line cuts it off.
void MainComponent::setStatus (const juce::String& text, StatusKind kind)
{
    statusLine.setStatus (text, kind);
    if (kind == StatusKind::failure)
        showInNote (text);
    else if (statusNote != nullptr && statusLineCutsOff (text))
        statusNote->show (text); // seen whole for a few seconds above the line
}

// A sentence longer than the status line's one line would be cut off there.
bool MainComponent::statusLineCutsOff (const juce::String& text) const
{
    // The width is compared for text the label really shows, so this is false while a hint covers
    // it or before the first layout. A 500 pixel sentence in a 420 pixel label is cut off; one of
    // exactly 420 is not.
    return statusArea.getWidth() > 0 && statusLabel.getWidth() > 0 && !statusLine.isHintShowing() &&
           statusLabel.getText() == text &&
           statusLabel.getFont().getStringWidthFloat (text) > (float)statusLabel.getWidth();
}

void MainComponent::showNotice (const juce::String& text)
{
    // Hints wait while it is read.
    statusLine.showNotice (text);
    showInNote (text);
}

void MainComponent::showInNote (const juce::String& text)
{
    // Skipped when the line already holds the text, so a failure from setStatus() is not set again
    // without its kind.
    if (statusLine.getStatusText() != text)
        statusLine.setStatus (text);
    // Seen in the status line when it has a row; else in the note for a few seconds.
    if (statusNote == nullptr)
        return;
    if (statusArea.getWidth() > 0 && !statusLineCutsOff (text))
        statusNote->clear();
    else
        statusNote->show (text);
}

// Takes back a sentence if it is still the current one; a later status stays. The note is cleared
// just when this is the single sentence in it.
void MainComponent::withdrawStatus (const juce::String& text)
{
    if (text.isEmpty() || statusLine.getStatusText() != text)
        return;
    statusLine.setStatus ({});
    if (statusNote != nullptr && statusNote->getSentences() == juce::StringArray (text))
        statusNote->clear();
}

juce::String MainComponent::getStatusLabelText() const
{
    return statusLabel.getText();
}

// Clearing the target marks the hint as tied to no component, so TipBar does not end it when the
// pointer moves.
void MainComponent::showStatusHint (const juce::String& hint)
{
    hoverHintTarget = nullptr;
    statusLine.showHint (hint);
}

void MainComponent::showHoverHint (juce::Component& target, const juce::String& hint)
{
    statusLine.showHint (hint);
    // The line may not take the hint, and then no target is recorded for TipBar to watch.
    if (!statusLine.isHintShowing())
        return;
    hoverHintTarget = &target;
    hoverHintText = hint;
    if (tipBar != nullptr)
        tipBar->wake();
}

void MainComponent::endStatusHint()
{
    hoverHintTarget = nullptr;
    statusLine.endHint();
}

// hoverHints owns the listener, and the true flag brings in events from the target's children.
// hintedComponents makes TipBar skip the target, so a tooltip does not compete with the hint.
void MainComponent::hintOnHover (juce::Component& target, const juce::String& hint)
{
    auto hover = std::make_unique<Hover> (*this, target, hint);
    target.addMouseListener (hover.get(), true);
    hoverHints.push_back (std::move (hover));
    hintedComponents.emplace_back (&target);
}

void MainComponent::setTooltipsOn (bool on)
{
    if (on == statusLine.areTooltipsOn())
        return;
    statusLine.setTooltipsOn (on);
    settings.setBool ("tooltipsOn", on);
    if (!on)
        endStatusHint();
    resized();
}

void MainComponent::layoutStatusLine()
{
    // The leading :: selects the free function that shares this method's name.
    const auto bounds = ::layoutStatusLine (statusArea, statusLabel.getFont().getHeight(), statusLine.lineHasText());
    statusLabel.setBounds (bounds.label);
    statusMark->setBounds (bounds.mark);
    statusMark->setVisible (bounds.markVisible);

    if (statusNote == nullptr)
        return;
    // With a row of its own the line needs the note only for a sentence it cuts off.
    const bool cutOff = statusNote->getSentences() == juce::StringArray (statusLine.getStatusText()) &&
                        statusLineCutsOff (statusLine.getStatusText());
    // The note is also dropped when its area is narrower than 60 pixels.
    if ((statusArea.getWidth() > 0 && !cutOff) || noteArea.getWidth() < 60)
    {
        statusNote->clear();
        return;
    }
    // A 300 pixel area gives a 284 pixel note. It stands on the area's bottom edge and grows
    // upwards to 160 at most: with the bottom at 600 and a height of 40, its top is at 560.
    const auto area = noteArea.reduced (8, 0);
    const int height = juce::jmin (statusNote->heightFor (area.getWidth()), 160);
    statusNote->setBounds (area.withTop (area.getBottom() - height));
    if (statusNote->isVisible())
        statusNote->toFront (false);
}

// --- TipBar

MainComponent::TipBar::TipBar (MainComponent& o) : owner (o)
{
    owner.addMouseListener (this, true);
    startTimer (80);
}

MainComponent::TipBar::~TipBar()
{
    owner.removeMouseListener (this);
    stopTimer();
}

// Starts the count of still ticks again, so a running poll goes on and a stopped one restarts.
void MainComponent::TipBar::wake()
{
    stillTicks = 0;
    if (!isTimerRunning())
        startTimer (80);
}

// Empty for touch, for a pointer over another window, behind a modal component or over a component
// with its own hint.
juce::String MainComponent::TipBar::findTooltip() const
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    if (source.isTouch())
        return {};
    auto* under = source.getComponentUnderMouse();
    if (under == nullptr || under->getTopLevelComponent() != owner.getTopLevelComponent())
        return {};

    if (auto* modal = juce::Component::getCurrentlyModalComponent())
        if (modal != under && !modal->isParentOf (under) && !modal->canModalEventBeSentToComponent (under))
            return {};

    for (const auto& hinted : owner.hintedComponents)
        if (hinted != nullptr && (hinted == under || hinted->isParentOf (under)))
            return {};

    // The nearest tooltip client going up from the pointer decides, even if its text is empty. The
    // main component itself is not asked.
    for (auto* c = under; c != nullptr && c != &owner; c = c->getParentComponent())
        if (auto* client = dynamic_cast<juce::TooltipClient*> (c))
            return client->getTooltip();
    return {};
}

// The display's pointer, not the last event the window had: a pointer that left through a
// popup menu or over the page sent none.
bool MainComponent::TipBar::hoverHintShowing() const
{
    // Comparing the text tells the hover hint from another hint that has since replaced it.
    return owner.hoverHintTarget != nullptr && owner.statusLine.isHintShowing() &&
           owner.statusLine.getShownText() == owner.hoverHintText;
}

bool MainComponent::TipBar::hoverHintOutlived() const
{
    if (!hoverHintShowing())
        return false;
    // Not null here, as hoverHintShowing() has just tested it.
    auto* target = owner.hoverHintTarget.getComponent();
    return !target->isShowing() || !target->getScreenBounds().contains (juce::Desktop::getMousePosition());
}

void MainComponent::TipBar::timerCallback()
{
    if (hoverHintOutlived())
        owner.endStatusHint();
    owner.statusLine.tipTick (owner.statusLine.areTooltipsOn() ? findTooltip() : juce::String());

    const auto mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
    stillTicks = mouse == lastMouse ? stillTicks + 1 : 0;
    lastMouse = mouse;
    // Three ticks without movement, about 240 ms, end the polling. It goes on while a hover hint
    // shows, because a pointer that leaves without an event would otherwise leave the hint
    // standing.
    if (stillTicks >= 3 && !hoverHintShowing())
        stopTimer(); // the next mouse event over the window polls again
}
