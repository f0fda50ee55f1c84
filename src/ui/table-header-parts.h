#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Reports clip-table column changes: true for added, removed, moved or
// hidden columns, false for a resize.
class ColumnWatch : public juce::TableHeaderComponent::Listener
{
public:
    ColumnWatch() = default;

    std::function<void (bool structural)> onColumnsChanged;

    void tableColumnsChanged (juce::TableHeaderComponent*) override;
    void tableColumnsResized (juce::TableHeaderComponent*) override;
    void tableSortOrderChanged (juce::TableHeaderComponent*) override {}
};

// The clip table's header with "Reset columns" at the end of its menu.
class ClipHeader : public juce::TableHeaderComponent
{
public:
    static constexpr int resetColumnsId = 1000;

    ClipHeader() = default;

    std::function<void()> onResetColumns;

    void addMenuItems (juce::PopupMenu& menu, int columnIdClicked) override;
    void reactToMenuItem (int menuReturnId, int columnIdClicked) override;
};
