/*
 * Shows what a NoteGrabber has read from a sound and lets the user load, read again, export or
 * pass on the notes. Files go straight to the grabber, while dropped clips, notes for the roll, a
 * found scale and notes to hear go out through callbacks. The grabber reports back through
 * onChanged, and showResult then refreshes the texts, the pitch range of the view and the buttons.
 * NoteView draws from the grabber's current result at each paint, so it keeps no notes of its own.
 */
#include "window/notes/note-grabber-panel.h"

#include "app/import-kinds.h"
#include "ui/clip-drag.h"
#include "ui/widget-style.h"
#include "window/notes/tool-look.h"

#include <cmath>

namespace
{
// The second step of the remainder handles negative pitches, where C++ gives a negative result: -1
// becomes 11, a white key.
bool isBlackKey (int pitch) noexcept
{
    const int pc = ((pitch % 12) + 12) % 12;
    return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}
} // namespace

NoteGrabberPanel::NoteGrabberPanel (NoteGrabber& grabberToShow) : grabber (grabberToShow)
{
    setOpaque (true);
    const std::pair<juce::TextButton*, const char*> buttons[] = {
        {&loadButton, "Load a sound file to read. You can also drop a file or a clip from the list here."},
        {&grabButton, "Read the notes again, after changing Sensitivity or the mode."},
        {&modeButton,
         "Click to change how it reads. Poly writes down every note, for a clean instrument. Mono keeps one "
         "note at a time, for a melody or a bass. Chords names the chords, for a full mix, and writes each "
         "one as a block with its bass."},
        {&toRollButton, "Put the notes on the piano roll at the playhead, on its grid. They keep their place in the "
                        "sample's beat, so a sample at another tempo still lines up with the bars."},
        {&exportButton, "Save the notes as a MIDI file at the sample's tempo."},
        {&useInScaleButton, "Set MIDI > Scale to Custom with the notes found here, starting on the key found."}};
    for (const auto& [b, tip] : buttons)
    {
        applyToolButtonColours (*b, false);
        b->setTooltip (tip);
        addAndMakeVisible (*b);
    }
    loadButton.onClick = [this] { openLoadChooser(); };
    grabButton.onClick = [this] { grabber.startReading(); };
    modeButton.onClick = [this] { grabber.nextMode(); };
    toRollButton.onClick = [this]
    {
        const auto& result = grabber.getResult();
        // The tempo goes along with the notes, because their times are in seconds and need it to
        // become beats.
        if (onToRoll && !result.notes.empty())
            onToRoll (result.notes, grabber.tempoForExport());
    };
    exportButton.onClick = [this] { exportMidi(); };
    useInScaleButton.onClick = [this]
    {
        const auto& result = grabber.getResult();
        // The first key in the list is taken as the one found, so the list must not be empty. The
        // -1 tells the handler to use the mask instead of a named scale.
        if (onUseInScale && result.ok && !result.keys.empty())
            onUseInScale (result.keys.front().root, -1, NoteGrabber::relativeScaleMask (result));
    };

    sensitivity.setCaption ("Sensitivity");
    sensitivity.setRange (0.0f, 1.0f, 0.5f, 0.0f);
    // Set before onChange is assigned, so the starting value is not sent back to the grabber.
    sensitivity.setValue (grabber.getSensitivity(), false);
    sensitivity.textFromValue = [] (float v) { return juce::String (juce::roundToInt (100.0f * v)) + "%"; };
    sensitivity.onChange = [this] (float v) { grabber.setSensitivity (v); };
    // Moving the knob only stores the value; the reading starts on release, so one drag does not
    // start a reading at every step.
    sensitivity.onRelease = [this] { grabber.startReading(); };
    sensitivity.setTooltip ("Higher keeps quieter notes; lower keeps only the clear ones. In Chords, higher follows "
                            "quicker changes. Grab reads again.");
    addAndMakeVisible (sensitivity);

    styleToolLabel (keyLabel, 13.0f, true);
    styleToolLabel (infoLabel, 12.0f, false);
    addAndMakeVisible (keyLabel);
    addAndMakeVisible (infoLabel);
    view.setTooltip ("The notes found, and in Chords the chord names along the top. Click a row to hear that note; "
                     "right-click to clear. The grey lines are bars at the current tempo.");
    addAndMakeVisible (view);
    grabber.onChanged = [this] { showResult(); };
    // The grabber may already hold a sound or a result, so the panel fills itself once without
    // waiting for a change.
    showResult();
}

