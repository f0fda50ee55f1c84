/*
 * Drives a real main component inside the test process and checks what it shows and what it
 * stores. Input goes in either through the component's own calls or as hand-built mouse events
 * passed straight to a child's handlers, so no window-system pointer is involved. Results are read
 * back from the status texts, the component bounds and the session keys. Where a drag is tested,
 * the key is looked at before and after the release, since moving shows the new value and letting
 * go stores it. Work that is posted or timed needs the message loop run by hand, because a test
 * body blocks it.
 */
#include "main-window-test.h"
#include "main/main-component-parts.h"
#include "main/main-component-widgets.h"
#include "platform/x11-atoms.h"

#include "app/folders.h"
#include "app/settings-store.h"
#include "rig/test-environment.h"
#include "window/app/main-helpers.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
class MainComponentTest : public MainWindowTest
{
protected:
    // Gives the whole stored session as text, so that comparing two results catches a change to
    // whichever key was written, not just the one a test has in mind.
    juce::String sessionText() const
    {
        // Must come before the read: a write still waiting would otherwise be missing from the
        // text, and a "nothing changed" comparison could pass wrongly.
        flushSessionWrites();
        return getLibraryFolder().getChildFile ("session.json").loadFileAsString();
    }

    // A left-button event on a component, positions in main-component coordinates.
    juce::MouseEvent event (juce::Component& c, juce::Point<int> at, juce::Point<int> downAt, int clicks = 1) const
    {
        // JUCE expects positions relative to the component that gets the event. Converting on each
        // call uses the component's bounds of that moment, so a grip that moves during its own
        // drag still gets the right local point for a pointer that is fixed in the main component.
        const auto local = c.getLocalPoint (main.get(), at).toFloat();
        const auto localDown = c.getLocalPoint (main.get(), downAt).toFloat();
        const auto now = juce::Time::getCurrentTime();
        // The press time equals the event time and the last argument says the mouse was not
        // dragged, even for the events of a drag. A handler under test therefore has to tell a
        // drag by the distance between the two positions; one that asks JUCE's dragged flag or the
        // length of the press would see a plain click.
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), local,
                                 juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure,
                                 juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                                 juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &c, &c,
                                 now, localDown, now, clicks, false);
    }

    // Press, one single move, release, all with the same press point. The module must have a
    // handle, as the pointer is dereferenced unchecked.
    void dragTitleBar (int module, juce::Point<int> from, juce::Point<int> to)
    {
        auto& handle = *main->getModuleHandle (module);
        handle.mouseDown (event (handle, from, from));
        handle.mouseDrag (event (handle, to, from));
        handle.mouseUp (event (handle, to, from));
    }

    // Brings up JUCE's message manager for the life of the fixture. As a member of the derived
    // class it is built after the base's members and destroyed before them.
    juce::ScopedJuceInitialiser_GUI gui;
};
} // namespace

TEST_F (MainComponentTest, TitleBarDragStoresTheZoneOnlyPastFivePixels)
{
    main->setModularMode (true);
    main->setDeviceShown (Module::eq, true);
    auto& handle = *main->getModuleHandle (Module::eq);
    ASSERT_TRUE (handle.isShowing() || handle.isVisible());
    // The bar is 18 px high, so y = 9 is its middle. The point is kept in main-component
    // coordinates and serves both drags, which works because the first one must leave the bar
    // where it is.
    const auto start = main->getLocalPoint (&handle, juce::Point<int> (40, 9));

    const auto before = sessionText();
    // A move of (3, 2) is about 3.6 px long, under the five that start a drag, so neither the
    // session, the zone nor the drop overlay may react.
    dragTitleBar (Module::eq, start, start + juce::Point<int> (3, 2));
    EXPECT_EQ (sessionText(), before);
    EXPECT_EQ (main->getLayout().getZone (Module::eq), middleZone);
    EXPECT_FALSE (main->getZoneDrop().isVisible());

    // Into the top-left third of the window's work area.
    dragTitleBar (Module::eq, start, {30, 60});
    EXPECT_EQ (main->getStatusText(), juce::String ("EQ moved to Top left."));
    // The key ends in the module's index, here 3 for the EQ. The 4 passed along is the middle zone
    // and not the expected 0, so a key that was never written cannot pass.
    EXPECT_EQ (sessionGetIntInRange ("moduleZone3", 4, 0, 8), 0);
    EXPECT_FALSE (main->getZoneDrop().isVisible());

    // The module now sits in the left column with its title bar on top.
    const auto bar = main->getLocalArea (&handle, handle.getLocalBounds());
    // The window is 1280 wide, so a right edge under 440 means the bar spans about a third of it
    // and no longer the middle.
    EXPECT_LT (bar.getRight(), 440);
    EXPECT_EQ (bar.getHeight(), 18);
    EXPECT_TRUE (handle.isVisible());
}

