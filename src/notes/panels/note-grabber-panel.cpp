/*
 * Reads a sound on a worker thread and shows the notes, chords, key and tempo that come back. A
 * load stores a shared, unchanging copy of the sound, startReading hands it to a Worker, and the
 * answer is posted to the message thread, where applyResult stores it. showResult then derives the
 * labels, the pitch range of the note view and the button states from that one result, so it has
 * to run after each change to result or busy. Before a new read begins, the running worker is told
 * to stop and waited for.
 */
#include "notes/note-grabber-panel.h"

#include "app/audio-formats.h"
#include "fx/midi-fx-settings.h"
#include "notes/notes-midi-file.h"
#include "notes/tool-look.h"

#include <cmath>

namespace
{
// The file dialog in openLoadChooser has its own list of patterns, which must be kept in step with
// this one.
const char* extensions = "wav;aif;aiff;flac;ogg;mp3;opus";

// Judges by name alone, without opening the file: "Take.WAV" passes, while a name with no
// extension does not.
bool hasSoundExtension (const juce::String& path)
{
    const auto ext = juce::File (path).getFileExtension().toLowerCase().trimCharactersAtStart (".");
    return ext.isNotEmpty() && juce::StringArray::fromTokens (extensions, ";", "").contains (ext);
}

int roundHalfAway (double v) noexcept
{
    return (int)(v < 0.0 ? -std::floor (-v + 0.5) : std::floor (v + 0.5));
}

bool isBlackKey (int pitch) noexcept
{
    // The second modulo keeps negative pitches in 0..11: -2 gives 10, a black key.
    const int pc = ((pitch % 12) + 12) % 12;
    return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}
} // namespace

// One reading of one sound. It works from its own settings and a shared hold on the sound, so the
// panel can load another sound or change its mode meanwhile. The object must outlive its thread,
// which stopWorker sees to.
class NoteGrabberPanel::Worker : public juce::Thread
{
public:
    using Deliver = std::function<void (NoteGrab::Result)>;

    Worker (std::shared_ptr<const juce::AudioBuffer<float>> sampleToRead, double rateToUse, float sensitivityToUse,
            int modeToUse, double knownTempo, std::function<double (const juce::AudioBuffer<float>&, double)> tempo,
            Deliver deliverTo)
        : juce::Thread ("Note Grabber"), buffer (std::move (sampleToRead)), rate (rateToUse),
          sensitivity (sensitivityToUse), mode (modeToUse), tempo (knownTempo), detectTempo (std::move (tempo)),
          deliver (std::move (deliverTo))
    {
    }

    void run() override
    {
        // The finders are given the stop flag so that a long read can be cut short.
        auto r = mode == chords ? NoteGrab::findChords (*buffer, rate, sensitivity, stopFlag)
                                : NoteGrab::findNotes (*buffer, rate, sensitivity, mode == mono, stopFlag);
        double bpm = tempo;
        // A known tempo skips detection. The negated test also sends a tempo that is not a number
        // to the detector.
        if (!(bpm > 0.0) && detectTempo && stopFlag.load() == 0)
            bpm = detectTempo (*buffer, rate);
        r.tempoBpm = bpm;
        // A stopped read returns whatever it had reached, so it is not delivered.
        if (stopFlag.load() == 0 && deliver)
            deliver (std::move (r));
    }

    NoteGrab::StopFlag stopFlag{0};

private:
    std::shared_ptr<const juce::AudioBuffer<float>> buffer;
    double rate;
    float sensitivity;
    int mode;
    double tempo;
    std::function<double (const juce::AudioBuffer<float>&, double)> detectTempo;
    Deliver deliver;
};

