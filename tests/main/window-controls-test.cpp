/*
 * Drives the real main window through menu items, buttons and pointer hovers, then checks the
 * status line, the stored settings and the arguments an external program was started with. The
 * fixture builds a window over temporary folders for each test and puts a small shell script named
 * xdg-open first on the PATH. That script writes its arguments to a file and openerArguments reads
 * them back, so no real file manager or browser has to open. Much of the work is asynchronous, so
 * tests act, run the message loop with pump or waitFor, and then look. Accent colours and folder
 * bases outlive a window, so TearDown puts them back.
 */
#include "app/test-folders.h"
#include "app/volume-icon.h"
#include "main/main-component-controls.h"
#include "main/main-component-parts.h"
#include "main/main-window-test.h"

#include "analysis/sound-file-writers.h"
#include "app/folders.h"
#include "app/settings-store.h"
#include "page/navigation.h"
#include "platform/x11-atoms.h"
#include "rig/test-environment.h"
#include "ui/about-window.h"
#include "ui/accent-colours.h"
#include "ui/colours-window.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Imports decode on the disk pool: the message loop runs until the list holds that many clips.
bool waitForImportedClips (MainComponent& main, int count)
{
    // The 20 second limit turns an import that never arrives into a false result, which the
    // caller's assertion reports, instead of a hang.
    const auto end = juce::Time::getMillisecondCounter() + 20000;
    while (main.getClipList().size() < count)
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        // Dispatching messages, not sleeping, is what lets the list grow: this is the message
        // thread, and anything the disk pool hands back to it waits until the loop runs.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    // The loop ends at count or more, so a caller that needs an exact number has to check the size
    // itself.
    return true;
}

// The main window with its folders in a fresh temporary folder, on the desktop, and
// a stand-in "xdg-open" first on the PATH that writes down the arguments it was given.
class WindowControlsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip here leaves SetUp at once and the test body does not run, but GoogleTest still
        // calls TearDown, so TearDown has to cope with a window that was never made.
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "no display (run under xvfb-run)";
        // The folders are redirected before the window is built, so that its constructor already
        // sees the temporary ones.
        useTestFolders (root.get());

        tools.createDirectory();
        const auto opener = tools.getChildFile ("xdg-open");
        // The script writes the argument count, then one argument per line, to a file beside
        // itself. Started with the single argument "/tmp/a b" it writes "1" and "/tmp/a b"; had
        // the name been split, the first line would be "2". Its exit status comes from an
        // environment variable the tests can set, and is 0 otherwise. The line ending is given as
        // a bare newline because a carriage return after /bin/sh would become part of the
        // interpreter's name and the script would not start.
        opener.replaceWithText (
            "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.args\"\nexit ${TUNDREL_TEST_OPENER_EXIT:-0}\n", false,
            false, "\n");
        opener.setExecutePermission (true);
        // The tools folder goes in front of the existing PATH, so the script wins over an
        // installed xdg-open while other programs can still be found.
        path = std::make_unique<rig::ScopedEnvironmentVariable> (
            "PATH",
            tools.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin"));

        platform::internWindowManagerAtoms();
        main = std::make_unique<MainComponent>();
        ASSERT_TRUE (waitForClipList (*main));
        main->setTooltipsOn (true);
        // This gives the window its native peer, without which hoverShows returns false.
        main->addToDesktop (0);
        main->setVisible (true);
        pump (50);
    }

    void TearDown() override
    {
        // The window has to go while JUCE and the temporary folder still exist; the fixture's
        // members are destroyed only after TearDown. Resetting an empty pointer is harmless, which
        // covers a skipped SetUp and tests that destroyed the window themselves.
        main.reset();
        // The accents are static state, so a colour picked in one test would otherwise still be
        // set when the next one starts.
        for (int i = 0; i < Accents::count; ++i)
            Accents::set (i, Accents::defaultColour (i));
        setFolderBases (platform::systemFolderBases());
    }

    static void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    // Runs the message loop until the condition holds, for up to five seconds.
    template <typename Condition> static bool waitFor (Condition condition)
    {
        // At most 100 rounds of 50 ms. The condition is tested before each round, so one that
        // already holds costs no wait, and it is tested once more after the last round.
        for (int i = 0; i < 100 && !condition(); ++i)
            pump (50);
        return condition();
    }

    // The arguments the stand-in opener was started with: their count first.
    juce::StringArray openerArguments() const
    {
        // Before the opener has run there is no file, the text is empty and the list has size 0.
        // One argument gives size 2, which is what the tests wait for. A later run overwrites the
        // file, but until then the old arguments are still read.
        juce::StringArray lines;
        lines.addLines (tools.getChildFile ("xdg-open.args").loadFileAsString());
        lines.removeEmptyStrings (false);
        return lines;
    }

    // Moves the pointer over a component through the window's own peer, as the display
    // server reports a move, and waits for the component's hover hint.
    bool hoverShows (juce::Component& c, const juce::String& hint)
    {
        auto* peer = main->getPeer();
        if (peer == nullptr)
            return false;
        const auto move = [&] (juce::Point<int> screen)
        {
            // The peer expects a position relative to itself, hence the conversion from screen
            // coordinates.
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                                    peer->globalToLocal (screen.toFloat()), juce::ModifierKeys(),
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    juce::Time::currentTimeMillis());
        };
        // The pointer is first parked near the window's left edge, so that the next move really
        // enters the component even if the pointer was already over it.
        move (main->getScreenPosition() + juce::Point<int> (2, 790));
        pump (50);
        move (c.getScreenBounds().getCentre());
        // The hint is looked for in the status label's text; getStatusText, which other tests
        // read, is a separate call.
        const bool shown = waitFor ([&] { return main->getStatusLabelText() == hint; });
        // Parking the pointer again ends the hover, so its hint does not linger into the checks
        // that follow.
        move (main->getScreenPosition() + juce::Point<int> (2, 790));
        pump (20);
        return shown;
    }

    // Members are destroyed in reverse order, so JUCE, declared first, outlives the others. The
    // tools path is built from root and must stay below it.
    juce::ScopedJuceInitialiser_GUI gui;
    rig::TempFolder root;
    juce::File tools = root.get().getChildFile ("tools");
    std::unique_ptr<rig::ScopedEnvironmentVariable> path;
    std::unique_ptr<MainComponent> main;
};
} // namespace

