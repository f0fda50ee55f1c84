/*
 * These tests drive the main window's menu bar without putting menus on screen: a menu is built by
 * its index, an item is found by its text path, and its id goes straight to the selection handler.
 * The effects are then read back from the status line, the session file, the clip list, the open
 * windows and the files written under a temporary root. Because menus are rebuilt for each look, a
 * test changes some state first and asks for the menu again afterwards. Work that ends on other
 * threads shows up only while the message loop runs, so those tests pump it until a condition
 * holds or a time limit passes.
 */
#include "main/main-component-controls.h"

#include "app/settings-store.h"
#include "clips/clip-table-text.h"
#include "commands/hotkeys-panel.h"
#include "drums/drum-rack.h"
#include "main-window-test.h"
#include "main/main-component-menus.h"
#include "platform/x11-atoms.h"
#include "rig/captured-log.h"
#include "rig/message-loop.h"
#include "rig/sound-tools.h"
#include "rig/test-environment.h"
#include "ui/module-table.h"
#include "window/clips/import-dialog.h"
#include "window/mcp/ai-control-window.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace
{
// One menu item as the tests see it. The field order matters, because itemsOf fills it with a
// braced list: text, shortcut, enabled, ticked, has a submenu.
struct ItemInfo
{
    juce::String text, keys;
    bool enabled = false, ticked = false, submenu = false;
};

// Every item of a menu and its submenus by its text path ("Export>MIDI>Sequence").
std::map<juce::String, ItemInfo> itemsOf (const juce::PopupMenu& menu, const juce::String& prefix = {})
{
    // A submenu gives an entry for itself as well as for its children, so "Export" and
    // "Export>MIDI" can both be looked up. If two items share a path, the later one wins. Looking
    // up an absent path with [] on the result gives a default entry whose flags are all false.
    std::map<juce::String, ItemInfo> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        // Separators carry no text, so they would collect under the bare prefix as a false entry.
        if (item.isSeparator)
            continue;
        items[prefix + item.text] = {item.text, item.shortcutKeyDescription, item.isEnabled, item.isTicked,
                                     item.subMenu != nullptr};
        if (item.subMenu != nullptr)
            for (auto& [k, v] : itemsOf (*item.subMenu, prefix + item.text + ">"))
                items[k] = v;
    }
    return items;
}

// Finds an item's id by its path, one level per call: "Export>MIDI>Sequence" matches "Export"
// here, then searches its submenu for "MIDI>Sequence", and so on. The first item with a matching
// text decides. Whether the item is enabled is not looked at, so a greyed item can be chosen too.
// The result is 0 when nothing matches, which JUCE also keeps for "no item chosen".
int idOf (const juce::PopupMenu& menu, const juce::String& path)
{
    const auto first = path.upToFirstOccurrenceOf (">", false, false);
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.text != first)
            continue;
        if (path.contains (">") && item.subMenu != nullptr)
            return idOf (*item.subMenu, path.fromFirstOccurrenceOf (">", false, false));
        return item.itemID;
    }
    return 0;
}

// A ready clip holding a real stereo tone: 4800 samples at 48000 Hz make the 0.1 seconds set
// below. The length and rate fields are plain values, so they must be changed together with the
// buffer size.
ClipRecord toneClip (const juce::String& id, const juce::String& name)
{
    ClipRecord clip;
    clip.id = id;
    clip.name = name;
    clip.audio = makeSharedBuffer (2, 4800);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4800; ++i)
            clip.audio->setSample (ch, i, 0.3f * (float)std::sin (i * 0.05));
    clip.sampleRate = 48000.0;
    clip.channels = 2;
    clip.lengthSeconds = 0.1;
    clip.state = ClipState::ready;
    return clip;
}

// Builds a single, undragged click for calling a component's mouse handlers directly. The position
// is relative to c, and c is both the event's target and its origin. The press position and time
// equal the current ones, so it reads as a fresh press.
juce::MouseEvent pressAt (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, now, at, now, 1, false);
}

// The fixture adds short ways to build a menu, choose from it and run the message loop. It relies
// on the base fixture for the main component.
class MenuControlsTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        // The atoms are interned ahead of the base set-up, and only when DISPLAY names an X server
        // to ask.
        if (std::getenv ("DISPLAY") != nullptr)
            platform::internWindowManagerAtoms();
        MainWindowTest::SetUp();
    }

    MainComponent::MenuControls& menus() { return main->getMenuControls(); }
    // Each call builds the menu anew, so the result shows the state at this moment. A map taken
    // from an earlier call does not follow later changes.
    juce::PopupMenu menu (int index) { return menus().getMenuForIndex (index, {}); }
    // Chooses an item as the menu bar would report it, by id and menu index. The assertion leaves
    // only this helper when the path is not found; the calling test goes on, with the failure
    // recorded along with the path.
    void choose (int index, const juce::String& path)
    {
        const int id = idOf (menu (index), path);
        ASSERT_NE (id, 0) << path;
        menus().menuItemSelected (id, index);
    }
    // Runs the message loop for the given time, so that timers, posted callbacks and asynchronous
    // updates get their turn.
    void pump (int ms = 200) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }
};
} // namespace

TEST_F (MenuControlsTest, FirstStartStoresTheHotkeysOnceAndSendsThePageItsMap)
{
    const auto file = getSessionFile();
    ASSERT_TRUE (file.existsAsFile());
    const auto session = loadSessionObject();
    auto* hotkeys = session["hotkeys"].getDynamicObject();
    ASSERT_NE (hotkeys, nullptr);
    juce::StringArray ids;
    for (auto& p : hotkeys->getProperties())
        ids.add (p.name.toString());
    // The order is part of the check: the fifteen actions must be stored in this sequence, because
    // the property names are joined as they come.
    EXPECT_EQ (ids.joinIntoString (","),
               "play,undo,redo,rename,copy,cut,paste,duplicate,pen,find,back,forward,tap,screenshot,effectsOff");
    // The mouse gestures and a few other keys are stored beside the "hotkeys" object, at the top
    // level of the session.
    for (const char* key : {"waveZoomIn", "waveZoomOut", "wavePan", "editUndo", "editRedo", "tapTempo"})
        EXPECT_TRUE (session.getDynamicObject()->hasProperty (key)) << key;

    // Saving again with nothing changed must leave the file's text the same to the last character.
    const auto before = file.loadFileAsString();
    menus().saveHotkeys();
    EXPECT_EQ (file.loadFileAsString(), before);

    // Only five of the fifteen actions go to the page, written with the stored names such as
    // "command+z" and not the "Ctrl + Z" that the menus show.
    EXPECT_EQ (menus().getBindings().pageKeyMapScript(),
               R"(window.__varnKeys={"undo": "command+z", "redo": "command+shift+z", "rename": "command+r", )"
               R"("find": "command+f", "screenshot": "f12"};)");
}