NoteGrabberPanel::NoteGrabberPanel()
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
        styleToolButton (*b, false);
        b->setTooltip (tip);
        addAndMakeVisible (*b);
    }
    loadButton.onClick = [this] { openLoadChooser(); };
    grabButton.onClick = [this] { startReading(); };
    modeButton.onClick = [this]
    {
        mode = (mode + 1) % 3;
        // startReading returns early when there is no sound, so the button's text has to be
        // brought up to date here.
        updateButtons();
        startReading();
    };
    toRollButton.onClick = [this]
    {
        if (onToRoll && !result.notes.empty())
            onToRoll (result.notes, tempoForExport());
    };
    exportButton.onClick = [this] { exportMidi(); };
    useInScaleButton.onClick = [this]
    {
        // The mask counts from the key's root, not from C, so the root has to travel with it.
        if (onUseInScale && result.ok && !result.keys.empty())
            onUseInScale (result.keys.front().root, -1, relativeScaleMask (result));
    };

    sensitivity.setCaption ("Sensitivity");
    sensitivity.setRange (0.0f, 1.0f, 0.5f, 0.0f);
    sensitivity.setValue (0.5f, false);
    sensitivity.textFromValue = [] (float v) { return juce::String (juce::roundToInt (100.0f * v)) + "%"; };
    // Reads when the knob is let go, not during the drag, because each start first stops the
    // running worker and waits for it.
    sensitivity.onRelease = [this] { startReading(); };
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
    // Comes last, since it fills in the labels, buttons and view set up above.
    showResult();
}

NoteGrabberPanel::~NoteGrabberPanel()
{
    stopWorker();
    // A worker still running after its wait only reads its own copies: it is left to end on its
    // own rather than deleted under its feet.
    for (auto& w : stopping)
        if (w->isThreadRunning())
            w.release();
}

void NoteGrabberPanel::loadAudio (const juce::AudioBuffer<float>& buffer, double rate, const juce::String& name,
                                  double tempo)
{
    // A fresh copy each time: a worker still busy with the previous sound keeps that one alive,
    // and the caller may reuse its buffer at once.
    sample = std::make_shared<const juce::AudioBuffer<float>> (buffer);
    sampleRate = rate;
    sampleName = name;
    // 0 stands for an unknown tempo and makes the worker look for one.
    sampleTempo = tempo > 0.0 ? tempo : 0.0;
    startReading();
}

void NoteGrabberPanel::loadFile (const juce::File& file)
{
    if (formats == nullptr)
        return;
    auto reader = createFileReader (*formats, file);
    if (reader == nullptr || reader->lengthInSamples < 1)
    {
        if (onStatus)
            onStatus ("Note Grabber could not read " + file.getFileName() + ".");
        return;
    }
    // At most two channels are read; a file with more gives its first two.
    const int channels = juce::jlimit (1, 2, (int)reader->numChannels);
    // Reads at most the first ten minutes, which bounds the memory and keeps the length within an
    // int: 26,460,000 samples at 44.1 kHz.
    const auto length =
        (int)std::min<juce::int64> ((juce::int64) (reader->sampleRate * 600.0), reader->lengthInSamples);
    juce::AudioBuffer<float> buffer (channels, length);
    reader->read (&buffer, 0, length, 0, true, channels > 1);
    loadAudio (buffer, reader->sampleRate, file.getFileNameWithoutExtension(), 0.0);
}

// Starts a new read from the current sound, sensitivity and mode. The old result is cleared and
// shown as cleared first, so the notes of an earlier read are not offered while the new one runs.
void NoteGrabberPanel::startReading()
{
    if (sample == nullptr)
        return;
    stopWorker();
    busy = true;
    NoteGrab::Result::clear (result);
    showResult();
    // Called on the worker thread, so it only posts. The weak reference is tested on the message
    // thread, where the panel lives, and a result for a panel that has gone is dropped. Sharing
    // the result lets the posted function be copied without copying the notes.
    auto deliver = [safe = juce::WeakReference<NoteGrabberPanel> (this)] (NoteGrab::Result r)
    {
        auto shared = std::make_shared<NoteGrab::Result> (std::move (r));
        juce::MessageManager::callAsync (
            [safe, shared]() mutable
            {
                if (auto* panel = safe.get())
                    panel->applyResult (std::move (*shared));
            });
    };
    worker = std::make_unique<Worker> (sample, sampleRate, sensitivity.getValue(), mode, sampleTempo, detectTempo,
                                       std::move (deliver));
    worker->startThread();
}

// Asks the worker to stop and blocks the message thread for up to 4 seconds. A worker that takes
// longer moves to the stopping list, because a juce::Thread must not be destroyed while it runs;
// later calls delete it once it has ended.
void NoteGrabberPanel::stopWorker()
{
    stopping.erase (std::remove_if (stopping.begin(), stopping.end(),
                                    [] (const std::unique_ptr<Worker>& w) { return !w->isThreadRunning(); }),
                    stopping.end());
    if (worker == nullptr)
        return;
    // Must be set before the wait, or the wait would last for the whole read.
    worker->stopFlag.exchange (1);
    if (worker->waitForThreadToExit (4000))
        worker.reset();
    else
        stopping.push_back (std::move (worker));
}