TEST_F (WindowControlsTest, OpenFolderHandsTheFolderToTheFileManagerAsOneArgument)
{
    // A name a shell would split and run: it must reach the opener untouched.
    const auto folder = root.get().getChildFile ("My clips $(touch pwned) ; x");
    ASSERT_FALSE (folder.exists());
    main->getClipControls().getExportRow().useSaveFolder (folder);
    // The folder is removed after it was chosen, so the directory check further down can only pass
    // if the button's action made it again.
    folder.deleteRecursively(); // "Open folder" makes it again

    main->getClipControls().getExportRow().openFolderButton->triggerClick();
    // Two lines mean the count and exactly one argument. A name split at its spaces would give
    // more lines, and the wait would run out and print what arrived.
    ASSERT_TRUE (waitFor ([&] { return openerArguments().size() == 2; })) << openerArguments().joinIntoString ("|");
    EXPECT_EQ (openerArguments()[0], "1");
    EXPECT_EQ (openerArguments()[1], folder.getFullPathName());
    EXPECT_TRUE (folder.isDirectory());
    // Had a shell run the command inside the name, it would have left a file called pwned, so both
    // likely places are checked.
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
    EXPECT_FALSE (root.get().getChildFile ("pwned").exists());
    // A failure is reported only after the opener has exited, so this pause gives a late error
    // message time to appear before its absence is checked.
    pump (300);
    EXPECT_NE (main->getStatusText(), juce::String ("Could not open the save folder"));

    EXPECT_TRUE (hoverShows (*main->getClipControls().getExportRow().openFolderButton, "Open the save folder."));
}

