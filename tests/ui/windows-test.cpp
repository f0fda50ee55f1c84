/*
 * Checks the About and Colors windows, their panels, and how accent colours are loaded, changed
 * and stored. Accents are shared by the whole process, so tests that change them reset them before
 * and after; tests that touch stored settings first redirect the folders with TestSession. Clicks
 * and the About window's close requests travel through the message loop, so a test pumps messages
 * before it checks their effect. The tests that need real windows and keyboard input are skipped
 * when there is no display.
 */
#include "app/folders.h"
#include "app/settings-store.h"
#include "queued-click.h"
#include "rig/test-environment.h"
#include "ui-test-helpers.h"
#include "ui/about-window.h"
#include "ui/accent-colours.h"
#include "ui/colours-window.h"
#include "ui/queued-window-events.h"
#include "ui/theme.h"

#include <cstdlib>

namespace
{
// Points the settings store at a fresh folder tree for one test.
class TestSession
{
public:
    // Must be built before a test reads or writes settings, since it redirects the folders they
    // are found through. Only the executable's folder is created here.
    TestSession()
    {
        platform::FolderBases bases;
        bases.executable = root.get().getChildFile ("bin").getChildFile ("Tundrel");
        bases.appDataBase = root.get().getChildFile ("config");
        bases.musicFolder = root.get().getChildFile ("Music");
        bases.documentsFolder = root.get().getChildFile ("Documents");
        bases.dataHome = root.get().getChildFile ("share");
        bases.executable.getParentDirectory().createDirectory();
        setFolderBases (bases);
    }

    // Runs before the root member is destroyed, so the bases stop pointing into the temporary
    // folder while it still exists.
    ~TestSession() { setFolderBases (platform::systemFolderBases()); }

    // A key that was not stored gives a void value, which tests can tell apart from an empty
    // string.
    juce::var stored (const juce::String& key) const { return loadSessionObject().getProperty (key, {}); }

private:
    rig::TempFolder root;
};

// Puts each accent back to its default, so a colour left by one test cannot decide the result of
// another.
void resetAccents()
{
    for (int i = 0; i < Accents::count; ++i)
        Accents::set (i, Accents::defaultColour (i));
}
} // namespace

TEST (AboutWindow, TitleAndText)
{
    EXPECT_EQ (AboutPanel::titleText(), "Tundrel v1.1.21 by Varn");
    AboutPanel panel;
    EXPECT_EQ (panel.getWidth(), 380);
    EXPECT_EQ (panel.getHeight(), 118);
    EXPECT_TRUE (panel.isOpaque());
    EXPECT_TRUE (panel.getWantsKeyboardFocus());
    // Lays the panel out by a direct call, as no window is there to do it.
    panel.resized();
    // The link is as wide as its text, rounded up, plus 4, so a click beside the text misses it.
    EXPECT_EQ (panel.getLink().getBounds(),
               juce::Rectangle<int> (
                   20, 78, (int)std::ceil (juce::Font (15.0f).getStringWidthFloat (AboutPanel::siteHost())) + 4, 24));

    const auto image = uitest::render (panel);
    EXPECT_TRUE (uitest::anyPixelNear (image, {20, 18, 340, 24}, 0xffe7e9ea, 6));
    // Antialiasing only darkens letters on black, so the brightest pixel gives this line's true
    // text colour.
    EXPECT_LE (uitest::colourDistance (uitest::brightestPixel (image, {20, 46, 340, 20}), juce::Colour (0xff9197a1)),
               4);
    EXPECT_TRUE (uitest::pixelIs (image, 370, 5, 0xff000000));
}