// The sound itself stays loaded, so Grab can read it again.
void NoteGrabberPanel::clearNotes()
{
    stopWorker();
    busy = false;
    NoteGrab::Result::clear (result);
    showResult();
}

void NoteGrabberPanel::applyResult (NoteGrab::Result r)
{
    busy = false;
    // Keeps the tempo for the next read of this sound: after 97.5 was detected, a change of mode
    // reuses it. It has to be taken before the result is moved away.
    sampleTempo = r.tempoBpm;
    result = std::move (r);
    showResult();
    if (onStatus)
        onStatus ("Note Grabber: " + result.message);
}

// Turns the mask so that bit 0 is the root. With root 2 and the pitch classes 2, 6 and 9 found,
// bits 0, 4 and 7 are set, giving 145.
int NoteGrabberPanel::relativeScaleMask (const NoteGrab::Result& r)
{
    if (r.keys.empty())
        return 4095;
    const int root = r.keys.front().root;
    int mask = 0;
    for (int pc = 0; pc < 12; ++pc)
        if ((r.pitchClassMask >> pc) & 1)
            mask |= 1 << ((pc - root + 12) % 12);
    return mask;
}

// Rebuilds everything that depends on the result. Without a usable result the labels show either
// that a read is running or the message the result carries.
void NoteGrabberPanel::showResult()
{
    if (result.ok && !result.keys.empty())
    {
        const auto& k = result.keys.front();
        juce::String scalePart, tempoPart, tuningPart;
        if (result.scaleIndex >= 0 && juce::String (getScaleInfo (result.scaleIndex).name).isNotEmpty())
            scalePart = "   |   Scale: " + pitchClassName (k.root) + " " + getScaleInfo (result.scaleIndex).name;
        if (result.tempoBpm > 0.0)
        {
            // Whole tempos are shown without decimals, so 120 reads "120" and 97.53 reads "97.5".
            const bool whole = std::abs (result.tempoBpm - std::round (result.tempoBpm)) < 1e-9;
            tempoPart = "   |   Tempo: " +
                        (whole ? juce::String ((int)std::round (result.tempoBpm)) : juce::String (result.tempoBpm, 1)) +
                        " BPM";
        }
        else
            tempoPart = "   |   Tempo: none found, using the app's";
        keyLabel.setText ("Key: " + NoteGrab::keyName (k) + scalePart + tempoPart, juce::dontSendNotification);
        const int cents = roundHalfAway (result.tuningCents);
        // Deviations under 5 cents are not mentioned. The plus sign is added by hand because
        // String writes only the minus.
        if (std::abs (cents) >= 5)
            tuningPart = "   |   Tuned " + juce::String (cents >= 1 ? "+" : "") + juce::String (cents) + " cents";
        juce::StringArray alternatives;
        // The first key is the one already shown; at most the next two are listed.
        for (size_t i = 1; i < result.keys.size() && i < 3; ++i)
            alternatives.add (NoteGrab::keyName (result.keys[i]));
        juce::String info;
        if (result.chords.empty())
        {
            juce::StringArray names;
            // Starts at the root and wraps past B, so the names read as a scale from the key note.
            for (int i = 0; i < 12; ++i)
                if ((result.pitchClassMask >> ((k.root + i) % 12)) & 1)
                    names.add (pitchClassName (k.root + i));
            info =
                "Notes: " + names.joinIntoString (" ") + "   |   " + juce::String ((int)result.notes.size()) + " notes";
        }
        else
        {
            juce::StringArray names;
            bool more = false;
            for (const auto& c : result.chords)
            {
                const auto name = NoteGrab::chordName (c);
                // Drops a chord that repeats the one before it, but not a later return: C C G C
                // becomes "C G C".
                if (!names.isEmpty() && names[names.size() - 1] == name)
                    continue;
                // Reached only by a further name that differs from the last one, so the dots
                // appear only when something was left out.
                if (names.size() == 16)
                {
                    more = true;
                    break;
                }
                names.add (name);
            }
            info = "Chords: " + names.joinIntoString (" ") + (more ? " ..." : "");
        }
        infoLabel.setText (info + tuningPart + "   |   Also could be " + alternatives.joinIntoString (" or "),
                           juce::dontSendNotification);
    }
    else
    {
        keyLabel.setText (busy ? "Listening..." : "Key: -", juce::dontSendNotification);
        infoLabel.setText (busy ? juce::String() : result.message, juce::dontSendNotification);
    }

    if (!result.notes.empty())
    {
        int lo = 127, hi = 0;
        for (const auto& n : result.notes)
        {
            lo = std::min (lo, n.pitch);
            hi = std::max (hi, n.pitch);
        }
        // Shows at least 25 rows, centred on the notes: 60 to 72 gives a span of 24 around 66, so
        // rows 54 to 78. Wider ranges get spare rows at both ends: 40 to 80 shows 38 to 82.
        const int span = std::max (hi - lo + 4, 24), mid = (lo + hi) / 2;
        // Near the ends of the MIDI range the window slides instead of shrinking: notes 5 to 10
        // show 0 to 24, and 120 to 126 show 103 to 127.
        view.low = mid < span / 2 ? 0 : std::min (127 - span, mid - span / 2);
        view.high = view.low + span;
    }
    else
    {
        view.low = 46;
        view.high = 74;
    }
    view.repaint();
    repaint();
    updateButtons();
}