TEST_F (WindowControlsTest, ASavedClipIsShownInItsFolderWithoutAShell)
{
    const auto folder = root.get().getChildFile ("Saved $(touch pwned) ; x");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("kick.wav");
    ASSERT_TRUE (file.replaceWithText ("x"));

    main->getWindowControls().showFileInFolder (file);
    ASSERT_TRUE (waitFor ([&] { return openerArguments().size() == 2; })) << openerArguments().joinIntoString ("|");
    // The opener is given the folder that holds the file, not the file itself.
    EXPECT_EQ (openerArguments()[1], folder.getFullPathName());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
    EXPECT_FALSE (root.get().getChildFile ("pwned").exists());

    // An opener that gives up says so.
    rig::ScopedEnvironmentVariable fails ("TUNDREL_TEST_OPENER_EXIT", "3");
    // The argument file from the first call is still there, so this second run is judged by the
    // status text alone.
    main->getWindowControls().showFileInFolder (file);
    EXPECT_TRUE (waitFor ([&] { return main->getStatusText() == "Could not open the folder of kick.wav"; }))
        << main->getStatusText();
}

TEST_F (WindowControlsTest, OpenFolderSaysSoWhenTheFileManagerFailsOrCannotStart)
{
    main->getClipControls().getExportRow().useSaveFolder (root.get().getChildFile ("Clips"));
    auto& button = *main->getClipControls().getExportRow().openFolderButton;

    {
        // The opener starts, then gives up (no program to open a folder with).
        rig::ScopedEnvironmentVariable fails ("TUNDREL_TEST_OPENER_EXIT", "3");
        main->setStatus ("Before.");
        button.triggerClick();
        // Long enough for the click to be handled, while the opener's exit status is normally
        // still to come; the status must not claim a failure before that.
        pump (20);
        EXPECT_EQ (main->getStatusText(), juce::String ("Before.")) << "nothing is known yet";
        EXPECT_TRUE (waitFor ([&] { return main->getStatusText() == "Could not open the save folder"; }));
    }

    {
        // No opener on the PATH at all: the file manager cannot be started.
        tools.getChildFile ("xdg-open").deleteFile();
        // The PATH now holds only the tools folder, whose script has just been deleted, so the
        // program cannot even be started.
        rig::ScopedEnvironmentVariable empty ("PATH", tools.getFullPathName());
        main->setStatus ("Before.");
        button.triggerClick();
        pump (20);
        // A failed start is known at once, so a short pump is enough here, where the failing exit
        // above needed waitFor.
        EXPECT_EQ (main->getStatusText(), juce::String ("Could not open the save folder"));
        // With no process started, nothing may stay on the opener's watch list.
        EXPECT_EQ (main->getWindowControls().getOpener().getWatchedCount(), 0);
    }

    // A save folder that a file took the place of since it was chosen (one that cannot be made
    // is never chosen).
    const auto blocker = root.get().getChildFile ("not a folder");
    ASSERT_TRUE (main->getClipControls().getExportRow().useSaveFolder (blocker));
    // Choosing the folder succeeded, so it exists and must be deleted before a plain file can take
    // its name.
    ASSERT_TRUE (blocker.deleteRecursively() && blocker.replaceWithText ("x"));
    main->setStatus ("Before.");
    main->openSaveFolder();
    EXPECT_EQ (main->getStatusText(), juce::String ("Could not open the save folder"));
}

TEST_F (WindowControlsTest, LogsItemMakesTheLogAndOpensItsFolder)
{
    const auto log = getLogsFolder().getChildFile ("Tundrel.log");
    // Removing the log first means the later check can only pass if the menu item created it.
    log.deleteFile();
    auto& windows = main->getWindowControls();

    juce::PopupMenu menu;
    windows.addMenuItems (menu);
    ASSERT_TRUE (windows.handleMenuItem (MainComponent::WindowControls::logsItem));
    EXPECT_TRUE (log.existsAsFile());
    // Read before any message loop runs: the status is set within the call and does not wait for
    // the opener to finish.
    EXPECT_EQ (main->getStatusText(), juce::String ("Opened the Logs folder. Attach Tundrel.log to a bug report."));
    ASSERT_TRUE (waitFor ([&] { return openerArguments().size() == 2; }));
    EXPECT_EQ (openerArguments()[1], getLogsFolder().getFullPathName());

    // With no file manager to start, the status does not claim the folder opened.
    tools.getChildFile ("xdg-open").deleteFile();
    rig::ScopedEnvironmentVariable empty ("PATH", tools.getFullPathName());
    main->openLogsFolder();
    EXPECT_TRUE (main->getStatusText().startsWith ("Could not open the Logs folder.")) << main->getStatusText();
    // When the folder cannot be opened, the message still gives the log's full path, so the user
    // can find it by hand.
    EXPECT_TRUE (main->getStatusText().contains (log.getFullPathName()));
}