TEST_F (MainComponentTest, LayoutResetWritesItsKeysToSessionJson)
{
    // Moves three things off their usual state first, so that the reset has something to undo:
    // modular mode, the zone of the drums and the browser.
    main->setModularMode (true);
    main->moveModuleToZone (Module::drums, 5);
    main->setBrowserHidden (true);
    main->resetLayout();

    const auto session = loadSessionObject();
    auto* object = session.getDynamicObject();
    ASSERT_NE (object, nullptr);
    for (int i = 0; i < moduleCount; ++i)
    {
        // Zone 4 is expected for all modules, including the drums that were just sent to 5. A
        // missing key would read as 0 and fail here too.
        EXPECT_EQ ((int)session[juce::Identifier ("moduleZone" + juce::String (i))], 4) << i;
        EXPECT_TRUE (object->hasProperty (sectionKeyName (i))) << i;
        EXPECT_TRUE (object->hasProperty ("moduleFold" + juce::String (i))) << i;
    }
    // Presence is checked apart from the values because a missing key converts to false: without
    // this loop the two EXPECT_FALSE lines below would pass even if the reset wrote nothing.
    for (const char* key : {"zoneSize0", "zoneSize3", "zoneWidth1", "modularMode", "browserHidden", "ticksHidden",
                            "playheadHidden", "listCentered", "focusWidth"})
        EXPECT_TRUE (object->hasProperty (key)) << key;
    EXPECT_FALSE ((bool)session["browserHidden"]);
    EXPECT_FALSE ((bool)session["modularMode"]);
    EXPECT_EQ (
        main->getStatusText(),
        juce::String ("Back to the usual layout: the browser, the clip list, and every device at its usual size."));
}

TEST_F (MainComponentTest, TapTempoAndTempoBox)
{
    main->setDeviceShown (Module::tempo, true);
    main->setTempo (123.44, true);
    // The tempo is stored to one decimal: 123.44 becomes 123.4.
    EXPECT_DOUBLE_EQ (sessionGetNumberInRange ("metronomeBpm", 0, 0, 1000), 123.4);

    main->commitTempoText();
    main->applyTimeSignature();
    EXPECT_EQ (main->getStatusText(), juce::String ("4/4"));
    main->setSequencerGrid (1);
    EXPECT_EQ (main->getStatusText(), juce::String ("Sequencer grid 1/1."));
    EXPECT_EQ (sessionGetIntInRange ("gridDivision", 0, 0, 128), 1);
}

TEST_F (MainComponentTest, StatusTextsAreKeptWhileTooltipsAreOff)
{
    main->setStatus ("Could not open the device.");
    EXPECT_EQ (main->getStatusText(), juce::String ("Could not open the device."));
    EXPECT_EQ (main->getStatusLabelText(), juce::String ("Could not open the device."));
    main->setTooltipsOn (true);
    EXPECT_TRUE (sessionGetBool ("tooltipsOn"));
    // The hint covers only the label. Ending it brings back the sentence set earlier, while
    // tooltips were still off, so that text has to be kept beneath the hint.
    main->showStatusHint ("A hint");
    EXPECT_EQ (main->getStatusLabelText(), juce::String ("A hint"));
    main->endStatusHint();
    EXPECT_EQ (main->getStatusLabelText(), juce::String ("Could not open the device."));
}

