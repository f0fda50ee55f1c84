/*
 * Shows what its owner pushes in through setBeatLoaded, setPlaying, setTimeText, showLoop and
 * showOn, and hands clicks, drops and timer ticks back through callbacks that are skipped while
 * unset. A press on Play changes nothing here by itself: the button keeps its text until
 * setPlaying is called. hasBeat steers the layout, and together with dragHover the hint's colour,
 * so a change of beat or of strip lays the panel out again.
 */
#include "window/master/beat-panel.h"

#include "app/import-kinds.h"
#include "app/shared-audio.h"
#include "ui/clip-drag.h"
#include "ui/row-placer.h"
#include "window/app/main-helpers.h"

#include <cmath>

namespace
{
const juce::Colour bright (0xffe7e9ea), dim (0xff9197a1);
const juce::String emptyHint ("Drop a beat or a clip to loop");
constexpr int pollMs = 100;

void styleBeatButton (juce::TextButton& b)
{
    styleTextButton (b);
    b.setColour (juce::TextButton::textColourOffId, dim);
    b.setColour (juce::TextButton::textColourOnId, bright);
    b.setMouseClickGrabsKeyboardFocus (false);
    b.setWantsKeyboardFocus (false);
}

juce::String minutesAndSeconds (double seconds)
{
    // Tests for a finite value before the cast, since converting NaN or infinity to an integer is
    // undefined. 125.9 gives 125 and so "2:05"; there is no hours part, so 3600 gives "60:00".
    const auto whole = std::isfinite (seconds) && seconds > 0.0 ? (long long)std::floor (seconds) : 0LL;
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}
} // namespace

BeatPanel::BeatPanel()
{
    styleBeatButton (onButton);
    onButton.setClickingTogglesState (true);
    onButton.setToggleState (true, juce::dontSendNotification);
    onButton.setTooltip ("Turn the Looper on or off. Off, it is silent; the beat and its layers stay.");
    onButton.onClick = [this]
    {
        const bool on = onButton.getToggleState();
        onButton.setButtonText (on ? "On" : "Off");
        if (onOn)
            onOn (on);
    };

    styleBeatButton (playButton);
    playButton.onClick = [this]
    {
        if (onPlay)
            onPlay();
    };

    styleBeatButton (loopButton);
    loopButton.setClickingTogglesState (true);
    loopButton.setToggleState (true, juce::dontSendNotification);
    loopButton.onClick = [this]
    {
        // showLoop sets showingLoop while it writes the button, so a state that comes from the
        // owner is not reported back to it as a click.
        if (!showingLoop && onLoop)
            onLoop (loopButton.getToggleState());
    };

    for (auto* l : {&hint, &timeLabel})
    {
        l->setFont (juce::Font (14.5f));
        // Mouse events pass through the labels to the panel beneath, and the scale of 1 makes a
        // long title end in dots instead of being squeezed.
        l->setInterceptsMouseClicks (false, false);
        l->setMinimumHorizontalScale (1.0f);
        addAndMakeVisible (*l);
    }
    timeLabel.setColour (juce::Label::textColourId, bright);
    timeLabel.setJustificationType (juce::Justification::centredLeft);
    for (auto* b : {&onButton, &playButton, &loopButton})
        addAndMakeVisible (*b);

    setBeatLoaded ({}, false);
    // The time and the play state move only while the beat plays, and only a shown panel shows them.
    runOnlyWhileShowing (*this);
}

BeatPanel::~BeatPanel()
{
    stopTimer();
    if (layerStrip != nullptr)
        removeChildComponent (layerStrip);
}

void BeatPanel::setLayerStrip (juce::Component* strip)
{
    // The panel keeps a raw pointer that resized() uses, so pass null here before destroying a
    // hosted strip.
    if (layerStrip != nullptr && layerStrip != strip)
        removeChildComponent (layerStrip);
    layerStrip = strip;
    if (layerStrip != nullptr)
        addAndMakeVisible (*layerStrip);
    resized();
}

// Switches between the empty and the loaded look. The title is used only when loaded is true;
// otherwise the hint text stands centred in the box and the time is cleared, so no old time shows
// up with the next beat.
void BeatPanel::setBeatLoaded (const juce::String& title, bool loaded)
{
    hasBeat = loaded;
    hint.setText (loaded ? title : emptyHint, juce::dontSendNotification);
    hint.setJustificationType (loaded ? juce::Justification::centredLeft : juce::Justification::centred);
    colourHint();
    playButton.setEnabled (loaded);
    loopButton.setEnabled (loaded);
    timeLabel.setVisible (loaded);
    if (!loaded)
        timeLabel.setText ({}, juce::dontSendNotification);
    resized();
    repaint();
}

juce::String BeatPanel::timeText (double positionSeconds, double lengthSeconds)
{
    return minutesAndSeconds (positionSeconds) + " / " + minutesAndSeconds (lengthSeconds);
}

void BeatPanel::setTimeText (double positionSeconds, double lengthSeconds)
{
    const auto text = timeText (positionSeconds, lengthSeconds);
    // Ticks come more often than the seconds change, so the label is touched only when its text
    // differs.
    if (timeLabel.getText() != text)
        timeLabel.setText (text, juce::dontSendNotification);
}

void BeatPanel::setPlaying (bool playing)
{
    // The timer is checked against whether it runs, not against playingShown, so it is put right
    // even when the button already shows the wanted state and the code below returns early.
    if (playing != isTimerRunning())
        playing ? startTimer (pollMs) : stopTimer();
    if (playing == playingShown)
        return;
    playingShown = playing;
    playButton.setButtonText (playing ? "Pause" : "Play");
    playButton.setToggleState (playing, juce::dontSendNotification);
}