TEST_F (MenuControlsTest, MenusNameTheirItemsAndFollowTheState)
{
    EXPECT_EQ (menus().getMenuBarNames().joinIntoString (","), "File,Edit,View,Options,Help");
    // The five menus have the indexes 0 to 4, so 5 is the first index past the end and has to give
    // an empty menu.
    EXPECT_EQ (menu (5).getNumItems(), 0);

    auto file = itemsOf (menu (0));
    EXPECT_TRUE (file["Open..."].enabled);
    EXPECT_EQ (file["Save"].keys, "Ctrl + S");
    EXPECT_FALSE (file["Export"].enabled); // nothing to export yet

    main->getClipList().add (toneClip ("a", "Alpha"));
    // The second clip is marked as being saved, so that with it selected the single export is
    // greyed while exporting all still has the first clip to offer.
    auto saving = toneClip ("b", "Beta");
    saving.state = ClipState::saving;
    main->getClipList().add (saving);
    main->getClipList().changed (false);
    // The list's change has to be delivered before the clip can be selected by its id and the
    // menus looked at.
    pump (50);
    main->getClipControls().selectClipById ("b", false);
    file = itemsOf (menu (0));
    EXPECT_TRUE (file["Export"].enabled);
    EXPECT_FALSE (file["Export>Single clip"].enabled); // the current clip is being saved
    EXPECT_TRUE (file["Export>Export All"].enabled);
    EXPECT_FALSE (file["Export>Drums"].enabled);
    EXPECT_FALSE (file["Export>MIDI"].enabled);

    auto edit = itemsOf (menu (1));
    EXPECT_EQ (edit["Rename"].keys, "Ctrl + R");
    EXPECT_TRUE (edit["Rename"].enabled);
    EXPECT_EQ (edit["Undo"].keys, "Ctrl + Z");
    // A stored key says "command" where the menu says "Ctrl". The menu is built again after each
    // assignment, since the earlier map still holds the old text.
    menus().assignHotkey (hotkeyRename, "command+shift+n");
    EXPECT_EQ (itemsOf (menu (1))["Rename"].keys, "Ctrl + Shift + N");
    // An empty key takes the hotkey away, and the menu then says "None" instead of leaving the
    // column blank.
    menus().assignHotkey (hotkeyRename, "");
    EXPECT_EQ (itemsOf (menu (1))["Rename"].keys, "None");

    auto options = itemsOf (menu (3));
    EXPECT_TRUE (options["Audio settings"].enabled);
    EXPECT_TRUE (options["AI control (MCP)..."].enabled);
    EXPECT_FALSE (options["AI control (MCP)..."].ticked); // the server is off
    EXPECT_TRUE (options["Browser>Start Page>Reset to Freesound"].ticked);
    EXPECT_FALSE (options["Browser>Start Page>Use This Page at Startup"].enabled);
    // The text after "Opens: " depends on the start page, so the item is found by its prefix.
    // There must be exactly one, it is only information and so is disabled, and the length check
    // makes sure that something follows the prefix.
    int opensItems = 0;
    for (auto& [path, info] : options)
        if (path.startsWith ("Browser>Start Page>Opens: "))
        {
            ++opensItems;
            EXPECT_FALSE (info.enabled);
            EXPECT_GT (path.length(), juce::String ("Browser>Start Page>Opens: ").length());
        }
    EXPECT_EQ (opensItems, 1);

    auto help = itemsOf (menu (4));
    for (const char* text : {"Report a bug", "Logs", "About", "Check for updates"})
        EXPECT_TRUE (help[text].enabled) << text;
}

TEST_F (MenuControlsTest, ViewItemsHideAndShowTheirAreas)
{
    // These are the items that begin ticked. The test checks all of them before choosing any, then
    // chooses all, then checks again, so an item that also switched another area would show.
    const char* areas[] = {"Browser",         "Waveform",          "Device buttons", "Clip area",     "Inputs/outputs",
                           "Export settings", "Playback controls", "Playhead",       "Menu row icons"};
    for (auto* text : areas)
        EXPECT_TRUE (itemsOf (menu (2))[text].ticked) << text;
    for (auto* text : areas)
        choose (2, text);
    for (auto* text : areas)
        EXPECT_FALSE (itemsOf (menu (2))[text].ticked) << text;
    EXPECT_TRUE (main->getPaneFlags().browserHidden);
    EXPECT_TRUE (main->getPaneFlags().playheadHidden);

    // The starting state of the tooltips is not assumed here; choosing the item only has to flip
    // it.
    const bool tips = itemsOf (menu (2))["Tooltips"].ticked;
    choose (2, "Tooltips");
    EXPECT_NE (itemsOf (menu (2))["Tooltips"].ticked, tips);
    choose (2, "Modular mode");
    EXPECT_TRUE (main->getLayout().isModularMode());
    // Resetting the view must bring back the areas hidden in the loop above; the browser stands
    // for them here.
    choose (2, "Reset view");
    EXPECT_FALSE (main->getPaneFlags().browserHidden);

    // The arrangement is a toggle of its own: the first choice shows it and ticks the item, the
    // second hides it again.
    EXPECT_FALSE (itemsOf (menu (2))["Arrangement"].ticked);
    choose (2, "Arrangement");
    EXPECT_TRUE (main->getArrangeControls().isViewShown());
    EXPECT_TRUE (itemsOf (menu (2))["Arrangement"].ticked);
    choose (2, "Arrangement");
    EXPECT_FALSE (main->getArrangeControls().isViewShown());
}

