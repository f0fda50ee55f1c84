/*
 * Shows the tags of one clip for editing or reading, and the window around them. The constructor
 * turns the given tags into Row or ViewLine children of one list inside the viewport, and
 * layoutRows stacks them again when the size, a value's text or the set of rows changes. Edited
 * text lives in the text boxes alone; getTags reads it back and tidies it on request. A click on a
 * row's mark reaches the panel through a queued message, while Escape passes through
 * onCloseRequest to the window's onClose.
 */
#include "window/analysis/metadata-panel.h"

#include <cmath>

namespace
{
const juce::Colour textColour (0xffe7e9ea);
const juce::Colour dimColour (0xff9197a1);
const juce::Colour outlineColour (0xff6e7681);
constexpr float boxFontHeight = 13.5f;

// Each CR or LF becomes one space before the trim, so a CR LF pair inside the text leaves two
// spaces. Text made of blanks alone comes out empty, which getTags and hasIncompleteRow take as
// missing.
juce::String oneLine (const juce::String& text)
{
    return text.replaceCharacter ('\r', ' ').replaceCharacter ('\n', ' ').trim();
}

// The height of the text wrapped at the box font in a width, raised to a whole pixel.
int wrappedHeight (const juce::String& text, int width)
{
    // An empty text is measured as one space, so it still gets the height of a line.
    juce::AttributedString s (text.isEmpty() ? juce::String (" ") : text);
    s.setFont (juce::Font (boxFontHeight));
    s.setWordWrap (juce::AttributedString::byWord);
    juce::TextLayout layout;
    layout.createLayout (s, (float)width);
    return (int)std::ceil (layout.getHeight());
}

// Must run before setText: a TextEditor gives its font and text colour to text inserted later, not
// to text it already holds.
void styleBox (juce::TextEditor& box)
{
    box.setFont (juce::Font (boxFontHeight));
    box.setIndents (6, 4);
    box.setColour (juce::TextEditor::backgroundColourId, juce::Colours::black);
    box.setColour (juce::TextEditor::textColourId, textColour);
    box.setColour (juce::TextEditor::outlineColourId, outlineColour);
    box.setColour (juce::TextEditor::focusedOutlineColourId, dimColour);
    box.setColour (juce::TextEditor::highlightColourId, juce::Colour (0xff2e3438));
    box.setColour (juce::CaretComponent::caretColourId, textColour);
}

// Two strokes inside a 6 px inset: a plus or a cross.
void paintMark (juce::Graphics& g, juce::Rectangle<float> area, bool cross, juce::Colour colour)
{
    const auto r = area.reduced (6.0f);
    g.setColour (colour);
    if (cross)
    {
        g.drawLine (r.getX(), r.getY(), r.getRight(), r.getBottom(), 1.4f);
        g.drawLine (r.getRight(), r.getY(), r.getX(), r.getBottom(), 1.4f);
    }
    else
    {
        g.drawLine (r.getCentreX(), r.getY(), r.getCentreX(), r.getBottom(), 1.4f);
        g.drawLine (r.getX(), r.getCentreY(), r.getRight(), r.getCentreY(), 1.4f);
    }
}
} // namespace

class MetadataPanel::AddMark : public juce::Button
{
public:
    AddMark() : juce::Button ("Add") {}
    void paintButton (juce::Graphics& g, bool over, bool down) override
    {
        const auto colour = !isEnabled() ? outlineColour : (over || down ? juce::Colours::white : textColour);
        paintMark (g, getLocalBounds().toFloat(), false, colour);
    }
};

class MetadataPanel::Row::RemoveMark : public juce::Button
{
public:
    RemoveMark() : juce::Button ("x") {}
    void paintButton (juce::Graphics& g, bool over, bool down) override
    {
        paintMark (g, getLocalBounds().toFloat(), true, over || down ? juce::Colours::white : textColour);
    }
};

class MetadataPanel::List : public juce::Component
{
public:
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};

class MetadataPanel::ViewLine : public juce::Component
{
public:
    ViewLine (juce::String l, juce::String v) : label (std::move (l)), value (std::move (v)) {}

    void paint (juce::Graphics& g) override
    {
        g.setFont (juce::Font (boxFontHeight));
        g.setColour (dimColour);
        g.drawText (label, juce::Rectangle<int> (0, 0, 110, std::min (getHeight(), 22)),
                    juce::Justification::centredLeft, true);
        // The value starts at x 118 and wraps at the width less 118, the same width lineHeightFor
        // measures with. Change both together, or the line's height no longer fits its text.
        juce::AttributedString s (value);
        s.setFont (juce::Font (boxFontHeight));
        s.setColour (textColour);
        s.setWordWrap (juce::AttributedString::byWord);
        s.draw (g, juce::Rectangle<float> (118.0f, 0.0f, (float)std::max (getWidth() - 118, 20), (float)getHeight()));
    }