TEST_F (WindowControlsTest, StartPageItemsStoreTheChoiceAndSayWhereTheBrowserOpens)
{
    auto& windows = main->getWindowControls();
    auto& field = main->getBrowserControls().getAddressField();

    // The spaces around the address are there on purpose: the stored value and the status text
    // must both come out trimmed.
    field.setText ("  https://example.org/sounds  ", juce::dontSendNotification);
    ASSERT_TRUE (windows.handleMenuItem (MainComponent::WindowControls::useThisPageItem));
    EXPECT_EQ (sessionGetString ("startPage"), juce::String ("https://example.org/sounds"));
    EXPECT_EQ (main->getStatusText(), juce::String ("The browser opens on https://example.org/sounds at startup."));

    // The default site typed in resets, the same as the reset item.
    main->setStartPage (page::defaultStartSite);
    // Going back to the default clears the stored choice instead of saving the default address.
    EXPECT_EQ (sessionGetString ("startPage"), juce::String());
    EXPECT_EQ (main->getStatusText(), juce::String ("The browser opens on Freesound at startup."));

    // Another page is set first, so the reset item has something to undo.
    main->setStartPage ("https://example.org/other");
    ASSERT_TRUE (windows.handleMenuItem (MainComponent::WindowControls::resetStartPageItem));
    EXPECT_EQ (sessionGetString ("startPage"), juce::String());
    EXPECT_EQ (main->getStatusText(), juce::String ("The browser opens on Freesound at startup."));
}

TEST_F (WindowControlsTest, UpdateNoticeStandsInTheWorkRowOnceBothTextsAreKnown)
{
    auto& windows = main->getWindowControls();
    EXPECT_FALSE (windows.getUpdateButton().isVisible());

    // Each pair lacks one half, first the address and then the version; either gap must keep the
    // notice away.
    for (const auto& [version, address] :
         {std::pair<const char*, const char*>{"1.2.0", ""}, {"", "https://example.org/u"}})
    {
        main->showUpdateReady (version, address);
        EXPECT_FALSE (windows.isUpdateAvailable()) << version << address;
    }

    main->showUpdateReady ("1.2.0", "https://example.org/u");
    EXPECT_TRUE (windows.isUpdateAvailable());
    EXPECT_EQ (windows.getUpdateLabel().getText(), juce::String ("Update 1.2.0 is ready"));
    auto& button = windows.getUpdateButton();
    ASSERT_TRUE (button.isVisible());
    EXPECT_TRUE (button.isEnabled());
    EXPECT_LT (button.getBottom(), 40) << "in the top bar";
    EXPECT_GT (button.getWidth(), 0);
    EXPECT_GT (windows.getUpdateLabel().getWidth(), 0);
    EXPECT_FALSE (windows.getUpdateLabel().getBounds().intersects (button.getBounds()));
    EXPECT_TRUE (hoverShows (button, "Download this patch and restart Tundrel."));

    // While an update downloads, a later check changes nothing.
    windows.setUpdateDownloadRunning (true);
    // The label has to keep naming the version being downloaded, so 1.3.0 is ignored while 1.2.0
    // is on its way.
    main->showUpdateReady ("1.3.0", "https://example.org/v");
    EXPECT_EQ (windows.getUpdateVersion(), juce::String ("1.2.0"));
    EXPECT_EQ (windows.getUpdateLabel().getText(), juce::String ("Update 1.2.0 is ready"));
}

