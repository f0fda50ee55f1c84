/*
 * Finds the notes or chords of a sample on a background thread, and turns what was found into
 * display texts and a MIDI file. Loading a sample or changing the mode goes through startReading,
 * which stops the worker before it, clears the result and starts a new one. The worker's result is
 * posted to the message thread, where applyResult stores it and tells the listeners. Both the file
 * reader and the worker reach the grabber through a weak reference, so a late answer to a deleted
 * grabber is dropped.
 */
#include "notes/note-grabber.h"

#include "app/sound-file-read.h"
#include "fx/midi-fx-settings.h"
#include "notes/notes-midi-file.h"

#include <cmath>

namespace
{
// Halves go away from zero on both sides: 2.5 becomes 3 and -2.5 becomes -3.
int roundHalfAway (double v) noexcept
{
    return (int)(v < 0.0 ? -std::floor (-v + 0.5) : std::floor (v + 0.5));
}
} // namespace

// Holds its own copies of the settings and a share of the constant sample, so it can go on running
// after the grabber has replaced that sample or been deleted.
class NoteGrabber::Worker : public juce::Thread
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
        auto r = mode == chords ? NoteGrab::findChords (*buffer, rate, sensitivity, stopFlag)
                                : NoteGrab::findNotes (*buffer, rate, sensitivity, mode == mono, stopFlag);
        double bpm = tempo;
        // A known tempo is kept and detection skipped. The test is written as a negation so that a
        // NaN counts as unknown too.
        if (!(bpm > 0.0) && detectTempo && stopFlag.load() == 0)
            bpm = detectTempo (*buffer, rate);
        r.tempoBpm = bpm;
        // A stopped worker delivers nothing, so its unfinished result does not overwrite a newer
        // one.
        if (stopFlag.load() == 0 && deliver)
            deliver (std::move (r));
    }

    // Set to 1 by stopWorker; the search receives it, and run checks it between its steps.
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

NoteGrabber::NoteGrabber() = default;

NoteGrabber::~NoteGrabber()
{
    // May wait up to four seconds. A worker that has still not ended is then in the stopping list,
    // where the loop below finds it.
    stopWorker();
    // A worker still running after its wait only reads its own copies: it is left to end on its
    // own rather than deleted under its feet.
    for (auto& w : stopping)
        if (w->isThreadRunning())
            w.release();
}

void NoteGrabber::changed()
{
    if (onChanged)
        onChanged();
}

// Copies the audio, so the caller's buffer is free again on return. A tempo that is not above 0 is
// stored as 0, which makes the worker look for one.
void NoteGrabber::loadAudio (const juce::AudioBuffer<float>& buffer, double rate, const juce::String& name,
                             double tempo)
{
    sample = std::make_shared<const juce::AudioBuffer<float>> (buffer);
    sampleRate = rate;
    sampleName = name;
    sampleTempo = tempo > 0.0 ? tempo : 0.0;
    startReading();
}

void NoteGrabber::loadFile (const juce::File& file)
{
    if (formats == nullptr)
        return;
    // Read as the import reads it (the first ten minutes), off the message thread: the latest
    // file dropped wins.
    const auto load = ++fileLoads;
    juce::Thread::launch (
        [safe = juce::WeakReference<NoteGrabber> (this), file, load]
        {
            // Shared because the callback is kept in a std::function, which must be copyable; the
            // audio itself is not copied with it.
            auto read = std::make_shared<SoundFileRead> (readSoundFile (file, 600.0, true));
            juce::MessageManager::callAsync (
                [safe, file, load, read]
                {
                    // The count is compared on the message thread, when the read is done: if a
                    // second file was dropped meanwhile, the first one's load number is behind and
                    // its audio is ignored.
                    auto* grabber = safe.get();
                    if (grabber == nullptr || load != grabber->fileLoads)
                        return;
                    // A refused file leaves the present sample and its notes as they were.
                    if (read->audio == nullptr)
                    {
                        if (grabber->onStatus)
                            grabber->onStatus (refusedFileSentence (file.getFileName(), read->refusal),
                                               StatusKind::failure);
                        return;
                    }
                    const auto& audio = *read->audio;
                    // At most the first two channels are kept; a mono file stays mono.
                    const int channels = juce::jmin (2, audio.getNumChannels());
                    juce::AudioBuffer<float> buffer (channels, audio.getNumSamples());
                    for (int c = 0; c < channels; ++c)
                        buffer.copyFrom (c, 0, audio, c, 0, audio.getNumSamples());
                    grabber->loadAudio (buffer, read->sampleRate, file.getFileNameWithoutExtension(), 0.0);
                });
        });
}

void NoteGrabber::startReading()
{
    if (sample == nullptr)
        return;
    stopWorker();
    busy = true;
    NoteGrab::Result::clear (result);
    changed();
    // Runs on the worker's thread, so it only posts the result; the weak reference is looked up
    // later, on the message thread.
    auto deliver = [safe = juce::WeakReference<NoteGrabber> (this)] (NoteGrab::Result r)
    {
        auto shared = std::make_shared<NoteGrab::Result> (std::move (r));
        juce::MessageManager::callAsync (
            [safe, shared]() mutable
            {
                if (auto* grabber = safe.get())
                    grabber->applyResult (std::move (*shared));
            });
    };
    worker =
        std::make_unique<Worker> (sample, sampleRate, sensitivity, mode, sampleTempo, detectTempo, std::move (deliver));
    worker->startThread();
}

