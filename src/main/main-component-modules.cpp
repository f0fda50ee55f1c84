/*
 * Carries out the window's requests to show, hide, fold, close and move its modules. Most changes
 * go to layout or panes together with the settings and come back as a text: an empty one ends the
 * call, otherwise the text goes to the status line and resized() lays the window out again. The
 * Hide menu, the view toggles and closeModule() share the same setters, so a rule added to a
 * setter holds for all three. The toggles do not own any state; refreshViewToggles() sets them
 * from panes and layout.
 */
#include "main/main-component-parts.h"
#include "window/page/browser-controls.h"

#include "ui/icon-tick.h"

void MainComponent::moveModuleToZone (int index, int zone)
{
    const auto text = layout.moveModuleToZone (index, zone, settings);
    if (text.isEmpty())
        return;
    setStatus (text);
    resized();
}

int MainComponent::getZoneAt (juce::Point<int> point) const
{
    return layout.getZoneAt (point);
}

void MainComponent::setModularMode (bool on)
{
    const auto text = layout.setModularMode (on, settings);
    if (text.isEmpty())
        return;
    setStatus (text);
    resized();
}

void MainComponent::toggleModuleFold (int index)
{
    // Folding gives no text back, so the window is laid out again each time and the status line
    // keeps what it had.
    layout.toggleModuleFold (index, settings);
    resized();
}

void MainComponent::growZoneToFit (int index)
{
    // The layout sizes the zone from facts, so they are brought up to date first. Unlike its
    // neighbours, this method does not call resized() itself.
    refreshFacts();
    layout.growZoneToFit (index, facts, settings);
}

void MainComponent::setDeviceShown (int index, bool shown)
{
    // The index goes straight into deviceShown, so one below zero or past the last module has to
    // stop here.
    if (index < 0 || index >= moduleCount)
        return;
    deviceShown[(size_t)index] = shown;
    // A module may have no button. The button is set without a notification, so its click handler
    // does not run and the change stays a record of what is already shown.
    if (auto* button = getModuleButton (index))
        button->setToggleState (shown, juce::dontSendNotification);
    resized();
}

void MainComponent::showModuleMenu (int index)
{
    // Menu ids share one number range: 1 to zoneCount are zones, 100 puts every device back, 101
    // closes, and 0 means the menu was dismissed. The zones must therefore stay fewer than 100.
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    const bool device = isDeviceModule (index);
    if (device)
    {
        menu.addSectionHeader ("Move " + getModuleTitle (index) + " to");
        // Zones count from 0, but 0 is the result of a dismissed menu, so each id is one higher:
        // zone 2 is item 3, and a result of 3 moves the module to zone 2. The tick marks the zone
        // it is in now.
        for (int zone = 0; zone < zoneCount; ++zone)
            menu.addItem (zone + 1, getZoneName (zone), true, layout.getZone (index) == zone);
        menu.addSeparator();
    }

    // This wording stays for an index without a case below, such as a device.
    juce::String closeText = "Close device";
    switch (index)
    {
    case Module::browser:
        closeText = "Hide browser";
        break;
    case Module::clips:
        closeText = "Hide clip list";
        break;
    case Module::wave:
        closeText = "Hide wave";
        break;
    case Module::io:
        closeText = "Hide inputs/outputs";
        break;
    case Module::exportRow:
        closeText = "Hide export settings";
        break;
    case Module::transport:
        closeText = "Hide playback controls";
        break;
    default:
        break;
    }
    menu.addItem (101, closeText);
    menu.addItem (100, "Put every device back in the middle");

    // The menu is asynchronous: this method returns before a choice is made, and the window may be
    // deleted while the menu is open. The callback therefore holds a safe pointer and its own copy
    // of index.
    juce::Component::SafePointer<MainComponent> safe (this);
    auto* handle = getModuleHandle (index);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (handle),
                        [safe, index] (int result)
                        {
                            if (result == 0 || safe == nullptr)
                                return;
                            if (result == 101)
                                safe->closeModule (index);
                            else if (result == 100)
                            {
                                safe->setStatus (safe->layout.putEveryModuleInMiddle (safe->settings));
                                safe->resized();
                            }
                            else if (result >= 1 && result <= zoneCount)
                                safe->moveModuleToZone (index, result - 1);
                        });
}

void MainComponent::closeModule (int index)
{
    switch (index)
    {
    // The browser is told outright to hide. The areas below flip instead: with ioHidden false,
    // setAreaHidden() gets true and the area goes.
    case Module::browser:
        setBrowserHidden (true);
        return;
    case Module::clips:
        handleHideMenuItem (PaneFlags::clipsId);
        return;
    case Module::wave:
        handleHideMenuItem (PaneFlags::waveId);
        return;
    case Module::io:
        setAreaHidden (PaneFlags::ioId, !panes.ioHidden);
        return;
    case Module::transport:
        setAreaHidden (PaneFlags::transportId, !panes.transportHidden);
        return;
    case Module::exportRow:
        setAreaHidden (PaneFlags::exportId, !panes.exportHidden);
        return;
    default:
        break;
    }
    // A device closes through its own button, so the button's click handler does the work. A
    // button that is already off is left alone, since its device needs no closing.
    if (auto* button = getModuleButton (index))
        if (button->getToggleState())
        {
            juce::Component::SafePointer<juce::Button> safe (button);
            // The click is posted to run after the current callback has returned. The button could
            // be deleted in between, hence the safe pointer.
            juce::MessageManager::callAsync (
                [safe]
                {
                    if (safe != nullptr)
                        safe->triggerClick();
                });
        }
}

void MainComponent::setBrowserHidden (bool hidden)
{
    const auto text = panes.setBrowserHidden (hidden, settings);
    if (text.isEmpty())
        return;
    setStatus (text);
    resized();
}