// The three buttons that pass the result on need notes, while Grab needs only a sound.
void NoteGrabberPanel::updateButtons()
{
    const bool notes = result.ok && !result.notes.empty();
    toRollButton.setEnabled (notes);
    exportButton.setEnabled (notes);
    useInScaleButton.setEnabled (notes);
    grabButton.setEnabled (sample != nullptr);
    modeButton.setButtonText (mode == poly ? "Poly" : mode == mono ? "Mono" : "Chords");
    modeButton.setToggleState (mode != poly, juce::dontSendNotification);
}

// The program's tempo is returned as it comes; makeNotesMidiFile puts it within limits when a file
// is written.
double NoteGrabberPanel::tempoForExport() const
{
    if (result.tempoBpm > 0.0)
        return result.tempoBpm;
    if (getAppTempo)
        return getAppTempo();
    return 120.0;
}

void NoteGrabberPanel::openLoadChooser()
{
    // Held in a member because the dialog runs on after this function returns, and the chooser
    // must last as long as it.
    chooser = std::make_shared<juce::FileChooser> ("Choose a melodic sample", juce::File(),
                                                   "*.wav;*.aif;*.aiff;*.flac;*.ogg;*.mp3;*.opus");
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe = juce::Component::SafePointer<NoteGrabberPanel> (this)] (const juce::FileChooser& fc)
                          {
                              const auto file = fc.getResult();
                              // A cancelled dialog gives an empty file, which fails this test. The
                              // panel may also have been closed meanwhile.
                              if (safe != nullptr && file.existsAsFile())
                                  safe->loadFile (file);
                          });
}

void NoteGrabberPanel::exportMidi()
{
    if (result.notes.empty())
        return;
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    const auto suggested =
        documents.getChildFile ((sampleName.isNotEmpty() ? sampleName : juce::String ("Notes")) + ".mid");
    chooser = std::make_shared<juce::FileChooser> ("Save the notes as MIDI", suggested, "*.mid");
    auto keep = chooser;
    // Notes and tempo are copied when the dialog opens, so clearing or reading again behind it
    // does not change what is saved. The callback also holds the chooser, in case the member is
    // given another one.
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting,
                          [safe = juce::Component::SafePointer<NoteGrabberPanel> (this), keep, notes = result.notes,
                           tempo = tempoForExport()] (const juce::FileChooser& fc)
                          {
                              if (safe != nullptr)
                                  safe->writeMidiFile (fc.getResult(), notes, tempo);
                          });
}

void NoteGrabberPanel::writeMidiFile (const juce::File& chosen, const std::vector<NoteGrab::Note>& notes, double tempo)
{
    // An empty file means the dialog was cancelled, so nothing is reported.
    if (chosen == juce::File())
        return;
    // Set here as well as in writeNotesMidiFile, so the status names the file really written:
    // "song.wav" becomes "song.mid".
    const auto file = chosen.withFileExtension ("mid");
    const bool saved = writeNotesMidiFile (file, notes, tempo);
    if (onStatus)
        onStatus (saved ? "Saved " + file.getFileName() + "." : "Could not save " + file.getFileName() + ".");
}

