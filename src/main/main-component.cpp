/*
 * Assembles the main window on top of an engine and hands input on to the controllers that answer
 * it. The constructor binds to the engine, loads the saved layout, builds panels and handles, then
 * the controllers, and only then runs the start-up and sets the size. Keys, wheel moves, dropped
 * files, menus and the close question are passed to those controllers, several of them behind null
 * checks. The module queries at the end combine layout, pane and device flags, and refreshFacts
 * copies their answers into one table.
 */
#include "main/main-component-controls.h"
#include "main/main-component-parts.h"
#include "main/main-component-widgets.h"

#include "window/app/display-rate.h"
#include "window/app/main-helpers.h"

#include "app/session-log.h"
#include "clips/preview-log-line.h"
#include "ui/display-tick.h"
#include "ui/file-chooser-check.h"
#include "ui/icon-tick.h"
#include "ui/idle-mouse-poll.h"
#include "ui/queued-window-events.h"
#include "ui/theme.h"
#include "ui/window-images.h"

namespace
{
// Indexes without a panel of their own: createModules leaves their slots empty, and
// getModuleComponent answers null for them even if a panel was installed later.
bool isReservedModule (int index)
{
    for (int reserved : {7, 8, 12, 25, 27, 29, 32, 33, 34})
        if (index == reserved)
            return true;
    return false;
}

// Areas whose panels getModuleComponent hands out only in modular mode and outside the middle
// zone. Their open state comes from the pane flags, not from deviceShown.
bool isFixedArea (int index)
{
    return index == Module::browser || index == Module::clips || index == Module::wave || index == Module::io ||
           index == Module::transport || index == Module::exportRow;
}
} // namespace

// Owns a fresh engine and runs without the audio device steps.
MainComponent::MainComponent (LifeSteps stepsToUse)
    : MainComponent (std::make_unique<Engine>(), nullptr, stepsToUse, false)
{
}

// Borrows the engine: references into it are kept, so it must outlive this component.
MainComponent::MainComponent (Engine& engineToUse, LifeSteps stepsToUse)
    : MainComponent (nullptr, &engineToUse, stepsToUse, false)
{
}

// One of the two engines must be given; the shared one wins if both are. The engine reference
// reads ownedEngine because the parameter has been moved from by then, so ownedEngine has to be
// declared before engine in the class.
MainComponent::MainComponent (std::unique_ptr<Engine> ownEngine, Engine* sharedEngine, LifeSteps stepsToUse,
                              bool useAudioDevice)
    : ownedEngine (std::move (ownEngine)), engine (sharedEngine != nullptr ? *sharedEngine : *ownedEngine),
      diskPool (engine.getDiskPool()), networkPool (engine.getNetworkPool()), analysisPool (engine.getAnalysisPool()),
      midiRouting (engine.getMidiRouting()), clipList (engine.getClipList()), deviceManager (engine.getDeviceManager()),
      outputStage (engine.getOutputStage()), inputTap (engine.getInputTap()), deviceOutput (engine.getDeviceOutput()),
      stageHooks (engine.getStageHooks()), recorderFeed (engine.getRecorderFeed()),
      deviceSetup (engine.getDeviceSetup()), steps (stepsToUse), liveServices (useAudioDevice),
      settings (sessionSettings), statusLine ([] (const juce::String& text) { logError (text); },
                                              [this] (const juce::String& text)
                                              {
                                                  statusLabel.setText (text, juce::dontSendNotification);
                                                  // Before the first layout the area has no width; the
                                                  // text is then only stored in the label.
                                                  if (statusArea.getWidth() > 0)
                                                      layoutStatusLine();
                                              }),
      tempoModel (engine.getTempoModel())
{
    clipList.addListener (this);
    if (useAudioDevice)
        takeAudioSteps();
    theme = std::make_unique<TundrelTheme>();
    setLookAndFeel (theme.get());
    // The default also reaches components outside this window's tree, such as alert boxes.
    juce::LookAndFeel::setDefaultLookAndFeel (theme.get());

    layout.load (settings);
    panes.load (settings);
    statusLine.setTooltipsOn (settings.getBool ("tooltipsOn"));

    // createHandles adds its grips to toolColumn, which createModules makes, so these two cannot
    // be swapped.
    createModules();
    createHandles();
    setUpStatusLine();
    setUpWorkRow();
    setUpTempoSection();
    setUpViewToggles();
    // The concerns read their start values from session.json as they are built.
    createControls();
    askForDesktopFileDialogsOnPool (analysisPool);

    running = true;
    runStartUp();
    // setSize calls resized() before it returns, so the panels, handles and controllers it places
    // must exist by now.
    setSize (1280, 800);
    // The window's pollers run on its vblank once it is on screen.
    DisplayTick::shared().attachTo (this);
    // The hook belongs to the shared tick and captures nothing of this window, so it holds no
    // pointer that could go stale.
    DisplayTick::shared().onRestChanged = [] (bool atRest) { setWindowsAtRest (atRest, DisplayTick::restRateHz); };
    idleMousePoll = std::make_unique<IdleMousePoll>();
    queuedWindowEvents::keepMoving();
    windowImages::keep();
}

