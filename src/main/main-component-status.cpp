#include "main/main-component-parts.h"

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

    ~Hover() override
    {
        if (target != nullptr)
            target->removeMouseListener (this);
    }

    void mouseEnter (const juce::MouseEvent&) override
    {
        if (main != nullptr)
            main->showStatusHint (hint);
    }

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

void MainComponent::setUpStatusLine()
{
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
    addChildComponent (*statusMark);

    tipBar = std::make_unique<TipBar> (*this);
}

void MainComponent::setStatus (const juce::String& text)
{
    statusLine.setStatus (text);
}

juce::String MainComponent::getStatusLabelText() const
{
    return statusLabel.getText();
}

void MainComponent::showStatusHint (const juce::String& hint)
{
    statusLine.showHint (hint);
}

void MainComponent::endStatusHint()
{
    statusLine.endHint();
}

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
    const auto bounds = ::layoutStatusLine (statusArea, statusLabel.getFont().getHeight(), statusLine.lineHasText());
    statusLabel.setBounds (bounds.label);
    statusMark->setBounds (bounds.mark);
    statusMark->setVisible (bounds.markVisible);
}

// --- StatusMark

MainComponent::StatusMark::StatusMark() = default;

void MainComponent::StatusMark::setDrawable (std::unique_ptr<juce::Drawable> newDrawable)
{
    drawable = std::move (newDrawable);
    repaint();
}

void MainComponent::StatusMark::paint (juce::Graphics& g)
{
    if (drawable != nullptr)
        drawable->drawWithin (g, getLocalBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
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

void MainComponent::TipBar::wake()
{
    stillTicks = 0;
    if (!isTimerRunning())
        startTimer (80);
}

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

    for (auto* c = under; c != nullptr && c != &owner; c = c->getParentComponent())
        if (auto* client = dynamic_cast<juce::TooltipClient*> (c))
            return client->getTooltip();
    return {};
}

void MainComponent::TipBar::timerCallback()
{
    owner.statusLine.tipTick (owner.statusLine.areTooltipsOn() ? findTooltip() : juce::String());

    const auto mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
    stillTicks = mouse == lastMouse ? stillTicks + 1 : 0;
    lastMouse = mouse;
    if (stillTicks >= 3)
        stopTimer(); // the next mouse event over the window polls again
}