NoteGrabberPanel::~NoteGrabberPanel()
{
    // The grabber is held by reference and can outlive the panel, and this callback captures the
    // panel.
    grabber.onChanged = nullptr;
}

void NoteGrabberPanel::showResult()
{
    keyLabel.setText (grabber.keyText(), juce::dontSendNotification);
    infoLabel.setText (grabber.infoText(), juce::dontSendNotification);

    const auto& result = grabber.getResult();
    if (!result.notes.empty())
    {
        // Starting at the opposite ends lets the first note set both limits.
        int lo = 127, hi = 0;
        for (const auto& n : result.notes)
        {
            lo = std::min (lo, n.pitch);
            hi = std::max (hi, n.pitch);
        }
        // The view spans at least 24 semitones around the middle of the notes, shifted to stay off
        // the ends. Notes from 60 to 67 give span 24 and mid 63, so low is 51 and high 75. A lone
        // note at 5 gives 0 to 24, and a lone note at 127 gives 103 to 127.
        const int span = std::max (hi - lo + 4, 24), mid = (lo + hi) / 2;
        view.low = mid < span / 2 ? 0 : std::min (127 - span, mid - span / 2);
        view.high = view.low + span;
    }
    else
    {
        // With no notes, a fixed middle range keeps the keys on show and playable.
        view.low = 46;
        view.high = 74;
    }
    view.repaint();
    repaint();
    updateButtons();
}

void NoteGrabberPanel::updateButtons()
{
    const auto& result = grabber.getResult();
    const bool notes = result.ok && !result.notes.empty();
    toRollButton.setEnabled (notes);
    exportButton.setEnabled (notes);
    useInScaleButton.setEnabled (notes);
    // Needs a sound but no notes, so a reading that found nothing can be tried again with other
    // settings.
    grabButton.setEnabled (grabber.hasSound());
    const int mode = grabber.getMode();
    modeButton.setButtonText (mode == NoteGrabber::poly ? "Poly" : mode == NoteGrabber::mono ? "Mono" : "Chords");
    // The button is lit for Mono and Chords, so a mode other than Poly stands out.
    modeButton.setToggleState (mode != NoteGrabber::poly, juce::dontSendNotification);
}

void NoteGrabberPanel::openLoadChooser()
{
    // The chooser is a member because the dialog runs on after this function returns, and JUCE
    // needs the object alive until then.
    chooser = std::make_shared<juce::FileChooser> ("Choose a melodic sample", juce::File(),
                                                   "*.wav;*.aif;*.aiff;*.flac;*.ogg;*.mp3;*.opus");
    // The panel may be gone when the dialog ends, which SafePointer shows as null. A cancelled
    // dialog gives an empty file, which existsAsFile turns down.
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe = juce::Component::SafePointer<NoteGrabberPanel> (this)] (const juce::FileChooser& fc)
                          {
                              const auto file = fc.getResult();
                              if (safe != nullptr && file.existsAsFile())
                                  safe->grabber.loadFile (file);
                          });
}

void NoteGrabberPanel::exportMidi()
{
    const auto& result = grabber.getResult();
    if (result.notes.empty())
        return;
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    // The suggested name follows the sound, or is Notes.mid when the sound has no name.
    const auto suggested = documents.getChildFile (
        (grabber.getSoundName().isNotEmpty() ? grabber.getSoundName() : juce::String ("Notes")) + ".mid");
    chooser = std::make_shared<juce::FileChooser> ("Save the notes as MIDI", suggested, "*.mid");
    auto keep = chooser;
    // Notes and tempo are copied into the callback at the click. A new reading while the dialog is
    // open does not change what gets saved.
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting,
                          [safe = juce::Component::SafePointer<NoteGrabberPanel> (this), keep, notes = result.notes,
                           tempo = grabber.tempoForExport()] (const juce::FileChooser& fc)
                          {
                              if (safe != nullptr)
                                  safe->grabber.writeMidiFile (fc.getResult(), notes, tempo);
                          });
}