// Escape and the close button both end in the same callback, which arrives later through the
// message loop and not inside the call.
TEST (AboutWindow, EscapeClosesThroughThePostedRequest)
{
    TundrelTheme theme;
    juce::Component owner;
    owner.setSize (800, 600);

    int closeRequests = 0;
    auto window = std::make_unique<AboutWindow> (&owner, std::make_unique<AboutPanel>(), theme,
                                                 [&closeRequests] { ++closeRequests; });
    EXPECT_EQ (window->getName(), "About");
    EXPECT_EQ (window->getTitleBarHeight(), 32);
    EXPECT_FALSE (window->isResizable());
    EXPECT_FALSE (window->isUsingNativeTitleBar());
    EXPECT_EQ (&window->getLookAndFeel(), &theme);
    EXPECT_EQ (window->findColour (juce::DocumentWindow::textColourId).getARGB(), 0xffe7e9eau);
    EXPECT_EQ (window->getCloseButton()->getName(), "close");

    auto* panel = dynamic_cast<AboutPanel*> (window->getContentComponent());
    ASSERT_NE (panel, nullptr);

    // Escape counts only without modifiers. The pump afterwards gives a wrongly posted request the
    // chance to show up.
    const auto shiftEscape = juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0);
    EXPECT_FALSE (panel->keyPressed (shiftEscape));
    EXPECT_FALSE (panel->keyPressed (juce::KeyPress ('a')));
    uitest::pumpMessages();
    EXPECT_EQ (closeRequests, 0);

    EXPECT_TRUE (panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (closeRequests, 0); // posted, not called at once
    uitest::pumpMessages();
    EXPECT_EQ (closeRequests, 1);

    // The close button takes the same posted route, so the count moves on only after pumping.
    window->closeButtonPressed();
    uitest::pumpMessages();
    EXPECT_EQ (closeRequests, 2);

    // The theme is a local object that the window only refers to, so the window lets go of it
    // before it is destroyed.
    window->setLookAndFeel (nullptr);
    window.reset();
}

// A window manager focuses a new window some time after it maps it, when the program's own
// attempt to focus the panel has found the window not yet viewable; Escape closes it then too.
TEST (AboutWindow, EscapeClosesOnceTheDesktopFocusesTheWindow)
{
    // Real focus needs an X server, so without one the test is skipped and does not fail.
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display (run under xvfb-run)";
    queuedWindowEvents::keepMoving(); // as the program's window does
    TundrelTheme theme;
    juce::Component owner;
    owner.setSize (800, 600);
    int closeRequests = 0;
    AboutWindow window (&owner, std::make_unique<AboutPanel>(), theme, [&closeRequests] { ++closeRequests; });
    window.setVisible (true);
    // Gives the window time to be mapped before the focus is moved around.
    uitest::pumpMessages (200);
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);

    // The desktop had the focus elsewhere while the window came up, and nothing in it was focused.
    setInputFocus (nullptr);
    uitest::pumpMessages (100);
    // Clears JUCE's own idea of the focus too, so the panel can get it back only through the focus
    // event that follows.
    juce::Component::unfocusAllComponents();
    setInputFocus (peer);
    // The counter is unsigned, so the difference below stays right even if it wraps during the
    // wait.
    const auto start = juce::Time::getMillisecondCounter();
    // The server answers isFocused() at once; the focus event that hands the focus to the panel
    // comes through the event queue, later on a loaded machine.
    auto* content = window.getContentComponent();
    // Waits for both the server's answer and JUCE's handling of the event; the limit is 2 seconds.
    while (!(peer->isFocused() && content->hasKeyboardFocus (false)) &&
           juce::Time::getMillisecondCounter() - start < 2000)
        uitest::pumpMessages (10);
    // Without the display's focus the rest would prove nothing about the panel, so the test is
    // skipped.
    if (!peer->isFocused())
    {
        // GTEST_SKIP returns from the test, so the theme has to be detached first on this path as
        // well.
        window.setLookAndFeel (nullptr);
        GTEST_SKIP() << "another client holds the display's focus";
    }
    EXPECT_TRUE (content->hasKeyboardFocus (false));

    // Sent through the X server to the peer, so the key takes the full path from the event queue
    // to the focused panel.
    sendKeyPress (*peer, 0xff1b); // the X keysym of Escape
    const auto sent = juce::Time::getMillisecondCounter();
    bool keptFocus = true;
    while (closeRequests == 0 && juce::Time::getMillisecondCounter() - sent < 2000)
    {
        uitest::pumpMessages (10);
        // Once false it stays false, so even a brief loss of focus seen by a poll is remembered.
        keptFocus = keptFocus && peer->isFocused();
    }
    // The suite's tests share one X display: a window of another test may take its focus.
    if (closeRequests == 0 && !keptFocus)
    {
        window.setLookAndFeel (nullptr);
        GTEST_SKIP() << "another client took the display's focus before the Escape arrived";
    }
    // Reached without a close only if each poll saw the focus kept, so a missing request is then a
    // real failure.
    EXPECT_EQ (closeRequests, 1);
    window.setLookAndFeel (nullptr);
}

