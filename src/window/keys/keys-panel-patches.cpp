// The patch list: the factory and file patches, the choice kept per model, and saving and deleting.
#include "window/keys/keys-panel.h"

#include "window/keys/preset-save-dialog.h"

#include "audio/midi-routing.h"
#include "keys/patch-files.h"
#include "platform/untrusted-input.h"

namespace
{
// Fills the patch box with factory patches and patch files, and turns a pick into a sound or a
// folder command. A pick comes in through applyPatchChoice, which changes the synth, stores the
// choice and rebuilds the list. rebuildPatchList checks the choice against the current sound, so a
// choice that no longer matches is dropped. At most one of selectedFactory and selectedPatchFile
// is set; with neither, the sound is custom. Item ids decide what a pick means: index + 1 for
// factory patches, 1000 to 4999 for files, 9001 and up for commands.
constexpr int firstFileId = 1000, lastFileId = 4999;

// Factory patches are numbered from 0, and index 0 is listed as Init. Model 2 has that one alone,
// so the loops that start at index 1 add nothing for it.
int factoryCount (int model)
{
    return model == 2 ? 1 : Sh101::factoryPresetCount;
}

juce::String factoryName (int model, int index)
{
    return model == 2 ? juce::String ("Init") : Sh101::factoryPresetName (index);
}

juce::String factoryKind (int model, int index)
{
    return model == 2 ? juce::String() : Sh101::factoryPresetCategory (index);
}

// A file per model, so that a switch to the other model and back finds the choice that was made
// there.
juce::String choiceFileName (int model)
{
    return model == 2 ? "mega-patch-choice.txt" : "synth-patch-choice.txt";
}

// Natural order compares runs of digits as numbers, so "Bass 2" comes before "Bass 10".
juce::Array<juce::File> sortedChildren (const juce::File& folder, int type)
{
    auto items = folder.findChildFiles (type, false, "*");
    std::sort (items.begin(), items.end(),
               [] (const juce::File& a, const juce::File& b)
               { return a.getFileName().compareNatural (b.getFileName()) < 0; });
    return items;
}

bool isPatchFile (const juce::File& f)
{
    return f.hasFileExtension (".jxpatch") || f.hasFileExtension (".json");
}

// Gathers the ids that stepPatch can land on, depth first, in the order the menu shows them. The
// upper bound of 9000 keeps out the commands from 9001 on; the lower bound and isEnabled keep out
// placeholders such as "(empty)", which has id -1.
void collectIds (const juce::PopupMenu& menu, juce::Array<int>& ids)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu != nullptr)
            collectIds (*item.subMenu, ids);
        else if (item.isEnabled && item.itemID >= 1 && item.itemID <= 9000)
            ids.add (item.itemID);
    }
}
} // namespace

// Compares the part of the settings that belongs to the sound's model and leaves the other model's
// part out. The range check comes first because the index may be read from the stored choice and
// be out of range for this model.
bool KeyboardSynth::KeysPanel::factoryMatches (int index, const Settings& sound) const
{
    if (index < 0 || index >= factoryCount (sound.model))
        return false;
    if (sound.model == 2)
        return Mega::Settings::makeDefault (false).equals (sound.mega);
    return Sh101::Settings::factoryPreset (index).equals (sound.sh101);
}

// Reads the file again at each call, so a patch that was changed or removed on disk stops
// matching. A missing or unreadable file, or one for the other model, is no match.
bool KeyboardSynth::KeysPanel::fileMatches (const juce::String& path, const Settings& sound) const
{
    const juce::File file (path);
    juce::var patch;
    if (!file.existsAsFile() || !readPatchText (textOfFile (file), patch))
        return false;
    const auto loaded = Settings::fromVar (patch, sound);
    if (loaded.model != sound.model)
        return false;
    return sound.model == 2 ? loaded.mega.equals (sound.mega) : loaded.sh101.equals (sound.sh101);
}