void NoteGrabberPanel::showClearMenu()
{
    juce::PopupMenu menu;
    // Available during a read too, where clearing also stops the worker.
    menu.addItem (1, "Clear notes", !result.notes.empty() || busy);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                        [safe = juce::Component::SafePointer<NoteGrabberPanel> (this)] (int id)
                        {
                            if (id == 1 && safe != nullptr)
                                safe->clearNotes();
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
    // Half a pixel inwards puts a one-pixel outline on whole pixels, which keeps it sharp.
    const auto zone = dropZone.toFloat().reduced (0.5f);
    g.setColour (juce::Colour (dropHighlight ? 0xff16181a : 0xff0c0c0c));
    g.fillRoundedRectangle (dropZone.toFloat(), 6.0f);
    g.setColour (juce::Colour (dropHighlight ? 0xffe7e9ea : 0xff6e7681));
    g.drawRoundedRectangle (zone, 6.0f, dropHighlight ? 1.5f : 1.0f);
    const auto text = busy                ? "Reading " + sampleName + "..."
                      : sample != nullptr ? sampleName
                                          : juce::String ("Drop a melodic sample or a clip");
    g.setColour (juce::Colour (sample != nullptr ? 0xffe7e9ea : 0xff9197a1));
    g.setFont (12.5f);
    g.drawFittedText (text, dropZone.reduced (10, 0), juce::Justification::centredLeft, 1, 1.0f);
}

// Lays out a top row, a row with labels and knob, and the note view in the rest. The button
// positions are worked out from the right edge and the drop zone takes what is left; the max and
// min calls keep sizes from going negative in a small window.
void NoteGrabberPanel::resized()
{
    const int W = getWidth(), H = getHeight();
    const int rowH = std::max (0, std::min (26, H - 12));
    loadButton.setBounds (8, 6, std::min (52, std::max (0, W - 16)), rowH);
    int right = W - 8;
    // 284 is the three right-hand buttons and the two gaps between them: 96 + 84 + 92 + 12. In a
    // narrow window the block starts right after Load instead.
    const int blockLeft = std::max (loadButton.getRight() + 6, right - 284);
    auto place = [&] (juce::TextButton& b, int width)
    {
        // Buttons placed later shrink first: at a width of 200 the scale button keeps its 96,
        // export gets 24 and the piano roll button 0.
        const int w = std::max (0, std::min (width, right - blockLeft));
        b.setBounds (right - w, 6, w, rowH);
        right -= w + 6;
    };
    place (useInScaleButton, 96);
    place (exportButton, 84);
    place (toRollButton, 92);
    // At a width of 600 the block begins at 308 and this gives 300, so the mode button spans 240
    // to 300 and Grab 182 to 234.
    right = std::min (right, blockLeft) - 8 + 6;
    auto placeLeft = [&] (juce::TextButton& b, int width)
    {
        const int w = std::max (0, std::min (width, right - loadButton.getRight() - 6));
        b.setBounds (right - w, 6, w, rowH);
        right -= w + 6;
    };
    placeLeft (modeButton, 60);
    placeLeft (grabButton, 52);
    // Fills the space between Load and Grab with a gap of 6 on each side: 66 to 176 at a width of
    // 600.
    dropZone = juce::Rectangle<int> (loadButton.getRight() + 6, 6,
                                     std::max (0, grabButton.getX() - 6 - loadButton.getRight() - 6), rowH);

    // With full heights this is 38 and the note view starts at 94.
    const int y = 6 + rowH + 6;
    const int knobW = std::min (64, std::max (0, W - 16)), knobH = std::max (0, std::min (50, H - y));
    sensitivity.setBounds (W - 8 - knobW, y, knobW, knobH);
    const int labelW = std::max (0, W - 16 - knobW - 6);
    const int keyH = std::min (24, knobH);
    keyLabel.setBounds (8, y, labelW, keyH);
    infoLabel.setBounds (8, y + keyH, labelW, knobH - keyH);
    const int viewY = y + knobH + 6;
    view.setBounds (8, viewY, std::max (0, W - 16), std::max (0, H - viewY - 6));
}

// One readable file is enough to accept the drag; filesDropped then picks it out from the rest.
bool NoteGrabberPanel::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& f : files)
        if (hasSoundExtension (f))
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
    dropHighlight = false;
    repaint();
    // There is room for one sound, so the first file with a known extension is read and the others
    // are ignored.
    for (const auto& f : files)
        if (hasSoundExtension (f))
        {
            loadFile (juce::File (f));
            return;
        }
}