void NoteGrabberPanel::showClearMenu()
{
    juce::PopupMenu menu;
    // Also enabled during a reading, when there may be no notes yet.
    menu.addItem (1, "Clear notes", !grabber.getResult().notes.empty() || grabber.isBusy());
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                        [safe = juce::Component::SafePointer<NoteGrabberPanel> (this)] (int id)
                        {
                            // Closing the menu without a choice gives id 0, so nothing is cleared.
                            if (id == 1 && safe != nullptr)
                                safe->grabber.clearNotes();
                        });
}

void NoteGrabberPanel::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        showClearMenu();
}

void NoteGrabberPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    // Drawn half a pixel inside, because a line is centred on its path and its outer half would
    // fall outside the zone.
    const auto zone = dropZone.toFloat().reduced (0.5f);
    g.setColour (juce::Colour (dropHighlight ? 0xff16181a : 0xff0c0c0c));
    g.fillRoundedRectangle (dropZone.toFloat(), 6.0f);
    g.setColour (juce::Colour (dropHighlight ? 0xffe7e9ea : 0xff6e7681));
    g.drawRoundedRectangle (zone, 6.0f, dropHighlight ? 1.5f : 1.0f);
    const auto& name = grabber.getSoundName();
    // Busy is tested first, since a sound can be loaded and still being read.
    const auto text = grabber.isBusy()     ? "Reading " + name + "..."
                      : grabber.hasSound() ? name
                                           : juce::String ("Drop a melodic sample or a clip");
    g.setColour (juce::Colour (grabber.hasSound() ? 0xffe7e9ea : 0xff9197a1));
    g.setFont (12.5f);
    g.drawFittedText (text, dropZone.reduced (10, 0), juce::Justification::centredLeft, 1, 1.0f);
}

// The top row is filled from the right, and each width is cut to the space left, never below zero.
// At a width of 600, Load covers 8 to 60, the right block starts at 308, the mode button at 240
// and Grab at 182, which leaves 66 to 176 for the drop zone.
void NoteGrabberPanel::resized()
{
    const int W = getWidth(), H = getHeight();
    const int rowH = std::max (0, std::min (26, H - 12));
    loadButton.setBounds (8, 6, std::min (52, std::max (0, W - 16)), rowH);
    int right = W - 8;
    // 284 is the three widths and two gaps: 96 + 6 + 84 + 6 + 92. In a narrow panel the block
    // starts just after Load instead.
    const int blockLeft = std::max (loadButton.getRight() + 6, right - 284);
    auto place = [&] (juce::TextButton& b, int width)
    {
        const int w = std::max (0, std::min (width, right - blockLeft));
        b.setBounds (right - w, 6, w, rowH);
        right -= w + 6;
    };
    // The order decides who keeps its width when space is short. At a width of 200 these three get
    // 96, 24 and 0 pixels.
    place (useInScaleButton, 96);
    place (exportButton, 84);
    place (toRollButton, 92);
    // Place has already taken off a gap of 6, so this widens the space before the block to 8: 302
    // becomes 300 at a width of 600.
    right = std::min (right, blockLeft) - 8 + 6;
    auto placeLeft = [&] (juce::TextButton& b, int width)
    {
        const int w = std::max (0, std::min (width, right - loadButton.getRight() - 6));
        b.setBounds (right - w, 6, w, rowH);
        right -= w + 6;
    };
    placeLeft (modeButton, 60);
    placeLeft (grabButton, 52);
    // The drop zone takes what is left, so it must come after the buttons on both sides of it.
    dropZone = juce::Rectangle<int> (loadButton.getRight() + 6, 6,
                                     std::max (0, grabButton.getX() - 6 - loadButton.getRight() - 6), rowH);

    const int y = 6 + rowH + 6;
    const int knobW = std::min (64, std::max (0, W - 16)), knobH = std::max (0, std::min (50, H - y));
    sensitivity.setBounds (W - 8 - knobW, y, knobW, knobH);
    const int labelW = std::max (0, W - 16 - knobW - 6);
    // The two labels share the knob's height: 24 for the key and 26 for the info when the knob has
    // its full 50. With little height the info label shrinks first.
    const int keyH = std::min (24, knobH);
    keyLabel.setBounds (8, y, labelW, keyH);
    infoLabel.setBounds (8, y + keyH, labelW, knobH - keyH);
    const int viewY = y + knobH + 6;
    view.setBounds (8, viewY, std::max (0, W - 16), std::max (0, H - viewY - 6));
}