// Finds the choice to show when none is set: first the stored one, if it still gives the current
// sound, then the first factory patch that equals it. When nothing matches, both choices stay
// unset and the box shows none. The caller must have both unset, as this sets one without clearing
// the other.
void KeyboardSynth::KeysPanel::restoreChoice (const Settings& sound)
{
    const auto data = synth.getDataFolder();
    const auto text =
        data == juce::File() ? juce::String() : textOfFile (data.getChildFile (choiceFileName (sound.model))).trim();
    // The prefix "file:" is 5 characters and "factory:" is 8, hence the substring starts.
    // saveChoice writes the same two forms, so a change to one must be made in both.
    if (text.startsWith ("file:") && fileMatches (text.substring (5), sound))
    {
        selectedPatchFile = text.substring (5);
        return;
    }
    if (text.startsWith ("factory:"))
    {
        // Text that is no number reads as 0, which is Init; factoryMatches then turns it down
        // unless the sound really is Init.
        const int index = text.substring (8).trimStart().getIntValue();
        if (factoryMatches (index, sound))
        {
            selectedFactory = index;
            return;
        }
    }
    for (int i = 0; i < factoryCount (sound.model); ++i)
        if (factoryMatches (i, sound))
        {
            selectedFactory = i;
            return;
        }
}

// Stores the choice under the synth's current model, so it must be called after a model change has
// reached the synth. With neither choice set it writes empty text, which leaves restoreChoice with
// its search through the factory patches.
void KeyboardSynth::KeysPanel::saveChoice()
{
    const auto data = synth.getDataFolder();
    if (data == juce::File())
        return;
    juce::String text;
    if (selectedFactory >= 0)
        text = "factory:" + juce::String (selectedFactory);
    else if (selectedPatchFile.isNotEmpty())
        text = "file:" + selectedPatchFile;
    synth.writeStateFile (choiceFileName (synth.getSettings().model), text);
}

void KeyboardSynth::KeysPanel::addPatchFiles (juce::PopupMenu& menu, const juce::File& folder)
{
    for (const auto& f : sortedChildren (folder, juce::File::findFiles))
    {
        // The limit keeps file ids within their range: the 4000th path has index 3999 and gets id
        // 1000 + 3999 = 4999, which is lastFileId.
        if (!isPatchFile (f) || patchFilePaths.size() >= 4000)
            continue;
        // The id is taken from the size before the path is added, so id - firstFileId is the
        // path's index. applyPatchChoice relies on that to get from the item back to the file.
        menu.addItem (firstFileId + (int)patchFilePaths.size(), f.getFileNameWithoutExtension());
        patchFilePaths.push_back (f.getFullPathName());
    }
}

// Adds the subfolders first, each with its own contents, then the folder's own patches. A folder
// without patches gets a disabled "(empty)" line, so it still shows in the menu, and counts as an
// item in its parent.
void KeyboardSynth::KeysPanel::addFolderItems (juce::PopupMenu& menu, const juce::File& folder)
{
    for (const auto& sub : sortedChildren (folder, juce::File::findDirectories))
    {
        juce::PopupMenu inner;
        addFolderItems (inner, sub);
        if (inner.getNumItems() == 0)
            inner.addItem (-1, "(empty)", false);
        // The submenu is passed by value, so it must be filled before this call; items added to
        // inner afterwards would not show.
        menu.addSubMenu (sub.getFileName(), inner);
    }
    addPatchFiles (menu, folder);
}

