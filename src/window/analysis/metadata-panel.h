#pragma once

#include "analysis/file-tag.h"
#include "ui/dark-window.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// The tag lines of one clip: read-only lines, or rows of a name and a value that can be
// changed, added (up to 40) and removed. The clip is known by its id only; what the lines
// do to it is the caller's business when the panel closes. Message thread.
class MetadataPanel : public juce::Component
{
public:
    class Row;
    class ViewLine;
    class AddMark;
    class List;

    static constexpr int maxRows = 40;
    static constexpr int maxLabelLength = 48;
    static constexpr int maxValueLength = 2000;

    MetadataPanel (const juce::String& clipId, const juce::String& clipName, const FileTagList& tags, bool editable);
    ~MetadataPanel() override;

    const juce::String& getClipId() const noexcept { return clipId; }
    bool isEditable() const noexcept { return editable; }

    // The lines as they stand: one line each, cut to 48 and 2000 characters, rows missing a
    // name or a value left out, at most 40.
    FileTagList getTags() const;
    // A row with a name and no value or a value and no name (an empty "Description" aside).
    bool hasIncompleteRow() const;

    void addRow (const juce::String& label, const juce::String& value, bool focus);
    void layoutRows (bool scrollToLast);
    void removeRow (Row* row);

    int getNumRows() const noexcept { return (int)rows.size(); }
    Row& getRow (int index) const { return *rows[(size_t)index]; }
    int getNumViewLines() const noexcept { return (int)viewLines.size(); }
    juce::Button& getAddButton() const;
    juce::Label& getTitleLabel() noexcept { return title; }
    juce::Label& getNoteLabel() noexcept { return note; }
    juce::Viewport& getViewport() noexcept { return viewport; }

    // Called when Escape is pressed in a row.
    std::function<void()> onCloseRequest;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Height rules of a row and a read-only line for a content width.
    static int rowHeightFor (const juce::String& value, int contentWidth);
    static int lineHeightFor (const juce::String& value, int contentWidth);

private:
    int contentWidth() const;

    juce::String clipId;
    bool editable;
    juce::Label title, note;
    std::unique_ptr<List> list;
    std::unique_ptr<AddMark> addMark;
    juce::Viewport viewport;
    std::vector<std::unique_ptr<Row>> rows;
    FileTagList shownLines;
    std::vector<std::unique_ptr<ViewLine>> viewLines;
    bool layingOut = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MetadataPanel)
    JUCE_DECLARE_NON_COPYABLE (MetadataPanel)
};

// One editable line: a name box, a value box and its "x".
class MetadataPanel::Row : public juce::Component
{
public:
    class RemoveMark;

    Row (MetadataPanel& panel, const juce::String& label, const juce::String& value);
    ~Row() override;

    juce::TextEditor& getNameBox() noexcept { return nameBox; }
    juce::TextEditor& getValueBox() noexcept { return valueBox; }
    juce::Button& getRemoveButton() const;

    void resized() override;

private:
    MetadataPanel& panel;
    juce::TextEditor nameBox, valueBox;
    std::unique_ptr<RemoveMark> removeMark;
};

// The metadata panel in a window of its own. Closing it, by its button or by Escape in a row,
// calls onClose; the owner then takes the lines and deletes the window.
class MetadataWindow : public ToolWindow
{
public:
    // The saved size (0 for none) is kept within 440 x 300 .. 2400 x 1600; centred on owner.
    MetadataWindow (juce::Component* owner, std::unique_ptr<MetadataPanel> panel, juce::LookAndFeel* lookAndFeel,
                    int savedWidth, int savedHeight);
    ~MetadataWindow() override;

    MetadataPanel& getPanel() const { return *panel; }
    void closeButtonPressed() override;

    std::function<void()> onClose;

private:
    MetadataPanel* panel = nullptr; // owned as the content
};
