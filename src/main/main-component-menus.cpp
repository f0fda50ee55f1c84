/*
 * Builds the menu bar and the context menus from the window's current state and carries out what
 * is chosen in them. Menus are assembled afresh on request, so ticks and greyed items show the
 * state at opening. A choice comes back as a number: menuItemSelected reads it together with the
 * index of its menu, while contextMenuChosen has a set of ids to itself. Some features are reached
 * through optional hooks, which are tested both when an item is built and when it runs. The
 * constructor also connects key commands and the page tick to this object, and the destructor
 * takes them away again.
 */
#include "main/main-component-menus.h"
#include "window/clips/file-commands-wait.h"

#include "commands/hotkeys-panel.h"
#include "fetch/fetch-controls.h"
#include "page/navigation.h"
#include "page/start-page.h"
#include "ui/window-controls.h"
#include "window/audio/audio-controls.h"
#include "window/clips/clip-table-controls.h"
#include "window/clips/work-file-controls.h"
#include "window/drums/drum-controls.h"
#include "window/keys/keys-controls.h"
#include "window/notes/note-controls.h"
#include "window/page/browser-controls.h"
#include "window/page/page-controls.h"

namespace
{
// View items, in menu order, with the area each one shows.
constexpr int viewAreaItems[] = {PaneFlags::browserId,   PaneFlags::waveId,     PaneFlags::devicesId,
                                 PaneFlags::clipsId,     PaneFlags::ioId,       PaneFlags::exportId,
                                 PaneFlags::transportId, PaneFlags::playheadId, PaneFlags::ticksId};

const char* viewAreaText (int id)
{
    switch (id)
    {
    case PaneFlags::browserId:
        return "Browser";
    case PaneFlags::waveId:
        return "Waveform";
    case PaneFlags::devicesId:
        return "Device buttons";
    case PaneFlags::clipsId:
        return "Clip area";
    case PaneFlags::ioId:
        return "Inputs/outputs";
    case PaneFlags::exportId:
        return "Export settings";
    case PaneFlags::transportId:
        return "Playback controls";
    case PaneFlags::playheadId:
        return "Playhead";
    // Ticks land here, as would an id with no case of its own, so a new area needs a case above or
    // it will be labelled as the menu row icons.
    default:
        return "Menu row icons";
    }
}

// Ids need to be distinct within one menu of the bar only, since the handler gets the menu's index
// too: 1 is Undo in Edit and Audio settings in Options.
enum EditItem
{
    undoItem = 1,
    redoItem,
    renameItem,
    effectsOffItem = 9
};
// These share the View menu with the PaneFlags area ids. The handler tests the range from waveId
// to ticksId first, so a value inside that range would act on an area instead.
enum ViewItem
{
    resetViewItem = 4,
    tooltipsItem = 7,
    modularItem = 8,
    arrangementItem = 20
};
// Includes the items of the nested Start Page menu: a choice in a submenu is reported under the
// same top-level index, so they need ids that are free in Options.
enum OptionsItem
{
    audioItem = 1,
    hotkeysItem,
    midiItem,
    colorsItem,
    aiItem = 6,
    useThisPageItem = 10,
    resetStartItem,
    opensItem
};
enum HelpItem
{
    reportBugItem = 2,
    aboutItem,
    updatesItem,
    logsItem
};

bool clipExportable (const ClipRecord& clip)
{
    // A clip needs sound with at least one sample, and one that is being saved already is left
    // out. The audio pointer is tested before it is used.
    return clip.audio != nullptr && clip.audio->getNumSamples() > 0 && clip.state != ClipState::saving;
}

// The part of an address after "//" up to the first "/" or ":".
juce::String hostOf (const juce::String& address)
{
    auto rest = address.fromFirstOccurrenceOf ("//", false, false);
    // Whichever separator comes first ends the host. For "host:80/a" the colon is at 4 and the
    // slash at 7, so the end drops from 9 to 7 and then to 4, leaving "host". An address without
    // "//" gives an empty string.
    const int slash = rest.indexOfChar ('/'), colon = rest.indexOfChar (':');
    int end = rest.length();
    if (slash >= 0)
        end = juce::jmin (end, slash);
    if (colon >= 0)
        end = juce::jmin (end, colon);
    return rest.substring (0, end);
}

// Exists for the shortcut text: the short form of addItem used elsewhere here has no place for it.
juce::PopupMenu::Item item (int id, const juce::String& text, bool enabled, bool ticked = false,
                            const juce::String& keys = {})
{
    juce::PopupMenu::Item i (text);
    i.itemID = id;
    i.isEnabled = enabled;
    i.isTicked = ticked;
    i.shortcutKeyDescription = keys;
    return i;
}
} // namespace