TEST_F (MenuControlsTest, OptionsAndHelpOpenTheirWindows)
{
    choose (3, "AI control (MCP)...");
    ASSERT_NE (main->getMcpControls().getAiControlWindow(), nullptr);
    EXPECT_TRUE (main->getMcpControls().getAiControlWindow()->isVisible());
    main->getMcpControls().closeAiControlWindow();

    choose (3, "Hotkeys");
    // The pointer is kept to compare windows below and to send the Escape key at the end. It must
    // not be used after the window has closed.
    auto* window = menus().getHotkeysWindow();
    ASSERT_NE (window, nullptr);
    choose (3, "Hotkeys");
    EXPECT_EQ (menus().getHotkeysWindow(), window); // brought to the front, not made again
    choose (3, "Colors");
    EXPECT_NE (main->getWindowControls().getColorsWindow(), nullptr);
    choose (4, "About");
    EXPECT_NE (main->getWindowControls().getAboutWindow(), nullptr);
    choose (4, "Report a bug");
    EXPECT_TRUE (main->getStatusText().startsWith ("Copied email address: "));
    // Nothing is expected of this window by name; the item is chosen and the loop is run so that
    // opening it gets carried out.
    choose (3, "MIDI");
    pump (50);

    int opened = 0;
    // These hooks are replaced with counters, so the menu items reach the test instead of the real
    // windows. The first adds 1 and the second adds 10, so a final 11 shows that each ran exactly
    // once.
    menus().openAudioSettings = [&] { ++opened; };
    EXPECT_TRUE (itemsOf (menu (3))["Audio settings"].enabled);
    choose (3, "Audio settings");
    EXPECT_EQ (opened, 1);
    menus().openAiControl = [&] { opened += 10; };
    // The tick follows this answer when the menu is built, so no server has to be started to see
    // it.
    menus().isAiControlRunning = [] { return true; };
    EXPECT_TRUE (itemsOf (menu (3))["AI control (MCP)..."].ticked);
    choose (3, "AI control (MCP)...");
    EXPECT_EQ (opened, 11);

    // Escape with no capture waiting closes the hotkeys window.
    window->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    // The window is gone only once the message loop has run, so the pointer is checked after
    // pumping.
    pump();
    EXPECT_EQ (menus().getHotkeysWindow(), nullptr);
}

TEST_F (MenuControlsTest, InstrumentExportsWriteIntoTheChosenFolder)
{
    const auto folder = root.get().getChildFile ("Exports");
    juce::StringArray titles;
    // Stands in for the folder chooser. It records the title and answers at once, inside the call,
    // so the flag that a chooser is open must already be set by the time this runs.
    menus().chooseExportFolder =
        [&] (const juce::String& title, const juce::File&, std::function<void (juce::File)> done)
    {
        titles.add (title);
        EXPECT_TRUE (menus().isExportChooserOpen());
        done (folder);
    };

    // Nothing to export: a sentence, and no chooser.
    menus().exportSequenceMidi();
    EXPECT_EQ (main->getStatusText(), "The sequence is empty.");
    menus().exportRackAudio (false);
    EXPECT_EQ (main->getStatusText(), "The drum rack is empty.");
    menus().exportPianoRollMidi();
    EXPECT_EQ (main->getStatusText(), "The piano roll is empty.");
    // No title was recorded, so none of the three empty exports got as far as asking for a folder.
    EXPECT_TRUE (titles.isEmpty());

    auto& rack = main->getDrumControls().getRack();
    // A short mono click that falls in a straight line from 0.5 towards zero. Its 2400 samples
    // last 0.05 seconds at 48000 Hz. The same buffer later serves as the Sampler's sample.
    juce::AudioBuffer<float> click (1, 2400);
    for (int i = 0; i < 2400; ++i)
        click.setSample (0, i, 0.5f * (1.0f - (float)i / 2400.0f));
    rack.setPadSample (0, click, 48000.0, "Kick", {});
    rack.setStep (0, 0, 0, true);
    // Pad 0 is the one with a step, so its exported note is the base note itself, 36.
    main->getMidiRouting().drumBaseNote = 36;
    folder.createDirectory();

    auto items = itemsOf (menu (0));
    EXPECT_TRUE (items["Export>MIDI>Sequence"].enabled);
    // The drum sequence has a step but the roll has no notes yet, so the two MIDI items differ in
    // the same menu.
    EXPECT_FALSE (items["Export>MIDI>Piano Roll"].enabled);
    choose (0, "Export>MIDI>Sequence");
    const auto midiFile = folder.getChildFile ("Sequence.mid");
    // The MIDI file is written before the choice returns, so its status and the file can be
    // checked without pumping.
    EXPECT_EQ (main->getStatusText(), "Exported the sequence to " + midiFile.getFullPathName() + ".");
    juce::MidiFile midi;
    juce::FileInputStream in (midiFile);
    ASSERT_TRUE (midi.readFrom (in));
    // Finds the first note-on in whichever track holds it. The value -1 means none found yet and
    // also ends the outer loop, since the break leaves only the inner one.
    int firstNote = -1;
    for (int t = 0; t < midi.getNumTracks() && firstNote < 0; ++t)
        for (auto* e : *midi.getTrack (t))
            if (e->message.isNoteOn())
            {
                firstNote = e->message.getNoteNumber();
                break;
            }
    EXPECT_EQ (firstNote, 36);

    // The audio exports render and write on the disk pool; their sentence comes back.
    choose (0, "Export>Drums");
    EXPECT_TRUE (rig::runMessagesUntil (
        [this] { return main->getStatusText().startsWith ("Exported 1 drum sounds to "); }, 20000))
        << main->getStatusText();
    choose (0, "Export>Sequence");
    const auto sequenceText =
        "Exported the sequence to " + folder.getChildFile ("Sequence.wav").getFullPathName() + ".";
    EXPECT_TRUE (rig::runMessagesUntil ([&] { return main->getStatusText() == sequenceText; }, 20000))
        << main->getStatusText();
    // The titles are joined in the order they were asked for, which shows one chooser for each of
    // the three exports so far.
    EXPECT_EQ (titles.joinIntoString ("|"), "Export sequence MIDI|Export drums|Export sequence");

    // The roll's WAV: a roll that plays an empty Sampler says so; with a sample it renders on the
    // work pool and is written on the disk pool.
    main->getKeysControls().getSynth().addNote (0, 4, 60);
    choose (0, "Export>Piano Roll");
    EXPECT_EQ (main->getStatusText(), "Load a sample on the Sampler. The roll plays it from C4.");
    auto& piano = main->getSamplerControls().getPiano();
    piano.setSample (click, 48000.0, "click");
    // Taking a sample is not finished when setSample returns. Exporting before the piano is idle
    // and has its sample could still meet the empty Sampler.
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return piano.isIdle() && piano.hasSample(); }, 20000));
    choose (0, "Export>Piano Roll");
    const auto rollText =
        "Exported the piano roll to " + folder.getChildFile ("Piano Roll.wav").getFullPathName() + ".";
    EXPECT_TRUE (rig::runMessagesUntil ([&] { return main->getStatusText() == rollText; }, 20000))
        << main->getStatusText();

    // A cancelled chooser says nothing and frees the flag.
    main->setStatus ("before");
    // A cancelled chooser is an empty File handed to done, not a missing call. The callback still
    // has to come, since that is what ends the wait.
    menus().chooseExportFolder = [&] (const juce::String&, const juce::File&, std::function<void (juce::File)> done)
    { done ({}); };
    menus().exportRackAudio (true);
    EXPECT_EQ (main->getStatusText(), "before");
    EXPECT_FALSE (menus().isExportChooserOpen());
}