bool NoteGrabberPanel::isInterestedInDragSource (const SourceDetails& details)
{
    return details.description.toString().startsWith ("clip:");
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

// Passes on what follows the prefix, so "clip:12" gives "12". Nothing is loaded here; that is left
// to the receiver of onClipDropped.
void NoteGrabberPanel::itemDropped (const SourceDetails& details)
{
    dropHighlight = false;
    repaint();
    if (onClipDropped)
        onClipDropped (details.description.toString().fromFirstOccurrenceOf ("clip:", false, false));
}

NoteGrabberPanel::NoteView::NoteView (NoteGrabberPanel& owner) : panel (owner) {}

// Draws the rows with the highest pitch on top, the first 44 pixels being a keyboard and the rest
// time. Later layers cover earlier ones: rows, bar lines, notes, then the chord strip.
void NoteGrabberPanel::NoteView::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    const int rows = std::max (1, high - low + 1);
    const float r = (float)H / (float)rows;
    const float G = (float)std::max (0, W - 44);
    const auto& res = panel.result;
    // The floor of half a second keeps the divisions below from meeting a zero length.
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
            g.setColour (juce::Colour (held ? 0xff6e7681 : 0xff0c0c0c));
            // A black key is 28 pixels long; the 16 beyond it are painted as the white keys
            // behind.
            g.fillRect (0.0f, y, 28.0f, r);
            g.setColour (white);
            g.fillRect (28.0f, y, 16.0f, r);
        }
        else
        {
            g.setColour (white);
            g.fillRect (0.0f, y, 44.0f, r);
        }
        // Names only the C rows, and only when a row is tall enough to read; 60 is written C4.
        if (pitch % 12 == 0 && r >= 8.0f)
        {
            g.setColour (juce::Colour (0xff14181c));
            g.setFont (std::min (r, 11.0f));
            g.drawText ("C" + juce::String (pitch / 12 - 1), juce::Rectangle<float> (3.0f, y, 38.0f, r),
                        juce::Justification::centredLeft);
        }
    }
    double tempo = res.tempoBpm > 0.0 ? res.tempoBpm : panel.getAppTempo ? panel.getAppTempo() : 120.0;
    // Four beats in seconds: 2 s at 120 BPM, so a sound of 5 s gets lines at 2 and 4. The limits
    // hold a bar between 0.8 and 12 s, which also keeps the loop below finite.
    const double bar = 240.0 / juce::jlimit (20.0, 300.0, tempo);
    g.setColour (juce::Colour (0xff6e7681));
    for (int j = 1; j * bar < D; ++j)
        g.fillRect (44.0f + G * (float)(j * bar / D), 0.0f, 1.0f, (float)H);
    for (const auto& n : res.notes)
    {
        if (n.pitch < low || n.pitch > high)
            continue;
        // With 400 pixels for 4 s, a note at 1 s lasting 0.5 s starts at x 144 and is 50 wide.
        // Very short notes still get 2 pixels.
        const juce::Rectangle<float> box (44.0f + G * (float)(n.startSeconds / D), (high - n.pitch) * r,
                                          std::max (2.0f, G * (float)(n.lengthSeconds / D)), std::max (1.0f, r - 1.0f));
        g.setColour (juce::Colour (0xff6e7681));
        g.fillRect (box);
        g.setColour (juce::Colour (n.pitch == heldPitch ? 0xffe7e9ea : 0xff2c3238));
        g.drawRect (box, 1.0f);
    }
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
        const auto text = panel.busy ? (panel.mode == chords ? "Listening for chords..." : "Listening for notes...")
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
    // The inverse of the row drawing in paint: with rows 54 to 78 and a height of 250, y 25 falls
    // in row 2, which is pitch 76. The limits catch a position on the very edge.
    const int row = juce::jlimit (0, rows - 1, (int)std::floor (e.y / ((double)getHeight() / rows)));
    heldPitch = high - row;
    if (panel.onHearNote)
        panel.onHearNote (heldPitch, true);
    repaint();
}

void NoteGrabberPanel::NoteView::mouseUp (const juce::MouseEvent&)
{
    // Releases the pitch stored at the press, not the one under the mouse, so dragging to another
    // row or a new range leaves no note sounding. After a right-click there is none to release.
    if (heldPitch >= 0 && panel.onHearNote)
        panel.onHearNote (heldPitch, false);
    heldPitch = -1;
    repaint();
}