    const juce::String label, value;
};

// --- rows

MetadataPanel::Row::Row (MetadataPanel& owner, const juce::String& label, const juce::String& value)
    : panel (owner), removeMark (std::make_unique<RemoveMark>())
{
    for (auto* box : {&nameBox, &valueBox})
    {
        styleBox (*box);
        box->onEscapeKey = [this]
        {
            if (panel.onCloseRequest)
                panel.onCloseRequest();
        };
        addAndMakeVisible (*box);
    }
    nameBox.setMultiLine (false);
    nameBox.setScrollbarsShown (false);
    nameBox.setInputRestrictions (maxLabelLength);
    valueBox.setMultiLine (true, true);
    // Return adds no line break, so a typed value stays one line that only wraps on screen.
    valueBox.setReturnKeyStartsNewLine (false);
    valueBox.setScrollbarsShown (true);
    valueBox.setInputRestrictions (maxValueLength);
    nameBox.setText (oneLine (label), false);
    valueBox.setText (oneLine (value), false);
    // Typing can change the wrapped height and so move every row below, hence a full layout. It is
    // skipped while layoutRows is itself resizing the boxes, which would otherwise call it again
    // from inside its own loop.
    valueBox.onTextChange = [this]
    {
        if (!panel.layingOut)
            panel.layoutRows (false);
    };

    addAndMakeVisible (*removeMark);
    removeMark->onClick = [this]
    {
        // The row goes after its click has finished.
        juce::WeakReference<MetadataPanel> weak (&panel);
        // The raw pointer is only compared with the rows in removeRow, not followed, so a message
        // that arrives after the row has gone needs no live row. The weak reference covers the
        // panel going first.
        auto* row = this;
        juce::MessageManager::callAsync (
            [weak, row]
            {
                if (auto* p = weak.get())
                    p->removeRow (row);
            });
    };
}

// Defined here, where RemoveMark is a complete type, because the unique_ptr has to delete it.
MetadataPanel::Row::~Row() = default;

juce::Button& MetadataPanel::Row::getRemoveButton() const
{
    return *removeMark;
}

void MetadataPanel::Row::resized()
{
    // The value box ends 8 px before the mark: at a width of 484 it spans 118 to 454 and the mark
    // starts at 462. Only the value box takes the full height; the name stays at most 30 px high.
    const int w = getWidth(), h = getHeight();
    nameBox.setBounds (0, 0, std::min (w, 110), std::min (h, 30));
    valueBox.setBounds (118, 0, std::max (0, w - 148), h);
    removeMark->setBounds (w - 22, 4, 22, 22);
}

// --- panel

MetadataPanel::MetadataPanel (const juce::String& id, const juce::String& clipName, const FileTagList& tags,
                              bool isEditable)
    : clipId (id), editable (isEditable), list (std::make_unique<List>()), addMark (std::make_unique<AddMark>())
{
    title.setText (clipName, juce::dontSendNotification);
    title.setFont (juce::Font (14.5f));
    title.setColour (juce::Label::textColourId, textColour);
    title.setJustificationType (juce::Justification::centredLeft);
    // A scale of 1 keeps a long clip name from being squeezed; it is cut short instead.
    title.setMinimumHorizontalScale (1.0f);
    addAndMakeVisible (title);

    note.setFont (juce::Font (12.5f));
    note.setColour (juce::Label::textColourId, dimColour);
    note.setJustificationType (juce::Justification::centredLeft);
    note.setText (editable ? "Edits here are kept, including Type, BPM, Key, Rate, and Bit." : "Reading only.",
                  juce::dontSendNotification);
    addAndMakeVisible (note);

    // False leaves the list owned by its unique_ptr. The viewport is declared after it and so is
    // destroyed before it.
    viewport.setViewedComponent (list.get(), false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (8);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, outlineColour);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::trackColourId, juce::Colours::black);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::backgroundColourId, juce::Colours::black);
    addAndMakeVisible (viewport);

    list->addChildComponent (*addMark);
    addMark->setVisible (editable);
    addMark->onClick = [this] { addRow ({}, {}, true); };

    if (editable)
    {
        for (const auto& tag : tags)
        {
            if ((int)rows.size() >= maxRows)
                break;
            auto row = std::make_unique<Row> (*this, tag.label, tag.value);
            list->addAndMakeVisible (*row);
            rows.push_back (std::move (row));
            addMark->setEnabled ((int)rows.size() < maxRows);
            layoutRows (false);
        }
        // An editable panel opens with at least one row to type in. It takes no focus, as the
        // panel is not on screen yet.
        if (rows.empty())
            addRow ({}, {}, false);
    }
    else
    {
        for (const auto& tag : tags)
        {
            const auto label = oneLine (tag.label).substring (0, maxLabelLength);
            const auto value = oneLine (tag.value).substring (0, maxValueLength);
            if (label.isEmpty() || value.isEmpty())
                continue;
            // Kept beside the drawn lines so that getTags returns just what a read-only panel
            // shows, without the skipped tags.
            shownLines.push_back ({label, value});
            auto line = std::make_unique<ViewLine> (label, value);
            list->addAndMakeVisible (*line);
            viewLines.push_back (std::move (line));
        }
        if (shownLines.empty())
            note.setText ("No metadata on this sample.", juce::dontSendNotification);
        layoutRows (false);
    }
    // Comes last because it triggers resized, which lays out children that must all exist by now.
    // Layouts before this point ran at the minimum content width, as the viewport had no size.
    setSize (520, 420);
}

