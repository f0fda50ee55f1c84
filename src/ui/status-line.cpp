/*
 * Keeps the status text apart from the text on display, which may be a hint or tooltip covering it
 * while hintShowing is set. All output passes through showText, so shownText matches what the
 * label was last given. A notice blocks covers for a while, and tipTick expects to be polled.
 */
#include "ui/status-line.h"

StatusLine::StatusLine (std::function<void (const juce::String&)> logFailureToUse,
                        std::function<void (const juce::String&)> showToUse)
    : logFailure (std::move (logFailureToUse)), show (std::move (showToUse))
{
}

void StatusLine::showText (const juce::String& text)
{
    shownText = text;
    if (show)
        show (text);
}

void StatusLine::setStatus (const juce::String& text, StatusKind kind)
{
    if (text != "Saving work")
        savingMark = false;

    // Case-sensitive: a text that differs only in letter case is a change. The text an
    // autosave puts back when it is done was logged when it was first shown.
    const bool putBack = statusText == "Saving work" && text == textBeforeSaving;
    // Must run before statusText is overwritten, since the comparison is what limits the log to
    // one entry per change.
    if (text != statusText && !putBack && kind == StatusKind::failure && logFailure)
        logFailure (text);
    // A repeated "Saving work" must not be remembered as the text it covered.
    if (text == "Saving work" && statusText != text)
        textBeforeSaving = statusText;

    statusText = text;
    if (!hintShowing)
        showText (text);
}

void StatusLine::showNotice (const juce::String& text)
{
    // Sets statusText to the notice, which noticeHolds relies on; any different status text later
    // ends the hold early.
    setStatus (text);
    noticeText = text;
    noticeUntil = clock() + noticeHoldMs;
    hintShowing = false;
    // Forgetting the tooltip lets the one still under the pointer show again after the hold.
    tipText = {};
    showText (text);
}

bool StatusLine::noticeHolds() const
{
    return noticeText.isNotEmpty() && statusText == noticeText && clock() < noticeUntil;
}

void StatusLine::showHint (const juce::String& hint)
{
    if (!tooltipsOn || noticeHolds())
        return;
    hintShowing = true;
    showText (hint);
}

void StatusLine::endHint()
{
    if (!hintShowing)
        return;
    hintShowing = false;
    showText (statusText);
}

void StatusLine::tipTick (const juce::String& tooltip)
{
    if (!tooltipsOn)
    {
        if (tipText.isEmpty() && !hintShowing)
            return;
        tipText = {};
        endHint();
        return;
    }

    // During a hold tipText stays unset, so later polls try the same tooltip again.
    if (tooltip.isNotEmpty() && tooltip != tipText && !noticeHolds())
    {
        hintShowing = true;
        showText (tooltip);
        tipText = tooltip;
    }
    else if (tooltip.isEmpty() && tipText.isNotEmpty())
    {
        // A hover hint that replaced the tooltip meanwhile is left alone.
        if (hintShowing && shownText == tipText)
            endHint();
        tipText = {};
    }
}

StatusLineBounds layoutStatusLine (juce::Rectangle<int> area, float fontHeight, bool lineHasText)
{
    StatusLineBounds out;
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    if (w < 8 || h < 8)
        return out;

    const int textHeight = juce::jmax (12, (int)std::ceil (fontHeight));
    int labelX = x + 8, labelW = w - 8;
    if (lineHasText && w > 30)
    {
        out.markVisible = true;
        // Centres the mark on the text line: a text height of 20 moves it down 2 pixels, one of 12
        // not at all.
        out.mark = {x + 8, y + 4 + juce::jmax (0, (textHeight - 16) / 2), 16, 16};
        labelX = x + 30;
        labelW = w - 30;
    }
    // Leaves a right margin: 100 pixels with a mark give a label 62 wide, from 30 to 92.
    if (labelW > 8)
        labelW -= 8;
    out.label = {labelX, y + 4, labelW, h - 6};
    return out;
}