TEST_F (MenuControlsTest, BounceToClipCropsTheCopyThatDuplicateMade)
{
    auto clip = toneClip ("a", "Alpha");
    // The kept part runs from 1000 to 3000, so the bounced copy must be 3000 - 1000 = 2000 samples
    // long while the source keeps its 4800.
    clip.cropStart = 1000;
    clip.cropEnd = 3000;
    main->getClipList().add (clip);
    // A second clip shows where the copy lands: directly after its source, which moves this one
    // from position 1 to 2.
    main->getClipList().add (toneClip ("z", "Zed"));
    menus().bounceClipToNewClip ("a");
    // The wait ends as soon as no crop job is running, so it relies on the job being counted by
    // the time the bounce call returns.
    ASSERT_TRUE (rig::runMessagesUntil ([this] { return main->getEngine().getCropJobs().getRunning() == 0; }, 20000));
    const auto& records = main->getClipList().getRecords();
    ASSERT_EQ (records.size(), 3u);
    EXPECT_EQ (records[0].id, "a");
    EXPECT_NE (records[1].id, "z");
    EXPECT_EQ (records[1].audio->getNumSamples(), 2000); // the copy holds only what was kept
    EXPECT_EQ (records[0].audio->getNumSamples(), 4800);
    EXPECT_EQ (main->getStatusText(), "Bounced Alpha to a new clip with its edits and devices in the sound.");

    main->setStatus ("quiet");
    // An id that is not in the list does nothing at all: the status keeps its text and no clip is
    // added.
    menus().bounceClipToNewClip ("gone");
    EXPECT_EQ (main->getStatusText(), "quiet");
    EXPECT_EQ (main->getClipList().size(), 3);
}