MainComponent::MenuControls::MenuControls (MainComponent& o) : owner (o)
{
    chooseExportFolder =
        [this] (const juce::String& title, const juce::File& start, std::function<void (juce::File)> done)
    {
        // The chooser is a member because the dialog runs on after this returns, and destroying
        // the object would end it. Starting another replaces the one before.
        chooser = std::make_unique<FolderChooser> (title, start);
        chooser->launchAsync (&owner, std::move (done));
    };

    auto& keys = owner.getWorkFileControls().keys;
    keys.takeScreenshot = [this] { takeScreenshot(); };
    // Looks the hook up when the key is pressed, so it may be set after construction; until then
    // the key does nothing.
    keys.allEffectsOff = [this]
    {
        if (allEffectsOff)
            allEffectsOff();
    };
    keys.pageGoBack = [this] { owner.getBrowserControls().pageGoBack(); };
    keys.pageGoForward = [this] { owner.getBrowserControls().pageGoForward(); };
    keys.showFindOnPage = [this] { owner.getBrowserControls().openFindBar(); };
    // The page does not keep the window's bindings by itself, so they are sent to it again on the
    // page tick.
    owner.getPageControls().onPageTick = [this] { pushPageHotkeys(); };
    loadHotkeys();
}

MainComponent::MenuControls::~MenuControls()
{
    *alive = false;
    // These functions captured this object but belong to controls that can outlive it, so they
    // must be emptied before it goes.
    owner.getPageControls().onPageTick = nullptr;
    auto& keys = owner.getWorkFileControls().keys;
    keys.takeScreenshot = keys.allEffectsOff = keys.pageGoBack = keys.pageGoForward = keys.showFindOnPage = nullptr;
    // The hotkeys window calls back into this object through its hooks, so it is closed while the
    // members are still there.
    hotkeysWindow = nullptr;
}

juce::StringArray MainComponent::MenuControls::getMenuBarNames()
{
    // The order is a contract: the index of a name here selects the menu in getMenuForIndex and
    // the branch in menuItemSelected.
    return {"File", "Edit", "View", "Options", "Help"};
}

juce::PopupMenu MainComponent::MenuControls::getMenuForIndex (int menuIndex, const juce::String&)
{
    switch (menuIndex)
    {
    case 0:
        return fileMenu();
    case 1:
        return editMenu();
    case 2:
        return viewMenu();
    case 3:
        return optionsMenu();
    case 4:
        return helpMenu();
    // An index outside the five menus gives an empty menu.
    default:
        return {};
    }
}

bool MainComponent::MenuControls::choosersIdle()
{
    // Idle means there is no reason to wait, so the greyed items and the explaining sentence
    // cannot disagree.
    return busyReason().isEmpty();
}

bool MainComponent::MenuControls::anythingToExport()
{
    auto& rack = owner.getDrumControls().getRack();
    // Decides whether the Export submenu opens at all; the single items in it are judged one by
    // one later. The argument -1 asks about the arrangement as a whole, and a missing hook counts
    // as no audio.
    return owner.clipList.size() > 0 || rack.hasAnySample() || rack.hasAnySteps() ||
           owner.getKeysControls().getSynth().hasRollNotes() || (arrangementHasAudio && arrangementHasAudio (-1));
}