MetadataPanel::~MetadataPanel()
{
    // Clears the weak references before any member is destroyed, so a queued row removal finds no
    // panel.
    masterReference.clear();
}

juce::Button& MetadataPanel::getAddButton() const
{
    return *addMark;
}

void MetadataPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void MetadataPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    title.setBounds (16, 16, std::max (0, w - 32), std::max (0, std::min (22, h - 16)));
    note.setBounds (16, 40, std::max (0, w - 32), std::max (0, std::min (18, h - 40)));
    // Runs to the panel's right edge, which puts the scroll bar there; contentWidth leaves the gap
    // beside it. The bounds must be set before layoutRows, which reads the viewport's width.
    viewport.setBounds (16, 68, std::max (0, w - 16), std::max (0, h - 68 - 16));
    layoutRows (false);
}

int MetadataPanel::contentWidth() const
{
    // The scroll bar's thickness comes off whether or not it is showing, so the wrapping does not
    // change when it appears. At the default 520 px the viewport is 504 wide and the content 504 -
    // 8 - 12 = 484.
    return std::max (280, viewport.getWidth() - viewport.getScrollBarThickness() - 12);
}

int MetadataPanel::rowHeightFor (const juce::String& value, int width)
{
    // 164 is the 148 px that Row::resized takes from the value box plus 16 for the space inside
    // it. A text 32 px high gives a row of 44; beyond the cap of 640 the box scrolls.
    const int text = wrappedHeight (value, std::max (width - 164, 20));
    return text < 18 ? 30 : std::min (text + 12, 640);
}

int MetadataPanel::lineHeightFor (const juce::String& value, int width)
{
    const int text = wrappedHeight (value, std::max (width - 118, 20));
    return text < 14 ? 22 : std::min (text + 8, 640);
}

void MetadataPanel::layoutRows (bool scrollToLast)
{
    const int w = contentWidth();
    int y = 0;
    if (editable)
    {
        // Saved and put back rather than cleared, so a nested call does not lift the guard of the
        // outer one.
        const bool wasLayingOut = layingOut;
        layingOut = true;
        for (size_t i = 0; i < rows.size(); ++i)
        {
            if (i > 0)
                y += 6;
            auto& row = *rows[i];
            row.setBounds (0, y, w, rowHeightFor (row.getValueBox().getText(), w));
            y += row.getHeight();
        }
        // The mark sits right under the last row, in line with the remove marks. Two rows of 30 px
        // end at 66, so the list becomes 94 high.
        addMark->setBounds (w - 22, y, 22, 22);
        list->setSize (w, std::max (1, y + 28));
        layingOut = wasLayingOut;

        if (scrollToLast && !rows.empty())
        {
            const auto& last = *rows.back();
            const int viewHeight = std::max (1, viewport.getHeight());
            // Puts the last row near the top of the view if it fits together with the add mark,
            // else brings the mark to the bottom edge. With 20 rows of 30 px and a view of 336,
            // the last row starts at 684, the wanted top is 680, and the limit 742 - 336 makes it
            // 406.
            int top = viewHeight >= last.getHeight() + 28 ? last.getY() - 4 : addMark->getBottom() + 4 - viewHeight;
            top = juce::jlimit (0, std::max (0, list->getHeight() - viewHeight), top);
            viewport.setViewPosition (0, top);
        }
        return;
    }
    for (size_t i = 0; i < viewLines.size(); ++i)
    {
        if (i > 0)
            y += 6;
        auto& line = *viewLines[i];
        line.setBounds (0, y, w, lineHeightFor (line.value, w));
        y += line.getHeight();
    }
    addMark->setSize (0, 0);
    list->setSize (w, std::max (1, y));
}