// With tooltips off the status line has no row: a failure, and the notice of the last run's
// crash, stand for a few seconds at the foot of the work column instead, then go.
TEST_F (MainComponentTest, AFailureIsSeenForAWhileWhileTheStatusLineIsHidden)
{
    main->setSize (1280, 800);
    const auto& note = main->getStatusNote();
    // Ordinary news leaves the note hidden; only the kind passed with the next setStatus makes the
    // difference.
    main->setStatus ("Playing: Kick");
    EXPECT_FALSE (note.isVisible());

    const juce::String failure ("Could not load example.com. Check the network connection, then press Refresh.");
    const juce::String crash ("Tundrel closed unexpectedly last time. Help > Logs has the details.");
    main->setStatus (failure, StatusKind::failure);
    EXPECT_TRUE (note.isVisible());
    EXPECT_EQ (note.getSentences(), juce::StringArray (failure));
    // A copy of the bounds with one sentence in the note, the measure for the growth checked
    // below.
    const auto one = note.getBounds();
    EXPECT_TRUE (main->getLocalBounds().contains (one)) << one.toString();
    EXPECT_GE (one.getHeight(), 20);
    EXPECT_GE (one.getWidth(), 300);

    main->showNotice (crash);
    EXPECT_EQ (note.getSentences().joinIntoString ("|"), failure + "|" + crash);
    EXPECT_EQ (main->getStatusText(), crash);
    // A second sentence joins the first instead of replacing it, and the note grows upwards: it
    // gets taller while its bottom edge stays put.
    EXPECT_GT (note.getHeight(), one.getHeight());
    EXPECT_EQ (note.getBottom(), one.getBottom());

    // The note hides on a timer, which fires only while messages are dispatched. The wait ends as
    // soon as the note is gone; the extra 3000 ms leave room for a slow machine.
    EXPECT_TRUE (rig::runMessagesUntil ([&] { return !note.isVisible(); }, StatusNote::holdMs + 3000));
    EXPECT_TRUE (note.getSentences().isEmpty());
    EXPECT_EQ (main->getStatusText(), crash); // the status text itself stays

    // With the line shown, the line says it.
    main->setTooltipsOn (true);
    // This sentence has to fit the line at 1280 px, since a sentence that is cut off brings the
    // note up even with the line shown.
    main->setStatus (failure, StatusKind::failure);
    EXPECT_FALSE (note.isVisible());
    EXPECT_EQ (main->getStatusLabelText(), failure);

    // A hover hint waits while the crash's notice is read; a failure does not hold the line so.
    main->showNotice (crash);
    main->showStatusHint ("A hint");
    EXPECT_EQ (main->getStatusLabelText(), crash);
    main->setStatus (failure, StatusKind::failure);
    main->showStatusHint ("A hint");
    EXPECT_EQ (main->getStatusLabelText(), juce::String ("A hint"));
}

