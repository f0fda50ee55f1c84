#pragma once

#include "app/status-sink.h"
#include "fx/note-grab.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>
#include <vector>

// The Note Grabber: a sample read on a worker thread into notes or chords, with its key, scale,
// tempo and tuning, saved as MIDI or handed on. Its panel (window/notes/note-grabber-panel.h)
// shows it. Message thread, except the worker.
class NoteGrabber
{
public:
    enum Mode
    {
        poly = 0,
        mono = 1,
        chords = 2
    };

    class Worker;

    NoteGrabber();
    ~NoteGrabber();

    void setFormatManager (juce::AudioFormatManager* manager) noexcept { formats = manager; }
    // Keeps a copy of the sound and reads it.
    void loadAudio (const juce::AudioBuffer<float>& buffer, double sampleRate, const juce::String& name, double tempo);
    void loadFile (const juce::File& file);
    // Reads the sound again with the sensitivity and the mode set; nothing without a sound.
    void startReading();
    void stopWorker();
    void clearNotes();
    void applyResult (NoteGrab::Result result);

    // 0..1: higher keeps quieter notes (in Chords, follows quicker changes). The next read takes it.
    void setSensitivity (float value) noexcept { sensitivity = value; }
    float getSensitivity() const noexcept { return sensitivity; }
    // Poly, Mono, Chords and back to Poly, reading again.
    void nextMode();
    int getMode() const noexcept { return mode; }

    // Writes the notes as a MIDI file (extension "mid") and says how it went.
    void writeMidiFile (const juce::File& file, const std::vector<NoteGrab::Note>& notes, double tempo);
    // The found tempo, else the program's, else 120.
    double tempoForExport() const;

    // Bit (pc - root + 12) mod 12 for every found pitch class; 4095 without a key guess.
    static int relativeScaleMask (const NoteGrab::Result& result);

    const NoteGrab::Result& getResult() const noexcept { return result; }
    bool isBusy() const noexcept { return busy; }
    bool hasSound() const noexcept { return sample != nullptr; }
    const juce::String& getSoundName() const noexcept { return sampleName; }
    // The two lines of words on the result: its key, scale and tempo; its notes or chords, tuning
    // and other keys.
    juce::String keyText() const;
    juce::String infoText() const;

    // The result, the sound or the reading changed.
    std::function<void()> onChanged;
    std::function<double (const juce::AudioBuffer<float>&, double)> detectTempo;
    std::function<double()> getAppTempo;
    StatusHook onStatus;

private:
    void changed();

    std::shared_ptr<const juce::AudioBuffer<float>> sample;
    double sampleRate = 44100.0;
    juce::String sampleName;
    double sampleTempo = 0.0;
    NoteGrab::Result result;
    int mode = poly;
    float sensitivity = 0.5f;
    bool busy = false;
    std::unique_ptr<Worker> worker;
    // Workers that did not stop within the wait; deleted once they have.
    std::vector<std::unique_ptr<Worker>> stopping;
    juce::AudioFormatManager* formats = nullptr;
    juce::uint32 fileLoads = 0; // message thread

    JUCE_DECLARE_WEAK_REFERENCEABLE (NoteGrabber)
    JUCE_DECLARE_NON_COPYABLE (NoteGrabber)
};
