/*
 * Shows the key and mouse bindings as a scrolled list and lets the user replace one at a time. A
 * click on a row arms a capture in capturingAction or capturingMouse; the next fitting key, wheel
 * move or click ends it and goes to the owner through a hook, and the panel repaints. No chord is
 * stored here: values are read through the bindings hook, which must be set, while the other hooks
 * are tested before they are called. HotkeysWindow wraps the panel and leaves its closing to a
 * posted message.
 */
#include "commands/hotkeys-panel.h"

namespace
{
const juce::Colour black (0xff000000), bright (0xffe7e9ea), dim (0xff9197a1), none (0xff6e7681), rowFill (0xff1a1a1a);

// Used both to cancel a capture and to close the window. Escape with a modifier does neither and
// is handed on like other presses.
bool plainEscape (const juce::KeyPress& key)
{
    const auto m = key.getModifiers();
    return key.getKeyCode() == juce::KeyPress::escapeKey && !m.isShiftDown() && !m.isCommandDown() && !m.isAltDown();
}
} // namespace

// The scrolled child of the viewport. It keeps no state and forwards to the panel, so hover,
// captures and row layout live in one place.
class HotkeysPanel::Rows : public juce::Component
{
public:
    explicit Rows (HotkeysPanel& p) : panel (p) {}
    void paint (juce::Graphics& g) override { panel.paintRows (g, getWidth()); }
    void mouseMove (const juce::MouseEvent& e) override { panel.setHoverRow (panel.rowAt (e.y)); }
    void mouseExit (const juce::MouseEvent&) override { panel.setHoverRow (-1); }
    void mouseDown (const juce::MouseEvent& e) override { panel.rowClicked (e); }
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override
    {
        // A move the panel does not take goes to the base class, which passes it up to the parent,
        // so the viewport can still scroll.
        if (!panel.rowsWheel (e, wheel))
            juce::Component::mouseWheelMove (e, wheel);
    }

private:
    HotkeysPanel& panel;
};

