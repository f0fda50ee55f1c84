#include "main/main-component-parts.h"

#include "app/folders.h"
#include "app/settings-store.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// A main component whose library folder lies in a fresh temporary folder.
class MainComponentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "no display (run under xvfb-run)";
        platform::FolderBases bases;
        bases.executable = root.get().getChildFile ("bin").getChildFile ("Tundrel");
        bases.executable.getParentDirectory().createDirectory();
        bases.appDataBase = root.get().getChildFile ("config");
        bases.musicFolder = root.get().getChildFile ("Music");
        bases.documentsFolder = root.get().getChildFile ("Documents");
        bases.dataHome = root.get().getChildFile ("share");
        setFolderBases (bases);
        main = std::make_unique<MainComponent>();
    }

    void TearDown() override
    {
        main.reset();
        setFolderBases (platform::systemFolderBases());
    }

    juce::String sessionText() const
    {
        return getLibraryFolder().getChildFile ("session.json").loadFileAsString();
    }

    // A left-button event on a component, positions in main-component coordinates.
    juce::MouseEvent event (juce::Component& c, juce::Point<int> at, juce::Point<int> downAt, int clicks = 1) const
    {
        const auto local = c.getLocalPoint (main.get(), at).toFloat();
        const auto localDown = c.getLocalPoint (main.get(), downAt).toFloat();
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), local,
                                 juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure,
                                 juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                                 juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &c, &c,
                                 now, localDown, now, clicks, false);
    }

    void dragTitleBar (int module, juce::Point<int> from, juce::Point<int> to)
    {
        auto& handle = *main->getModuleHandle (module);
        handle.mouseDown (event (handle, from, from));
        handle.mouseDrag (event (handle, to, from));
        handle.mouseUp (event (handle, to, from));
    }

    juce::ScopedJuceInitialiser_GUI gui;
    rig::TempFolder root;
    std::unique_ptr<MainComponent> main;
};
} // namespace

TEST_F (MainComponentTest, TitleBarDragStoresTheZoneOnlyPastFivePixels)
{
    main->setModularMode (true);
    main->setDeviceShown (Module::eq, true);
    auto& handle = *main->getModuleHandle (Module::eq);
    ASSERT_TRUE (handle.isShowing() || handle.isVisible());
    const auto start = main->getLocalPoint (&handle, juce::Point<int> (40, 9));

    const auto before = sessionText();
    dragTitleBar (Module::eq, start, start + juce::Point<int> (3, 2));
    EXPECT_EQ (sessionText(), before);
    EXPECT_EQ (main->getLayout().getZone (Module::eq), middleZone);
    EXPECT_FALSE (main->getZoneDrop().isVisible());

    // Into the top-left third of the window's work area.
    dragTitleBar (Module::eq, start, { 30, 60 });
    EXPECT_EQ (main->getStatusText(), juce::String ("EQ moved to Top left."));
    EXPECT_EQ (sessionGetIntInRange ("moduleZone3", 4, 0, 8), 0);
    EXPECT_FALSE (main->getZoneDrop().isVisible());

    // The module now sits in the left column with its title bar on top.
    const auto bar = main->getLocalArea (&handle, handle.getLocalBounds());
    EXPECT_LT (bar.getRight(), 440);
    EXPECT_EQ (bar.getHeight(), 18);
    EXPECT_TRUE (handle.isVisible());
}

TEST_F (MainComponentTest, LayoutResetWritesItsKeysToSessionJson)
{
    main->setModularMode (true);
    main->moveModuleToZone (Module::drums, 5);
    main->setBrowserHidden (true);
    main->resetLayout();

    const auto session = loadSessionObject();
    auto* object = session.getDynamicObject();
    ASSERT_NE (object, nullptr);
    for (int i = 0; i < moduleCount; ++i)
    {
        EXPECT_EQ ((int) session[juce::Identifier ("moduleZone" + juce::String (i))], 4) << i;
        EXPECT_TRUE (object->hasProperty (sectionKeyName (i))) << i;
        EXPECT_TRUE (object->hasProperty ("moduleFold" + juce::String (i))) << i;
    }
    for (const char* key : { "zoneSize0", "zoneSize3", "zoneWidth1", "modularMode", "browserHidden", "ticksHidden",
                             "playheadHidden", "listCentered", "focusWidth" })
        EXPECT_TRUE (object->hasProperty (key)) << key;
    EXPECT_FALSE ((bool) session["browserHidden"]);
    EXPECT_FALSE ((bool) session["modularMode"]);
    EXPECT_EQ (main->getStatusText(),
               juce::String ("Back to the usual layout: the browser, the clip list, and every device at its usual size."));
}

TEST_F (MainComponentTest, TapTempoAndTempoBox)
{
    main->setDeviceShown (Module::tempo, true);
    main->setTempo (123.44, true);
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
    main->showStatusHint ("A hint");
    EXPECT_EQ (main->getStatusLabelText(), juce::String ("A hint"));
    main->endStatusHint();
    EXPECT_EQ (main->getStatusLabelText(), juce::String ("Could not open the device."));
}

TEST_F (MainComponentTest, TempoBoxDragStoresTheTempoOnceOnRelease)
{
    main->setDeviceShown (Module::tempo, true);
    auto& box = main->getTempoBox();
    const auto press = main->getLocalPoint (&box, box.getLocalBounds().getCentre());

    box.mouseDown (event (box, press, press));
    box.mouseDrag (event (box, press + juce::Point<int> (0, -2), press));
    EXPECT_EQ (box.getText(), juce::String ("120"));
    for (int dy : { -10, -30, -50 })
        box.mouseDrag (event (box, press + juce::Point<int> (0, dy), press));
    EXPECT_EQ (box.getText(), juce::String ("125"));
    EXPECT_FALSE (loadSessionObject().getDynamicObject()->hasProperty ("metronomeBpm"));

    box.mouseUp (event (box, press + juce::Point<int> (0, -50), press));
    EXPECT_DOUBLE_EQ (sessionGetNumberInRange ("metronomeBpm", 0, 0, 1000), 125.0);
}

TEST_F (MainComponentTest, MetronomeKnobClickSwitchesAndDoubleClickResets)
{
    main->setDeviceShown (Module::tempo, true);
    auto& knob = main->getMetronomeKnob();
    const auto centre = main->getLocalPoint (&knob, knob.getLocalBounds().getCentre());
    const auto click = [&] (int clicks) {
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
    EXPECT_NEAR (knob.getLevel(), 0.66f, 0.001f);
    EXPECT_NEAR (sessionGetNumberInRange ("metronomeLevel", 0, 0, 1), 0.66, 0.001);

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
    grip.mouseDrag (event (grip, press + juce::Point<int> (0, -200), press));
    EXPECT_EQ (main->getLayout().getSectionHeight (Module::eq), 320);   // the minimum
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
    edge.mouseDrag (event (edge, at + juce::Point<int> (0, -1000), at));
    EXPECT_EQ (main->getLayout().getZoneSize (3), 800 * 70 / 100);
    edge.mouseUp (event (edge, at + juce::Point<int> (0, -1000), at));
    EXPECT_EQ (sessionGetIntInRange ("zoneSize3", 0, 0, 4000), 560);
    edge.mouseDoubleClick (event (edge, at, at));
    EXPECT_EQ (sessionGetIntInRange ("zoneSize3", 0, 0, 4000), 300);
}