TEST_F (WindowControlsTest, AboutWindowOpensOnceClosesOnEscapeAndItsLinkUsesTheOpener)
{
    auto& windows = main->getWindowControls();
    ASSERT_TRUE (windows.handleMenuItem (MainComponent::WindowControls::aboutItem));
    auto* window = windows.getAboutWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), juce::String ("About"));
    EXPECT_TRUE (window->isOnDesktop());
    // Asking again must keep the window already open; comparing the pointers shows that no second
    // one replaced it.
    main->showAboutWindow();
    EXPECT_EQ (windows.getAboutWindow(), window) << "one About window";

    auto* panel = dynamic_cast<AboutPanel*> (window->getContentComponent());
    ASSERT_NE (panel, nullptr);
    auto& link = panel->getLink();
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> inside (4.0f, 4.0f);
    // The event is built by hand as one click, pressed and released at the same point inside the
    // link and not dragged, and goes straight to the link without passing through the window's
    // peer.
    link.mouseUp (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), inside, juce::ModifierKeys(),
                                    0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &link, &link, now, inside, now, 1, false));
    ASSERT_TRUE (waitFor ([&] { return openerArguments().size() == 2; }));
    EXPECT_EQ (openerArguments()[1], "https://" + AboutPanel::siteHost());

    // Only plain Escape closes: with Shift held the panel leaves the key unhandled.
    EXPECT_FALSE (panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    // The window is still there when keyPressed returns. Closing it on the spot would destroy the
    // panel while its own key handler was running.
    EXPECT_NE (windows.getAboutWindow(), nullptr) << "the close is posted";
    EXPECT_TRUE (waitFor ([&] { return windows.getAboutWindow() == nullptr; }));
}

TEST_F (WindowControlsTest, ColorsWindowChangesAnAccentAndSaysItsColour)
{
    auto& windows = main->getWindowControls();
    ASSERT_TRUE (windows.handleMenuItem (MainComponent::WindowControls::colorsItem));
    auto* window = windows.getColorsWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), juce::String ("Colors"));
    main->showColorsWindow();
    EXPECT_EQ (windows.getColorsWindow(), window);

    auto* panel = dynamic_cast<ColorsPanel*> (window->getContentComponent());
    ASSERT_NE (panel, nullptr);
    // Row 1 is the playhead, the same index that Accents::get takes below.
    auto* playhead = panel->getRow (1);
    ASSERT_NE (playhead, nullptr);
    playhead->dots[1]->triggerClick(); // "Purple"
    pump (50);
    EXPECT_EQ (main->getStatusText(), juce::String ("Playhead colour is #9566D6."));
    // The setting keeps the alpha in front, as ff9566d6, while the status line shows the same
    // colour as #9566D6.
    EXPECT_EQ (sessionGetString ("accentPlayhead"), juce::String ("ff9566d6"));
    EXPECT_EQ (Accents::get (1), juce::Colour (0xff9566d6));

    panel->getResetAllButton().triggerClick();
    pump (50);
    // Reset all covers several accents but the status line holds one text, here that of MIDI Map;
    // the playhead is checked through its own value.
    EXPECT_EQ (main->getStatusText(), juce::String ("MIDI Map colour is #4AA3FF."));
    EXPECT_EQ (Accents::get (1), juce::Colour (0xffff783e));

    window->closeButtonPressed();
    EXPECT_TRUE (waitFor ([&] { return windows.getColorsWindow() == nullptr; }));
}

TEST_F (WindowControlsTest, ColorsWindowCloseAfterTheWindowIsGoneDoesNothing)
{
    main->showColorsWindow();
    auto* window = main->getWindowControls().getColorsWindow();
    ASSERT_NE (window, nullptr);
    window->closeButtonPressed(); // posted
    // The window goes while the close message is still queued. The test passes if handling that
    // message afterwards does not touch the destroyed objects.
    main.reset();
    pump (100); // the posted close finds nothing to close
    SUCCEED();
}

