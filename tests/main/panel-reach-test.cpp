/*
 * Opens panels in the main window by their buttons at each tested window size and checks that the
 * controls in them can be got at. A recursive walk gathers a panel's shown controls, and a climb
 * from each one up to the window tests at every level that its area fits inside the parent. The
 * fixture joins the two, so that a failure names the control, the panel and the window size.
 * Clicks take effect in later message turns, so the helpers pump the message loop before they look
 * at the result.
 */
#include "desktop-window-test.h"
#include "main/main-component-controls.h"
#include "ui/module-table.h"

#include "keys/keyboard-synth.h"
#include "window/audio/level-meter.h"
#include "window/keys/keys-panel.h"
#include "window/keys/roll-panel.h"

#include <sstream>

// Every control of a shown panel can be reached in the window at the usual sizes: it has an area
// of its own, and that area lies whole inside each parent up to the window, where a viewport
// counts its whole content as reachable once it can scroll to it.
namespace
{
// Names a control for failure messages: a button by its text, anything else, or a button without
// text, by its component name, then the class. With neither text nor name, only the class is
// printed.
std::string describe (const juce::Component& c)
{
    std::ostringstream out;
    if (auto* button = dynamic_cast<const juce::Button*> (&c);
        button != nullptr && button->getButtonText().isNotEmpty())
        out << '"' << button->getButtonText() << "\" ";
    else if (c.getName().isNotEmpty())
        out << '"' << c.getName() << "\" ";
    // Taken through the reference, typeid gives the object's actual class, not juce::Component,
    // spelled the way the compiler spells it.
    out << typeid (c).name();
    return out.str();
}

std::string text (juce::Rectangle<int> r)
{
    return r.toString().toStdString();
}

// The controls a user meets in a panel: its shown descendants, without looking inside JUCE's own
// widgets (their parts are laid out by the widget) or at a viewport's own bars.
void collectControls (juce::Component& root, std::vector<juce::Component*>& out)
{
    for (auto* child : root.getChildren())
    {
        // A hidden child is dropped together with everything under it, so a control on a hidden
        // page is not held to the rules.
        if (!child->isVisible() || dynamic_cast<juce::ScrollBar*> (child) != nullptr)
            continue;
        const bool widget =
            dynamic_cast<juce::Button*> (child) != nullptr || dynamic_cast<juce::Slider*> (child) != nullptr ||
            dynamic_cast<juce::ComboBox*> (child) != nullptr || dynamic_cast<juce::Label*> (child) != nullptr ||
            dynamic_cast<juce::TextEditor*> (child) != nullptr;
        // A plain container with children is not listed itself, only what lies in it; a component
        // without children counts as a control, since it may draw and handle the mouse on its own.
        if (widget || child->getNumChildComponents() == 0)
            out.push_back (child);
        if (!widget)
            collectControls (*child, out);
    }
}

::testing::AssertionResult reachable (juce::Component& control, juce::Component& window)
{
    if (control.getWidth() <= 0 || control.getHeight() <= 0)
        return ::testing::AssertionFailure() << describe (control) << " has no area: " << text (control.getBounds());
    // From here on, area is kept in the coordinates of c's parent, which is what the containment
    // test below compares it with.
    auto area = control.getBoundsInParent();
    auto* c = &control;
    while (c != &window)
    {
        auto* parent = c->getParentComponent();
        if (parent == nullptr || !parent->isVisible())
            return ::testing::AssertionFailure() << describe (control) << " is not shown in the window";
        // JUCE puts a viewport's content in an inner holder component, so the viewport is the
        // grandparent of the content, not its parent.
        auto* viewport = dynamic_cast<juce::Viewport*> (parent->getParentComponent());
        if (viewport != nullptr && viewport->getViewedComponent() == c)
        {
            // The viewport's content is reachable where the viewport can scroll to it.
            if (c->getHeight() > viewport->getHeight() && !viewport->isVerticalScrollBarShown())
                return ::testing::AssertionFailure()
                       << describe (control) << " lies in a viewport that cannot scroll down";
            if (c->getWidth() > viewport->getWidth() && !viewport->isHorizontalScrollBarShown())
                return ::testing::AssertionFailure()
                       << describe (control) << " lies in a viewport that cannot scroll across";
            // The climb goes on from the viewport with the viewport's own bounds. The control's
            // offset in the content is dropped here, because it may lie far below the visible part
            // and still be scrolled to; that it lies inside the content was tested on the steps
            // before.
            c = viewport;
            area = viewport->getBoundsInParent();
            continue;
        }
        if (!parent->getLocalBounds().contains (area))
            return ::testing::AssertionFailure()
                   << describe (control) << " at " << text (area) << " of " << describe (*parent) << " outside its "
                   << text (parent->getLocalBounds());
        // Moves the area into the next parent's coordinates: x 10 in a parent that stands at x 100
        // becomes x 110.
        area += parent->getPosition();
        c = parent;
    }
    return ::testing::AssertionSuccess();
}

struct WindowSize
{
    int width, height;
};

class PanelReachTest : public DesktopWindowTest, public ::testing::WithParamInterface<WindowSize>
{
protected:
    // GoogleTest builds the fixture before it calls SetUp, so the size is already in place when
    // the base's SetUp runs.
    PanelReachTest()
    {
        width = GetParam().width;
        height = GetParam().height;
    }