// Each refusal the user meets stands in the note while the status line is hidden (Tooltips off,
// as at a first start), and is logged; news does not.
TEST_F (MainComponentTest, EveryRefusalIsSeenWhileTheStatusLineIsHidden)
{
    main->setSize (1280, 800);
    const auto& note = main->getStatusNote();

    // A row whose fetch failed, put at the top and made current, because Play acts on the current
    // row. The record is moved into the list and must not be used afterwards.
    ClipRecord failed;
    failed.id = "fetch-0123";
    failed.name = "gone.wav";
    failed.pageUrl = "http://127.0.0.1:9/gone.wav";
    setClipStateText (failed, "fetch failed");
    main->getClipList().insertClip (0, std::move (failed), ClipList::Change::shown);
    main->getClipList().setCurrentRow (0);

    // One refusal: a label for the failure output, the action that provokes it, and the exact
    // sentence expected.
    struct Case
    {
        const char* what;
        std::function<void()> act;
        juce::String sentence;
    };
    // The actions run in this order on one component, and Play depends on the failed row still
    // being current, so a new case that changes the selection belongs after it.
    const Case cases[] = {
        {"Play on a failed fetch row", [this] { main->getAudioControls().play(); },
         "Nothing to play: gone.wav did not come in (fetch failed)."},
        {"a bounce of nothing", [this] { main->bounceToClipList ("Empty", juce::AudioBuffer<float>(), 48000.0, true); },
         "Nothing to bounce."},
        {"a beat from a clip that is gone", [this] { main->getLooperControls().setBeatFromClip ("no-such-clip"); },
         "That clip has no audio for the beat."},
        {"a MIDI device that is not there", [this] { main->getMidiControls().openMidiInput ("no-such-port", true); },
         "That MIDI device is not available."},
        {"a bounce of an empty piano roll", [this] { main->getKeysControls().bounceRollAudio(); },
         "The piano roll is empty."},
    };
    for (const auto& c : cases)
    {
        // Adds the case's label to failure messages, which would otherwise all point at the same
        // lines.
        SCOPED_TRACE (c.what);
        main->setStatus ("Ready"); // news between them shows nowhere while the line is hidden
        c.act();
        EXPECT_EQ (main->getStatusText(), c.sentence);
        EXPECT_TRUE (note.isVisible());
        // The note may still be visible from the case before, so visibility alone proves little;
        // the newest sentence, at the end, ties it to this case. With an empty note the index is
        // -1, for which a JUCE StringArray returns an empty string, so the check fails without a
        // crash.
        EXPECT_EQ (note.getSentences()[note.getSentences().size() - 1], c.sentence);
    }

    // Direct mode on an address it cannot download opens the page, as the user asked: news, no
    // refusal.
    main->setStatus ("Ready");
    // Taken after the news above, so the comparison at the end shows that opening the page added
    // no sentence.
    const auto noted = note.getSentences();
    // The synchronous notification lets the change of mode take effect before the address is
    // opened on the next line.
    main->getClipControls().getExportRow().takeMode.setSelectedId (2, juce::sendNotificationSync);
    main->getFetchControls().addressOpened ("http://127.0.0.1:9/page.html");
    EXPECT_EQ (
        main->getStatusText(),
        "That page is not a link this can download, so it opens as a page. Switch to Web to sample what it plays.");
    EXPECT_EQ (note.getSentences(), noted);
}

TEST_F (MainComponentTest, TempoBoxDragStoresTheTempoOnceOnRelease)
{
    main->setDeviceShown (Module::tempo, true);
    auto& box = main->getTempoBox();
    const auto press = main->getLocalPoint (&box, box.getLocalBounds().getCentre());

    box.mouseDown (event (box, press, press));
    // Two pixels are too few to change the number.
    box.mouseDrag (event (box, press + juce::Point<int> (0, -2), press));
    EXPECT_EQ (box.getText(), juce::String ("120"));
    // The offsets count from the press, not from the previous event. The last one, 50 px up, gives
    // 120 + 5 = 125, one beat per 10 px; adding the three up would make 90 px and overshoot.
    for (int dy : {-10, -30, -50})
        box.mouseDrag (event (box, press + juce::Point<int> (0, dy), press));
    EXPECT_EQ (box.getText(), juce::String ("125"));
    // The box already shows 125, but the key must not exist until the button is released.
    EXPECT_FALSE (loadSessionObject().getDynamicObject()->hasProperty ("metronomeBpm"));

    box.mouseUp (event (box, press + juce::Point<int> (0, -50), press));
    EXPECT_DOUBLE_EQ (sessionGetNumberInRange ("metronomeBpm", 0, 0, 1000), 125.0);
}