void BeatPanel::showLoop (bool on)
{
    const juce::ScopedValueSetter<bool> showing (showingLoop, true);
    loopButton.setToggleState (on, juce::dontSendNotification);
}

void BeatPanel::showOn (bool on)
{
    onButton.setToggleState (on, juce::dontSendNotification);
    onButton.setButtonText (on ? "On" : "Off");
}

void BeatPanel::resized()
{
    const int W = getWidth(), H = getHeight();
    // Margins of 6 px above and below leave H - 12 for the row. The 38 px kept from the strip are
    // a 26 px row with its two margins: a height of 100 gives the strip 62 and the row 26, while
    // from 138 up the strip stays at 100.
    int r = std::max (H - 12, 0);
    if (layerStrip != nullptr)
    {
        const int d = std::min (std::max (H - 38, 0), 100);
        layerStrip->setBounds (0, H - d, W, d);
        r = std::max (H - d - 12, 0);
    }
    const int rowH = std::min (r, 26);
    const int right = 8 + std::max (W - 16, 0);
    RowPlacer row{8, right, 6, rowH};
    row.place (onButton, 44, 8);
    row.place (playButton, 58, 6);
    row.place (loopButton, 52, 8);
    // The drop box takes what the buttons leave of the row, up to 360 px, and shrinks to nothing
    // in a narrow panel; paint() then draws no box.
    dropBox = {row.x, 6, std::max (0, std::min (right - row.x, 360)), rowH};

    const int l = std::max (dropBox.getWidth() - 20, 0);
    const int bx = dropBox.getX() + 10;
    if (hasBeat)
    {
        // The time gets a third of the inner width, held between 72 and 118 px, and the title the
        // rest less an 8 px gap. A 360 px box has 340 inside: 113 for the time, 219 for the title.
        // When space runs out the title gives way first.
        const int tw = std::min (juce::jlimit (72, 118, l / 3), l);
        timeLabel.setBounds (bx + l - tw, dropBox.getY(), tw, dropBox.getHeight());
        hint.setBounds (bx, dropBox.getY(), std::max (0, l - tw - 8), dropBox.getHeight());
    }
    else
        hint.setBounds (bx, dropBox.getY(), l, dropBox.getHeight());
}

void BeatPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    if (dropBox.isEmpty())
        return;
    const auto box = dropBox.toFloat();
    g.setColour (juce::Colour (dragHover ? 0xff16181a : 0xff0c0c0c));
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (juce::Colour (dragHover ? 0xffe7e9ea : 0xff6e7681));
    g.drawRoundedRectangle (box.reduced (0.5f), 4.0f, dragHover ? 1.5f : 1.0f);
}

void BeatPanel::timerCallback()
{
    if (onTick)
        onTick();
}

void BeatPanel::colourHint()
{
    hint.setColour (juce::Label::textColourId, hasBeat || dragHover ? bright : dim);
}

void BeatPanel::setHover (bool on)
{
    dragHover = on;
    colourHint();
    repaint();
}

bool BeatPanel::isBeatDropName (const juce::String& path)
{
    return isImportedSoundFile (path);
}

bool BeatPanel::isInterestedInFileDrag (const juce::StringArray& files)
{
    // One usable entry is enough. A folder is accepted without looking inside, so a drop can still
    // turn out to hold no sound file. The absolute path test comes first because juce::File
    // expects a full path.
    for (const auto& f : files)
        if (juce::File::isAbsolutePath (f) && juce::File (f).isDirectory())
            return true;
        else if (isBeatDropName (f))
            return true;
    return false;
}

juce::String BeatPanel::firstAudioFile (const juce::StringArray& dropped)
{
    // Entries are tried in the order they were dropped. A folder without sound files is passed
    // over, so an empty folder followed by a sound file gives that file.
    for (const auto& entry : dropped)
    {
        const juce::File f (juce::File::isAbsolutePath (entry) ? juce::File (entry) : juce::File());
        if (f != juce::File() && f.isDirectory())
        {
            juce::StringArray names;
            // Looks only at the folder's own files, not at those in its subfolders.
            for (const auto& child : f.findChildFiles (juce::File::findFiles, false))
                if (isImportedSoundFile (child.getFileName()))
                    names.addIfNotAlreadyThere (child.getFullPathName());
            if (names.isEmpty())
                continue;
            // Compares file names in natural order, so "beat2" comes before "beat10".
            std::sort (names.begin(), names.end(),
                       [] (const juce::String& a, const juce::String& b)
                       { return juce::File (a).getFileName().compareNatural (juce::File (b).getFileName()) < 0; });
            return names[0];
        }
        if (isImportedSoundFile (entry))
            return entry;
    }
    return {};
}

void BeatPanel::filesDropped (const juce::StringArray& files, int, int)
{
    setHover (false);
    // The callback runs even when the drop held no sound file; it then gets an empty path and has
    // to cope with that.
    if (onFileDropped)
        onFileDropped (firstAudioFile (files));
}

bool BeatPanel::isInterestedInDragSource (const SourceDetails& details)
{
    return isClipDrag (details.description.toString());
}

void BeatPanel::itemDropped (const SourceDetails& details)
{
    setHover (false);
    // The dragged clip's id travels in the drag's description text, the same text
    // isInterestedInDragSource tests.
    if (onClipDropped)
        onClipDropped (draggedClipId (details.description.toString()));
}