void MainComponent::createModules()
{
    toolColumn = std::make_unique<ToolColumn>();
    toolViewport = std::make_unique<juce::Viewport>();
    toolViewport->setScrollBarThickness (17);
    // False leaves ownership with toolColumn's own pointer; the viewport must not delete it as
    // well.
    toolViewport->setViewedComponent (toolColumn.get(), false);
    addAndMakeVisible (*toolViewport);

    for (int i = 0; i < moduleCount; ++i)
    {
        if (isReservedModule (i))
            continue;
        if (i == Module::tempo)
            modulePanels[(size_t)i] = std::make_unique<TempoPanel>();
        else
            modulePanels[(size_t)i] = std::make_unique<ModulePanel> (::getModuleTitle (i));
        toolColumn->addChildComponent (*modulePanels[(size_t)i]);
    }

    buttonSlots = deviceButtonSlots();
    for (const auto& slot : buttonSlots)
    {
        // This slot gets no button here, so getModuleButton gives null for it and getModuleTitle
        // falls back to the title table.
        if (slot.module == Module::arrange)
            continue;
        auto button = std::make_unique<juce::TextButton> (slot.name);
        button->setClickingTogglesState (true);
        const int module = slot.module;
        // JUCE flips the toggle before it calls onClick, so the handler reads the new state. The
        // button is looked up by module at click time because the local pointer is moved into
        // deviceButtons below.
        button->onClick = [this, module] { setDeviceShown (module, deviceButtons[(size_t)module]->getToggleState()); };
        toolColumn->addChildComponent (*button);
        if (juce::String hint (deviceButtonHint (module)); hint.isNotEmpty())
            hintOnHover (*button, hint);
        deviceButtons[(size_t)slot.module] = std::move (button);
    }
}

// The concerns, each wiring its own controls into the layout and the models.
void MainComponent::createControls()
{
    // The callbacks set further down reach into several controllers at once, so they are wired
    // only after all of these exist.
    createAudioControls();
    createPageControls();
    createClipControls();
    createPreviewControls();
    createWorkFileControls();
    wireWindowKeys();
    createMidiAndWindowControls();
    createDrumControls();
    createFetchControls();
    createDeviceControls();
    createMasterControls();
    createKeysControls();
    createSamplerControls();
    createArrangeControls();
    createMenuControls();
    linkConcerns();
    createLooperControls();
    createClipDragControls();

    // What one concern hears that another one answers.
    pageControls->onEditCommand = [this] (page::EditCommand command) { routePageEditCommand (command); };
    // The clips read at start arrive after the start's steps: what names them is made again.
    clipControls->onListLoaded = [this] (bool joinedMeanwhile, const juce::File& keptAside)
    {
        workFileControls->storedListArrived (joinedMeanwhile);
        workFileControls->offerKeptList (keptAside);
        steps.run (StartStep::refreshDeviceTargets);
        arrangeControls->syncArrangementToEngine();
    };

    backgroundClicks = std::make_unique<DeviceBackgroundClicks> (*this);
    backgroundClicks->showMenu = [this] { showBackgroundMenu(); };
    // True also delivers the clicks that land on nested child components, not just those on the
    // window itself.
    addMouseListener (backgroundClicks.get(), true);
}

void MainComponent::showBackgroundMenu()
{
    auto menu = menuControls->buildBackgroundMenu();
    lastPopupTime = juce::Time::getMillisecondCounter();
    // The call returns at once and the menu is drawn inside this window. The choice may come after
    // the window is gone, hence the SafePointer. Closing the menu without a choice gives id 0,
    // which contextMenuChosen receives too.
    menu.showMenuAsync (juce::PopupMenu::Options().withParentComponent (this),
                        [safe = juce::Component::SafePointer<MainComponent> (this)] (int id)
                        {
                            if (safe != nullptr)
                                safe->menuControls->contextMenuChosen (id, {});
                        });
}