bool NoteGrabberPanel::isInterestedInFileDrag (const juce::StringArray& files)
{
    // One sound file among the dragged files is enough; filesDropped picks it out.
    for (const auto& f : files)
        if (isImportedSoundFile (f))
            return true;
    return false;
}

void NoteGrabberPanel::fileDragEnter (const juce::StringArray&, int, int)
{
    dropHighlight = true;
    repaint();
}

void NoteGrabberPanel::fileDragExit (const juce::StringArray&)
{
    dropHighlight = false;
    repaint();
}

void NoteGrabberPanel::filesDropped (const juce::StringArray& files, int, int)
{
    // JUCE reports a drop instead of an exit, so the highlight has to be cleared here too.
    dropHighlight = false;
    repaint();
    for (const auto& f : files)
        if (isImportedSoundFile (f))
        {
            // Loads the first sound file and leaves the rest, since the grabber shows one sound at
            // a time.
            grabber.loadFile (juce::File (f));
            return;
        }
}

bool NoteGrabberPanel::isInterestedInDragSource (const SourceDetails& details)
{
    return isClipDrag (details.description.toString());
}

void NoteGrabberPanel::itemDragEnter (const SourceDetails&)
{
    dropHighlight = true;
    repaint();
}

void NoteGrabberPanel::itemDragExit (const SourceDetails&)
{
    dropHighlight = false;
    repaint();
}

void NoteGrabberPanel::itemDropped (const SourceDetails& details)
{
    dropHighlight = false;
    repaint();
    // The drag carries a clip id as text, not the audio. The owner of the callback looks up the
    // clip.
    if (onClipDropped)
        onClipDropped (draggedClipId (details.description.toString()));
}

NoteGrabberPanel::NoteView::NoteView (NoteGrabberPanel& owner) : panel (owner) {}