juce::String MainComponent::MenuControls::busyReason()
{
    return fileCommandsWait (fileCommandHolds (owner.getClipControls(), owner.getWorkFileControls()));
}

juce::PopupMenu MainComponent::MenuControls::fileMenu()
{
    const bool idle = choosersIdle();
    // A greyed item says why, on the status line under the open menu: a hint, no failure to log.
    if (!idle)
        if (const auto reason = busyReason(); reason.isNotEmpty())
            owner.setStatus (reason, StatusKind::news);
    juce::PopupMenu menu;
    auto& keys = owner.getWorkFileControls().keys;
    menu.addItem (item (openItem, "Open...", idle, false, hotkeyDisplayText (keys.openChord)));
    menu.addItem (item (saveItem, "Save", idle, false, hotkeyDisplayText (keys.saveChord)));
    menu.addItem (item (saveAsItem, "Save As...", idle, false, hotkeyDisplayText (keys.saveAsChord)));
    menu.addSeparator();
    menu.addItem (importItem, "Import...", idle);
    juce::PopupMenu exports;
    // Passes true, so the single clip item depends on the selected clip alone.
    getExportMenu (exports, true);
    menu.addSubMenu ("Export", exports, anythingToExport());
    return menu;
}

void MainComponent::MenuControls::getExportMenu (juce::PopupMenu& menu, bool singleClipEnabled)
{
    // May be null when nothing is selected, which the single clip item checks for.
    const auto* current = owner.clipList.at (owner.getClipControls().selectedClipIndex());
    bool anyClip = false;
    // Stops at the first clip that can be exported, since one is enough to enable "Export All".
    for (int i = 0; i < owner.clipList.size() && !anyClip; ++i)
        anyClip = clipExportable (*owner.clipList.at (i));
    auto& rack = owner.getDrumControls().getRack();
    // Read once because the steps and notes are used twice, for the audio items and for the MIDI
    // submenu; the MIDI submenu opens if either is present.
    const bool samples = rack.hasAnySample(), steps = rack.hasAnySteps();
    const bool notes = owner.getKeysControls().getSynth().hasRollNotes();

    menu.addItem (exportSingleItem, "Single clip",
                  singleClipEnabled && current != nullptr && clipExportable (*current));
    menu.addItem (exportAllItem, "Export All", anyClip);
    menu.addItem (exportDrumsItem, "Drums", samples);
    menu.addItem (exportSequenceItem, "Sequence", steps);
    menu.addItem (exportRollItem, "Piano Roll", notes);
    juce::PopupMenu midi;
    midi.addItem (exportSequenceMidiItem, "Sequence", steps);
    midi.addItem (exportRollMidiItem, "Piano Roll", notes);
    menu.addSubMenu ("MIDI", midi, steps || notes);

    // The arrangement's own files; the handler maps these ids to its export targets.
    const auto trackHasAudio = [this] (int track) { return arrangementHasAudio && arrangementHasAudio (track); };
    juce::PopupMenu arrangement;
    arrangement.addItem (arrangeMixItem, "Mix (Arrange.wav)", trackHasAudio (-1));
    arrangement.addItem (arrangeTracksItem, "Every track (Track n.wav)", trackHasAudio (-1));
    arrangement.addSeparator();
    // Ids and track arguments count from 0 and labels from 1: track 0 has the id arrangeTrackItem
    // and reads "Track 1", track 7 has arrangeTrackItem + 7 and reads "Track 8". The eight ids in
    // a row must stay free.
    for (int track = 0; track < 8; ++track)
        arrangement.addItem (arrangeTrackItem + track, "Track " + juce::String (track + 1), trackHasAudio (track));
    menu.addSubMenu ("Arrangement", arrangement, trackHasAudio (-1));
}