void MainComponent::showWindowMenu()
{
    // Filled by buildWindowMenu and copied into the callback, so the choice applies to the clip
    // the menu was built for, even if things change while it is open.
    juce::String clipId;
    auto menu = menuControls->buildWindowMenu (clipId);
    lastPopupTime = juce::Time::getMillisecondCounter();
    menu.showMenuAsync (juce::PopupMenu::Options().withParentComponent (this),
                        [safe = juce::Component::SafePointer<MainComponent> (this), clipId] (int id)
                        {
                            if (safe != nullptr)
                                safe->menuControls->contextMenuChosen (id, clipId);
                        });
}

void MainComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // A wheel move that routeWheel does not use goes on to JUCE's default, which passes it to the
    // parent.
    if (clipControls != nullptr && routeWheel (e, wheel))
        return;
    juce::Component::mouseWheelMove (e, wheel);
}

bool MainComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    // The clip table decides for the whole window, so files can be dropped outside the table too.
    return clipControls->getTablePanel().isInterestedInFileDrag (files);
}

void MainComponent::filesDropped (const juce::StringArray& files, int, int)
{
    // The drop position is ignored; where the files land on the window makes no difference.
    clipControls->importFiles (files);
}

// Swaps in a finished panel and takes ownership of it. A bad index or a null panel changes
// nothing; a panel passed with a bad index is destroyed.
void MainComponent::installModulePanel (int index, std::unique_ptr<juce::Component> panel)
{
    if (!juce::isPositiveAndBelow (index, moduleCount) || panel == nullptr)
        return;
    auto& slot = modulePanels[(size_t)index];
    // Read before the move below destroys the old panel. The new one goes where the old one sat,
    // which need not be the tool column; an empty slot uses the column.
    auto* parent = slot != nullptr ? slot->getParentComponent() : toolColumn.get();
    slot = std::move (panel);
    // Added hidden; it is up to the layout to show it.
    if (parent != nullptr)
        parent->addChildComponent (*slot);
    // Without a width there has been no layout yet, and the first one will place the panel.
    if (getWidth() > 0)
        resized();
}