void NoteGrabberPanel::NoteView::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    // Both ends count, so 51 to 75 makes 25 rows. The lower limit of 1 keeps the division below
    // valid.
    const int rows = std::max (1, high - low + 1);
    const float r = (float)H / (float)rows;
    // The first 44 pixels hold the keyboard; times are scaled over the remaining width.
    const float G = (float)std::max (0, W - 44);
    const auto& grabber = panel.grabber;
    const auto& res = grabber.getResult();
    // At least half a second, so an empty result does not divide by zero.
    const double D = std::max (res.durationSeconds, 0.5);
    g.fillAll (juce::Colour (0xff2c3238));
    for (int i = 0; i < rows; ++i)
    {
        const int pitch = high - i;
        const float y = i * r;
        const bool black = isBlackKey (pitch), held = pitch == heldPitch;
        g.setColour (juce::Colour (black ? 0xff969696 : 0xffa3a3a3));
        g.fillRect (44.0f, y, G, r);
        g.setColour (juce::Colour (0xff8c8c8c));
        g.fillRect (44.0f, y + r - 1.0f, G, 1.0f);
        const juce::Colour white (held && !black ? 0xffe7e9ea : 0xffc5cacf);
        if (black)
        {
            // A black key covers 28 of the 44 pixels; the rest of the row is filled as white key
            // behind it.
            g.setColour (juce::Colour (held ? 0xff6e7681 : 0xff0c0c0c));
            g.fillRect (0.0f, y, 28.0f, r);
            g.setColour (white);
            g.fillRect (28.0f, y, 16.0f, r);
        }
        else
        {
            g.setColour (white);
            g.fillRect (0.0f, y, 44.0f, r);
        }
        // Only C rows get a name, and only if they are tall enough to read. Pitch 60 gives 60 / 12
        // - 1, so C4.
        if (pitch % 12 == 0 && r >= 8.0f)
        {
            g.setColour (juce::Colour (0xff14181c));
            g.setFont (std::min (r, 11.0f));
            g.drawText ("C" + juce::String (pitch / 12 - 1), juce::Rectangle<float> (3.0f, y, 38.0f, r),
                        juce::Justification::centredLeft);
        }
    }
    double tempo = res.tempoBpm > 0.0 ? res.tempoBpm : grabber.getAppTempo ? grabber.getAppTempo() : 120.0;
    // Four beats of 60 seconds over the tempo: 120 gives bars of 2 seconds. The limits keep a bar
    // between 0.8 and 12 seconds, so a tempo near zero cannot upset the loop.
    const double bar = 240.0 / juce::jlimit (20.0, 300.0, tempo);
    g.setColour (juce::Colour (0xff6e7681));
    // Starts at 1, as the left edge needs no line. With bars of 2 seconds in a sound of 5, lines
    // fall at 2 and 4 seconds.
    for (int j = 1; j * bar < D; ++j)
        g.fillRect (44.0f + G * (float)(j * bar / D), 0.0f, 1.0f, (float)H);
    for (const auto& n : res.notes)
    {
        if (n.pitch < low || n.pitch > high)
            continue;
        // At least 2 pixels wide, so a very short note still shows. One pixel less than the row
        // height leaves a gap between neighbouring rows.
        const juce::Rectangle<float> box (44.0f + G * (float)(n.startSeconds / D), (high - n.pitch) * r,
                                          std::max (2.0f, G * (float)(n.lengthSeconds / D)), std::max (1.0f, r - 1.0f));
        g.setColour (juce::Colour (0xff6e7681));
        g.fillRect (box);
        g.setColour (juce::Colour (n.pitch == heldPitch ? 0xffe7e9ea : 0xff2c3238));
        g.drawRect (box, 1.0f);
    }
    // Drawn after the notes, so the strip covers whatever lies in the top 18 pixels.
    if (!res.chords.empty())
    {
        g.setColour (juce::Colour (0xe00c0c0c));
        g.fillRect (44.0f, 0.0f, G, 18.0f);
        g.setFont (juce::Font (12.0f, juce::Font::bold));
        for (const auto& c : res.chords)
        {
            const float x = 44.0f + G * (float)(c.startSeconds / D);
            const float w = G * (float)(c.lengthSeconds / D);
            g.setColour (juce::Colour (0xff6e7681));
            g.fillRect (x, 0.0f, 1.0f, 18.0f);
            g.setColour (juce::Colour (0xffe7e9ea));
            g.drawFittedText (NoteGrab::chordName (c),
                              juce::Rectangle<float> (x + 3.0f, 0.0f, w - 4.0f, 18.0f).toNearestInt(),
                              juce::Justification::centredLeft, 1, 0.8f);
        }
    }
    if (res.notes.empty())
    {
        g.setColour (juce::Colour (0xff14181c));
        g.setFont (13.0f);
        const auto text = grabber.isBusy() ? (grabber.getMode() == NoteGrabber::chords ? "Listening for chords..."
                                                                                       : "Listening for notes...")
                                           : "The notes will show here.";
        g.drawText (text, juce::Rectangle<float> (44.0f, 0.0f, G, (float)H), juce::Justification::centred);
    }
}

void NoteGrabberPanel::NoteView::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        panel.showClearMenu();
        return;
    }
    const int rows = std::max (1, high - low + 1);
    // Row 0 is the top and the highest pitch. With 25 rows of 10 pixels from 75 down, a click at y
    // 47 is row 4, pitch 71. The limits keep the pitch within the range shown.
    const int row = juce::jlimit (0, rows - 1, (int)std::floor (e.y / ((double)getHeight() / rows)));
    heldPitch = high - row;
    if (panel.onHearNote)
        panel.onHearNote (heldPitch, true);
    repaint();
}

void NoteGrabberPanel::NoteView::mouseUp (const juce::MouseEvent&)
{
    // Ends the stored pitch instead of looking up the row again, so the right note stops even if
    // the mouse moved or a new result shifted the range.
    if (heldPitch >= 0 && panel.onHearNote)
        panel.onHearNote (heldPitch, false);
    heldPitch = -1;
    repaint();
}
