/*
 * Changes, stores and spreads the hotkey and mouse bindings, and shows the window where they are
 * edited. The bindings object is the source: after a change its keys are copied to the window's
 * key handler, saved into the session and, for keyboard hotkeys, sent to the web page as a script.
 * Single edits from the panel pass through afterHotkeyChange, while loading and resetting do the
 * same steps themselves. A new way of changing bindings must do all of them, or the window, the
 * session and the page will disagree.
 */
#include "main/main-component-menus.h"
#include "ui/focus-claim.h"
#include "ui/window-owner.h"

#include "app/settings-store.h"
#include "commands/hotkeys-panel.h"
#include "commands/key-press-chords.h"
#include "window/clips/work-file-controls.h"
#include "window/page/page-controls.h"

// The window's key handler reads the bindings from the keys object; it is kept in step here.
void MainComponent::MenuControls::afterHotkeyChange (const HotkeyBindings::Outcome& outcome, bool keyChanged)
{
    // A refused change is neither copied nor saved; it still gives its status, shown as a failure.
    if (outcome.changed)
    {
        owner.getWorkFileControls().keys.chords = bindings.keys;
        saveHotkeys();
        // Mouse controls pass false here, so changing one does not send the page script again.
        if (keyChanged)
            pushPageHotkeys();
    }
    if (outcome.status.isNotEmpty())
        owner.setStatus (outcome.status, outcome.changed ? StatusKind::news : StatusKind::failure);
    // Runs after a refusal as well, so the panel shows the binding that really holds and not the
    // attempted one.
    refreshPanel();
}

void MainComponent::MenuControls::refreshPanel()
{
    if (hotkeysPanel != nullptr)
        hotkeysPanel->refresh();
}

void MainComponent::MenuControls::loadHotkeys()
{
    bindings.readFrom (loadSessionObject());
    owner.getWorkFileControls().keys.chords = bindings.keys;
    // Written straight back, so the session holds the bindings as they were read.
    saveHotkeys();
    pushPageHotkeys();
}

void MainComponent::MenuControls::saveHotkeys()
{
    sessionModify ([this] (juce::DynamicObject& session) { return bindings.writeInto (session); });
}

void MainComponent::MenuControls::resetHotkeys()
{
    bindings.reset();
    owner.getWorkFileControls().keys.chords = bindings.keys;
    saveHotkeys();
    pushPageHotkeys();
    owner.setStatus ("Hotkeys are back to the defaults.");
    refreshPanel();
}

void MainComponent::MenuControls::assignHotkey (int action, const juce::String& chordText)
{
    // Valid actions run from 0 to hotkeyActionCount - 1; anything else is dropped without a
    // message.
    if (!juce::isPositiveAndBelow (action, (int)hotkeyActionCount))
        return;
    afterHotkeyChange (bindings.assignHotkey (action, chordText), true);
}

void MainComponent::MenuControls::captureHotkey (int action, const juce::KeyPress& press)
{
    if (!juce::isPositiveAndBelow (action, (int)hotkeyActionCount))
        return;
    // The pressed key is turned into chord text first, and the outcome then takes the same path as
    // a typed chord.
    afterHotkeyChange (bindings.captureHotkey (action, keyPressChordText (press)), true);
}

void MainComponent::MenuControls::assignMouseControl (int control, const juce::String& chordText)
{
    afterHotkeyChange (bindings.assignMouseControl (control, chordText), false);
}

void MainComponent::MenuControls::captureWheelChord (int control, const juce::ModifierKeys& mods, float deltaY)
{
    const auto text = wheelChordText (mods, deltaY);
    // Wheel movement that gives no chord text is ignored, so it cannot overwrite the current
    // binding.
    if (text.isNotEmpty())
        assignMouseControl (control, text);
}

void MainComponent::MenuControls::captureMouseButtonChord (int control, const juce::MouseEvent& press)
{
    assignMouseControl (control, mouseChordFromEvent (press.mods).toText());
}

void MainComponent::MenuControls::pushPageHotkeys()
{
    // Without a page host there is nothing to run the script in. The page tick set up in the
    // constructor calls this again, so a page that comes later still gets the keys.
    if (owner.getPageControls().getPageHost() == nullptr)
        return;
    owner.getPageControls().runEditKeysScript (bindings.pageKeyMapScript());
}

void MainComponent::MenuControls::showHotkeysWindow()
{
    // One window at a time: a second request raises the open one and refreshes it.
    if (hotkeysWindow != nullptr)
    {
        hotkeysWindow->toFront (true);
        refreshPanel();
        return;
    }
    HotkeysPanel::Hooks hooks;
    // The panel holds no bindings of its own. It reads them through this hook and sends edits back
    // through the others, which all call this object, so the window must not outlive it.
    hooks.bindings = [this]() -> const HotkeyBindings& { return bindings; };
    hooks.assignHotkey = [this] (int action, const juce::String& chord) { assignHotkey (action, chord); };
    hooks.captureHotkey = [this] (int action, const juce::KeyPress& press) { captureHotkey (action, press); };
    hooks.assignMouseControl = [this] (int control, const juce::String& chord) { assignMouseControl (control, chord); };
    hooks.captureWheelChord = [this] (int control, const juce::ModifierKeys& mods, float delta)
    { captureWheelChord (control, mods, delta); };
    hooks.captureMouseButtonChord = [this] (int control, const juce::MouseEvent& e)
    { captureMouseButtonChord (control, e); };
    hooks.resetHotkeys = [this] { resetHotkeys(); };
    auto panel = std::make_unique<HotkeysPanel> (std::move (hooks));
    // Taken before the move, because the window owns the panel afterwards and this pointer merely
    // observes it.
    hotkeysPanel = panel.get();
    hotkeysWindow =
        std::make_unique<HotkeysWindow> (std::move (panel), &owner.getLookAndFeel(), [this] { closeHotkeysWindow(); });
    hotkeysWindow->centreAroundComponent (&owner, hotkeysWindow->getWidth(), hotkeysWindow->getHeight());
    hotkeysWindow->setVisible (true);
    keepInFrontOfOwner (*hotkeysWindow, owner);
    claimKeyboardFocus (*hotkeysPanel);
}

void MainComponent::MenuControls::closeHotkeysWindow()
{
    // Cleared before the window is destroyed, since the panel goes with it and refreshPanel tests
    // this pointer.
    hotkeysPanel = nullptr;
    hotkeysWindow = nullptr;
}