TEST_F (WindowControlsTest, SavedAccentsAreReadAtStart)
{
    // The old window goes before the settings change, and the new one then reads them as it is
    // built.
    main.reset();
    sessionSetVar ("accentPlayhead", "2ec4b6");
    sessionSetVar ("accentPen", "ff123456");
    main = std::make_unique<MainComponent>();
    ASSERT_TRUE (waitForClipList (*main));
    // The value was saved with six digits and no alpha, and is read as fully opaque: 2ec4b6
    // becomes ff2ec4b6.
    EXPECT_EQ (Accents::get (1), juce::Colour (0xff2ec4b6));
    // The saved pen colour, ff123456, is not taken up: the pen keeps ffe7e9ea.
    EXPECT_EQ (Accents::get (Accents::penIndex), juce::Colour (0xffe7e9ea));
}

TEST_F (WindowControlsTest, TempoButtonShowsTheSectionAndTakesTheFocusAwayWhenItHides)
{
    auto* button = main->getModuleButton (Module::tempo);
    ASSERT_NE (button, nullptr);
    // A button that took the focus when clicked would pull it out of the tempo box by itself, and
    // the focus check at the end would prove nothing about hiding.
    EXPECT_FALSE (button->getWantsKeyboardFocus());
    EXPECT_TRUE ((bool)button->getProperties()["darkEdge"]);
    EXPECT_EQ (button->findColour (juce::TextButton::textColourOffId), juce::Colour (0xff9197a1));
    EXPECT_EQ (button->findColour (juce::TextButton::textColourOnId), juce::Colour (0xffe7e9ea));

    auto& section = *main->getModuleComponent (Module::tempo);
    EXPECT_FALSE (section.isVisible());
    button->triggerClick();
    pump (50);
    EXPECT_TRUE (button->getToggleState());
    EXPECT_TRUE (section.isVisible());
    EXPECT_GT (section.getHeight(), 0);

    auto& box = main->getTempoBox();
    box.grabKeyboardFocus();
    // Passing true also counts a focused child, such as a text editor inside the box.
    ASSERT_TRUE (box.hasKeyboardFocus (true));
    button->triggerClick();
    pump (50);
    EXPECT_FALSE (button->getToggleState());
    EXPECT_FALSE (section.isVisible());
    // A hidden box that kept the focus would go on receiving keystrokes, so hiding the section has
    // to give it up.
    EXPECT_FALSE (box.hasKeyboardFocus (true));

    EXPECT_TRUE (hoverShows (*button, "Tempo for the sequencer, the piano roll, and the metronome. Opens the speed, "
                                      "tap, click level, and time signature."));
}

TEST_F (WindowControlsTest, IdleWorkBarHintSaysWorking)
{
    MainComponent::WorkBar* workBar = nullptr;
    // The work bar is found by its type among the window's direct children.
    for (auto* child : main->getChildren())
        if (auto* b = dynamic_cast<MainComponent::WorkBar*> (child))
            workBar = b;
    ASSERT_NE (workBar, nullptr);
    ASSERT_TRUE (workBar->getTooltip().isEmpty());
    ASSERT_TRUE (workBar->onHover != nullptr);
    // The hover callback is called directly, so this check does not depend on the bar being
    // visible or on where the pointer is.
    workBar->onHover (true);
    EXPECT_EQ (main->getStatusLabelText(), juce::String ("Working."));
    workBar->onHover (false);
    EXPECT_NE (main->getStatusLabelText(), juce::String ("Working."));

    workBar->setTooltip ("Downloading kick");
    workBar->onHover (true);
    // A tooltip replaces the "Working." fallback, and the full stop is added on the way:
    // "Downloading kick" shows as "Downloading kick."
    EXPECT_EQ (main->getStatusLabelText(), juce::String ("Downloading kick."));
    workBar->onHover (false);
}