HotkeysPanel::HotkeysPanel (Hooks h) : hooks (std::move (h))
{
    resetButton.setColour (juce::TextButton::buttonColourId, black);
    resetButton.setColour (juce::TextButton::textColourOffId, bright);
    resetButton.setTooltip ("Every shortcut back to its default.");
    resetButton.onClick = [this]
    {
        // A waiting capture ends first, otherwise its row would go on showing dots after the
        // reset.
        endCaptures();
        if (hooks.resetHotkeys)
            hooks.resetHotkeys();
        refresh();
    };
    addAndMakeVisible (resetButton);

    rows.push_back ({headerRow, -1, "The wave (mouse)"});
    for (int i = 0; i < mouseControlCount; ++i)
        rows.push_back ({mouseRow, i, {}});
    for (int i = 0; i < hotkeyActionCount; ++i)
    {
        // A header goes before the first action and at each change of group, which gives six
        // headers for the fifteen actions.
        if (i == 0 || hotkeyGroup (i) != hotkeyGroup (i - 1))
            rows.push_back ({headerRow, -1, hotkeyGroup (i)});
        rows.push_back ({actionRow, i, {}});
    }
    rowsComponent = std::make_unique<Rows> (*this);
    // Seven headers, three mouse rows and fifteen actions make 25 rows, so the height is 25 * 32 +
    // 8 = 808. The width is replaced in resized.
    rowsComponent->setSize (520, rowHeight * (int)rows.size() + 8);
    // The false leaves ownership with rowsComponent; with true the viewport would delete the
    // component as well.
    viewport.setViewedComponent (rowsComponent.get(), false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (8);
    addAndMakeVisible (viewport);
    setWantsKeyboardFocus (true);
    // This calls resized, which uses rowsComponent, so it has to come after the rows are made.
    setSize (560, 720);
}

// Defined here because the unique_ptr needs the complete type of Rows to delete it, and the header
// only declares that class.
HotkeysPanel::~HotkeysPanel() = default;

juce::Component& HotkeysPanel::getRowsComponent()
{
    return *rowsComponent;
}

void HotkeysPanel::refresh()
{
    repaint();
    rowsComponent->repaint();
}

juce::String HotkeysPanel::getHintText() const
{
    if (capturingAction >= 0)
        return "Press the key to use, with Ctrl, Shift, or Alt if you like. Escape cancels.";
    if (capturingMouse == mouseZoomIn || capturingMouse == mouseZoomOut)
        return "Scroll the mouse wheel or click a button, with Ctrl, Shift, or Alt if you like. Escape cancels.";
    if (capturingMouse == mousePan)
        return "Click the mouse button to use, with Ctrl, Shift, or Alt if you like. Escape cancels.";
    return "Click a shortcut to change it. Right-click it for its default, or for no key.";
}

void HotkeysPanel::paint (juce::Graphics& g)
{
    g.fillAll (black);
    g.setColour (dim);
    g.setFont (14.5f);
    g.drawFittedText (getHintText(), 16, 10, getWidth() - 32, 40, juce::Justification::topLeft, 2);
}

void HotkeysPanel::resized()
{
    // The bands give way in a low window: at height 60 the top takes 52 and the bottom the
    // remaining 8, so the viewport gets 0 and not a negative height.
    const int top = juce::jmin (getHeight(), 52);
    const int bottom = juce::jmin (getHeight() - top, 44);
    resetButton.setBounds (16, getHeight() - bottom, 88, juce::jmax (0, bottom - 10));
    viewport.setBounds (0, top, getWidth(), getHeight() - top - bottom);
    // Only the width follows the window. The height stays that of all rows, and the viewport
    // scrolls what does not fit.
    rowsComponent->setSize (viewport.getMaximumVisibleWidth(), rowsComponent->getHeight());
}

juce::String HotkeysPanel::valueText (int row) const
{
    if (!juce::isPositiveAndBelow (row, (int)rows.size()) || rows[(size_t)row].kind == headerRow)
        return {};
    const auto& r = rows[(size_t)row];
    if ((r.kind == mouseRow && capturingMouse == r.index) || (r.kind == actionRow && capturingAction == r.index))
        return "...";
    const auto& b = hooks.bindings();
    if (r.kind == mouseRow)
        return mouseDisplayText (b.mouse[(size_t)r.index]);
    const auto& chord = b.keys[(size_t)r.index];
    return chord.isEmpty() ? juce::String ("None") : hotkeyDisplayText (chord);
}

void HotkeysPanel::paintRows (juce::Graphics& g, int w)
{
    g.fillAll (black);
    for (int i = 0; i < (int)rows.size(); ++i)
    {
        const auto& r = rows[(size_t)i];
        const int y = i * rowHeight;
        if (r.kind == headerRow)
        {
            g.setColour (bright);
            g.setFont (juce::Font (15.0f, juce::Font::bold));
            g.drawText (r.text, 16, y + 8, w - 32, 24, juce::Justification::centredLeft, true);
            continue;
        }
        const bool capturing =
            (r.kind == mouseRow && capturingMouse == r.index) || (r.kind == actionRow && capturingAction == r.index);
        if (capturing || hoverRow == i)
        {
            // The box ends 16 from the right edge, since 270 + (w - 286) is w - 16.
            g.setColour (rowFill);
            g.fillRect (270, y + 3, w - 286, 26);
            if (capturing)
            {
                g.setColour (bright);
                g.drawRect (270, y + 3, w - 286, 26, 1);
            }
        }
        g.setFont (14.5f);
        g.setColour (dim);
        g.drawText (r.kind == mouseRow ? mouseControlName (r.index) : hotkeyLabel (r.index), 24, y, 240, rowHeight,
                    juce::Justification::centredLeft, true);
        const auto value = valueText (i);
        // The colour is picked by the shown word, so it must stay the same "None" that valueText
        // returns.
        g.setColour (value == "None" ? none : bright);
        g.drawText (value, 278, y, w - 302, rowHeight, juce::Justification::centredLeft, true);
    }
}

int HotkeysPanel::rowAt (int y) const
{
    // This has to come before the division: -40 would give row -1, pass the size test and index
    // the vector out of range.
    if (y < 0)
        return -1;
    const int row = y / rowHeight;
    // Headers count as no row, so they neither highlight nor react to clicks. A y of 70 gives row
    // 2, the zoom out control.
    return row < (int)rows.size() && rows[(size_t)row].kind != headerRow ? row : -1;
}

void HotkeysPanel::setHoverRow (int row)
{
    // Mouse moves come in great numbers, and only a change of row needs a repaint.
    if (row == hoverRow)
        return;
    hoverRow = row;
    rowsComponent->setMouseCursor (row >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    rowsComponent->repaint();
}

// While a mouse control waits, a press without the right button is its answer, wherever in the
// rows it lands. With the right button down the press drops the capture and asks for the row menu
// instead.
void HotkeysPanel::rowClicked (const juce::MouseEvent& e)
{
    if (capturingMouse < 0 || e.mods.isRightButtonDown())
    {
        const int row = rowAt (e.y);
        endCaptures();
        // A click on a header or below the last row only cancels what was waiting.
        if (row < 0)
            return refresh();
        if (e.mods.isRightButtonDown())
        {
            // The menu opens asynchronously, so the dots of a dropped capture are cleared before
            // it shows.
            refresh();
            return showRowMenu (row, e.getScreenPosition());
        }
        const auto& r = rows[(size_t)row];
        if (r.kind == mouseRow)
            capturingMouse = r.index;
        else
            capturingAction = r.index;
        // A mouse capture needs the focus as well, because Escape reaches it through keyPressed.
        grabKeyboardFocus();
    }
    else
    {
        // Copied first, because endCaptures sets the member to -1.
        const int control = capturingMouse;
        endCaptures();
        if (hooks.captureMouseButtonChord)
            hooks.captureMouseButtonChord (control, e);
    }
    refresh();
}

// True means the move was used up. Only the two zoom controls take wheel moves; otherwise, and for
// the inertial moves after a swipe, the list scrolls.
bool HotkeysPanel::rowsWheel (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (wheel.isInertial || (capturingMouse != mouseZoomIn && capturingMouse != mouseZoomOut))
        return false;
    // Undoes the system's reversed scrolling, so the chord follows the wheel itself: -0.5 with
    // isReversed counts as 0.5.
    const float delta = wheel.isReversed ? -wheel.deltaY : wheel.deltaY;
    // A move too small to name a direction is swallowed and the capture keeps waiting. The limit
    // is the one in wheelChordText, which gives empty text below it.
    if (std::abs (delta) < 0.2f)
        return true;
    const int control = capturingMouse;
    endCaptures();
    if (hooks.captureWheelChord)
        hooks.captureWheelChord (control, e.mods, delta);
    refresh();
    return true;
}

bool HotkeysPanel::keyPressed (const juce::KeyPress& key)
{
    // Nothing waits, so the press goes on to the window, where a plain Escape closes it.
    if (capturingAction < 0 && capturingMouse < 0)
        return false;
    if (plainEscape (key))
    {
        endCaptures();
        refresh();
        return true;
    }
    // A waiting mouse control swallows other keys, so typing neither ends the capture nor reaches
    // the window.
    if (capturingMouse >= 0)
        return true;
    const int action = capturingAction;
    endCaptures();
    if (hooks.captureHotkey)
        hooks.captureHotkey (action, key);
    refresh();
    return true;
}

// The item numbers are the ones rowMenuChosen acts on, so both have to change together.
juce::PopupMenu HotkeysPanel::buildRowMenu (int row) const
{
    juce::PopupMenu menu;
    if (!juce::isPositiveAndBelow (row, (int)rows.size()))
        return menu;
    const auto& r = rows[(size_t)row];
    if (r.kind == mouseRow)
        menu.addItem (1, "Back to the default");
    else if (r.kind == actionRow)
    {
        const auto def = defaultHotkey (r.index);
        menu.addItem (1, "Back to the default (" + (def.isEmpty() ? juce::String ("none") : hotkeyDisplayText (def)) +
                             ")");
        // Greyed out when the action already has no key.
        menu.addItem (2, "No key", hooks.bindings().keys[(size_t)r.index].isNotEmpty());
    }
    return menu;
}

void HotkeysPanel::showRowMenu (int row, juce::Point<int> screenPoint)
{
    auto menu = buildRowMenu (row);
    menu.setLookAndFeel (&getLookAndFeel());
    // At the pointer: the rows component is taller than the window, so aiming at it puts the menu in a corner.
    menu.showMenuAsync (juce::PopupMenu::Options()
                            .withTargetComponent (rowsComponent.get())
                            .withTargetScreenArea (juce::Rectangle<int> (screenPoint, screenPoint).withSize (1, 1)),
                        [safe = juce::Component::SafePointer<HotkeysPanel> (this), row] (int item)
                        {
                            // The panel may be gone by the time the menu closes, and the safe
                            // pointer is null then. A menu closed without a choice gives item 0,
                            // which rowMenuChosen drops.
                            if (safe != nullptr)
                                safe->rowMenuChosen (row, item);
                        });
}

void HotkeysPanel::rowMenuChosen (int row, int item)
{
    if (item == 0 || !juce::isPositiveAndBelow (row, (int)rows.size()))
        return;
    const auto& r = rows[(size_t)row];
    // A mouse row offers only the default, so the item number is not looked at. For an action,
    // item 1 assigns the default and another item the empty chord.
    if (r.kind == mouseRow && hooks.assignMouseControl)
        hooks.assignMouseControl (r.index, defaultMouseChord (r.index));
    else if (r.kind == actionRow && hooks.assignHotkey)
        hooks.assignHotkey (r.index, item == 1 ? defaultHotkey (r.index) : juce::String());
    refresh();
}

HotkeysWindow::HotkeysWindow (std::unique_ptr<HotkeysPanel> panel, juce::LookAndFeel* look,
                              std::function<void()> onClose)
    : juce::DocumentWindow ("Hotkeys", black, juce::DocumentWindow::closeButton, true),
      closeCallback (std::move (onClose))
{
    setTitleBarHeight (32);
    if (look != nullptr)
        setLookAndFeel (look);
    setColour (juce::DocumentWindow::backgroundColourId, black);
    setColour (juce::DocumentWindow::textColourId, bright);
    // The window takes over the panel here, and the true makes it follow the panel's size.
    setContentOwned (panel.release(), true);
}

// Clearing the flag and releasing it both stop a close message that is still queued.
HotkeysWindow::~HotkeysWindow()
{
    *alive = false;
    setLookAndFeel (nullptr);
}

HotkeysPanel* HotkeysWindow::getPanel() const
{
    return dynamic_cast<HotkeysPanel*> (getContentComponent());
}

// The callback may delete the window, so it must not run inside the window's own handler. The
// message holds a copy of the callback and a weak reference to the flag, and touches no member.
void HotkeysWindow::closeButtonPressed()
{
    juce::MessageManager::callAsync (
        [token = std::weak_ptr<bool> (alive), fn = closeCallback]
        {
            auto life = token.lock();
            if (life != nullptr && *life && fn)
                fn();
        });
}

// The panel sees keys first when it has the focus and uses up Escape during a capture, so that
// press cancels and the next one closes.
bool HotkeysWindow::keyPressed (const juce::KeyPress& key)
{
    if (!plainEscape (key))
        return false;
    if (auto* panel = getPanel())
        panel->refresh();
    closeButtonPressed();
    return true;
}
