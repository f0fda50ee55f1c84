/*
 * Puts together the clip table, its commands, the export row, list loading and saving, and
 * imports, and connects them through sets of callbacks. The list keeper and the imports are built
 * first, from links that reach back into the controls; the panels and the command controller
 * follow in the constructor's body. Both panels are handed over to the module host, while raw
 * pointers to them stay here for later calls. Loading and saving the list wait for the start and
 * close steps registered with LifeSteps.
 */
#include "window/clips/clip-table-controls.h"
#include "ui/focus-claim.h"
#include "ui/window-owner.h"

#include "window/clips/clip-table-panel.h"
#include "window/clips/import-dialog.h"

namespace
{
// Runs while the controls are still being constructed. The links copied straight across are read
// now, so controls.links has to be initialised before the keeper. The lambdas hold references
// instead, so the controls and the analysis jobs must outlive any call to them.
ClipListKeeper::Links keeperLinks (ClipTableControls& controls, ClipAnalysisJobs& analysisJobs)
{
    auto& links = controls.links;
    ClipListKeeper::Links keeper;
    keeper.setStatus = [&controls] (const juce::String& text, StatusKind kind)
    { controls.status.setStatus (text, kind); };
    keeper.isClosing = links.isClosing;
    keeper.soundsMoved = links.soundsMoved;
    keeper.storedAgain = links.storedAgain;
    keeper.analyzeClip = [&analysisJobs] (const juce::String& id) { analysisJobs.startClipAnalysis (id, 0); };
    keeper.loaded = [&controls] (bool joinedMeanwhile, const juce::File& keptAside)
    {
        // Looked up when the load reports back, so a handler assigned after construction is still
        // called.
        if (controls.onListLoaded)
            controls.onListLoaded (joinedMeanwhile, keptAside);
    };
    return keeper;
}

// Also runs before the constructor's body, when there is no table panel yet. The table and the
// session folder are therefore fetched through the controls inside the lambdas, at the time of
// each call, and must not be read here directly.
ClipImports::Links importLinks (ClipTableControls& controls, ClipAnalysisJobs& analysisJobs)
{
    auto& links = controls.links;
    ClipImports::Links imports;
    imports.setStatus = [&controls] (const juce::String& text, StatusKind kind)
    { controls.status.setStatus (text, kind); };
    imports.showNotice = [&controls] (const juce::String& text) { controls.status.showNotice (text); };
    imports.isClosing = links.isClosing;
    imports.keepDecoding = links.keepDecoding;
    imports.importVideos = links.importVideos;
    imports.soundFolder = [&controls] { return controls.getListFile().sessionFolder(); };
    imports.convert = links.convert;
    imports.analyzeClip = [&analysisJobs] (const juce::String& id) { analysisJobs.startClipAnalysis (id, 0); };
    imports.showRow = [&controls] (int row)
    {
        controls.getTable().selectRow (row);
        controls.getTable().scrollToEnsureRowIsOnscreen (row);
    };
    imports.activityChanged = links.importActivity;
    return imports;
}
} // namespace

ClipTableControls::ClipTableControls (ClipList& clips, Engine& engineToUse, SettingsAccess& settingsToUse,
                                      StatusSink& statusToUse, ModuleHost& hostToUse, LifeSteps& stepsToUse,
                                      Links linksToUse)
    : clipList (clips), status (statusToUse), settings (settingsToUse), host (hostToUse),
      links (std::move (linksToUse)), engine (engineToUse), steps (stepsToUse),
      analysisJobs (engineToUse.getAnalysisJobs()), exportQueue (engineToUse.getExportQueue()),
      keeper (clips, engineToUse.getDiskPool(), engineToUse.getListLoad(), keeperLinks (*this, analysisJobs)),
      imports (clips, engineToUse.getDiskPool(), importLinks (*this, analysisJobs))
{
    auto table = std::make_unique<ClipTablePanel> (*this);
    // The raw pointer stays good after the unique_ptr is moved into the host, which holds the
    // panel from then on.
    tablePanel = table.get();

    // Works on a copy: what the window put in links.commands is kept, except for the entries
    // replaced below.
    auto commandLinks = links.commands;
    commandLinks.setStatus = [this] (const juce::String& text, StatusKind kind) { status.setStatus (text, kind); };
    // The export context is built when a crop is asked for, so it carries the choices the export
    // row shows at that moment.
    commandLinks.crop = [this] (const juce::StringArray& ids, std::function<void (const ClipCommandResult&)> done)
    { engine.getCropJobs().crop (ids, exportContext(), std::move (done)); };
    commandLinks.deleteSessionFile = [this] (const ClipRecord& clip) { keeper.releaseSessionFile (clip); };
    commandLinks.isClosing = links.isClosing;
    controller = std::make_unique<ClipTableController> (clipList, *tablePanel, std::move (commandLinks));

    host.installModulePanel (Module::clips, std::move (table));
    auto row = std::make_unique<ExportRow> (settings, status, host, links.saveFolder);
    exportRow = row.get();
    host.installModulePanel (Module::exportRow, std::move (row));

    // Registered last, once the panel, the controller and the export row exist, because the load
    // step fills in the row's folder field.
    steps.take (StartStep::loadClipList, *this);
    steps.take (CloseStep::saveClipList, *this);
}