TEST_F (MainComponentTest, MetronomeKnobClickSwitchesAndDoubleClickResets)
{
    main->setDeviceShown (Module::tempo, true);
    auto& knob = main->getMetronomeKnob();
    const auto centre = main->getLocalPoint (&knob, knob.getLocalBounds().getCentre());
    // Press and release on the same spot, with the click count handed to both events.
    const auto click = [&] (int clicks)
    {
        knob.mouseDown (event (knob, centre, centre, clicks));
        knob.mouseUp (event (knob, centre, centre, clicks));
    };

    click (1);
    EXPECT_TRUE (knob.isOn());
    EXPECT_EQ (main->getStatusText(), juce::String ("Metronome at 120."));

    // A second click within 400 ms completes a double-click: the switch goes
    // back to how it was before it.
    click (1);
    EXPECT_FALSE (knob.isOn());

    // A drag up on a switched-off knob sets the level and switches it on.
    knob.mouseDown (event (knob, centre, centre));
    knob.mouseDrag (event (knob, centre + juce::Point<int> (0, -28), centre));
    knob.mouseUp (event (knob, centre + juce::Point<int> (0, -28), centre));
    EXPECT_TRUE (knob.isOn());
    // The drag starts from the reset level of 0.46: 28 px up adds 0.20, which makes 0.66, or 1/140
    // per pixel.
    EXPECT_NEAR (knob.getLevel(), 0.66f, 0.001f);
    EXPECT_NEAR (sessionGetNumberInRange ("metronomeLevel", 0, 0, 1), 0.66, 0.001);

    // The knob is on after the drag. The first click switches it off; the second, falling within
    // the 400 ms, undoes that and puts the level back from 0.66 to 0.46.
    click (1);
    EXPECT_FALSE (knob.isOn());
    click (1);
    EXPECT_TRUE (knob.isOn());
    EXPECT_FLOAT_EQ (knob.getLevel(), 0.46f);
}

TEST_F (MainComponentTest, SectionGripAndZoneEdgeClampAndStoreOnRelease)
{
    main->setDeviceShown (Module::eq, true);
    auto& grip = main->getSectionGrip (Module::eq);
    ASSERT_TRUE (grip.isVisible());
    const auto press = main->getLocalPoint (&grip, grip.getLocalBounds().getCentre());
    grip.mouseDown (event (grip, press, press));
    // Asks for 200 px less height than the section can give up, so the layout stops at its minimum
    // instead of following the pointer.
    grip.mouseDrag (event (grip, press + juce::Point<int> (0, -200), press));
    EXPECT_EQ (main->getLayout().getSectionHeight (Module::eq), 320); // the minimum
    EXPECT_FALSE (loadSessionObject().getDynamicObject()->hasProperty ("sectionEq"));
    grip.mouseUp (event (grip, press + juce::Point<int> (0, -200), press));
    EXPECT_EQ (sessionGetIntInRange ("sectionEq", 0, 0, 1600), 320);

    main->setModularMode (true);
    main->setDeviceShown (Module::drums, true);
    main->moveModuleToZone (Module::drums, 7);
    auto& edge = main->getZoneEdge (3);
    ASSERT_TRUE (edge.isVisible());
    const auto at = main->getLocalPoint (&edge, edge.getLocalBounds().getCentre());
    edge.mouseDown (event (edge, at, at));
    // The pull is longer than the window is high, so the size ends at its cap of 70 % of the 800
    // px height, which is 560.
    edge.mouseDrag (event (edge, at + juce::Point<int> (0, -1000), at));
    EXPECT_EQ (main->getLayout().getZoneSize (3), 800 * 70 / 100);
    edge.mouseUp (event (edge, at + juce::Point<int> (0, -1000), at));
    EXPECT_EQ (sessionGetIntInRange ("zoneSize3", 0, 0, 4000), 560);
    // A double-click restores the usual size of 300 and stores it at once, with no release needed.
    edge.mouseDoubleClick (event (edge, at, at));
    EXPECT_EQ (sessionGetIntInRange ("zoneSize3", 0, 0, 4000), 300);
}

namespace
{
// Looks at direct children only and returns the first visible bar, or nullptr when none is
// showing, which the scroll test uses as its sign that everything fits.
juce::ScrollBar* visibleScrollBarOf (juce::Component& main)
{
    for (auto* child : main.getChildren())
        if (auto* bar = dynamic_cast<juce::ScrollBar*> (child); bar != nullptr && bar->isVisible())
            return bar;
    return nullptr;
}

// Runs the message loop for the given time so that posted work and timers get their turn; the test
// body holds the message thread, so nothing is dispatched without it.
void pumpMainMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
} // namespace

