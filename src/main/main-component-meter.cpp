/*
 * Places the level meter over the clip list and keeps two saved choices for it: hidden or shown,
 * tall or wide. Clicks on the meter and on the status line change a choice, store it and go
 * through relayout, which ends in placeMeter. That method alone decides whether the meter is
 * visible and where it sits, so a change of state must be followed by a call to it.
 */
#include "main/main-component-meter.h"

#include "audio/panels/level-meter.h"
#include "main/module-table.h"

namespace
{
constexpr const char* verticalKey = "meterVertical";
constexpr const char* hiddenKey = "meterHidden";
} // namespace

// A double-click or a right-click on the status line brings a hidden meter back.
class MainComponent::MeterControls::StatusClicks : public juce::MouseListener
{
public:
    explicit StatusClicks (MeterControls& c) : controls (c) {}
    void mouseDown (const juce::MouseEvent& e) override
    {
        if (e.mods.isPopupMenu())
            controls.showMeter();
    }
    void mouseDoubleClick (const juce::MouseEvent&) override { controls.showMeter(); }

private:
    MeterControls& controls;
};

MainComponent::MeterControls::MeterControls (MainComponent& o) : owner (o)
{
    // Both choices are read before the first placeMeter call, which depends on them.
    vertical = owner.settings.getBool (verticalKey);
    hidden = owner.settings.getBool (hiddenKey);
    meter = std::make_unique<LevelMeter>();
    meter->setSource (&owner.getOutputStage());
    meter->onDoubleClick = [this] { hideMeter(); };
    meter->onRightClick = [this] { setMeterVertical (!vertical); };
    owner.hintOnHover (*meter, "Peak level in dBFS. 0 is full scale, and a positive number is clipping. The number "
                               "holds that peak while the top lamp is red. Green is safe and yellow is hot. Each block "
                               "is one decibel when the window is wide. There is no peak line. Right-click stands this "
                               "meter on the right of the list, under the wave. Right-click again puts it back. "
                               "Double-click hides it.");
    meter->setWantsKeyboardFocus (false);

    statusClicks = std::make_unique<StatusClicks> (*this);
    // False limits this to clicks on the label itself, leaving out its child components.
    owner.statusLabel.addMouseListener (statusClicks.get(), false);
    if (auto* list = getListPanel())
        list->addComponentListener (this);
    placeMeter();
}

MainComponent::MeterControls::~MeterControls()
{
    // The list and the label hold plain pointers to their listeners, so both are unregistered
    // before the members are destroyed.
    if (auto* list = getListPanel())
        list->removeComponentListener (this);
    owner.statusLabel.removeMouseListener (statusClicks.get());
    if (auto* parent = meter->getParentComponent())
        parent->removeChildComponent (meter.get());
}

juce::Component* MainComponent::MeterControls::getListPanel() const
{
    // May be null; callers check before using it.
    return owner.modulePanels[(size_t)Module::clips].get();
}

void MainComponent::MeterControls::relayout()
{
    // Before the window has a size there is nothing to lay out, but the meter is still placed.
    if (owner.getWidth() > 0)
        owner.resized();
    placeMeter();
}

void MainComponent::MeterControls::setMeterVertical (bool on)
{
    if (on == vertical)
        return;
    vertical = on;
    owner.settings.setBool (verticalKey, on);
    owner.setStatus (on ? "Level meter on the right, under the wave." : "Level meter under the list.");
    relayout();
}

void MainComponent::MeterControls::hideMeter()
{
    if (hidden)
        return;
    hidden = true;
    owner.settings.setBool (hiddenKey, true);
    owner.setStatus ("Level meter hidden. Double-click or right-click the status line to show it.");
    relayout();
}

void MainComponent::MeterControls::showMeter()
{
    if (!hidden)
        return;
    hidden = false;
    owner.settings.setBool (hiddenKey, false);
    relayout();
}

// The meter stands beside the list, in the list's own parent so that it scrolls and moves with
// it: over its bottom-left corner (wide), or over its top-right corner just under the wave (tall).
void MainComponent::MeterControls::placeMeter()
{
    auto* list = getListPanel();
    auto* parent = list != nullptr ? list->getParentComponent() : nullptr;
    // A list that is too small hides the meter without touching the saved choice, so it returns on
    // a later placement once there is room. At 119 wide it is hidden, at 120 it can show.
    if (hidden || parent == nullptr || !list->isVisible() || list->getWidth() < 120 || list->getHeight() < 100)
    {
        meter->setVisible (false);
        return;
    }
    // Adding it here also takes it out of an earlier parent. It stays invisible until its bounds
    // are set.
    if (meter->getParentComponent() != parent)
        parent->addChildComponent (*meter);
    const auto area = list->getBounds();
    // For a list at 0,0 sized 300 by 400, tall gives x 228, y 30, 56 by 220, and wide gives x 4, y
    // 370, 260 by 26. At the smallest list, 120 by 100, the meter shrinks to 60 high or 112 wide.
    if (vertical)
        meter->setBounds (area.getRight() - 72, area.getY() + 30, 56, juce::jmin (220, area.getHeight() - 40));
    else
        meter->setBounds (area.getX() + 4, area.getBottom() - 30, juce::jmin (260, area.getWidth() - 8), 26);
    meter->setVisible (true);
    // The list is a sibling, so the meter must be raised to be seen over it; false leaves the
    // keyboard focus alone.
    meter->toFront (false);
}