juce::PopupMenu MainComponent::MenuControls::editMenu()
{
    auto& history = owner.clipList.getHistory();
    const int row = owner.getClipControls().selectedClipIndex();
    juce::PopupMenu menu;
    menu.addItem (item (undoItem, "Undo", history.canUndo(), false, hotkeyShortcutText (hotkeyUndo)));
    menu.addItem (item (redoItem, "Redo", history.canRedo(), false, hotkeyShortcutText (hotkeyRedo)));
    menu.addItem (
        item (renameItem, "Rename", row >= 0 && row < owner.clipList.size(), false, hotkeyShortcutText (hotkeyRename)));
    menu.addSeparator();
    // The shortcut text is asked for only if a key is bound, so an unbound action shows no key.
    menu.addItem (
        item (effectsOffItem, "All effects off", allEffectsOff != nullptr, false,
              bindings.keys[hotkeyEffectsOff].isEmpty() ? juce::String() : hotkeyShortcutText (hotkeyEffectsOff)));
    return menu;
}

juce::PopupMenu MainComponent::MenuControls::viewMenu()
{
    juce::PopupMenu menu;
    // The PaneFlags id doubles as the menu id. The tick means visible, so the hidden flag is
    // negated.
    for (int id : viewAreaItems)
        menu.addItem (id, viewAreaText (id), true, !owner.panes.isAreaHidden (id));
    menu.addSeparator();
    menu.addItem (modularItem, "Modular mode", true, owner.layout.isModularMode());
    menu.addItem (tooltipsItem, "Tooltips", true, owner.statusLine.areTooltipsOn());
    // The arrangement has no button of its own in the device rows: it opens from here.
    menu.addItem (arrangementItem, "Arrangement", toggleArrangeView != nullptr,
                  isArrangeViewShown && isArrangeViewShown());
    menu.addSeparator();
    menu.addItem (resetViewItem, "Reset view");
    return menu;
}

juce::PopupMenu MainComponent::MenuControls::optionsMenu()
{
    // An ordinary recording and an armed one both count, and either greys the audio settings.
    const bool recording = owner.getAudioControls().isRecording() || (armedRecordingRuns && armedRecordingRuns());
    juce::PopupMenu menu;
    menu.addItem (audioItem, "Audio settings", openAudioSettings != nullptr && !recording);
    menu.addItem (hotkeysItem, "Hotkeys");
    menu.addItem (midiItem, "MIDI");
    menu.addItem (colorsItem, "Colors");
    menu.addItem (aiItem, "AI control (MCP)...", openAiControl != nullptr, isAiControlRunning && isAiControlRunning());

    const auto shown = owner.getBrowserControls().getAddressField().getText().trim();
    const auto start = page::startPageUrl (owner.settings.getString ("startPage"));
    juce::PopupMenu startPage;
    // Offered for a full http or https address that differs from the current start page, so
    // half-typed text or a bare site name in the address field leaves it grey.
    startPage.addItem (useThisPageItem, "Use This Page at Startup",
                       (shown.startsWith ("http://") || shown.startsWith ("https://")) && shown != start);
    // Stays enabled even when it is ticked, the tick showing that the default start page is in
    // use.
    startPage.addItem (resetStartItem, "Reset to " + juce::String (page::defaultStartSiteName), true,
                       start == page::defaultStartSite);
    startPage.addSeparator();
    // Disabled on purpose: it is a line of information showing the host of the current start page,
    // not a command.
    startPage.addItem (opensItem, "Opens: " + hostOf (start), false);
    juce::PopupMenu browser;
    browser.addSubMenu ("Start Page", startPage);
    menu.addSubMenu ("Browser", browser);
    return menu;
}

juce::PopupMenu MainComponent::MenuControls::helpMenu()
{
    juce::PopupMenu menu;
    menu.addItem (reportBugItem, "Report a bug");
    menu.addItem (logsItem, "Logs");
    menu.addItem (aboutItem, "About");
    // Greyed while an update is downloading, so a check cannot be started from here during that
    // time.
    menu.addItem (updatesItem, "Check for updates", !owner.getFetchControls().isUpdateDownloading());
    return menu;
}