    juce::Button& deviceButton (const char* name)
    {
        auto* button = findButton (*main, name);
        EXPECT_NE (button, nullptr) << name;
        return *button;
    }

    // Opens a module with its device button, clicked where it stands in the window.
    void openWithButton (const char* name, int module)
    {
        // The module must be closed beforehand: the same button closes an open one, as the XY
        // filter test relies on.
        auto& button = deviceButton (name);
        ASSERT_TRUE (reachable (button, *main));
        click (button);
        pump (100);
        ASSERT_TRUE (main->isModuleOpen (module)) << name;
    }

    void expectEveryControlReachable (juce::Component& panel, const char* what)
    {
        ASSERT_TRUE (panel.isShowing()) << what;
        std::vector<juce::Component*> controls;
        collectControls (panel, controls);
        // Without this, a panel that yields no controls would pass the loop below with nothing
        // tested; at least four are asked for.
        EXPECT_GT (controls.size(), 3u) << what;
        for (auto* control : controls)
            EXPECT_TRUE (reachable (*control, *main)) << what << " at " << width << "x" << height;
    }

    KeyboardSynth& synth() { return main->getKeysControls().getSynth(); }

    // The Mega editor's layer buttons that show, known by their tips.
    int countLayerButtons()
    {
        std::vector<juce::Component*> controls;
        collectControls (main->getKeysControls().getViews().getKeysPanel(), controls);
        // The comparison binds tighter than the conditional, so n grows by one when either tip
        // matches and by zero otherwise.
        int n = 0;
        for (auto* c : controls)
            if (auto* b = dynamic_cast<juce::Button*> (c))
                n += b->getTooltip() == "One sound." || b->getTooltip().startsWith ("A second copy") ? 1 : 0;
        return n;
    }
    juce::Button& keysAreaButton (const char* name)
    {
        // Searched inside the keys module, not the whole window, because the device button that
        // opens the module is called "Piano" too.
        return *findButton (*main->getModuleComponent (Module::piano), name);
    }

    // The keys area with the synth's keys panel shown, the roll too or not, and the model chosen.
    void showSynth (bool withPiano, int model)
    {
        // Expects the module closed, with the roll switched on and the synth off. Both are
        // toggles, so "Synth" is clicked to bring the editor in and "Piano" only to take the roll
        // away; the asserts at the end catch a start from any other state.
        openWithButton ("Piano", Module::piano);
        keysAreaButton ("Synth").triggerClick();
        pump (50);
        if (!withPiano)
            keysAreaButton ("Piano").triggerClick();
        main->getKeysControls().getViews().getKeysPanel().getModelButton (model).triggerClick();
        pump (100);
        ASSERT_EQ (synth().getSettings().model, model);
        ASSERT_TRUE (main->getKeysControls().getViews().getKeysPanel().isShowing());
        ASSERT_EQ (main->getKeysControls().getViews().getRollPanel().isShowing(), withPiano);
    }
};
} // namespace

TEST_P (PanelReachTest, TheArpPanelShowsEveryKnobAndButton)
{
    openWithButton ("MIDI", Module::midi);
    auto& arp = main->getDeviceControls().getArpPanel();
    ASSERT_TRUE (arp.isShowing());
    expectEveryControlReachable (*main->getModuleComponent (Module::midi), "MIDI with Arp");
    // Being reachable takes only an area above zero, so the least usable heights are asked for
    // separately.
    for (int i = 0; i < 4; ++i)
        EXPECT_GE (arp.getKnob (i).getHeight(), 60) << i;
    EXPECT_GE (arp.getPatternButton (2).getHeight(), 24) << "Clear";
}

TEST_P (PanelReachTest, TheXyFilterOpensAndClosesAfterTheWindowShrinks)
{
    openWithButton ("Filter", Module::filter);
    expectEveryControlReachable (*main->getModuleComponent (Module::filter), "XY filter");

    resizeWindow (980, 680); // the smallest window
    expectEveryControlReachable (*main->getModuleComponent (Module::filter), "XY filter after the shrink");
    // The button is tested again and clicked where it now stands, since the shrink may have moved
    // it.
    auto& button = deviceButton ("Filter");
    ASSERT_TRUE (reachable (button, *main));
    click (button);
    pump (100);
    EXPECT_FALSE (main->isModuleOpen (Module::filter));
    EXPECT_FALSE (main->getDeviceControls().getXyFilterPanel().isShowing());
}