void NoteGrabber::stopWorker()
{
    // Workers that outlasted an earlier wait are deleted here once they have ended.
    stopping.erase (std::remove_if (stopping.begin(), stopping.end(),
                                    [] (const std::unique_ptr<Worker>& w) { return !w->isThreadRunning(); }),
                    stopping.end());
    if (worker == nullptr)
        return;
    worker->stopFlag.exchange (1);
    // A thread object must not be deleted while it runs, so one that does not end within four
    // seconds is set aside instead of holding up the caller any longer.
    if (worker->waitForThreadToExit (4000))
        worker.reset();
    else
        stopping.push_back (std::move (worker));
}

// Only the result goes; the sample stays, so a change of mode reads it again.
void NoteGrabber::clearNotes()
{
    stopWorker();
    busy = false;
    NoteGrab::Result::clear (result);
    changed();
}

void NoteGrabber::applyResult (NoteGrab::Result r)
{
    busy = false;
    // Read before the result is moved away. Keeping the tempo found spares the next reading in
    // another mode the detection; a 0 makes it try again.
    sampleTempo = r.tempoBpm;
    result = std::move (r);
    changed();
    if (onStatus)
        onStatus ("Note Grabber: " + result.message, StatusKind::news);
}

void NoteGrabber::nextMode()
{
    mode = (mode + 1) % 3;
    // Told here as well as in startReading, which returns early when no sample is loaded and would
    // leave the new mode unannounced.
    changed();
    startReading();
}

// Turns the mask of the notes heard so that bit 0 is the key's root. With root 2 and bits 2, 6 and
// 9 set, bits 0, 4 and 7 come out, which is 145. With no key found all twelve bits are set (4095).
int NoteGrabber::relativeScaleMask (const NoteGrab::Result& r)
{
    if (r.keys.empty())
        return 4095;
    const int root = r.keys.front().root;
    int mask = 0;
    // The added 12 keeps the difference from going negative: class 0 over root 9 lands on bit 3.
    for (int pc = 0; pc < 12; ++pc)
        if ((r.pitchClassMask >> pc) & 1)
            mask |= 1 << ((pc - root + 12) % 12);
    return mask;
}

juce::String NoteGrabber::keyText() const
{
    if (!result.ok || result.keys.empty())
        return busy ? "Listening..." : "Key: -";
    const auto& k = result.keys.front();
    juce::String scalePart, tempoPart;
    if (result.scaleIndex >= 0 && juce::String (getScaleInfo (result.scaleIndex).name).isNotEmpty())
        scalePart = "   |   Scale: " + pitchClassName (k.root) + " " + getScaleInfo (result.scaleIndex).name;
    if (result.tempoBpm > 0.0)
    {
        // A whole tempo is shown without decimals, with a little room for rounding errors: 120.0
        // reads "120", 98.46 reads "98.5".
        const bool whole = std::abs (result.tempoBpm - std::round (result.tempoBpm)) < 1e-9;
        tempoPart = "   |   Tempo: " +
                    (whole ? juce::String ((int)std::round (result.tempoBpm)) : juce::String (result.tempoBpm, 1)) +
                    " BPM";
    }
    else
        tempoPart = "   |   Tempo: none found, using the app's";
    return "Key: " + NoteGrab::keyName (k) + scalePart + tempoPart;
}

juce::String NoteGrabber::infoText() const
{
    if (!result.ok || result.keys.empty())
        return busy ? juce::String() : result.message;
    const auto& k = result.keys.front();
    juce::String tuningPart;
    // Offsets that round to less than 5 cents either way are left out; -7.5 reads "Tuned -8
    // cents".
    const int cents = roundHalfAway (result.tuningCents);
    if (std::abs (cents) >= 5)
        tuningPart = "   |   Tuned " + juce::String (cents >= 1 ? "+" : "") + juce::String (cents) + " cents";
    juce::StringArray alternatives;
    // Starts at the second key, as the first is the one keyText shows, and names two at most.
    for (size_t i = 1; i < result.keys.size() && i < 3; ++i)
        alternatives.add (NoteGrab::keyName (result.keys[i]));
    juce::String info;
    if (result.chords.empty())
    {
        juce::StringArray names;
        // Counts up from the root, so the names start with the key's own note and wrap past B.
        for (int i = 0; i < 12; ++i)
            if ((result.pitchClassMask >> ((k.root + i) % 12)) & 1)
                names.add (pitchClassName (k.root + i));
        info = "Notes: " + names.joinIntoString (" ") + "   |   " + juce::String ((int)result.notes.size()) + " notes";
    }
    else
    {
        juce::StringArray names;
        bool more = false;
        for (const auto& c : result.chords)
        {
            const auto name = NoteGrab::chordName (c);
            // Only repeats in a row are merged: C C G C reads "C G C".
            if (!names.isEmpty() && names[names.size() - 1] == name)
                continue;
            // Sixteen names are the most shown; a further differing one only adds the dots.
            if (names.size() == 16)
            {
                more = true;
                break;
            }
            names.add (name);
        }
        info = "Chords: " + names.joinIntoString (" ") + (more ? " ..." : "");
    }
    return info + tuningPart + "   |   Also could be " + alternatives.joinIntoString (" or ");
}

// The tempo found in the sample comes first, then the app's, and 120 when there is neither.
double NoteGrabber::tempoForExport() const
{
    if (result.tempoBpm > 0.0)
        return result.tempoBpm;
    if (getAppTempo)
        return getAppTempo();
    return 120.0;
}

void NoteGrabber::writeMidiFile (const juce::File& chosen, const std::vector<NoteGrab::Note>& notes, double tempo)
{
    if (chosen == juce::File())
        return;
    // Replaces whatever extension was chosen: "take.wav" is written as "take.mid".
    const auto file = chosen.withFileExtension ("mid");
    const bool saved = writeNotesMidiFile (file, notes, tempo);
    if (onStatus)
        onStatus (saved ? "Saved " + file.getFileName() + "." : "Could not save " + file.getFileName() + ".",
                  saved ? StatusKind::news : StatusKind::failure);
}