void MainComponent::MenuControls::menuBarActivated (bool isActive)
{
    // Called on opening and on closing alike, so the keys lent to the menu are given back.
    owner.getPageControls().lendKeysToMenu (isActive);
    // The display tells the window what a closed menu uncovered, but a call with a reply made
    // before the window reads that word (the menu bar's own pointer query, a chosen command's
    // layout) takes it off the connection, where it waits unread until the next event from the
    // display: the menu's image stays until the pointer moves. The window is painted again
    // without waiting for it.
    if (!isActive)
        if (auto* window = owner.getTopLevelComponent())
            window->repaint();
}

void MainComponent::MenuControls::menuItemSelected (int id, int menuIndex)
{
    // The id means something only together with menuIndex, so the index is tested first and each
    // menu has its own branch that returns.
    auto& work = owner.getWorkFileControls();
    auto& clips = owner.getClipControls();
    if (menuIndex == 0)
    {
        switch (id)
        {
        case openItem:
            work.chooseWorkToOpen();
            return;
        case saveItem:
            work.saveWork();
            return;
        case saveAsItem:
            work.saveWorkAs();
            return;
        case importItem:
            clips.chooseSoundsToImport();
            return;
        case exportSingleItem:
            // The selected clip is looked up again at this point, as the selection may have
            // changed since the menu was built. If there is none, nothing happens.
            if (const auto* clip = owner.clipList.at (clips.selectedClipIndex()))
                clips.exportSelectedClips (juce::StringArray (clip->id));
            return;
        case exportAllItem:
            clips.exportAllClips();
            return;
        case exportDrumsItem:
            // The flag picks the content: false exports the drum sounds, true the sequence.
            exportRackAudio (false);
            return;
        case exportSequenceItem:
            exportRackAudio (true);
            return;
        case exportRollItem:
            exportPianoRollWav();
            return;
        case exportSequenceMidiItem:
            exportSequenceMidi();
            return;
        case exportRollMidiItem:
            exportPianoRollMidi();
            return;
        default:
            // Ids from 48 to 57 are passed on unchanged to the export hook, if one is set; other
            // unknown ids are ignored.
            if (id >= 48 && id <= 57 && handleExportCommand)
                handleExportCommand (id);
            return;
        }
    }
    if (menuIndex == 1)
    {
        switch (id)
        {
        case undoItem:
            work.undoLastChange();
            return;
        case redoItem:
            work.redoLastChange();
            return;
        case renameItem:
            clips.renameSelectedClip();
            return;
        case effectsOffItem:
            if (allEffectsOff)
                allEffectsOff();
            return;
        default:
            return;
        }
    }
    if (menuIndex == 2)
    {
        // Relies on the area ids from waveId to ticksId being one unbroken range, tested before
        // the menu's own items.
        if (id >= PaneFlags::waveId && id <= PaneFlags::ticksId)
            owner.handleHideMenuItem (id);
        else if (id == modularItem)
            owner.setModularMode (!owner.layout.isModularMode());
        else if (id == tooltipsItem)
            owner.setTooltipsOn (!owner.statusLine.areTooltipsOn());
        else if (id == resetViewItem)
            owner.resetLayout();
        else if (id == arrangementItem && toggleArrangeView)
            toggleArrangeView();
        return;
    }
    if (menuIndex == 3)
    {
        switch (id)
        {
        case audioItem:
            // Tested again although the item is greyed while recording, because a recording can
            // begin while the menu is open.
            if (owner.getAudioControls().isRecording())
                owner.setStatus ("Stop the recording before changing audio settings.", StatusKind::failure);
            else if (openAudioSettings)
                openAudioSettings();
            return;
        case hotkeysItem:
            showHotkeysWindow();
            return;
        case midiItem:
            owner.getNoteControls().showMidiWindow();
            return;
        case colorsItem:
            owner.showColorsWindow();
            return;
        case aiItem:
            if (openAiControl)
                openAiControl();
            return;
        case useThisPageItem:
            owner.setStartPage (owner.getBrowserControls().getAddressField().getText());
            return;
        case resetStartItem:
            // An empty address stands for going back to the default start page.
            owner.setStartPage ({});
            return;
        default:
            return;
        }
    }
    if (menuIndex == 4)
    {
        switch (id)
        {
        case reportBugItem:
            owner.getBrowserControls().copySupportAddress();
            return;
        case logsItem:
            owner.openLogsFolder();
            return;
        case aboutItem:
            owner.showAboutWindow();
            return;
        case updatesItem:
            owner.getFetchControls().startUpdateCheck (true);
            return;
        default:
            return;
        }
    }
}