TEST_F (MenuControlsTest, HotkeysPanelCapturesKeysAndOffersDefaults)
{
    menus().showHotkeysWindow();
    auto* panel = menus().getHotkeysPanel();
    ASSERT_NE (panel, nullptr);
    const auto& rows = panel->getRows();
    // The number fits the seven headers below, the fifteen actions stored in the session and three
    // mouse gestures. Adding an action or a gesture changes it.
    ASSERT_EQ (rows.size(), 25u);
    juce::StringArray headers;
    for (auto& r : rows)
        if (r.kind == HotkeysPanel::headerRow)
            headers.add (r.text);
    EXPECT_EQ (headers.joinIntoString ("|"), "The wave (mouse)|Playback|Editing|Piano roll and Seq|Browser|Tempo|App");

    // Turns an action or gesture into its row number, because headers and other kinds lie between
    // them. The kind must match too, since an action and a gesture can have the same index. The
    // result is -1 when there is no such row.
    auto rowOf = [&] (int kind, int index)
    {
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].kind == kind && rows[i].index == index)
                return (int)i;
        return -1;
    };
    auto& rowsComponent = panel->getRowsComponent();
    // Presses the middle of a row, with rows 32 pixels high: row 3 is pressed at y = 3 * 32 + 16 =
    // 112. The panel must keep that row height for these clicks to land.
    auto click = [&] (int row, juce::ModifierKeys mods) {
        rowsComponent.mouseDown (pressAt (rowsComponent, {300.0f, row * 32.0f + 16.0f}, mods));
    };
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);

    const int undoRow = rowOf (HotkeysPanel::actionRow, hotkeyUndo);
    click (undoRow, left);
    // The dots show that the row is waiting for a key.
    EXPECT_EQ (panel->valueText (undoRow), "...");
    panel->keyPressed (juce::KeyPress ('Y', juce::ModifierKeys::commandModifier, 0));
    EXPECT_EQ (main->getStatusText(), "Undo is Ctrl + Y.");
    EXPECT_EQ (panel->valueText (undoRow), "Ctrl + Y");
    // The captured key is written to the session straight away, in the stored spelling and not the
    // shown one.
    EXPECT_EQ (loadSessionObject()["hotkeys"]["undo"].toString(), "command+y");

    click (undoRow, left);
    // Escape with Shift is refused as a key, while the plain Escape further down cancels the
    // capture. The modifiers therefore have to be looked at before Escape is taken as a cancel.
    panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0));
    EXPECT_EQ (main->getStatusText(), "That key cannot be used. Pick another.");
    click (undoRow, left);
    panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_EQ (panel->getCapturingAction(), -1);
    // Cancelling keeps the key that the row had before, which is the one captured above and not
    // the default.
    EXPECT_EQ (panel->valueText (undoRow), "Ctrl + Y");

    // Redo may not take what Undo has, however it is written.
    menus().assignHotkey (hotkeyRedo, "Ctrl+Y");
    // The new key was written "Ctrl+Y" and the one in use is stored as "command+y". They clash
    // only if both are brought to one spelling before they are compared.
    EXPECT_EQ (main->getStatusText(), "Ctrl + Y is already Undo. Pick another, or change that one first.");

    // Mouse rows: a small wheel move waits on; a Ctrl wheel-up is taken.
    const int zoomRow = rowOf (HotkeysPanel::mouseRow, mouseZoomIn);
    click (zoomRow, left);
    juce::MouseWheelDetails wheel{};
    wheel.deltaY = 0.1f;
    rowsComponent.mouseWheelMove (pressAt (rowsComponent, {300.0f, 40.0f}, {}), wheel);
    // A wheel movement of 0.1 is too small to count, so the row goes on waiting.
    EXPECT_EQ (panel->getCapturingMouse(), mouseZoomIn);
    // A negative delta is a scroll down. With Shift held and a movement of this size, the capture
    // ends with that gesture.
    wheel.deltaY = -0.5f;
    rowsComponent.mouseWheelMove (pressAt (rowsComponent, {300.0f, 40.0f}, juce::ModifierKeys::shiftModifier), wheel);
    EXPECT_EQ (main->getStatusText(), "Zoom in is Shift + scroll down.");
    const int panRow = rowOf (HotkeysPanel::mouseRow, mousePan);
    // The first click starts the capture on the row; the second, with Alt held, is itself the
    // gesture being captured.
    click (panRow, left);
    click (panRow, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier));
    EXPECT_EQ (menus().getBindings().mouse[mousePan], "alt+left");

    // Joins a menu's texts in order and marks the disabled ones, so that one comparison covers
    // wording, order and state.
    auto texts = [] (const juce::PopupMenu& m)
    {
        juce::StringArray out;
        for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
            out.add (it.getItem().text + (it.getItem().isEnabled ? "" : " (off)"));
        return out.joinIntoString ("|");
    };
    // Tap has no default and no key now, so its default reads as none and taking the key away is
    // greyed. Screenshot still has F12, so both of its items can be used.
    EXPECT_EQ (texts (panel->buildRowMenu (rowOf (HotkeysPanel::actionRow, hotkeyTap))),
               "Back to the default (none)|No key (off)");
    EXPECT_EQ (texts (panel->buildRowMenu (rowOf (HotkeysPanel::actionRow, hotkeyScreenshot))),
               "Back to the default (F12)|No key");
    // Item 1 returns the row to its default and item 2 removes its key. Undo goes from "command+y"
    // back to "command+z".
    panel->rowMenuChosen (undoRow, 1);
    EXPECT_EQ (menus().getBindings().keys[hotkeyUndo], "command+z");
    panel->rowMenuChosen (rowOf (HotkeysPanel::actionRow, hotkeyPen), 2);
    EXPECT_EQ (main->getStatusText(), "Pen on or off has no key now.");

    // A triggered click is delivered as a message, so the reset has not happened until the loop
    // has run. It must bring back the pen key removed above and the pan gesture changed before
    // that.
    panel->getResetButton().triggerClick();
    pump (50);
    EXPECT_EQ (main->getStatusText(), "Hotkeys are back to the defaults.");
    EXPECT_EQ (menus().getBindings().keys[hotkeyPen], "b");
    EXPECT_EQ (menus().getBindings().mouse[mousePan], "middle");
}

// A right press on a row opens its menu there, not at a corner of the window.
TEST_F (MenuControlsTest, TheHotkeysRowMenuOpensAtThePointer)
{
    menus().showHotkeysWindow();
    auto* panel = menus().getHotkeysPanel();
    ASSERT_NE (panel, nullptr);
    pump (100);
    auto& rowsComponent = panel->getRowsComponent();
    // The middle of row 5, at y = 5 * 32 + 16 = 176, well away from the corners so that a menu
    // opened at a corner would not pass.
    const juce::Point<float> at (300.0f, 5 * 32.0f + 16.0f);
    rowsComponent.mouseDown (pressAt (rowsComponent, at, juce::ModifierKeys::rightButtonModifier));
    pump (100);
    // Index 0 is the frontmost modal component, which is the popup menu while it is open.
    auto* menu = juce::ModalComponentManager::getInstance()->getModalComponent (0);
    ASSERT_NE (menu, nullptr) << "the row menu is open";
    // The press was given in the rows' own coordinates, while the menu's bounds are on the screen,
    // so the point is converted before they are compared.
    const auto pointer = rowsComponent.localPointToGlobal (at.roundToInt());
    // Eight pixels of slack on each side allow a menu that opens beside the pointer and not
    // exactly under it.
    EXPECT_TRUE (menu->getScreenBounds().expanded (8).contains (pointer))
        << menu->getScreenBounds().toString() << " vs " << pointer.toString();
    // The menu is closed and the loop run before the fixture ends, so that it does not outlive the
    // panel it belongs to.
    juce::PopupMenu::dismissAllActiveMenus();
    pump (100);
}