// The request is posted while the owner lives, and the owner is gone before the loop delivers it.
// The callback must not run then, as it could refer to things that went with the owner.
TEST (AboutWindow, CloseAfterTheOwnerIsGoneDoesNothing)
{
    TundrelTheme theme;
    auto owner = std::make_unique<juce::Component>();
    int closeRequests = 0;
    AboutWindow window (owner.get(), std::make_unique<AboutPanel>(), theme, [&closeRequests] { ++closeRequests; });
    window.closeButtonPressed();
    owner.reset();
    uitest::pumpMessages();
    EXPECT_EQ (closeRequests, 0);
    window.setLookAndFeel (nullptr);
}

TEST (AboutWindow, LinkOpensOnlyOnAStillClick)
{
    AboutPanel panel;
    panel.resized();
    auto& link = panel.getLink();
    juce::StringArray opened;
    // Replaces the opening of the address, so the test records it and starts no browser.
    link.openAddress = [&opened] (const juce::URL& url) { opened.add (url.toString (false)); };

    const juce::Point<float> inside (10.0f, 10.0f);
    // The press is inside the link, but the release is 200 pixels away and marked as a drag.
    link.mouseUp (uitest::mouse (link, inside.translated (200.0f, 0.0f), inside, {}, 1, true));
    // A still click, but well to the right of the link's bounds.
    link.mouseUp (uitest::mouse (link, {500.0f, 10.0f}, {500.0f, 10.0f}));
    EXPECT_TRUE (opened.isEmpty());

    link.mouseUp (uitest::mouse (link, inside, inside));
    EXPECT_EQ (opened, juce::StringArray ({"https://" + AboutPanel::siteHost()}));
}

TEST (AccentColours, StoredTextsLoadByTheRule)
{
    struct Case
    {
        const char* text;
        juce::uint32 expected;
    };
    // Six or eight hex digits are accepted, with spaces around them dropped. Eight digits start
    // with the alpha, which is forced to full: "00ffffff" loads as 0xffffffff. A "#", a wrong
    // length or a word keeps the default, 0xff4aa3ff. The value 6a3d8f is replaced by 9566d6, with
    // or without alpha.
    const Case cases[] = {
        {"FF783E", 0xffff783e}, {"ff783e00", 0xff783e00}, {" 2ec4b6 ", 0xff2ec4b6}, {"#ff783e", 0xff4aa3ff},
        {"12345", 0xff4aa3ff},  {"red", 0xff4aa3ff},      {"", 0xff4aa3ff},         {"ff6a3d8f", 0xff9566d6},
        {"6a3d8f", 0xff9566d6}, {"00ffffff", 0xffffffff},
    };

    for (const auto& c : cases)
    {
        // Reset for each case, so a refused text shows the default and not the colour of the case
        // before.
        resetAccents();
        // The loader asks for texts by key; the empty string given for the others leaves those
        // accents as they are.
        Accents::load ([&c] (const juce::String& key)
                       { return key == "accentMidiMap" ? juce::String (c.text) : juce::String(); });
        EXPECT_EQ (Accents::get (5).getARGB(), c.expected) << "'" << c.text << "'";
    }

    resetAccents();
    // Answers every key with the same colour, so index 4 is offered one too and must ignore it.
    Accents::load ([] (const juce::String&) { return juce::String ("ff112233"); });
    EXPECT_EQ (Accents::get (4).getARGB(), 0xffe7e9eau); // the pen is fixed
    EXPECT_EQ (Accents::get (0).getARGB(), 0xff112233u);
    resetAccents();
}

TEST (AccentColours, SessionRoundTrip)
{
    TestSession session;
    resetAccents();
    // Set before loading, in forms that differ from what saving writes: upper case and six digits.
    sessionSetVar ("accentPlayhead", "2EC4B6");
    sessionSetVar ("accentPen", "ff000000");
    sessionSetVar ("accentTuner", "6a3d8f");
    Accents::loadFromSession();
    EXPECT_EQ (Accents::get (1).getARGB(), 0xff2ec4b6u);
    EXPECT_EQ (Accents::get (3).getARGB(), 0xff9566d6u);
    EXPECT_EQ (Accents::get (4).getARGB(), 0xffe7e9eau);
    // Nothing was stored for this one, so it keeps its default.
    EXPECT_EQ (Accents::get (2).getARGB(), 0xffff783eu);

    // Saving writes eight lower-case digits with the alpha, so "2EC4B6" comes back as "ff2ec4b6".
    Accents::saveToSession (1);
    EXPECT_EQ (session.stored ("accentPlayhead").toString(), "ff2ec4b6");
    resetAccents();
}