void MainComponent::createHandles()
{
    // Runs over reserved indexes as well, so getModuleHandle(7) gives a handle although
    // createModules made no panel 7.
    for (int i = 0; i < moduleCount; ++i)
    {
        sectionGrips[(size_t)i] = std::make_unique<SectionGrip> (*this, i);
        moduleHandles[(size_t)i] = std::make_unique<ModuleHandle> (*this, i);
        toolColumn->addChildComponent (*sectionGrips[(size_t)i]);
        toolColumn->addChildComponent (*moduleHandles[(size_t)i]);
    }
    for (auto& viewport : zoneViewports)
    {
        viewport = std::make_unique<ZoneViewport>();
        addChildComponent (*viewport);
    }
    for (int edge = 0; edge < 4; ++edge)
    {
        zoneEdges[(size_t)edge] = std::make_unique<ZoneEdge> (*this, edge);
        addChildComponent (*zoneEdges[(size_t)edge]);
    }
    // The first value is -1 or 1 and the second runs through -1, 0 and 1, which makes six grips.
    // No grip has 0 as its first value.
    const int sides[6][2] = {{-1, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {1, 1}};
    for (size_t i = 0; i < 6; ++i)
    {
        sideGrips[i] = std::make_unique<SideGrip> (*this, sides[i][0], sides[i][1]);
        addChildComponent (*sideGrips[i]);
    }
    splitter = std::make_unique<PaneSplitter> (*this);
    addChildComponent (*splitter);
    // Added last, so it lies in front of the handles and viewports created above.
    zoneDrop = std::make_unique<ZoneDrop> (*this);
    addChildComponent (*zoneDrop);
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

void MainComponent::confirmClose (std::function<void()> close)
{
    // The controller decides whether and when close runs. Without one there is nobody to ask, so
    // close runs right away.
    if (workFileControls != nullptr)
        workFileControls->confirmClose (std::move (close));
    else
        close();
}

// The bar is at most 32 pixels high: y = 31 counts and y = 32 does not, and in a window 20 high it
// ends after y = 19.
bool MainComponent::isInCaptionArea (juce::Point<int> point)
{
    // The free part of the top bar drags the window.
    if (point.y < 0 || point.y >= juce::jmin (getHeight(), 32))
        return false;
    // Gives the deepest component under the point, so a label or button in the bar keeps its
    // clicks and only bare background counts.
    auto* hit = getComponentAt (point);
    return hit == this;
}

bool MainComponent::handleWindowKey (const juce::KeyPress& key)
{
    // Notes get the key first; one they use never reaches the window's hotkeys.
    if (noteControls != nullptr && noteControls->handleKey (key))
        return true;
    return workFileControls != nullptr && workFileControls->handleKey (key);
}

void MainComponent::handleWindowKeyState (bool isKeyDown)
{
    // Only releases matter here, since they clear the held keys; presses arrive through
    // handleWindowKey.
    if (!isKeyDown && workFileControls != nullptr)
        workFileControls->handleKeyStateChanged();
}

// Null covers a bad index, a reserved one, an empty slot and a fixed area that is not placed as a
// module. Callers must check for it.
juce::Component* MainComponent::getModuleComponent (int index) const
{
    if (index < 0 || index >= moduleCount || isReservedModule (index))
        return nullptr;
    if (isFixedArea (index))
    {
        if (!layout.isModularMode() || layout.getZone (index) == middleZone)
            return nullptr;
        // The browser is the one area checked for being hidden. With clipsHidden set, a clips
        // panel outside the middle zone is still returned, so a component does not mean the module
        // is open.
        if (index == Module::browser && panes.browserHidden)
            return nullptr;
    }
    return modulePanels[(size_t)index].get();
}

juce::Button* MainComponent::getModuleButton (int index) const
{
    return index >= 0 && index < moduleCount ? deviceButtons[(size_t)index].get() : nullptr;
}

juce::String MainComponent::getModuleTitle (int index) const
{
    // The button's text wins over the table, so the title matches what the button shows.
    if (auto* button = getModuleButton (index))
        return button->getButtonText();
    return ::getModuleTitle (index);
}

bool MainComponent::isModuleOpen (int index) const
{
    const auto* info = findModuleInfo (index);
    // Modules that are unknown or never open stop here. The default case indexes deviceShown
    // without a range check, so findModuleInfo must give null for anything beyond it.
    if (info == nullptr || info->openRule == ModuleOpenRule::never)
        return false;
    switch (index)
    {
    case Module::browser:
        return !panes.browserHidden;
    case Module::clips:
        return !panes.clipsHidden;
    case Module::wave:
        return !panes.waveHidden;
    case Module::io:
        return !panes.ioHidden;
    case Module::transport:
        return !panes.transportHidden;
    case Module::exportRow:
        return !panes.exportHidden;
    default:
        return deviceShown[(size_t)index];
    }
}

// Takes a snapshot that does not follow later changes; call it again after a layout, pane or
// device change. The two flags can differ: a visible browser in the middle zone is open but has no
// component.
void MainComponent::refreshFacts()
{
    for (int i = 0; i < moduleCount; ++i)
    {
        facts.open[(size_t)i] = isModuleOpen (i);
        facts.hasComponent[(size_t)i] = getModuleComponent (i) != nullptr;
    }
}

MainComponent::ModuleHandle* MainComponent::getModuleHandle (int index) const
{
    return index >= 0 && index < moduleCount ? moduleHandles[(size_t)index].get() : nullptr;
}

std::unique_ptr<juce::Component> createMainContent()
{
    return MainComponent::createWithAudioDevice();
}

// Fills only the fields whose controller exists and leaves the others as the caller set them, so
// levels should come in with usable defaults.
void MainComponent::readPreviewLevels (const ClipRecord& clip, PreviewLevels& levels) const
{
    if (audioControls != nullptr)
    {
        const auto& audio = getAudioControls();
        const auto& volumes = audio.getSourceVolumes();
        levels.matchOn = volumes.matchOn;
        levels.pageVolume = volumes.page.level;
        levels.outVolume = volumes.out.level;
        levels.outMuted = volumes.out.muted;
        levels.matchTrim = volumes.matchTrim;
        levels.clipGain = audio.getPreviewGain();
        levels.masterVolume = audio.getMasterVolume();
    }
    if (pageControls != nullptr)
    {
        const auto& page = getPageControls();
        // A recording has no site player behind it.
        const bool recording = clip.id.startsWith ("rec-") || clip.id.startsWith ("in-");
        // For an id such as "rec-5" the gain is 1.0 and playing is false, even while the page's
        // player is running.
        levels.sitePlayerGain = recording ? 1.0 : page.getSitePlayerGain();
        levels.sitePlayerPlaying = !recording && page.isSitePlayerPlaying();
    }
}