TEST_F (MenuControlsTest, ScreenshotsGoToPicturesAndTheClipboard)
{
    main->setSize (900, 600);
    // The component needs a window of its own here, since the picture's size is compared with that
    // window further down.
    main->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    main->setVisible (true);
    pump (400);
    const auto folder = root.get().getChildFile ("Pictures").getChildFile ("Tundrel");
    EXPECT_EQ (menus().getScreenshotFolder(), folder);

    // Shots close together share their second; the later one gets "_2".
    for (int i = 0; i < 3; ++i)
        menus().takeScreenshot();
    // The files are written off the message thread; the status follows each of them.
    const auto shots = [&] { return folder.getNumberOfChildFiles (juce::File::findFiles, "Screenshot *.png"); };
    // Waits in steps of 20 ms, up to about ten seconds, and leaves early once three files exist.
    for (int waited = 0; waited < 10000 && shots() < 3; waited += 20)
        pump (20);
    // A file can be seen before its status has been set, so the loop runs a little longer before
    // the text is read.
    pump (200);
    auto files = folder.findChildFiles (juce::File::findFiles, false, "Screenshot *.png");
    ASSERT_EQ (files.size(), 3);
    files.sort();
    // Only one name has to end in "_2". Whether all three shots fall in the same second depends on
    // timing, so no more than that is asked.
    bool sawSecond = false;
    for (auto& f : files)
        sawSecond = sawSecond || f.getFileNameWithoutExtension().endsWith ("_2");
    EXPECT_TRUE (sawSecond);
    EXPECT_TRUE (
        main->getStatusText().startsWith ("Screenshot saved in " + folder.getFullPathName() + ": Screenshot "));
    EXPECT_TRUE (main->getStatusText().endsWith (". It is copied too, to paste.")) << main->getStatusText();

    const auto image = juce::ImageFileFormat::loadFrom (files[0]);
    ASSERT_TRUE (image.isValid());
    // The picture must match the window's own bounds, not merely the size asked for with setSize.
    EXPECT_EQ (image.getWidth(), main->getPeer()->getBounds().getWidth());
    EXPECT_EQ (image.getHeight(), main->getPeer()->getBounds().getHeight());

    // A real client reads the same image off the clipboard.
    juce::ChildProcess xclip;
    if (!juce::File ("/usr/bin/xclip").existsAsFile())
        GTEST_SKIP() << "xclip is not installed";
    // The newest shot is the last one written.
    juce::File newest = files[0];
    // Equal times go to the later name, because of the >= and the sorted list. In one second
    // "Screenshot ... .png" sorts before the same name with "_2", as "." comes before "_".
    for (auto& f : files)
        if (f.getLastModificationTime() >= newest.getLastModificationTime())
            newest = f;
    juce::MemoryBlock pasted;
    // Started here, so the loop below sees it running however late the reader's thread begins.
    ASSERT_TRUE (xclip.start (juce::StringArray{"xclip", "-selection", "clipboard", "-t", "image/png", "-o"}));
    // Reading blocks until the client writes or ends, and the client waits for this program to
    // hand over the image. Reading on the message thread would leave each waiting for the other,
    // so it has a thread of its own.
    std::thread reader (
        [&]
        {
            // The stream gives the block its final size when it is destroyed, which happens as the
            // thread's function ends.
            juce::MemoryOutputStream out (pasted, false);
            char buffer[8192];
            for (int n; (n = xclip.readProcessOutput (buffer, sizeof (buffer))) > 0;)
                out.write (buffer, (size_t)n);
        });
    // The image goes over in pieces, each answered by this message loop, so it keeps running until
    // the client is done; a client still waiting after a minute is stopped so the reader can end.
    for (int i = 0; i < 1200 && xclip.isRunning(); ++i)
        pump (50);
    if (xclip.isRunning())
        xclip.kill();
    // After the join, pasted belongs to this thread alone. It must not be read earlier, since the
    // reader may still be adding to it.
    reader.join();
    juce::MemoryBlock written;
    newest.loadFileAsData (written);
    // Checked apart from the comparison, since an empty paste and an unreadable file would
    // otherwise be equal.
    EXPECT_GT (pasted.getSize(), 0u);
    EXPECT_TRUE (pasted == written);
}

TEST_F (MenuControlsTest, ScreenshotThatCannotBeSavedIsStillCopied)
{
    main->setSize (400, 300);
    main->addToDesktop (0);
    main->setVisible (true);
    pump (300);
    // A file where the Pictures folder should be: nothing can be written under it.
    root.get().getChildFile ("Pictures").replaceWithText ("not a folder");
    menus().takeScreenshot();
    // The status is the only sign that the work is done here, as no file will appear to be
    // counted.
    for (int waited = 0; waited < 10000 && !main->getStatusText().startsWith ("Screenshot"); waited += 20)
        pump (20);
    // Saving and copying succeed or fail apart from each other, and the sentence has to say which
    // of them worked.
    EXPECT_EQ (main->getStatusText(), "Screenshot copied to paste; it could not be saved in Pictures.");
}

TEST_F (MenuControlsTest, AWindowWithNothingToReadIsDrawnInstead)
{
    // Not on the desktop: there is no window to read, so the content is drawn at its size.
    main->setSize (320, 200);
    const auto folder = root.get().getChildFile ("Pictures").getChildFile ("Tundrel");
    const auto shots = [&] { return folder.findChildFiles (juce::File::findFiles, false, "Screenshot *.png"); };
    menus().takeScreenshot();
    for (int waited = 0; waited < 10000 && !main->getStatusText().startsWith ("Screenshot"); waited += 20)
        pump (20);
    // The count is asserted first, because the next line takes the first file of the list.
    ASSERT_EQ (shots().size(), 1) << main->getStatusText();
    const auto image = juce::ImageFileFormat::loadFrom (shots()[0]);
    EXPECT_EQ (image.getWidth(), 320);
    EXPECT_EQ (image.getHeight(), 200);

    // Nothing to draw either: said, and no file is left.
    main->setSize (0, 0);
    menus().takeScreenshot();
    // The old status still begins with "Screenshot", so this loop waits for that text to go, the
    // reverse of the loop above.
    for (int waited = 0; waited < 10000 && main->getStatusText().startsWith ("Screenshot"); waited += 20)
        pump (20);
    EXPECT_EQ (main->getStatusText(), "Could not take a screenshot.");
    EXPECT_EQ (shots().size(), 1);
}