TEST (ColorsPanel, ResetAllStoresEveryRowAndReportsInOrder)
{
    TestSession session;
    resetAccents();
    // Two accents are moved off their defaults, so the reset meets both changed and unchanged
    // rows.
    Accents::set (0, juce::Colour (0xff2ec4b6));
    Accents::set (5, juce::Colour (0xffe400f5));

    ColorsPanel panel;
    // The pen's colour is fixed, so it has no row; code that walks the indices must expect null
    // here.
    EXPECT_EQ (panel.getRow (4), nullptr);
    // A row's reset button is enabled only while its colour differs from the default.
    EXPECT_TRUE (panel.getRow (5)->reset.isEnabled());
    EXPECT_FALSE (panel.getRow (1)->reset.isEnabled());
    EXPECT_TRUE (panel.getRow (5)->dots[3]->getToggleState());

    juce::Array<int> reported;
    juce::String status;
    // The panel reports a change and leaves storing to this callback. The status is overwritten on
    // each report, so at the end it tells which row came last.
    panel.onAccentChanged = [&] (int index)
    {
        reported.add (index);
        Accents::saveToSession (index);
        status = Accents::statusText (index);
    };

    panel.getResetAllButton().triggerClick();
    uitest::pumpMessages();
    // Rows already at their default are reported too, so their values get stored as well; index 4
    // is passed over.
    EXPECT_EQ (reported, juce::Array<int> ({0, 1, 2, 3, 5}));
    EXPECT_EQ (status, "MIDI Map colour is #4AA3FF.");

    // Indexed by accent; the null entry marks the pen, for which nothing may be stored.
    const char* expected[] = {"ff6e7681", "ffff783e", "ffff783e", "ffff783e", nullptr, "ff4aa3ff"};
    for (int i = 0; i < Accents::count; ++i)
    {
        const auto value = session.stored (Accents::sessionKey (i));
        if (expected[i] == nullptr)
            EXPECT_TRUE (value.isVoid());
        else
            EXPECT_EQ (value.toString(), expected[i]) << i;
    }
    EXPECT_FALSE (panel.getRow (5)->reset.isEnabled());
    // The dot that matched the old colour must be switched off, as the row now shows the default.
    EXPECT_FALSE (panel.getRow (5)->dots[3]->getToggleState());

    EXPECT_EQ (Accents::statusText (1), "Playhead colour is #FF783E.");
    resetAccents();
}

TEST (ColorsPanel, DotsAndDefaultReportEveryClick)
{
    resetAccents();
    ColorsPanel panel;
    juce::Array<int> reported;
    panel.onAccentChanged = [&reported] (int index) { reported.add (index); };

    // A reference into the panel, valid as long as the panel is.
    auto& row = *panel.getRow (2);
    EXPECT_TRUE (row.dots[0]->getToggleState()); // Orange is the default
    row.dots[0]->triggerClick();                 // same colour: still reported
    uitest::pumpMessages();
    EXPECT_EQ (reported, juce::Array<int> ({2}));

    row.dots[2]->triggerClick();
    uitest::pumpMessages();
    // One click has to change the accent, the swatch, both dots and the reset button together.
    EXPECT_EQ (Accents::get (2).getARGB(), 0xff2ec4b6u);
    EXPECT_EQ (row.shown.colour.getARGB(), 0xff2ec4b6u);
    EXPECT_TRUE (row.dots[2]->getToggleState());
    EXPECT_FALSE (row.dots[0]->getToggleState());
    EXPECT_TRUE (row.reset.isEnabled());
    EXPECT_EQ (row.dots[2]->getTooltip(), "Teal");
    EXPECT_EQ (row.custom.getTooltip(), "Pick any colour.");
    EXPECT_EQ (row.reset.getTooltip(), "Back to this colour's default.");

    row.reset.triggerClick();
    uitest::pumpMessages();
    EXPECT_EQ (Accents::get (2).getARGB(), 0xffff783eu);
    // Three clicks, three reports: the unchanged dot, the Teal dot and the reset.
    EXPECT_EQ (reported.size(), 3);
    resetAccents();
}

