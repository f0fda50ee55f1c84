/*
 * Passes table header events on to optional callbacks, and adds one item to the stock column menu.
 */
#include "ui/table-header-parts.h"

void ColumnWatch::tableColumnsChanged (juce::TableHeaderComponent*)
{
    if (onColumnsChanged)
        onColumnsChanged (true);
}

void ColumnWatch::tableColumnsResized (juce::TableHeaderComponent*)
{
    if (onColumnsChanged)
        onColumnsChanged (false);
}

void ClipHeader::addMenuItems (juce::PopupMenu& menu, int columnIdClicked)
{
    juce::TableHeaderComponent::addMenuItems (menu, columnIdClicked);
    menu.addSeparator();
    menu.addItem (resetColumnsId, "Reset columns", true, false);
}

void ClipHeader::reactToMenuItem (int menuReturnId, int columnIdClicked)
{
    // Caught before the base class, which reads menu ids as column ids; no column may therefore
    // use resetColumnsId.
    if (menuReturnId == resetColumnsId)
    {
        if (onResetColumns)
            onResetColumns();
        return;
    }
    juce::TableHeaderComponent::reactToMenuItem (menuReturnId, columnIdClicked);
}