// Brings the whole panel in line with the synth: octave label, choice, menu, delete button,
// editors and model buttons. It ends by checking the panel's least height, since another model or
// algorithm may need a different one.
void KeyboardSynth::KeysPanel::rebuildPatchList()
{
    // While this is set applyPatchChoice returns at once, so filling the box is not taken for a
    // pick by the user.
    const juce::ScopedValueSetter<bool> guard (refreshing, true);
    const auto sound = synth.getSettings();
    const int model = sound.model;
    // The lowest key is limited so that the top one stays within MIDI's 0 to 127. With 2 octaves
    // the limit is 128 - 24 = 104: keys octave 2 gives 2 * 12 + 12 = 36, while octave 8 would give
    // 108 and is held at 104.
    octaveLabel.setText (midiNoteName (juce::jlimit (0, 128 - 12 * juce::jlimit (1, 4, synth.getOctaves()),
                                                     synth.getKeysOctave() * 12 + 12)),
                         juce::dontSendNotification);
    synth.migrateSynthPresets();
    const auto folder = synth.patchFolderFor();

    // The sound may have changed since the choice was made, so the choice is kept only while it
    // still gives exactly this sound. Both checks come before restoreChoice, which needs stale
    // choices out of the way.
    if (selectedFactory >= 0 && !factoryMatches (selectedFactory, sound))
        selectedFactory = -1;
    if (selectedPatchFile.isNotEmpty() && !fileMatches (selectedPatchFile, sound))
        selectedPatchFile.clear();
    if (selectedFactory < 0 && selectedPatchFile.isEmpty())
        restoreChoice (sound);

    // The paths and the menu are emptied together, because the file ids are indexes into
    // patchFilePaths.
    patchFilePaths.clear();
    patchBox.clear (juce::dontSendNotification);
    auto* root = patchBox.getRootMenu();
    root->addItem (1, "Init");
    const auto kinds = patchKindFolders (model);
    for (const auto& kind : kinds)
    {
        juce::PopupMenu sub;
        // Starts at 1 because Init already stands at the top of the menu, outside the kinds. The
        // id is i + 1, so factory patch 4 has id 5.
        for (int i = 1; i < factoryCount (model); ++i)
            if (factoryKind (model, i) == kind)
                sub.addItem (i + 1, factoryName (model, i));
        const auto kindFolder = folder.getChildFile (kind);
        if (kindFolder.isDirectory() && kindFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories) > 0)
        {
            if (sub.getNumItems() > 0)
                sub.addSeparator();
            addFolderItems (sub, kindFolder);
        }
        // A kind with neither factory patches nor anything from its folder is shown greyed, with a
        // negative id that no pick or step acts on.
        if (sub.getNumItems() == 0)
            root->addItem (-2, kind, false);
        else
            root->addSubMenu (kind, sub);
    }
    bool otherFolders = false;
    if (folder.isDirectory())
    {
        for (const auto& sub : sortedChildren (folder, juce::File::findDirectories))
        {
            // The kinds' folders were merged into the kinds' own submenus above; listing them here
            // would show their patches twice.
            if (kinds.contains (sub.getFileName(), true))
                continue;
            otherFolders = true;
            juce::PopupMenu inner;
            addFolderItems (inner, sub);
            if (inner.getNumItems() == 0)
                inner.addItem (-1, "(empty)", false);
            root->addSubMenu (sub.getFileName(), inner);
        }
        addPatchFiles (*root, folder);
    }
    root->addSeparator();
    root->addItem (9001, "Export patch...");
    root->addItem (9002, "Import patches...");
    root->addItem (9003, "New folder...");
    root->addItem (9007, "Delete folder...", otherFolders);
    root->addItem (9004, "Show patch folder");
    root->addItem (9005, "Choose patch folder...");
    root->addItem (9006, "Use the default patch folder", synth.hasCustomPatchFolder());

    // Stays 0, no selection, for a custom sound or a file that is not in the list. Otherwise
    // factory index 4 gives id 5, and the path at index 3 gives id 1003.
    shownItemId = 0;
    if (selectedFactory >= 0)
        shownItemId = selectedFactory + 1;
    else
        for (size_t i = 0; i < patchFilePaths.size(); ++i)
            if (patchFilePaths[i].equalsIgnoreCase (selectedPatchFile))
                shownItemId = firstFileId + (int)i;
    patchBox.setSelectedId (shownItemId, juce::dontSendNotification);
    deleteButton.setEnabled (selectedPatchFile.isNotEmpty() && juce::File (selectedPatchFile).existsAsFile());

    sh101Editor.settings = sound.sh101;
    sh101Editor.syncFromSettings();
    // Worked out before shownAlgorithm and shownSimple take the new values below. The Mega editor
    // is laid out again only when one of them changed, and after it has its new settings.
    const bool relayout = sound.mega.algorithm != shownAlgorithm || sound.mega.simple != shownSimple;
    megaEditor.settings = sound.mega;
    megaEditor.syncFromSettings();
    shownAlgorithm = sound.mega.algorithm;
    shownSimple = sound.mega.simple;
    if (relayout)
        megaEditor.resized();
    sh101Editor.setVisible (model != 2);
    megaEditor.setVisible (model == 2);
    model101.setToggleState (model != 2, juce::dontSendNotification);
    modelMega.setToggleState (model == 2, juce::dontSendNotification);
    repaint();
    checkMinimumHeight();
}

