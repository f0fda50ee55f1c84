// The chain's presets: the factory box, and saving, renaming and deleting the user's own.
#include "window/master/chain-panel-menu.h"
#include "window/master/chain-panel.h"

namespace
{
// Asks for a name over the panel; one confirmed goes on to the panel while it still exists.
void askForName (ChainPanel& panel, const juce::String& title, const juce::String& message,
                 const juce::String& startName, const juce::String& confirm,
                 std::function<void (ChainPanel&, const juce::String&)> named)
{
    // Nobody holds on to the window: the last argument of enterModalState has it deleted once it
    // is dismissed. The callback runs before that deletion, so it can still read the text editor
    // through the raw pointer.
    auto* window = new juce::AlertWindow (title, message, juce::MessageBoxIconType::NoIcon, &panel);
    window->addTextEditor ("name", startName);
    window->addButton (confirm, 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    juce::WeakReference<ChainPanel> safe (&panel);
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [safe, window, named = std::move (named)] (int result)
                                 {
                                     if (auto* p = safe.get(); p != nullptr && result == 1)
                                         named (*p, window->getTextEditorContents ("name"));
                                 }),
                             true);
}
} // namespace

using chainpanel::showMenuFor;

void ChainPanel::refreshPresetBox()
{
    presetBox.clear (juce::dontSendNotification);
    // Factory presets are numbered from 1 and saved ones from 1000 plus their index in the stored
    // list. A saved preset with a blank name is left out but still uses up its number, so the
    // third one stored is 1002 either way and applyPreset finds it.
    int id = 1;
    for (const auto& p : masterChainPresets())
        presetBox.addItem (p.name, id++);
    const auto saved = loadPresets();
    if (saved.empty())
        return;
    presetBox.addSeparator();
    presetBox.addSectionHeading ("Saved");
    for (size_t i = 0; i < saved.size(); ++i)
        if (saved[i].name.isNotEmpty())
            presetBox.addItem (saved[i].name, 1000 + (int)i);
}

void ChainPanel::applyPreset()
{
    if (updating)
        return;
    const int id = presetBox.getSelectedId();
    // A preset replaces the whole settings object, so the imager is set aside here and put back
    // afterwards: choosing a preset leaves it as it was.
    const auto imager = settings.imager;
    bool applied = false;
    // Ids 1 to 6 stand for factory entries 0 to 5. refreshPresetBox lists however many there are,
    // so this range has to grow along with that list.
    if (id >= 1 && id <= 6)
    {
        settings = masterChainPresets()[(size_t)(id - 1)].settings;
        applied = true;
    }
    else if (id >= 1000)
    {
        // Reads the list afresh and checks the index, since it may have become shorter after the
        // box was filled.
        const auto saved = loadPresets();
        if ((size_t)(id - 1000) < saved.size())
        {
            settings = parseMasterSettings (saved[(size_t)(id - 1000)].text);
            applied = true;
        }
    }
    if (applied)
    {
        settings.imager = imager;
        selected = settings.slotCount > 0 ? 0 : -1;
        updateEditor();
        settingsChanged();
    }
    // Back to no selection, so that picking the same preset again counts as a change. Without a
    // notification this does not lead back into applyPreset.
    presetBox.setSelectedId (0, juce::dontSendNotification);
}

void ChainPanel::showSaveDialog()
{
    if (settings.slotCount < 1)
        return;
    askForName (*this, "Save preset", "A name for this chain. The same name saves over the old one.", "My chain",
                "Save", [] (ChainPanel& panel, const juce::String& name) { panel.savePreset (name); });
}

void ChainPanel::savePreset (const juce::String& typed)
{
    // The cleaned name is both what is stored and what is compared, with upper and lower case told
    // apart. A name that cleans to nothing saves nothing.
    const auto name = cleanPresetName (typed);
    if (name.isEmpty())
        return;
    auto saved = loadPresets();
    const auto text = writeMasterChain (settings);
    bool matched = false;
    // There is no early exit: each entry with this name takes the new text.
    for (auto& p : saved)
        if (p.name == name)
        {
            p.text = text;
            matched = true;
        }
    if (!matched)
        saved.push_back ({name, text});
    savePresets (saved);
    refreshPresetBox();
}

void ChainPanel::showSavedPresetsMenu()
{
    const auto saved = loadPresets();
    juce::PopupMenu menu;
    if (saved.empty())
        menu.addItem (1, "No saved presets yet", false);
    for (size_t i = 0; i < saved.size(); ++i)
    {
        // Each preset owns a block of ten ids from 101 up, so the preset at index 2 uses 121 to
        // 124.
        const int base = 10 * (int)i;
        juce::PopupMenu sub;
        sub.addItem (101 + base, "Rename...");
        sub.addItem (102 + base, "Move up", i > 0);
        sub.addItem (103 + base, "Move down", i + 1 < saved.size());
        sub.addSeparator();
        sub.addItem (104 + base, "Delete");
        menu.addSubMenu (saved[i].name, sub);
    }
    showMenuFor (*this, menu, juce::PopupMenu::Options().withTargetComponent (&saveButton),
                 [] (ChainPanel& panel, int id) { panel.applySavedPresetsMenu (id); });
}

void ChainPanel::applySavedPresetsMenu (int id)
{
    // A menu closed without a choice gives 0. Otherwise the id is taken apart again: 123 less 101
    // is 22, which means index 2 and action 2, move down.
    if (id <= 100)
        return;
    const int i = (id - 101) / 10, action = (id - 101) % 10;
    auto saved = loadPresets();
    if (i >= (int)saved.size())
        return;
    if (action == 0)
    {
        askForName (*this, "Rename preset", {}, saved[(size_t)i].name, "Rename",
                    [i] (ChainPanel& panel, const juce::String& name) { panel.renamePreset (i, name); });
        return;
    }
    // The ends of the list are tested again because it was reloaded after the menu was built. A
    // choice that changes nothing returns without saving.
    if (action == 1 && i > 0)
        std::swap (saved[(size_t)i], saved[(size_t)i - 1]);
    else if (action == 2 && i + 1 < (int)saved.size())
        std::swap (saved[(size_t)i], saved[(size_t)i + 1]);
    else if (action == 3)
        saved.erase (saved.begin() + i);
    else
        return;
    savePresets (saved);
    refreshPresetBox();
}

void ChainPanel::renamePreset (int index, const juce::String& typed)
{
    const auto name = cleanPresetName (typed);
    if (name.isEmpty())
        return;
    auto saved = loadPresets();
    // The index dates from when the dialog opened, so it is checked against the list as stored
    // now.
    if (index < 0 || index >= (int)saved.size())
        return;
    saved[(size_t)index].name = name;
    savePresets (saved);
    refreshPresetBox();
}