TEST_F (MainComponentTest, ModularWorkAreaScrollsOverATallColumn)
{
    main->setModularMode (true);
    EXPECT_EQ (visibleScrollBarOf (*main), nullptr);
    // Stacks four devices in one zone of the left column, so their heights add up far beyond the
    // window.
    for (int index : {(int)Module::eq, (int)Module::drums, (int)Module::sampler, (int)Module::mixer})
    {
        main->setDeviceShown (index, true);
        main->moveModuleToZone (index, 3);
    }
    pumpMainMessages (100); // the posted layouts settle the content height

    auto* bar = visibleScrollBarOf (*main);
    ASSERT_NE (bar, nullptr);
    // The bar is 17 px from the right edge and starts at y = 33, where the work area begins. That
    // also gives the visible range checked below: 800 - 33 = 767.
    EXPECT_EQ (bar->getX(), 1280 - 17);
    EXPECT_EQ (bar->getY(), 33);
    EXPECT_DOUBLE_EQ (bar->getSingleStepSize(), 48.0);
    // The left column holds four sections with title bars and grips.
    EXPECT_GT (bar->getMaximumRangeLimit(), 440.0 + 460 + 430 + 318 + 4 * 23);
    EXPECT_DOUBLE_EQ (bar->getCurrentRangeSize(), 767.0);

    auto& handle = *main->getModuleHandle (Module::eq);
    const int before = main->getLocalArea (&handle, handle.getLocalBounds()).getY();
    // 96 is two single steps of 48. The synchronous notification makes the new offset and
    // positions readable on the very next lines.
    bar->setCurrentRangeStart (96.0, juce::sendNotificationSync);
    EXPECT_EQ (main->getLayout().getModularScrollOffset(), 96);
    EXPECT_EQ (main->getLocalArea (&handle, handle.getLocalBounds()).getY(), before - 96);

    // The drop grid stays on the visible part of the work area.
    EXPECT_EQ (main->getZoneAt ({10, 40}), 0);

    main->setModularMode (false);
    // Leaving modular mode has to drop the offset as well as the bar, or the normal layout would
    // stay shifted by 96 px with nothing to scroll it back.
    EXPECT_EQ (main->getLayout().getModularScrollOffset(), 0);
    EXPECT_EQ (visibleScrollBarOf (*main), nullptr);
}

TEST_F (MainComponentTest, TempoSectionLaysOutItsRowWithTheTicks)
{
    main->setDeviceShown (Module::tempo, true);
    auto* panel = dynamic_cast<MainComponent::TempoPanel*> (main->getModuleComponent (Module::tempo));
    ASSERT_NE (panel, nullptr);
    // The row is 28 px high with 8 px above and below, which makes 44.
    ASSERT_EQ (panel->getHeight(), 44);
    EXPECT_EQ (panel->tempoBox->getBounds(), juce::Rectangle<int> (8, 8, 52, 28));
    EXPECT_EQ (panel->metronome->getBounds(), juce::Rectangle<int> (126, 8, 28, 28));
    // The x positions below are relative to the parent, so they mean something only if the tick
    // sits directly in the panel.
    EXPECT_EQ (panel->countInTick.getParentComponent(), panel);
    EXPECT_EQ (panel->countInTick.getX(), 284);
    // Measured from the right edge of the first tick, so the 16 px gap holds whatever width its
    // text takes.
    EXPECT_EQ (panel->recordingTick.getX(), panel->countInTick.getRight() + 16);
    EXPECT_GT (panel->recordingTick.getWidth(), 26);
}

TEST (MainWindowIcon, TheMarkOnATransparentSquare)
{
    // A plain TEST without the fixture, so it checks for a display and starts JUCE itself.
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display (run under xvfb-run)";
    platform::internWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI gui;

    const auto image = renderWindowIcon();
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 256);
    EXPECT_EQ (image.getHeight(), 256);
    EXPECT_EQ (image.getPixelAt (3, 3).getAlpha(), 0) << "nothing in the 8 px border";
    EXPECT_EQ (image.getPixelAt (252, 128).getAlpha(), 0);
    int opaque = 0;
    // Samples every fourth pixel inside the border, 60 by 60 points. Only fully opaque ones are
    // compared with the mark's colour, since pixels on an edge may be blended with the transparent
    // ground.
    for (int y = 8; y < 248; y += 4)
        for (int x = 8; x < 248; x += 4)
            if (image.getPixelAt (x, y).getAlpha() == 255)
            {
                EXPECT_EQ (image.getPixelAt (x, y).getARGB(), 0xffe7e9eau);
                ++opaque;
            }
    // Guards against an empty image, for which the colour check in the loop would never run.
    EXPECT_GT (opaque, 50);

    juce::Component window;
    window.setSize (200, 100);
    // The icon belongs to the native window, which exists only after addToDesktop, so the call has
    // to report false until then.
    EXPECT_FALSE (applyWindowIcon (window)) << "no window yet";
    window.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    EXPECT_TRUE (applyWindowIcon (window));
    window.removeFromDesktop();
}