void MetadataPanel::addRow (const juce::String& label, const juce::String& value, bool focus)
{
    if ((int)rows.size() >= maxRows)
        return;
    auto row = std::make_unique<Row> (*this, label, value);
    auto* made = row.get();
    list->addAndMakeVisible (*row);
    rows.push_back (std::move (row));
    addMark->setEnabled ((int)rows.size() < maxRows);
    // Layout comes before the focus, so the new row has its bounds and is scrolled into view when
    // its name box takes the keyboard.
    layoutRows (focus);
    if (focus)
        made->getNameBox().grabKeyboardFocus();
}

void MetadataPanel::removeRow (Row* row)
{
    const auto it = std::find_if (rows.begin(), rows.end(), [row] (const auto& r) { return r.get() == row; });
    if (it == rows.end())
        return;
    // Destroys the row, which also takes it out of the list component. Removing the last one is
    // allowed and leaves just the add mark.
    rows.erase (it);
    addMark->setEnabled ((int)rows.size() < maxRows);
    layoutRows (false);
}

FileTagList MetadataPanel::getTags() const
{
    if (!editable)
        return shownLines;
    FileTagList tags;
    for (const auto& row : rows)
    {
        const auto label = oneLine (row->getNameBox().getText()).substring (0, maxLabelLength);
        const auto value = oneLine (row->getValueBox().getText()).substring (0, maxValueLength);
        // Half-filled rows are dropped silently here; a caller that wants to warn the user asks
        // hasIncompleteRow first.
        if (label.isEmpty() || value.isEmpty())
            continue;
        tags.push_back ({label, value});
        if ((int)tags.size() >= maxRows)
            break;
    }
    return tags;
}

bool MetadataPanel::hasIncompleteRow() const
{
    if (!editable)
        return false;
    for (const auto& row : rows)
    {
        const auto label = oneLine (row->getNameBox().getText());
        const auto value = oneLine (row->getValueBox().getText());
        // A fully blank row does not count as incomplete. A "Description" without a value, in any
        // letter case, passes too, though getTags still leaves it out.
        if (label.isNotEmpty() && value.isEmpty() && !label.equalsIgnoreCase ("Description"))
            return true;
        if (label.isEmpty() && value.isNotEmpty())
            return true;
    }
    return false;
}

// --- window

MetadataWindow::MetadataWindow (juce::Component* owner, std::unique_ptr<MetadataPanel> content,
                                juce::LookAndFeel* lookAndFeel, int savedWidth, int savedHeight)
    : ToolWindow ("Metadata", juce::Colours::black, juce::DocumentWindow::closeButton)
{
    setUsingNativeTitleBar (false);
    setTitleBarHeight (32);
    setColour (juce::DocumentWindow::textColourId, textColour);
    if (lookAndFeel != nullptr)
        setLookAndFeel (lookAndFeel);
    // Taken before release gives the panel to the window, which deletes it from then on.
    panel = content.get();
    panel->onCloseRequest = [this] { closeButtonPressed(); };
    setContentOwned (content.release(), true);

    // The window has just been fitted to its content, so without a saved size that fitted size is
    // used. A saved width of 300 is raised to 440.
    const int width = juce::jlimit (440, 2400, savedWidth > 0 ? savedWidth : getWidth());
    const int height = juce::jlimit (300, 1600, savedHeight > 0 ? savedHeight : getHeight());
    setResizable (true, true);
    setResizeLimits (440, 300, 2400, 1600);
    centreAroundComponent (owner, width, height);
}

MetadataWindow::~MetadataWindow()
{
    // The panel goes while the window and the look and feel are still whole. The look and feel is
    // then detached, since a component does not own it.
    clearContentComponent();
    setLookAndFeel (nullptr);
}

void MetadataWindow::closeButtonPressed()
{
    // The window neither hides nor deletes itself; with no onClose set, closing does nothing.
    if (onClose)
        onClose();
}