TEST_F (MenuControlsTest, ContextMenusOfferTheWindowCommands)
{
    // Puts the id in front of each text, so the comparison also holds the ids that
    // contextMenuChosen receives. Separators are left out, and an item that only opens a submenu
    // shows the id 0.
    auto texts = [] (const juce::PopupMenu& m)
    {
        juce::StringArray out;
        for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
            if (!it.getItem().isSeparator)
                out.add (juce::String (it.getItem().itemID) + " " + it.getItem().text +
                         (it.getItem().isEnabled ? "" : " (off)"));
        return out.joinIntoString ("|");
    };
    EXPECT_EQ (texts (menus().buildBackgroundMenu()), "16 All effects off|0 Hide|15 Modular mode|12 Reset view");
    // buildWindowMenu fills this in with the clip that its items act on. With no current clip it
    // stays empty and both clip items are greyed.
    juce::String id;
    EXPECT_EQ (texts (menus().buildWindowMenu (id)),
               "90 Export clip (off)|91 Bounce to clip (off)|16 All effects off|0 Hide|15 Modular mode|12 Reset view");
    EXPECT_TRUE (id.isEmpty());

    int offs = 0;
    menus().allEffectsOff = [&] { ++offs; };
    main->getClipList().add (toneClip ("a", "Alpha"));
    main->getClipList().changed (false);
    pump (50);
    main->getClipControls().selectClipById ("a", false);
    EXPECT_EQ (texts (menus().buildWindowMenu (id)),
               "90 Export clip|91 Bounce to clip|16 All effects off|0 Hide|15 Modular mode|12 Reset view");
    EXPECT_EQ (id, "a");
    // The id taken when the menu was built is passed back with the choice, so the command acts on
    // that clip. The copy is in the list as soon as the call returns.
    menus().contextMenuChosen (MainComponent::MenuControls::bounceContextItem, id);
    EXPECT_EQ (main->getClipList().size(), 2);
    menus().contextMenuChosen (MainComponent::MenuControls::effectsOffContextItem, {});
    EXPECT_EQ (offs, 1);
    // The ids of the areas work here as well as the menu's own, and choosing one hides that area.
    menus().contextMenuChosen (PaneFlags::ioId, {});
    EXPECT_TRUE (main->getPaneFlags().ioHidden);
    EXPECT_EQ (main->getStatusText(),
               "Inputs and outputs hidden. Right-click the window or use Edit to show it again.");
    menus().contextMenuChosen (MainComponent::MenuControls::modularContextItem, {});
    EXPECT_TRUE (main->getLayout().isModularMode());
}

TEST_F (MenuControlsTest, SlicesGoOnTheDrumPads)
{
    auto buffer = makeSharedBuffer (1, 48000);
    for (int i = 0; i < 48000; ++i)
        buffer->setSample (0, i, 0.5f);
    // Twenty starts, 2000 frames apart, are more than the sixteen pads. The last four are dropped
    // and the status says so.
    std::vector<int> starts;
    for (int i = 0; i < 20; ++i)
        starts.push_back (i * 2000);
    auto& rack = main->getDrumControls().getRack();
    main->getViewControls().sliceToPads (buffer, 48000.0, "my.loop.wav", starts, 48000);
    EXPECT_EQ (main->getStatusText(),
               "16 slices are on pads 1 to 16 (the first 16 of 20). Undo puts the old pads back.");
    // Only the last extension is removed from the name, so "my.loop.wav" becomes "my.loop", with
    // numbers counted from 1.
    EXPECT_EQ (rack.getPadName (0), "my.loop 1");
    EXPECT_EQ (rack.getPadName (15), "my.loop 16");
    EXPECT_TRUE (main->isModuleOpen (Module::drums));

    // Three frames: the one-frame fade in silences the first, the fade out leaves the last.
    main->getViewControls().sliceToPads (buffer, 48000.0, "   .wav", {100}, 103);
    EXPECT_EQ (main->getStatusText(), "1 slice is on pads 1 to 1. Undo puts the old pads back.");
    EXPECT_EQ (rack.getPadName (0), "Slice 1");

    main->setStatus ("quiet");
    // A rate of 500 Hz and a missing buffer are each turned down without a word, so the status
    // stays as it was.
    main->getViewControls().sliceToPads (buffer, 500.0, "x", {0}, 10);
    main->getViewControls().sliceToPads (nullptr, 48000.0, "x", {0}, 10);
    EXPECT_EQ (main->getStatusText(), "quiet");
}

// The arrangement's exports sit in File > Export > Arrangement, each enabled when its track (or
// any track, for the mix) holds audio, and reach the arrangement's export.
TEST_F (MenuControlsTest, TheArrangementExportsAreInTheExportMenu)
{
    auto items = itemsOf (menu (0));
    ASSERT_TRUE (items.count ("Export>Arrangement>Mix (Arrange.wav)"));
    EXPECT_FALSE (items["Export>Arrangement>Mix (Arrange.wav)"].enabled);
    // The item is greyed, but choosing it by id still reaches the export, which has to answer for
    // itself that there is nothing to write.
    choose (0, "Export>Arrangement>Mix (Arrange.wav)");
    EXPECT_EQ (main->getStatusText(), "The arrangement is empty.");

    main->getClipList().add (toneClip ("t", "Tone"));
    main->getClipList().changed (false);
    auto& arrange = main->getArrangeControls();
    ArrangeRegion region;
    region.id = "arr-00000000000000000000000000000001";
    region.clip = "t";
    region.name = "Tone";
    // Tracks count from 0 in the engine and from 1 in the menu, so track 2 enables "Track 3" and
    // leaves "Track 1" greyed.
    region.track = 2;
    ASSERT_TRUE (arrange.getEngine().addRegion (region));
    items = itemsOf (menu (0));
    EXPECT_TRUE (items["Export>Arrangement"].enabled);
    EXPECT_TRUE (items["Export>Arrangement>Mix (Arrange.wav)"].enabled);
    EXPECT_TRUE (items["Export>Arrangement>Every track (Track n.wav)"].enabled);
    EXPECT_TRUE (items["Export>Arrangement>Track 3"].enabled);
    EXPECT_FALSE (items["Export>Arrangement>Track 1"].enabled);
    // The ids are fixed numbers that the selection handler tells apart, so moving them shows up
    // here.
    EXPECT_EQ (idOf (menu (0), "Export>Arrangement>Track 8"), 57);
    EXPECT_EQ (idOf (menu (0), "Export>Arrangement>Every track (Track n.wav)"), 49);
    choose (0, "Export>Arrangement>Track 1");
    EXPECT_EQ (main->getStatusText(), "That track is empty.");
}