juce::MenuBarModel* MainComponent::getMenuBarModel()
{
    // The window keeps ownership; the caller gets a plain pointer, which is null while there are
    // no menu controls.
    return menuControls.get();
}

juce::PopupMenu MainComponent::MenuControls::buildBackgroundMenu()
{
    juce::PopupMenu menu;
    // The context menus use ids of their own because contextMenuChosen is given no menu index to
    // tell equal numbers apart.
    menu.addItem (effectsOffContextItem, "All effects off", allEffectsOff != nullptr);
    menu.addSeparator();
    // The window adds the area items itself, and their ids come back through the PaneFlags range
    // in contextMenuChosen.
    owner.buildHideMenu (menu);
    menu.addItem (modularContextItem, "Modular mode", true, owner.layout.isModularMode());
    menu.addSeparator();
    menu.addItem (resetViewContextItem, "Reset view");
    return menu;
}

juce::PopupMenu MainComponent::MenuControls::buildWindowMenu (juce::String& clipId)
{
    const auto* clip = owner.clipList.at (owner.getClipControls().selectedClipIndex());
    // Stricter than clipExportable: a clip that is still being captured is refused as well, since
    // this test also guards the bounce.
    const bool usable = clip != nullptr && clip->audio != nullptr && clip->audio->getNumSamples() > 0 &&
                        clip->state != ClipState::capturing && clip->state != ClipState::saving;
    // Hands the clip's id back to the caller, who passes it to contextMenuChosen. The command then
    // acts on the clip the menu was opened for, even if the selection moves in the meantime. An
    // empty id means no clip could be used.
    clipId = usable ? clip->id : juce::String();
    juce::PopupMenu menu;
    menu.addItem (exportClipContextItem, "Export clip", usable);
    menu.addItem (bounceContextItem, "Bounce to clip", usable);
    menu.addSeparator();
    menu.addItem (effectsOffContextItem, "All effects off", allEffectsOff != nullptr);
    menu.addSeparator();
    owner.buildHideMenu (menu);
    menu.addItem (modularContextItem, "Modular mode", true, owner.layout.isModularMode());
    menu.addSeparator();
    menu.addItem (resetViewContextItem, "Reset view");
    return menu;
}

void MainComponent::MenuControls::contextMenuChosen (int id, const juce::String& clipId)
{
    // Area ids are tested first here too, so the context ids must stay outside the range from
    // waveId to ticksId.
    if (id >= PaneFlags::waveId && id <= PaneFlags::ticksId)
        owner.handleHideMenuItem (id);
    else if (id == resetViewContextItem)
        owner.resetLayout();
    else if (id == modularContextItem)
        owner.setModularMode (!owner.layout.isModularMode());
    else if (id == effectsOffContextItem && allEffectsOff)
        allEffectsOff();
    else if (id == exportClipContextItem && clipId.isNotEmpty())
        owner.getClipControls().exportSelectedClips (juce::StringArray (clipId));
    else if (id == bounceContextItem && clipId.isNotEmpty())
        bounceClipToNewClip (clipId);
}