TEST_P (PanelReachTest, EverySynthEditorHasRoomWithOrWithoutTheRoll)
{
    struct Case
    {
        const char* what;
        bool withPiano;
        int model;
    };
    for (const auto& c : {Case{"Mega alone", false, 2}, Case{"101 alone", false, 1}, Case{"101 over the roll", true, 1},
                          Case{"Mega over the roll", true, 2}})
    {
        SCOPED_TRACE (c.what);
        showSynth (c.withPiano, c.model);
        expectEveryControlReachable (*main->getModuleComponent (Module::piano), c.what);
        if (c.model == 1)
        {
            // A fader keeps its text band and a track its thumb can travel.
            std::vector<juce::Component*> controls;
            collectControls (main->getKeysControls().getViews().getKeysPanel(), controls);
            for (auto* control : controls)
                if (dynamic_cast<Sh101Panel::Fader*> (control) != nullptr)
                    EXPECT_GE (control->getHeight(), 60) << describe (*control);
        }
        if (c.model == 2)
        {
            // Both pages of the Mega editor, the simple one with its five layer buttons.
            for (int pass = 0; pass < 2; ++pass)
            {
                // Whichever of the two page buttons shows is clicked, so the second pass goes back
                // from the page the first one opened, whatever page the editor started on.
                auto* page = findButton (main->getKeysControls().getViews().getKeysPanel(), "Simple");
                if (page == nullptr || !page->isShowing())
                    page = findButton (main->getKeysControls().getViews().getKeysPanel(), "Advanced");
                ASSERT_NE (page, nullptr);
                page->triggerClick();
                pump (100);
                expectEveryControlReachable (*main->getModuleComponent (Module::piano), c.what);
                if (synth().getSettings().mega.simple)
                    EXPECT_EQ (countLayerButtons(), 5);
            }
        }
        // Puts back the state showSynth starts from: module closed, roll on, synth off. The roll
        // was switched off only in the cases without it, so only they click "Piano" again.
        // triggerClick needs no mouse position, so it works on the hidden module.
        main->setDeviceShown (Module::piano, false);
        pump (50);
        if (!c.withPiano)
            keysAreaButton ("Piano").triggerClick();
        keysAreaButton ("Synth").triggerClick();
        pump (50);
    }
}

TEST_P (PanelReachTest, TheMeterStandsUnderTheLastRowOfALongList)
{
    std::vector<ClipRecord> clips;
    for (int i = 0; i < 40; ++i)
    {
        ClipRecord clip;
        clip.id = "c" + juce::String (i);
        clip.name = "Clip " + juce::String (i);
        clip.state = ClipState::ready;
        clips.push_back (clip);
    }
    main->getClipList().replaceAll (std::move (clips), true);
    main->getClipList().changed (false);
    pump (100);

    auto& meters = main->getMeterControls();
    auto& meter = meters.getMeter();
    auto* list = meters.getListPanel();
    ASSERT_NE (list, nullptr);
    ASSERT_TRUE (meter.isShowing());
    // Bounds are relative to the parent, so the meter's and the list's can be compared directly
    // only while both have the same one.
    ASSERT_EQ (meter.getParentComponent(), list->getParentComponent());
    EXPECT_FALSE (meter.getBounds().intersects (list->getBounds()))
        << "meter " << text (meter.getBounds()) << " list " << text (list->getBounds());
    EXPECT_TRUE (reachable (meter, *main));

    // Scrolled to its end, the table shows its last row whole, and nothing stands over it.
    auto& table = main->getClipControls().getTable();
    // Rows count from 0, so 39 is the last of the forty.
    table.scrollToEnsureRowIsOnscreen (39);
    pump (50);
    auto* row = table.getComponentForRowNumber (39);
    // The table has components only for rows at or near the visible part and returns null for
    // others; then the position is worked out from the row number. Either way rowArea ends up in
    // the list panel's coordinates.
    const auto rowArea = row != nullptr ? list->getLocalArea (row, row->getLocalBounds())
                                        : table.getRowPosition (39, true) + table.getPosition();
    EXPECT_TRUE (list->getLocalBounds().contains (rowArea)) << text (rowArea);
    // Adding the panel's position takes the row into the parent shared with the meter: a row at y
    // 300 in a panel at y 50 is compared at y 350.
    EXPECT_FALSE (meter.getBounds().intersects (rowArea + list->getPosition()));
}

// Every test above runs once for each size, and the size ends its name, as in
// TheArpPanelShowsEveryKnobAndButton/1280x800. GoogleTest allows only letters, digits and
// underscores there, hence the plain "x".
INSTANTIATE_TEST_SUITE_P (WindowSizes, PanelReachTest,
                          ::testing::Values (WindowSize{1280, 800}, WindowSize{1900, 1150}),
                          [] (const auto& info)
                          { return std::to_string (info.param.width) + "x" + std::to_string (info.param.height); });