// Lets go of the chosen patch without building the menu again. When the sound is already custom it
// returns early, so repeated calls do not write the choice file again.
void KeyboardSynth::KeysPanel::markPatchCustom()
{
    if (selectedFactory < 0 && selectedPatchFile.isEmpty())
        return;
    selectedFactory = -1;
    selectedPatchFile.clear();
    saveChoice();
    shownItemId = 0;
    const juce::ScopedValueSetter<bool> guard (refreshing, true);
    patchBox.setSelectedId (0, juce::dontSendNotification);
    deleteButton.setEnabled (false);
}

// Handles a pick in the patch box, by the range its id falls in. Factory ids must stay below
// firstFileId, as they are tested first.
void KeyboardSynth::KeysPanel::applyPatchChoice()
{
    if (refreshing)
        return;
    const int id = patchBox.getSelectedId();
    if (id >= 9001)
    {
        {
            // A command is not a patch, so the box goes back to the item it showed before the
            // command runs. The guard ends with this block and is not held while the command runs.
            const juce::ScopedValueSetter<bool> guard (refreshing, true);
            patchBox.setSelectedId (shownItemId, juce::dontSendNotification);
        }
        runPatchCommand (id);
        return;
    }
    if (id <= 0)
        return;
    // Everything up to endChange belongs to one change of the synth, so no path in between may
    // return early.
    synth.beginChange();
    auto s = synth.getSettings();
    if (id <= factoryCount (s.model))
    {
        const int i = id - 1;
        if (s.model == 2)
            s.mega = Mega::Settings::makeDefault (false);
        else
            s.sh101 = Sh101::Settings::factoryPreset (i);
        selectedFactory = i;
        selectedPatchFile.clear();
        synth.setSettings (s);
        // Init also puts the keys back to octave 2, whose lowest key is note 36; the other factory
        // patches leave the keys where they are.
        if (i == 0)
            synth.setKeysOctave (2);
    }
    else if (id >= firstFileId && id <= lastFileId && (size_t)(id - firstFileId) < patchFilePaths.size())
    {
        const auto path = patchFilePaths[(size_t)(id - firstFileId)];
        // When the file cannot be loaded the old choice stands, and the rebuild below sets the box
        // back to it.
        if (synth.loadPatchFile (juce::File (path)))
        {
            selectedPatchFile = path;
            selectedFactory = -1;
        }
    }
    synth.endChange();
    saveChoice();
    rebuildPatchList();
}

void KeyboardSynth::KeysPanel::setModel (int model)
{
    // Picking the model already in use changes no sound, but the rebuild sets both model buttons
    // to the right state again.
    if (synth.getSettings().model == model)
    {
        rebuildPatchList();
        return;
    }
    synth.beginChange();
    auto s = synth.getSettings();
    s.model = model;
    synth.setSettings (s);
    synth.endChange();
    // The old choice belongs to the other model. It is cleared without calling saveChoice, which
    // would write empty text over the new model's stored choice just before the rebuild reads it.
    selectedFactory = -1;
    selectedPatchFile.clear();
    rebuildPatchList();
    synth.say (model == 2 ? "Mega: the FM synth. Its own patches are in the list." : "101: the analog synth.");
}

// Moves to the next or previous patch in menu order, through submenus and round the ends. From a
// custom sound it goes to the first patch, or to the last when stepping back.
void KeyboardSynth::KeysPanel::stepPatch (int direction)
{
    juce::Array<int> ids;
    collectIds (*patchBox.getRootMenu(), ids);
    if (ids.isEmpty())
        return;
    const int at = ids.indexOf (shownItemId);
    int next;
    // The size is added because % keeps the sign in C++. With 5 ids, one step back from index 0
    // gives -1 % 5 = -1, then -1 + 5 = 4, the last one.
    if (at >= 0)
        next = ids[((at + direction) % ids.size() + ids.size()) % ids.size()];
    else
        next = direction < 0 ? ids.getLast() : ids.getFirst();
    // The notification is sent here, unlike in the other calls, so that the step is handled as a
    // pick in the box.
    patchBox.setSelectedId (next, juce::sendNotificationSync);
}