// The picker can outlive the panel that made it, so its later changes must not reach the panel or
// the accents.
TEST (ColorsPanel, PickerSetsOpaqueColoursAndStopsWhenThePanelIsGone)
{
    resetAccents();
    auto panel = std::make_unique<ColorsPanel>();
    int reports = 0;
    panel->onAccentChanged = [&reports] (int) { ++reports; };

    auto picker = panel->makePicker (3);
    EXPECT_EQ (picker->getWidth(), 280);
    EXPECT_EQ (picker->getHeight(), 300);
    EXPECT_EQ (picker->getCurrentColour().getARGB(), 0xffff783eu);

    // Half transparent on purpose: only the alpha is replaced, so 0x80123456 is stored as
    // 0xff123456.
    picker->setCurrentColour (juce::Colour (0x80123456));
    uitest::pumpMessages();
    EXPECT_EQ (Accents::get (3).getARGB(), 0xff123456u);
    // The colour selector may send more than one change message, so only a lower bound is checked.
    EXPECT_GE (reports, 1);

    // The picker is still alive here; the accent must keep the colour chosen before this line.
    panel.reset();
    picker->setCurrentColour (juce::Colour (0xff654321));
    uitest::pumpMessages();
    EXPECT_EQ (Accents::get (3).getARGB(), 0xff123456u);
    resetAccents();
}

TEST (ColorsPanel, LayoutAndWindow)
{
    resetAccents();
    auto panel = std::make_unique<ColorsPanel>();
    EXPECT_EQ (panel->getWidth(), 600);
    EXPECT_EQ (panel->getHeight(), 340);
    auto& first = *panel->getRow (0);
    EXPECT_EQ (first.name.getBounds(), juce::Rectangle<int> (16, 14, 130, 30));
    EXPECT_EQ (first.shown.getBounds(), juce::Rectangle<int> (148, 16, 40, 26));
    EXPECT_EQ (first.dots[0]->getBounds(), juce::Rectangle<int> (206, 16, 26, 26));
    EXPECT_EQ (first.custom.getBounds(), juce::Rectangle<int> (356, 14, 86, 30));
    EXPECT_EQ (first.reset.getBounds(), juce::Rectangle<int> (448, 14, 76, 30));
    // The pen has no row, so index 5 sits in the fifth place: 14 + 4 * 40 = 174.
    EXPECT_EQ (panel->getRow (5)->name.getY(), 14 + 4 * 40);
    EXPECT_EQ (panel->getHelpLabel().getBounds(), juce::Rectangle<int> (16, 218, 568, 44));
    // The right edge is 488 + 96 = 584, the same as the help text's 16 + 568, which leaves a
    // margin of 16 in the width of 600.
    EXPECT_EQ (panel->getResetAllButton().getBounds(), juce::Rectangle<int> (488, 270, 96, 28));

    TundrelTheme theme;
    juce::Component owner;
    owner.setSize (800, 600);
    int closes = 0;
    {
        // The panel is handed over to the window, so neither it nor the row reference is used from
        // here on.
        ColorsWindow window (std::move (panel), theme, &owner, [&closes] { ++closes; });
        EXPECT_EQ (window.getName(), "Colors");
        EXPECT_EQ (window.getTitleBarHeight(), 32);
        EXPECT_FALSE (window.isResizable());
        EXPECT_NE (window.getContentComponent(), nullptr);
        window.closeButtonPressed();
        // Checked without pumping: this window calls back at once, unlike the About window.
        EXPECT_EQ (closes, 1);
        window.setLookAndFeel (nullptr);
    }
}

// Escape closes each window the program opens, with the keys on the window itself (a window the
// desktop focused before any box in it) as on a box in it that does not take Escape.
TEST (ToolWindows, EscapeClosesEveryWindow)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display (run under xvfb-run)";
    TundrelTheme theme;
    juce::Component owner;
    owner.setSize (800, 600);
    int closes = 0;
    const auto close = [&closes] { ++closes; };
    // Both windows share one close callback, so the loop compares the counter with its value
    // before each key.
    std::unique_ptr<juce::DocumentWindow> windows[] = {
        std::make_unique<ColorsWindow> (std::make_unique<ColorsPanel>(), theme, &owner, close),
        std::make_unique<AboutWindow> (&owner, std::make_unique<AboutPanel>(), theme, close)};
    for (auto& window : windows)
    {
        SCOPED_TRACE (window->getName());
        window->setVisible (true);
        uitest::pumpMessages (50);
        auto* peer = window->getPeer();
        ASSERT_NE (peer, nullptr);
        const int before = closes;
        // With no component focused, JUCE hands the peer's key press to the window itself, which
        // is the case to be tested.
        juce::Component::unfocusAllComponents();
        EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey)));
        // Needed for the About window, whose request is posted.
        uitest::pumpMessages (50);
        EXPECT_EQ (closes, before + 1);
        EXPECT_FALSE (
            window->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
        // Each window is detached from the theme and destroyed before the next one is shown, so
        // they do not compete for the focus.
        window->setLookAndFeel (nullptr);
        window.reset();
    }
}
