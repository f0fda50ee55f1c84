#include "main/main-component.h"

#include "audio/input-choice.h"
#include "ui/small-widgets.h"

void MainComponent::fillInputMenu (PlaybackCombo& box, juce::PopupMenu& menu) const
{
    std::vector<InputChoice::Item> items;
    for (int i = 0; i < box.getNumItems(); ++i)
        items.push_back ({box.getItemId (i), box.getItemText (i)});
    const int selected = box.getSelectedId();
    for (const auto& item : InputChoice::popupItems (items))
        menu.addItem (item.id, item.text, true, item.id == selected);
}

void MainComponent::attachInputMenu (PlaybackCombo& box)
{
    box.menuBuilder = [this, target = &box] (juce::PopupMenu& menu) { fillInputMenu (*target, menu); };
    // Every item the menu offers is the box's own: the box selects it, and its change handler
    // applies the input as for any other choice.
    box.onPick = [] (int) { return false; };
}