TEST_F (WindowControlsTest, PageMuteButtonMutesThePageAndItsIconFollows)
{
    auto& audio = main->getAudioControls();
    auto& button = audio.getPageMuteButton();
    ASSERT_TRUE (button.isVisible());
    EXPECT_GT (button.getWidth(), 0) << "in the inputs and outputs row";
    EXPECT_EQ (audio.getPageVolumeIcon(), juce::String ("volume-max.svg"));

    button.triggerClick();
    pump (20);
    // One click has to reach five places: the volume state, the stored setting, the gain, the icon
    // and the look of the dial.
    EXPECT_TRUE (audio.getSourceVolumes().page.muted);
    EXPECT_TRUE (sessionGetBool ("pageMuted"));
    EXPECT_EQ (audio.getPageGain(), 0.0f);
    EXPECT_EQ (audio.getPageVolumeIcon(), juce::String ("volume-mute.svg"));
    EXPECT_TRUE (audio.getPageDial().isMutedLook());

    button.triggerClick();
    pump (20);
    EXPECT_FALSE (audio.getSourceVolumes().page.muted);
    EXPECT_FALSE (sessionGetBool ("pageMuted"));
    EXPECT_EQ (audio.getPageVolumeIcon(), juce::String ("volume-max.svg"));

    // The icon steps with the level.
    const std::pair<double, const char*> steps[] = {{0.0, "volume-mute.svg"},     {0.001, "volume-mute.svg"},
                                                    {0.2, "volume-very-low.svg"}, {0.33, "volume-very-low.svg"},
                                                    {0.5, "volume-low.svg"},      {0.66, "volume-low.svg"},
                                                    {0.9, "volume-max.svg"}};
    for (const auto& [level, icon] : steps)
        EXPECT_EQ (volumeIconFileName (level, false), juce::String (icon)) << level;

    EXPECT_TRUE (hoverShows (button, "Page volume. Click to mute the page. A sample stays at its original level."));
}

TEST_F (WindowControlsTest, TheStripsCropTimesAreTheTransportRowsFieldsAndFollowADragAtOnce)
{
    auto& strip = main->getStripControls();
    auto& audio = main->getAudioControls();
    // The addresses are compared, not the texts: two separate fields kept in step would fail here.
    EXPECT_EQ (&strip.getCropStartBox(), &audio.getStartField()) << "one pair of crop fields";
    EXPECT_EQ (&strip.getCropEndBox(), &audio.getEndField());

    const auto file = root.get().getChildFile ("tone.wav");
    // 4 * 48000 samples at 48000 per second last 4 seconds, which is why the end field reads 4.00
    // below.
    juce::AudioBuffer<float> tone (1, 4 * 48000);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, 0.25f * (float)std::sin (i * 0.03));
    juce::String error;
    ASSERT_TRUE (writeWavFile (file, tone, 48000.0, 16, {}, error)) << error;
    main->filesDropped ({file.getFullPathName()}, 400, 300);
    ASSERT_TRUE (waitForImportedClips (*main, 1));
    ASSERT_EQ (main->getClipList().editRecords().size(), 1u);
    // Selecting the clip is what fills the crop fields, here with its whole length.
    main->getClipList().setCurrentRow (0);
    EXPECT_EQ (audio.getStartField().getText(), juce::String ("0.00"));
    EXPECT_EQ (audio.getEndField().getText(), juce::String ("4.00"));
    EXPECT_TRUE (audio.getStartField().isEnabled());

    // A drag on the wave shows in the transport row's fields with no message loop in between.
    strip.setCropRange (48000, 3 * 48000);
    EXPECT_EQ (audio.getStartField().getText(), juce::String ("1.00"));
    EXPECT_EQ (audio.getEndField().getText(), juce::String ("3.00"));
    // The drag is finished before a time is typed, so the typed value is the last edit.
    strip.finishCropDrag();

    // Typed in the transport row, the crop reaches the clip through the strip's check.
    audio.getEndField().setText ("2.5", juce::dontSendNotification);
    // The text was set without a notification, so calling the Return handler is what applies it.
    audio.getEndField().onReturnKey();
    // 2.5 seconds * 48000 samples per second is 120000; the clip's record keeps the crop in
    // samples.
    EXPECT_EQ (main->getClipList().editRecords()[0].cropEnd, 120000);
}