TEST_F (MainComponentTest, RightClickOnASectionOpensTheBackgroundMenuOutsideThePopupQuiet)
{
    main->setDeviceShown (Module::eq, true);
    auto* section = main->getModuleComponent (Module::eq);
    ASSERT_NE (section, nullptr);
    MainComponent::DeviceBackgroundClicks clicks (*main);
    int menus = 0;
    // Counts instead of opening a menu, so the test needs no popup to be closed.
    clicks.showMenu = [&] { ++menus; };
    EXPECT_TRUE (clicks.isDeviceBackground (section));
    EXPECT_FALSE (clicks.isDeviceBackground (main.get()));
    EXPECT_FALSE (clicks.isDeviceBackground (main->getModuleHandle (Module::eq)));

    // Calls the listener directly, naming the component as the one clicked; the same point (5, 5)
    // is used for all presses, so only the component and the button vary.
    const auto press = [&] (juce::Component& c, juce::ModifierKeys mods)
    {
        const auto now = juce::Time::getCurrentTime();
        clicks.mouseDown (
            juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {5.0f, 5.0f}, mods,
                              juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                              juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                              juce::MouseInputSource::defaultTiltY, &c, &c, now, {5.0f, 5.0f}, now, 1, false));
    };
    const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);
    // A variable shared with the rest of the program, saved here and put back at the end so that
    // later tests do not inherit a made-up time. Use EXPECT in between: a failed ASSERT would
    // return before it is restored.
    const auto savedPopupTime = lastPopupTime;

    // A popup from 1000 ms ago is past the quiet time, so this press counts; the 100 ms used
    // further down is still within it.
    lastPopupTime = juce::Time::getMillisecondCounter() - 1000;
    press (*section, right);
    EXPECT_EQ (menus, 1);
    press (*section, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    press (*main->getModuleHandle (Module::eq), right);
    EXPECT_EQ (menus, 1) << "left presses and title bars open nothing";

    // The click that closed a popup opened a moment ago opens nothing.
    lastPopupTime = juce::Time::getMillisecondCounter() - 100;
    press (*section, right);
    EXPECT_EQ (menus, 1);
    lastPopupTime = savedPopupTime;
}

// A sentence longer than the status line's one line (a silent take's reason at the window's
// first width) is also shown whole in the note above it for a while; one that fits is not.
TEST_F (MainComponentTest, ASentenceTheStatusLineCutsOffIsSeenWhole)
{
    main->setSize (1280, 800);
    main->setTooltipsOn (true);
    const auto& note = main->getStatusNote();
    const juce::String silent (
        "Ready: Take 3. It is silent because the Desktop level is off. Drag the Desktop fader in "
        "the Mixer up, then record again.");
    main->setStatus (silent);
    EXPECT_EQ (main->getStatusLabelText(), silent);
    EXPECT_TRUE (note.isVisible());
    EXPECT_EQ (note.getSentences(), juce::StringArray (silent));
    EXPECT_GT (note.getHeight(), 20) << "wrapped over more than one line";

    // A sentence that fits takes the note away at once, without waiting for its time to run out.
    main->setStatus ("Playing: Kick");
    EXPECT_FALSE (note.isVisible());

    // The resize comes first and the sentence is set again after it, so that its fit is judged
    // against the new width.
    main->setSize (3000, 800); // room for the whole sentence on the line
    main->setStatus (silent);
    EXPECT_FALSE (note.isVisible());
}
