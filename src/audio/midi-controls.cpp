/*
 * Opens and closes the MIDI input and runs, on the message thread, the work that the MIDI thread
 * posts to the routing. The constructor hangs its callbacks on the routing; a message then goes
 * from the port through the catcher into the routing, and a wake or the timer brings runPosted to
 * empty the queue. While an input is open the timer also checks that its device is still there.
 * The callbacks capture this object, so the destructor takes them back once the input is closed.
 */
#include "audio/midi-controls.h"

namespace
{
constexpr int deviceCheckMs = 2000;
constexpr int pollMs = 50; // only when the message thread cannot be woken
} // namespace

MidiControls::MidiControls (MidiRouting& routingToUse, SettingsAccess& settingsToUse, StatusSink& statusToUse,
                            LifeSteps& stepsToUse, Links linksToUse)
    : routing (routingToUse), settings (settingsToUse), status (statusToUse), steps (stepsToUse),
      links (std::move (linksToUse)), ports (makeSystemMidiInputPorts())
{
    routing.tapTempo = [this]
    {
        if (links.tapTempo)
            links.tapTempo();
    };
    routing.saveMidiSettings = [this] { saveMidiSettings(); };
    routing.refreshMidiPanel = [this]
    {
        if (refreshMidiPanel)
            refreshMidiPanel();
    };
    routing.showStatus = [this] (const juce::String& text) { status.setStatus (text); };

    wakeUp = std::make_unique<platform::MessageWake> ([this] { runPosted(); });
    if (wakeUp->isReady())
    {
        // The callback holds a plain pointer, so it must be cleared before wakeUp goes. Without a
        // usable wake it is not set here and the timer polls instead.
        auto* wake = wakeUp.get();
        routing.wake = [wake] { wake->wake(); };
    }
    catcher = std::make_unique<MidiCatch> (routing);

    steps.take (CloseStep::closeMidiInput, *this);
}

void MidiControls::runCloseStep (CloseStep step)
{
    if (step == CloseStep::closeMidiInput)
        closeMidiInput();
}

MidiControls::~MidiControls()
{
    steps.release (*this);
    // The port is stopped first, since its MIDI thread may be calling routing.wake; only then can
    // that be emptied and the wake object deleted.
    closeMidiInput();
    stopTimer();
    routing.wake = nullptr;
    wakeUp.reset();
    routing.tapTempo = nullptr;
    routing.saveMidiSettings = nullptr;
    routing.refreshMidiPanel = nullptr;
    routing.showStatus = nullptr;
}

void MidiControls::openSavedInput()
{
    // Has to come before opening: openMidiInput ends by saving the routing's pad notes, which
    // would overwrite the stored ones.
    routing.setPadNotesFromText (settings.getString ("midiPadNotes"));
    openMidiInput (settings.getString ("midiDevice"), false);
}

void MidiControls::openMidiInput (const juce::String& identifier, bool reportFailure)
{
    closeMidiInput();
    deviceIdentifier = identifier;

    if (identifier.isNotEmpty())
    {
        juce::MidiDeviceInfo device;
        if (findMidiDevice (ports->getAvailable(), identifier, device))
            input = ports->open (device, *catcher);
        if (input != nullptr)
        {
            ticks = 0;
            // When polling, ticks adds up 40 turns of 50 ms before each device check.
            startTimer (wakeUp->isReady() ? deviceCheckMs : pollMs);
            if (reportFailure)
                status.setStatus ("Listening to the MIDI device " + input->getInfo().name + ".");
        }
        else if (reportFailure)
            status.setStatus ("That MIDI device is not available.", StatusKind::failure);
    }
    else if (reportFailure)
        status.setStatus ("MIDI input off.");

    // Also done after a failed opening, so the choice of an absent device is kept.
    saveMidiSettings();
    if (refreshMidiPanel)
        refreshMidiPanel();
}

// Deleting the port stops the device: the catcher is not called after this returns.
void MidiControls::closeMidiInput()
{
    input.reset();
    stopTimer();
}

void MidiControls::saveMidiSettings()
{
    auto& s = settings;
    s.setString ("midiDevice", deviceIdentifier);
    s.setInt ("midiTap", routing.tapNote.load());
    s.setInt ("midiDrum", routing.drumBaseNote.load());
    s.setBool ("midiDrums", routing.notesToDrums.load());
    s.setBool ("midiKeys", routing.notesToKeys.load());
    s.setString ("midiPadNotes", routing.getPadNotesText());
}

void MidiControls::setMidiLearnMode (int mode)
{
    const int learn = mode == 1 || mode == 2 ? mode : 0;
    routing.pendingPad.store (-1);
    // Learning is armed even with no input open, so the first note after one is opened completes
    // it.
    routing.learnMode.store (learn);
    const juce::String key = learn == 1 ? "a MIDI key for tap tempo." : "the MIDI key for pad 1.";
    if (learn == 0)
        status.setStatus ("MIDI learn off.");
    else if (input == nullptr)
        status.setStatus ("No MIDI input is open: choose your keyboard under Device in the MIDI window, then press " +
                              key,
                          StatusKind::failure);
    else
        status.setStatus ("Press " + key);
    if (refreshMidiPanel)
        refreshMidiPanel();
}

void MidiControls::learnPadNote (int pad)
{
    if (pad < 0 || pad >= MidiRouting::padCount)
        return;
    // The pad goes before the mode: the MIDI thread takes the pad once it sees mode 3, and the
    // other way round it could find -1 and lose the note.
    routing.pendingPad.store (pad);
    routing.learnMode.store (3);
    const auto number = juce::String (pad + 1);
    status.setStatus (input != nullptr ? "Play a key or pad on your MIDI device for pad " + number
                                       : "Choose a MIDI device in Options > MIDI, then play a key for pad " + number);
}

void MidiControls::setPorts (std::unique_ptr<MidiInputPorts> replacement)
{
    closeMidiInput();
    ports = replacement != nullptr ? std::move (replacement) : makeSystemMidiInputPorts();
}

// A device that went away (unplugged) leaves its port silent; it is closed and said once, and the
// choice is kept so the device opens again at the next start or choice.
void MidiControls::checkDeviceStillThere()
{
    if (input == nullptr)
        return;
    // A copy, needed for the name once closeMidiInput has deleted the port.
    const auto info = input->getInfo();
    for (const auto& device : ports->getAvailable())
        if (device.identifier == info.identifier)
            return;
    closeMidiInput();
    status.setStatus ("The MIDI device " + info.name + " was disconnected.", StatusKind::failure);
    if (refreshMidiPanel)
        refreshMidiPanel();
}

void MidiControls::timerCallback()
{
    runPosted();
    ticks += getTimerInterval();
    if (ticks >= deviceCheckMs)
    {
        ticks = 0;
        checkDeviceStillThere();
    }
}

void MidiControls::runPosted()
{
    // While not running, entries stay in the queue for a later wake or tick. An empty link counts
    // as running.
    if (!links.isRunning || links.isRunning())
        runPostedMidi (routing);
}
