/*
 * Keeps one level meter beside a clip list it does not own, and stores whether it stands upright
 * or is hidden. Clicks on the meter or the status line lead to a setter that stores the choice,
 * lets the window lay out again and then calls placeMeter. Moves and visibility changes of the
 * list and its parent call placeMeter too, so it works from the current bounds and may run at any
 * time.
 */
#include "window/master/meter-controls.h"

#include "window/audio/level-meter.h"

namespace
{
constexpr const char* verticalKey = "meterVertical";
constexpr const char* hiddenKey = "meterHidden";
} // namespace

// A double-click or a right-click on the status line brings a hidden meter back.
class MeterControls::StatusClicks : public juce::MouseListener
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

MeterControls::MeterControls (OutputStage& stage, SettingsAccess& settingsToUse, StatusSink& statusToUse,
                              ModuleHost& host, juce::Component& statusLineToUse, Links linksToUse)
    : settings (settingsToUse), status (statusToUse), statusLine (statusLineToUse), links (std::move (linksToUse))
{
    vertical = settings.getBool (verticalKey);
    hidden = settings.getBool (hiddenKey);
    meter = std::make_unique<LevelMeter>();
    meter->setSource (&stage);
    meter->onDoubleClick = [this] { hideMeter(); };
    meter->onRightClick = [this] { setMeterVertical (!vertical); };
    host.hintOnHover (*meter, "Peak level in dBFS. 0 is full scale, and a positive number is clipping. The number "
                              "holds that peak while the top lamp is red. Green is safe and yellow is hot. Each block "
                              "is one decibel when the window is wide. There is no peak line. Right-click stands this "
                              "meter on the right of the list, under the wave. Right-click again puts it back. "
                              "Double-click hides it.");
    meter->setWantsKeyboardFocus (false);

    statusClicks = std::make_unique<StatusClicks> (*this);
    // The false leaves out clicks on the status line's child components.
    statusLine.addMouseListener (statusClicks.get(), false);
    // The list is watched from the start, its parent only once placeMeter has put the meter there.
    if (auto* list = getListPanel())
        list->addComponentListener (this);
    placeMeter();
}

MeterControls::~MeterControls()
{
    // The list is asked for again, not remembered, so the link must still give the component it
    // gave at the start for the listener to come off.
    if (auto* list = getListPanel())
        list->removeComponentListener (this);
    statusLine.removeMouseListener (statusClicks.get());
    // The meter's parent is the one placeMeter listens to, so no separate pointer to it is kept.
    if (auto* parent = meter->getParentComponent())
    {
        parent->removeComponentListener (this);
        parent->removeChildComponent (meter.get());
    }
}

juce::Component* MeterControls::getListPanel() const
{
    return links.listPanel ? links.listPanel() : nullptr;
}

void MeterControls::relayout()
{
    // The window goes first because getRoomUnderList depends on both flags; placeMeter then reads
    // the list's new bounds.
    if (links.relayout)
        links.relayout();
    placeMeter();
}

void MeterControls::setMeterVertical (bool on)
{
    if (on == vertical)
        return;
    vertical = on;
    settings.setBool (verticalKey, on);
    status.setStatus (on ? "Level meter on the right, under the wave." : "Level meter under the list.");
    relayout();
}

void MeterControls::hideMeter()
{
    if (hidden)
        return;
    hidden = true;
    settings.setBool (hiddenKey, true);
    status.setStatus ("Level meter hidden. Double-click or right-click the status line to show it.");
    relayout();
}

void MeterControls::showMeter()
{
    if (!hidden)
        return;
    hidden = false;
    settings.setBool (hiddenKey, false);
    relayout();
}

// The meter stands beside the list, in the list's own parent so that it scrolls and moves with
// it: under it (wide; over its bottom-left corner where the parent has no room left under it), or
// over its top-right corner just under the wave (tall).
void MeterControls::placeMeter()
{
    auto* list = getListPanel();
    auto* parent = list != nullptr ? list->getParentComponent() : nullptr;
    // A list that is hidden or smaller than 120 by 100 hides the meter without touching the stored
    // choice, so the meter returns when the list does.
    if (hidden || parent == nullptr || !list->isVisible() || list->getWidth() < 120 || list->getHeight() < 100)
    {
        meter->setVisible (false);
        return;
    }
    if (meter->getParentComponent() != parent)
    {
        // The parent grows after the list when the window lays out, and the room under the list with it.
        if (auto* old = meter->getParentComponent())
            old->removeComponentListener (this);
        // Added unshown; it becomes visible at the end, once its bounds are set.
        parent->addChildComponent (*meter);
        parent->addComponentListener (this);
    }
    const auto area = list->getBounds();
    // A list at x 10, y 50, 400 wide and 300 high puts the standing meter at x 338, y 80, 56 by
    // 220.
    if (vertical)
        meter->setBounds (area.getRight() - 72, area.getY() + 30, 56, juce::jmin (220, area.getHeight() - 40));
    else
    {
        // For a list ending at y 350, a parent 380 high has room and the meter starts at 352; one
        // 379 high does not, and it starts at 320, over the list.
        const bool roomUnder = area.getBottom() + roomUnderList <= parent->getHeight();
        meter->setBounds (area.getX() + 4, area.getBottom() + (roomUnder ? 2 : -roomUnderList),
                          juce::jmin (260, area.getWidth() - 8), 26);
    }
    meter->setVisible (true);
    // It can overlap the list, so it is raised above it, without taking the keyboard focus.
    meter->toFront (false);
}