// Fills labels and paths side by side, so that the index picked in a dialog finds its folder;
// index 0 is the patch folder itself. The preselected folder is the one holding the chosen file,
// or the kind folder of the chosen factory patch if it is on disk.
void KeyboardSynth::KeysPanel::folderChoices (juce::StringArray& labels, juce::Array<juce::File>& paths,
                                              int& preselected)
{
    const auto folder = synth.patchFolderFor();
    labels = {"Patch folder (top)"};
    paths = {folder};
    preselected = 0;
    for (const auto& sub : folder.findChildFiles (juce::File::findDirectories, true, "*"))
    {
        // Spaces round the slashes are for reading: "Bass/Deep" shows as "Bass / Deep".
        labels.add (sub.getRelativePathFrom (folder).replace ("/", " / "));
        paths.add (sub);
        if (selectedPatchFile.isNotEmpty() && juce::File (selectedPatchFile).getParentDirectory() == sub)
            preselected = paths.size() - 1;
        else if (selectedFactory > 0 &&
                 sub == folder.getChildFile (factoryKind (synth.getSettings().model, selectedFactory)))
            preselected = paths.size() - 1;
    }
}

void KeyboardSynth::KeysPanel::openSaveDialog()
{
    juce::StringArray labels;
    juce::Array<juce::File> paths;
    int preselected = 0;
    folderChoices (labels, paths, preselected);
    const auto name = selectedPatchFile.isNotEmpty() ? juce::File (selectedPatchFile).getFileNameWithoutExtension()
                                                     : juce::String ("My sound");
    auto* dialog =
        new PresetSaveDialog (name, "Save patch", "Name this synth sound, and pick its folder.", labels, preselected);
    juce::Component::SafePointer<KeysPanel> safe (this);
    // The dialog calls this after openSaveDialog has returned, so paths is captured by value and
    // the panel through a SafePointer. It returns false when the patch could not be saved, and
    // true when it was or when the panel is gone.
    dialog->onSave = [safe, paths] (const juce::String& typed, int index)
    {
        if (safe == nullptr)
            return true;
        const auto folder = paths.isEmpty() ? juce::File() : paths[juce::jlimit (0, paths.size() - 1, index)];
        juce::File saved;
        // The list is rebuilt from this callback because fileMatches needs the file on disk; a
        // rebuild before that would drop the new choice. The result is not looked at, since
        // without a matching file the rebuild drops the choice itself.
        const auto written = [safe] (bool)
        {
            if (safe != nullptr)
                safe->rebuildPatchList();
        };
        if (!safe->synth.savePatchAs (folder, typed, saved, written))
            return false;
        safe->selectedPatchFile = saved.getFullPathName();
        safe->selectedFactory = -1;
        safe->saveChoice();
        return true;
    };
    dialog->setLookAndFeel (&getLookAndFeel());
    PresetSaveDialog::showOver (*this, dialog);
}

void KeyboardSynth::KeysPanel::deleteSelectedPatch()
{
    const juce::File file (selectedPatchFile);
    if (selectedPatchFile.isEmpty() || !file.existsAsFile())
        return;
    // Deletes the file for good only when it cannot be moved to the trash.
    if (!file.moveToTrash())
        file.deleteFile();
    selectedPatchFile.clear();
    synth.say ("Deleted " + file.getFileNameWithoutExtension() + ".");
    rebuildPatchList();
}