TEST_F (MenuControlsTest, TypedSoundsArriveWholeOrSayWhyAndExportAllNamesEveryFile)
{
    if (!rig::hasTools ({"ffmpeg", "ffprobe", "lame"}))
        GTEST_SKIP() << "ffmpeg or lame missing";
    const auto folder = root.get().getChildFile ("typed");
    folder.createDirectory();
    const auto source = folder.getChildFile ("source.wav");
    // Four seconds of pink noise with a fixed seed, as 16-bit stereo, so every run starts from the
    // same sound. The files below are made from it.
    ASSERT_TRUE (rig::runsOk ({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "anoisesrc=d=4:c=pink:a=0.2:seed=3", "-ac",
                               "2", "-c:a", "pcm_s16le", source.getFullPathName()}));
    const auto mp3 = folder.getChildFile ("no_header.mp3");
    // Here -t leaves out the information frame and -V 2 makes the bit rate vary, so the length
    // cannot be read from a header or worked out from the file size.
    ASSERT_TRUE (rig::runsOk ({"lame", "--quiet", "-t", "-V", "2", source.getFullPathName(), mp3.getFullPathName()}));
    const auto mulaw = folder.getChildFile ("mulaw.wav");
    ASSERT_TRUE (rig::runsOk ({"ffmpeg", "-v", "error", "-i", source.getFullPathName(), "-ar", "8000", "-c:a",
                               "pcm_mulaw", mulaw.getFullPathName()}));
    const auto ogg = folder.getChildFile ("tone.ogg");
    ASSERT_TRUE (rig::runsOk (
        {"ffmpeg", "-v", "error", "-i", source.getFullPathName(), "-c:a", "libvorbis", ogg.getFullPathName()}));
    const auto empty = folder.getChildFile ("empty.wav");
    empty.create();
    main->setTooltipsOn (true);
    main->setSize (1400, 900);

    // Each path typed into the dialog of File > Import..., as the user does.
    const auto typeIntoImport = [this] (const juce::File& file)
    {
        // A marker text, so the wait below can tell that the import has spoken. With no chooser
        // open and no import running, the other two conditions could hold before anything was
        // said.
        main->setStatus ("Typing a path");
        choose (0, "Import...");
        auto* window = main->getClipControls().getImportDialog();
        // Gives false so that the caller's assertion stops the test, as there is no path field to
        // type into.
        if (window == nullptr)
            return false;
        auto& field = window->getDialog().getPathField();
        field.setText (file.getFullPathName());
        field.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        return rig::runMessagesUntil (
            [this]
            {
                return !main->getClipControls().isImportChooserOpen() &&
                       main->getClipControls().runningImports() == 0 && main->getStatusText() != "Typing a path";
            },
            60000);
    };
    // Writes a picture of the whole main component under the given name, to be looked at by eye;
    // nothing is compared with it.
    const auto shoot = [this] (const char* name)
    {
        juce::FileOutputStream out (rig::shotFile (name));
        juce::PNGImageFormat().writeImageToStream (main->createComponentSnapshot (main->getLocalBounds()), out);
    };

    ASSERT_TRUE (typeIntoImport (mp3));
    EXPECT_EQ (main->getStatusText(), "Imported 1 sound");
    // A new import is the last record. Its length must equal a full decode of the same file, so a
    // sound cut short or padded would fail.
    EXPECT_EQ (main->getClipList().editRecords().back().audio->getNumSamples(),
               rig::decodeWithFfmpeg (mp3).audio.getNumSamples());

    // A refused file is logged; the File menu's note on why its items are greyed is not.
    CapturedLog log;
    ASSERT_TRUE (typeIntoImport (empty));
    EXPECT_EQ (main->getStatusText(), "Could not read that file. empty.wav: the file is empty");
    EXPECT_TRUE (log.has ("Could not read that file. empty.wav: the file is empty")) << log.text();
    shoot ("import-refused.png");
    choose (0, "Import...");
    ASSERT_TRUE (main->getClipControls().isImportChooserOpen());
    // Building the File menu is enough to set the note, so the returned menu is not used.
    menu (0);
    EXPECT_EQ (main->getStatusText(), "Open, Save and Import wait until the Import sounds window is closed.");
    EXPECT_FALSE (log.has ("wait until")) << log.text();
    // The dialog is closed before the next import, because Import... has to wait while it is open.
    main->getClipControls().getImportDialog()->closeButtonPressed();
    ASSERT_TRUE (rig::runMessagesUntil ([this] { return !main->getClipControls().isImportChooserOpen(); }));

    // What the program's readers do not take comes through the converter.
    ASSERT_TRUE (typeIntoImport (mulaw));
    EXPECT_EQ (main->getStatusText(), "Imported 1 sound");
    EXPECT_EQ (main->getClipList().editRecords().back().quality, "WAV 8-bit 8kHz");

    ASSERT_TRUE (typeIntoImport (ogg));
    EXPECT_EQ (main->getStatusText(), "Imported 1 sound");
    // The decoded sound is kept as 32-bit float, which is what the table shows for it.
    EXPECT_EQ (formatClipBitDepth (main->getClipList().editRecords().back()), "32f");
    // The three sounds that were read are here; the refused empty file added no record.
    ASSERT_EQ (main->getClipList().size(), 3);
    shoot ("import-three.png");

    // Export all of them: the status names every file once the last is written.
    const auto exports = root.get().getChildFile ("exports");
    // The folder is set beforehand, so Export All starts writing without asking for one.
    main->getClipControls().getExportRow().useSaveFolder (exports);
    choose (0, "Export>Export All");
    // Exports run in the background, so this is the text while they are under way. The loop has
    // not run since the choice, so it cannot have been replaced yet.
    EXPECT_EQ (main->getStatusText(), "Exporting 3 clips");
    ASSERT_TRUE (rig::runMessagesUntil ([this] { return main->getClipControls().runningExports() == 0; }, 60000));
    juce::StringArray files;
    for (const auto& clip : main->getClipList().editRecords())
    {
        EXPECT_EQ (clip.state, ClipState::saved);
        EXPECT_EQ (juce::File (clip.savedFile).getParentDirectory(), exports);
        EXPECT_TRUE (juce::File (clip.savedFile).existsAsFile());
        // The names are gathered in record order, and the status must list them in that same
        // order.
        files.add (juce::File (clip.savedFile).getFileName());
    }
    // The separator is not plain ASCII, so it is passed as UTF-8 explicitly; a juce::String made
    // from a bare char literal expects ASCII.
    EXPECT_EQ (main->getStatusText(), "Exported 3 clips to " + exports.getFullPathName() + ": " +
                                          files.joinIntoString (juce::CharPointer_UTF8 (" \xc2\xb7 ")));
    shoot ("export-all.png");
}