// The shared self pointer is cleared first, so a dialog callback still waiting in the message
// queue finds null instead of a dying object. Then the start and close steps are released, and
// last the name editor is closed through the panel.
ClipTableControls::~ClipTableControls()
{
    *self = nullptr;
    steps.release (*this);
    closeNameEditor();
}

void ClipTableControls::runStartStep (StartStep step)
{
    if (step == StartStep::loadClipList)
        loadClipList();
}

void ClipTableControls::runCloseStep (CloseStep step)
{
    if (step == CloseStep::saveClipList)
        saveClipListNow();
}

juce::TableListBox& ClipTableControls::getTable() const
{
    return tablePanel->getTable();
}

void ClipTableControls::clipsChanged()
{
    if (tablePanel != nullptr)
    {
        tablePanel->refresh();
        tablePanel->followList();
    }
}

void ClipTableControls::loadClipList()
{
    // The folder is filled in without a notification, so that it is not taken for something the
    // user typed.
    if (exportRow != nullptr && links.saveFolder.saveFolder)
        exportRow->saveFolderField.setText (links.saveFolder.saveFolder().getFullPathName(),
                                            juce::dontSendNotification);
    keeper.load();
}

void ClipTableControls::renameSelectedClip()
{
    const int row = selectedClipIndex();
    if (row < 0)
    {
        status.setStatus ("Select a clip to rename.", StatusKind::failure);
        return;
    }
    // The row is turned into the clip's id here, so the edit names a clip and not a position in
    // the list. Field 1 is the name.
    editClipCell (clipList.idAt (row), 1);
}

void ClipTableControls::editClipCell (const juce::String& id, int field)
{
    tablePanel->editClipCell (id, field);
}

void ClipTableControls::closeNameEditor()
{
    if (tablePanel != nullptr)
        tablePanel->closeNameEditor();
}

void ClipTableControls::chooseSoundsToImport()
{
    // The pointer stays set until the queued reset has run, so a second request does nothing while
    // a dialog is open or still on its way out.
    if (importDialog != nullptr)
        return;
    auto& window = host.getWindowComponent();
    const auto folder = links.saveFolder.saveFolder ? links.saveFolder.saveFolder() : juce::File();
    importDialog = std::make_unique<ImportDialogWindow> (&window, folder, window.getLookAndFeel());
    auto& dialog = importDialog->getDialog();
    // The window goes once its own callback has returned.
    auto close = [this, weak = std::weak_ptr<ClipTableControls*> (self)]
    {
        // Only hidden here: this runs inside the dialog's own onCancel or onImport, and destroying
        // the window now would destroy the function being executed.
        importDialog->setVisible (false);
        juce::MessageManager::callAsync (
            [weak]
            {
                // The controls may be gone by the time this message runs. Then either the lock
                // fails or the pointer inside is null, and there is no dialog left to reset.
                if (const auto controls = weak.lock(); controls != nullptr && *controls != nullptr)
                    (*controls)->importDialog.reset();
            });
    };
    dialog.onCancel = close;
    dialog.onImport = [this, close] (const juce::StringArray& paths)
    {
        // The dialog disappears before the import begins but is not yet destroyed, so paths stays
        // valid even if it refers to something the dialog owns.
        close();
        importFiles (paths);
    };
    // Shown before it is ordered and focused, since JUCE gives keyboard focus only to a component
    // that is showing.
    importDialog->setVisible (true);
    keepInFrontOfOwner (*importDialog, window);
    importDialog->toFront (true);
    claimKeyboardFocus (dialog.getPathField());
}

// Reads the export row afresh on each call, so the row must exist by then. The values are combo
// box item ids, not indices, and 0 means nothing is selected. completeContext runs last and can
// therefore add to these three choices or replace them.
ClipRenderContext ClipTableControls::exportContext() const
{
    ClipRenderContext context;
    context.formatChoiceId = exportRow->saveFormat.getSelectedId();
    context.bitDepthChoiceId = exportRow->bitDepth.getSelectedId();
    context.rateChoiceId = exportRow->sampleRate.getSelectedId();
    if (links.completeContext)
        links.completeContext (context);
    return context;
}