// Runs one of the menu's commands. The choosers, dialogs and menus opened here answer later, when
// the panel may be gone, so their callbacks hold it through a SafePointer and test it first.
void KeyboardSynth::KeysPanel::runPatchCommand (int id)
{
    const int model = synth.getSettings().model;
    juce::Component::SafePointer<KeysPanel> safe (this);
    if (id == 9001)
    {
        juce::String name = selectedPatchFile.isNotEmpty()
                                ? juce::File (selectedPatchFile).getFileNameWithoutExtension()
                            : selectedFactory >= 0 ? factoryName (model, selectedFactory)
                                                   : juce::String ("My sound");
        const auto docs = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
        // Kept in a member because a FileChooser must outlive its asynchronous dialog; a local one
        // would be destroyed when this function returns.
        activeChooser = std::make_shared<juce::FileChooser> (
            "Export synth patch", docs.getChildFile (name + ".jxpatch"), model == 2 ? "*.jxpatch;*.tfi" : "*.jxpatch");
        activeChooser->launchAsync (
            juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting,
            [safe, model] (const juce::FileChooser& chooser)
            {
                if (safe == nullptr || chooser.getResult() == juce::File())
                    return;
                // The .tfi form is written only for model 2 and when that extension was typed or
                // picked. Any other name ends in .jxpatch, so "lead" becomes "lead.jxpatch".
                const bool tfi = model == 2 && chooser.getResult().getFileExtension().equalsIgnoreCase (".tfi");
                const auto file = tfi ? chooser.getResult() : chooser.getResult().withFileExtension (".jxpatch");
                const auto written = [safe, file] (bool ok)
                {
                    if (safe != nullptr)
                        safe->synth.say ((ok ? "Exported " : "Could not export ") + file.getFileName() + ".");
                };
                if (tfi)
                    safe->synth.exportTfi (file, written);
                else
                    safe->synth.exportPatch (file, written);
            });
    }
    else if (id == 9002)
    {
        // Taken when the chooser opens, so the patches go to the folder in use at that moment,
        // even if it is changed before the answer comes.
        const auto target = synth.patchFolderFor();
        activeChooser = std::make_shared<juce::FileChooser> (
            "Import synth patches", juce::File(), model == 2 ? "*.jxpatch;*.json;*.tfi" : "*.jxpatch;*.json");
        activeChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles |
                                        juce::FileBrowserComponent::canSelectMultipleItems,
                                    [safe, target] (const juce::FileChooser& chooser)
                                    {
                                        if (safe == nullptr)
                                            return;
                                        const auto imported = [safe] (int count, const juce::File& last)
                                        {
                                            if (safe == nullptr)
                                                return;
                                            // The last patch imported is loaded and becomes the
                                            // choice. This comes before the rebuild, which checks
                                            // the choice against the sound now playing.
                                            if (count > 0 && safe->synth.loadPatchFile (last))
                                            {
                                                safe->selectedPatchFile = last.getFullPathName();
                                                safe->selectedFactory = -1;
                                            }
                                            safe->rebuildPatchList();
                                            safe->synth.say (count == 0 ? juce::String ("No patches imported.")
                                                                        : "Imported " + juce::String (count) +
                                                                              (count == 1 ? " patch." : " patches."));
                                        };
                                        safe->synth.importPatches (chooser.getResults(), target, imported);
                                    });
    }
    else if (id == 9003)
    {
        juce::StringArray labels;
        juce::Array<juce::File> paths;
        int preselected = 0;
        folderChoices (labels, paths, preselected);
        auto* dialog = new PresetSaveDialog ("New folder", "New folder", "Name the folder, and pick where it goes.",
                                             labels, preselected);
        dialog->onSave = [safe, paths] (const juce::String& typed, int index)
        {
            if (safe == nullptr)
                return true;
            // The typed name is cleaned before it becomes a path, and the checks and messages
            // below use the cleaned one. A name with nothing left is refused.
            const auto clean = sanitizePatchName (typed);
            if (clean.isEmpty())
                return false;
            const auto parent = paths.isEmpty() ? juce::File() : paths[juce::jlimit (0, paths.size() - 1, index)];
            // A folder that is already there counts as made, and missing parents are made too, so
            // this also works before the patch folder itself exists.
            if (parent == juce::File() || !parent.getChildFile (clean).createDirectory())
            {
                safe->synth.say ("Could not make that folder.");
                return false;
            }
            safe->synth.say ("Made the folder " + clean + ".");
            safe->rebuildPatchList();
            return true;
        };
        dialog->setLookAndFeel (&getLookAndFeel());
        PresetSaveDialog::showOver (*this, dialog);
    }
    else if (id == 9004)
    {
        synth.migrateSynthPresets();
        const auto folder = synth.patchFolderFor();
        if (folder.isDirectory())
        {
            juce::ChildProcess opener; // argv, no shell
            // The started program runs on after opener is destroyed at the end of this block. The
            // 0 asks for none of its output.
            opener.start (juce::StringArray{"xdg-open", folder.getFullPathName()}, 0);
        }
    }
    else if (id == 9005)
    {
        folderChooser = std::make_unique<FolderChooser> ("Choose the synth patch folder", synth.patchFolderFor());
        folderChooser->launchAsync (this,
                                    [safe] (const juce::File& folder)
                                    {
                                        // A result that is not an existing folder leaves the patch
                                        // folder as it was.
                                        if (safe == nullptr || !folder.isDirectory())
                                            return;
                                        safe->synth.setPatchFolder (folder.getFullPathName());
                                        safe->selectedPatchFile.clear();
                                        safe->rebuildPatchList();
                                        safe->synth.say ("Synth patches now come from " + folder.getFullPathName() +
                                                         ".");
                                    });
    }
    else if (id == 9006)
    {
        synth.setPatchFolder ({});
        selectedPatchFile.clear();
        rebuildPatchList();
        synth.say ("Synth patches come from the app's own patch folder again.");
    }
    else if (id == 9007)
    {
        const auto folder = synth.patchFolderFor();
        const auto kinds = patchKindFolders (model);
        juce::Array<juce::File> folders;
        juce::PopupMenu menu;
        menu.addSectionHeader ("Delete which folder?");
        for (const auto& sub : folder.findChildFiles (juce::File::findDirectories, true, "*"))
        {
            // The kinds' own folders at the top are not offered, as the menu is built round them.
            // A folder inside one of them is offered, because its parent is not the patch folder.
            if (sub.getParentDirectory() == folder && kinds.contains (sub.getFileName()))
                continue;
            folders.add (sub);
            // The id is the size after adding, so ids count from 1 and folders[chosen - 1] is the
            // folder picked. An id of 0 is left for a menu closed without a pick.
            menu.addItem (folders.size(), sub.getRelativePathFrom (folder).replace ("/", " / "));
        }
        menu.showMenuAsync (
            juce::PopupMenu::Options().withTargetComponent (&patchBox),
            [safe, folders] (int chosen)
            {
                if (safe == nullptr || chosen < 1 || chosen > folders.size())
                    return;
                const auto doomed = folders[chosen - 1];
                // Counts patches in subfolders too, since they go with the folder, and with the
                // same extensions that isPatchFile takes.
                const int n = doomed.findChildFiles (juce::File::findFiles, true, "*.jxpatch;*.json").size();
                juce::PopupMenu confirm;
                confirm.addSectionHeader (n == 0 ? "Delete " + doomed.getFileName() + "?"
                                                 : "Delete " + doomed.getFileName() + " and its " + juce::String (n) +
                                                       (n == 1 ? " patch?" : " patches?"));
                confirm.addItem (1, "Delete (goes to the Recycle Bin)");
                confirm.addItem (2, "Cancel");
                confirm.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&safe->patchBox),
                                       [safe, doomed] (int answer)
                                       {
                                           if (safe == nullptr || answer != 1)
                                               return;
                                           const bool ok = doomed.moveToTrash() || doomed.deleteRecursively();
                                           // A chosen patch anywhere below the deleted folder went
                                           // with it, so the choice is cleared and the stored one
                                           // is overwritten. If the deletion failed, the choice is
                                           // left to the rebuild to check.
                                           if (ok && juce::File (safe->selectedPatchFile).isAChildOf (doomed))
                                           {
                                               safe->selectedPatchFile.clear();
                                               safe->saveChoice();
                                           }
                                           safe->rebuildPatchList();
                                           safe->synth.say (ok ? "Deleted the folder " + doomed.getFileName() + "."
                                                               : "Could not delete " + doomed.getFileName() + ".");
                                       });
            });
    }
}