void MainComponent::setAreaHidden (int id, bool hidden)
{
    const auto text = panes.setAreaHidden (id, hidden, settings);
    if (text.isEmpty())
        return;
    setStatus (text);
    resized();
}

bool MainComponent::handleHideMenuItem (int id)
{
    // The return value tells the caller whether the id was one of these, so other ids can be
    // handled elsewhere. Each pick flips the present state, read at the moment of the call.
    switch (id)
    {
    case PaneFlags::waveId:
    case PaneFlags::devicesId:
    case PaneFlags::clipsId:
    case PaneFlags::ioId:
    case PaneFlags::transportId:
    case PaneFlags::exportId:
    case PaneFlags::ticksId:
        setAreaHidden (id, !panes.isAreaHidden (id));
        return true;
    case PaneFlags::browserId:
        setBrowserHidden (!panes.browserHidden);
        return true;
    case PaneFlags::playheadId:
        // The waveform strip's own playhead follows once the strip exists.
        setStatus (panes.togglePlayhead (settings));
        return true;
    default:
        return false;
    }
}

void MainComponent::buildHideMenu (juce::PopupMenu& menu)
{
    juce::PopupMenu hide;
    // These numbers are passed to isAreaHidden(), which takes the same ids as
    // handleHideMenuItem(). They must stay equal to the PaneFlags values, or a tick would show the
    // state of another area.
    const std::pair<int, const char*> items[] = {
        {84, "Browser"},           {80, "Waveform"},       {81, "Device buttons"},
        {82, "Clip area"},         {83, "Inputs/outputs"}, {87, "Export settings"},
        {85, "Playback controls"}, {86, "Playhead"},       {88, "Menu row icons"}};
    // A tick here means hidden, the reverse of the view toggles, where on means shown.
    for (const auto& [id, text] : items)
        hide.addItem (id, text, true, panes.isAreaHidden (id));
    menu.addSubMenu ("Hide", hide, true);
}

void MainComponent::setUpViewToggles()
{
    const std::pair<const char*, const char*> toggles[] = {
        {"Devices", "sliders-horizontal.svg"}, {"Clips", "paperclip.svg"},
        {"Inputs and outputs", "cable.svg"},   {"Export", "share.svg"},
        {"Modular", "layout-dashboard.svg"},   {"Browser", "globe.svg"},
    };
    // Tooltips, toggles and the states in refreshViewToggles() are matched by position alone. A
    // new toggle needs its entry at the same place in all three, and the loop below reads as many
    // entries as viewToggles has.
    const char* const tooltips[] = {
        "The device buttons (Mixer, EQ, Dynamics, and the rest): show or hide them.",
        "The clip list: show or hide it, to give the work the room.",
        "Inputs and outputs: show or hide where sound comes in and goes out.",
        "Export settings: show or hide Web / Direct, Audio / Video, and the save format.",
        "Modular mode: drag devices by their title bars into zones around the window.",
        "The browser: the web page to sample from, beside the work area.",
    };

    for (size_t i = 0; i < viewToggles.size(); ++i)
    {
        viewToggles[i] = std::make_unique<IconTick> (toggles[i].first, toggles[i].second);
        viewToggles[i]->setClickingTogglesState (true);
        viewToggles[i]->setTooltip (tooltips[i]);
        addAndMakeVisible (*viewToggles[i]);
    }

    // The button has already flipped when onClick runs, so its state is the wanted one. On means
    // shown: switching Devices on gives true, and setAreaHidden() gets false.
    viewToggles[0]->onClick = [this] { setAreaHidden (PaneFlags::devicesId, !viewToggles[0]->getToggleState()); };
    const std::pair<size_t, int> areaToggles[] = {
        {1, PaneFlags::clipsId}, {2, PaneFlags::ioId}, {3, PaneFlags::exportId}};
    for (const auto& [toggle, id] : areaToggles)
    {
        // Plain copies, because a lambda cannot capture structured bindings before C++20, and the
        // handler runs long after this loop has ended.
        const size_t t = toggle;
        const int areaId = id;
        viewToggles[t]->onClick = [this, t, areaId] { setAreaHidden (areaId, !viewToggles[t]->getToggleState()); };
    }
    // Modular mode is the one toggle passed on as it is, since on means on; the others name
    // something to hide and are negated.
    viewToggles[4]->onClick = [this] { setModularMode (viewToggles[4]->getToggleState()); };
    viewToggles[5]->onClick = [this] { setBrowserHidden (!viewToggles[5]->getToggleState()); };
    refreshViewToggles();
}

void MainComponent::refreshViewToggles()
{
    // setUpViewToggles() makes the toggles in one go, so testing the first one tells whether they
    // exist yet.
    if (viewToggles[0] == nullptr)
        return;
    const bool states[] = {!panes.devicesHidden, !panes.clipsHidden,     !panes.ioHidden,
                           !panes.exportHidden,  layout.isModularMode(), !panes.browserHidden};
    // No notification is sent; otherwise a refresh would run the onClick handlers and change the
    // very state it is showing.
    for (size_t i = 0; i < viewToggles.size(); ++i)
        viewToggles[i]->setToggleState (states[i], juce::dontSendNotification);
}

void MainComponent::resetLayout()
{
    const auto text = resetLayoutState (layout, panes, settings);
    // Both splitter flags are set before resized(), so they are in place when the window is laid
    // out.
    splitterDragging = false;
    splitterSettle = true;
    browserControls->resetPageCrop();
    resized();
    // Scrolling to the top comes after resized(), when the viewport has its new size.
    toolViewport->setViewPosition (0, 0);
    setStatus (text);
}
